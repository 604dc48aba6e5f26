#pragma once

#include "core/launcher/SandboxProfile.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tesmerin {

// A profile's paths sorted into the zones the screens show, each expanded against the home folder. Pure text:
// nothing here looks at the file system or resolves links.
struct ProtectionView {
    // How a path looks from inside a profile.
    enum class Access { writable, readOnly, invisible };

    struct Accesses {
        static constexpr std::array<Access, 3> allCases{ Access::writable, Access::readOnly, Access::invisible };

        // The stored string: "writable", "readOnly" or "invisible".
        static QString toString(Access access);
        // The case named by a stored string; any other string gives nothing.
        static std::optional<Access> fromString(const QString& text);
    };

    QStringList writable;
    // Read paths that are not also write paths.
    QStringList readOnly;
    QStringList blocked;
    // Blocked paths that are not one of the default ones, and those that are (split by expanded text).
    QStringList customBlocked;
    QStringList defaultBlocked;
    // Standardised, without a trailing slash.
    QString homeDirectory;

    ProtectionView() = default;
    // The network policy of the profile plays no part. Lists keep the profile's order and its duplicates.
    ProtectionView(const SandboxProfile& profile, const QString& homeDirectory);

    // False for the home folder itself and anything below it; the path is compared exactly as given.
    bool isOutsideHome(const QString& path) const;

    bool operator==(const ProtectionView&) const = default;
};

} // namespace tesmerin
