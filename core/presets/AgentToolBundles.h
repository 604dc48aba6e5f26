#pragma once

#include "core/util/FileExists.h"
#include "core/util/PathUtil.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace tesmerin {

// One folder or file an agent tool needs, and the kind of access.
struct AgentGrant {
    enum class Zone { writable, readOnly };

    struct Zones {
        static constexpr std::array<Zone, 2> allCases{ Zone::writable, Zone::readOnly };

        // The stored string: "writable" or "readOnly".
        static QString toString(Zone zone);
        // The zone named by a stored string; any other string gives nothing.
        static std::optional<Zone> fromString(const QString& text);
    };

    // May begin with "~".
    QString path;
    Zone zone = Zone::writable;

    bool operator==(const AgentGrant&) const = default;
};

// The grants one command-line agent tool needs to keep working inside a sandboxed terminal.
struct AgentToolBundle {
    QString name;
    // The bundle's identity.
    QString slug;
    // In display order.
    std::vector<AgentGrant> grants;
    // Any one of these existing shows that the tool is installed.
    QStringList installMarkers;

    bool isInstalled(
        const QString& homeDirectory = PathUtil::currentHome(), const FileExists& fileExists = fileExistsOnDisk) const;

    // The grants with "~" and "~/…" replaced by the home folder, in order.
    std::vector<AgentGrant> expanded(const QString& homeDirectory) const;

    // The expanded grants that none of the existing paths already names. Both sides are expanded against the
    // given home folder and standardised before comparing, so "~/x", "<home>/x" and "<home>/x/" are the same.
    std::vector<AgentGrant> missingGrants(const QStringList& existingPaths, const QString& homeDirectory) const;

    bool operator==(const AgentToolBundle&) const = default;
};

namespace AgentToolBundles {

// The fixed table of agent tools, built once on first use.
const std::vector<AgentToolBundle>& all();

// The installed tools, in table order.
std::vector<AgentToolBundle> detected(
    const QString& homeDirectory = PathUtil::currentHome(), const FileExists& fileExists = fileExistsOnDisk);

// Bundle identifiers of the terminal applications for which the bundles are offered.
const QSet<QString>& terminalBundleIDs();

// Lower-case file name stems of the same terminal applications, for copies with another identifier.
const QStringList& terminalNames();

// A known identifier (exact), else an application file whose stem, in lower case, is one of the terminal names.
bool isTerminalApp(const std::optional<QString>& bundleIdentifier, const QString& appPath);

} // namespace AgentToolBundles

} // namespace tesmerin
