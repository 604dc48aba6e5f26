#pragma once

#include "core/launcher/NetworkPolicy.h"
#include "core/launcher/SandboxProfile.h"
#include "core/shell/ShellSettings.h"
#include "core/util/PathUtil.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace tesmerin {

// A project file that cannot be read or used. what() is the complete German message.
class ProjectConfigError : public std::runtime_error {
public:
    enum class Kind { malformed };

    static ProjectConfigError malformed(const QString& message);

    Kind kind() const { return Kind::malformed; }
    const QString& message() const { return m_message; }

    bool operator==(const ProjectConfigError& other) const { return m_message == other.m_message; }

private:
    explicit ProjectConfigError(const QString& message);

    QString m_message;
};

// How agent tools started in a project folder are sandboxed: a reference to an existing launcher, or an inline
// configuration whose grants must stay inside the project.
struct ProjectConfig {
    static inline const QString fileName = QStringLiteral(".tesmerin");
    // The older name, read only when the project has no file of the current name.
    static inline const QString legacyFileName = QStringLiteral(".quennel");

    // Id, short name or name of a launcher; present makes this a launcher reference.
    std::optional<QString> launcher;
    std::optional<QString> app;
    // Relative to the project, or absolute.
    std::optional<QStringList> read;
    std::optional<QStringList> write;
    std::optional<QStringList> blocked;
    // "denied" (exactly) for no network; anything else means unrestricted.
    std::optional<QString> network;
    std::optional<ShellSettings> shell;

    bool isLauncherReference() const { return launcher.has_value(); }
    NetworkPolicy networkPolicy() const;

    // The configuration of the folder's ".tesmerin", else its ".quennel"; nothing when neither exists. Only the
    // first file present is read: a broken ".tesmerin" is an error, not a reason to try the older one.
    // Throws ProjectConfigError.
    static std::optional<ProjectConfig> load(const QString& folder);

    // The sandbox profile of an inline configuration: its read and write paths validated to lie inside the
    // project, the project folder itself writable, and the default blocked paths before its own. Throws
    // ProjectConfigError for a launcher reference, a missing app, or a path that fails validation.
    SandboxProfile adHocProfile(
        const QString& baseDirectory, const QString& homeDirectory = PathUtil::currentHome()) const;

    // One read or write path of the file, absolute and standardised, that lies inside the project both as written
    // and after following symbolic links (a link in the project must not lead a grant out of it). Throws
    // ProjectConfigError naming `field` for control characters or a path outside the project.
    static QString projectPath(const QString& path, const QString& baseDirectory, const QString& field,
        const QString& homeDirectory = PathUtil::currentHome());

    // "~", "~/…" and absolute paths are taken as they are (tilde expanded); anything else is relative to the
    // project folder. The result is standardised.
    static QString resolve(
        const QString& path, const QString& baseDirectory, const QString& homeDirectory = PathUtil::currentHome());

    // JSON form: every key optional (null reads as absent), other keys ignored; absent fields are not written.
    // fromJson throws Json::DecodeError for a present value of the wrong type.
    QJsonObject toJson() const;
    static ProjectConfig fromJson(const QJsonObject& object);

    bool operator==(const ProjectConfig&) const = default;
};

} // namespace tesmerin
