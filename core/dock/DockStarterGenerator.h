#pragma once

#include "core/launcher/Launcher.h"
#include "core/util/PathUtil.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

class QPainter;

namespace tesmerin {

// The icon of a Dock starter could not be drawn or encoded. It carries no text of its own.
class DockStarterError : public std::runtime_error {
public:
    enum class Kind { iconRenderingFailed };
    static DockStarterError iconRenderingFailed();

    Kind kind() const { return m_kind; }
    bool operator==(const DockStarterError& other) const { return m_kind == other.m_kind; }

private:
    explicit DockStarterError(Kind kind);
    Kind m_kind;
};

// Writes, finds and removes Dock starters: small application bundles under ~/Applications/Tesmerin whose script
// runs the main application with "--run-launcher <launcher id>", with the launcher's application icon and a badge.
struct DockStarterGenerator {
    struct IconSize {
        int pixels;
        QString name;
    };
    // The icon set's sizes and file names, in order.
    static const QList<IconSize>& iconSet();

    // Without a folder, ~/Applications/Tesmerin below `home`; without a main application, defaultMainAppPath().
    explicit DockStarterGenerator(const std::optional<QString>& startersDirectory = std::nullopt,
        const std::optional<QString>& mainAppPath = std::nullopt, const QString& home = PathUtil::currentHome());

    QString startersDirectory;
    QString mainAppPath;

    // The bundle that holds the running executable when it is an ".app" with "Contents/MacOS/Tesmerin", else
    // "/Applications/Tesmerin.app".
    static QString defaultMainAppPath(const QString& executableDirectory);
    static QString defaultMainAppPath();

    // The slug of the launcher's name, "launcher" when it has none: always one plain path component.
    static QString safeBundleName(const Launcher& launcher);
    // The launcher's short name when it is one plain path component; otherwise its slug; "starter" when empty.
    static QString executableName(const Launcher& launcher);
    static QString bundleIdentifier(const Launcher& launcher);
    QString starterURL(const Launcher& launcher) const;
    QString script(const Launcher& launcher) const;
    static QByteArray infoPlist(const Launcher& launcher);

    bool starterExists(const Launcher& launcher) const;
    // Removes the starter when there is one (a link there is removed, never followed). Throws FileSystemError.
    void remove(const Launcher& launcher) const;
    // Writes the launcher's starter bundle, replacing an older one, and returns its path. Throws FileSystemError
    // or DockStarterError.
    QString generate(const Launcher& launcher, const std::optional<QImage>& baseIcon) const;

    static std::optional<QImage> renderIcon(const std::optional<QImage>& base, int pixels);
    // Draws the badge (white disc, blue shield, white check mark) in the lower right of a size × size square.
    static void drawBadge(QPainter& painter, qreal size);

private:
    static void writeIcon(const std::optional<QImage>& baseIcon, const QString& iconFile);
};

} // namespace tesmerin
