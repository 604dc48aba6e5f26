/*
 * Loads a project folder's configuration file, converts it to and from JSON, and turns an inline
 * configuration into a sandbox profile. load() takes the first present file of the two names, and
 * readFile() refuses non-regular files before reading; every read or decode failure becomes a
 * ProjectConfigError prefixed with the file path. adHocProfile() passes each read and write entry
 * through projectPath(). projectPath() resolves the entry against the project folder and checks
 * containment twice: textually, and again after following symbolic links on both sides. Blocked
 * entries only go through resolve(), since they can only narrow access.
 */
#include "core/project/ProjectConfig.h"

#include "core/util/Json.h"

#include <QChar>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tesmerin {

namespace {

// Thrown by adHocProfile for a launcher reference or a configuration without an app.
const QString inlineNeedsApp = QStringLiteral("Inline-Konfiguration braucht \"app\" (oder \"launcher\" als Verweis).");

bool containsControlCharacter(const QString& text)
{
    // Converting to UCS-4 turns each surrogate pair into one scalar, so QChar::category sees whole
    // code points.
    const auto scalars = text.toUcs4();
    return std::any_of(scalars.begin(), scalars.end(), [](char32_t scalar) {
        const QChar::Category category = QChar::category(scalar);
        // Invisible format characters such as U+200B are rejected along with the C0 and C1
        // controls.
        return category == QChar::Other_Control || category == QChar::Other_Format;
    });
}

// The project's own containment rule: the folder itself or anything below it at a component boundary.
bool isInsideProject(const QString& path, const QString& root)
{
    // The added "/" keeps a sibling with a longer name outside: for root "/p/ap", the path
    // "/p/app" fails startsWith("/p/ap/").
    return path == root || path.startsWith(root + "/");
}

// The path with every symbolic link followed, also links whose target does not exist (yet).
QString physical(const QString& path, const QString& home)
{
    // A relative path is first made absolute against the process's current folder.
    return PathUtil::resolveSymlinks(QDir(path).absolutePath(), home);
}

bool isPresent(const QString& path)
{
    const QFileInfo info(path);
    // isSymLink also counts a dangling link as present, so such a link is read and fails instead
    // of being skipped in favour of the older file name.
    return info.exists() || info.isSymLink();
}

ProjectConfig readFile(const QString& path)
{
    // Every message starts with the file's path, for example "/p/.tesmerin: not a regular file".
    const auto fail = [&](const QString& reason) { return ProjectConfigError::malformed(path + ": " + reason); };
    // A checked-in link may point at a named pipe or a device, whose reading would block or never end.
    if (const QFileInfo info(path); info.exists() && !info.isFile() && !info.isDir()) {
        throw fail(QStringLiteral("not a regular file"));
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        throw fail(in.errorString());
    }
    const QByteArray bytes = in.readAll();
    // readAll() returns whatever it got before an error, so this check turns a partial read into
    // an error instead of parsing a truncated file.
    if (in.error() != QFileDevice::NoError) {
        throw fail(in.errorString());
    }
    try {
        // fromJson runs inside the try, so a field of the wrong type is also reported with the
        // file's path; exceptions other than DecodeError pass through unchanged.
        return ProjectConfig::fromJson(Json::parseObject(bytes));
    } catch (const Json::DecodeError& error) {
        throw fail(QString::fromUtf8(error.what()));
    }
}

} // namespace

ProjectConfigError::ProjectConfigError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

ProjectConfigError ProjectConfigError::malformed(const QString& message)
{
    return ProjectConfigError(message);
}

NetworkPolicy ProjectConfig::networkPolicy() const
{
    return network == QLatin1String("denied") ? NetworkPolicy::denied : NetworkPolicy::unrestricted;
}

std::optional<ProjectConfig> ProjectConfig::load(const QString& folder)
{
    // The folder is made absolute and standardised before either file name is appended.
    const QString absolute = PathUtil::standardize(QDir(folder).absolutePath());
    // The current name is tried first; once a file is present the loop never falls back, because
    // readFile either returns or throws.
    for (const QString& name : { fileName, legacyFileName }) {
        const QString path = PathUtil::appending(absolute, name);
        if (isPresent(path)) {
            return readFile(path);
        }
    }
    return std::nullopt;
}

QString ProjectConfig::resolve(const QString& path, const QString& baseDirectory, const QString& homeDirectory)
{
    // Only "~" and "~/" count as home-relative, so "~x" under base "/p" is treated as relative and
    // becomes "/p/~x".
    const bool standsAlone = path == "~" || path.startsWith("~/") || path.startsWith('/');
    const QString joined
        = standsAlone ? PathUtil::expandTilde(path, homeDirectory) : PathUtil::appending(baseDirectory, path);
    // Standardising after joining means projectPath compares the cleaned form, not the text as
    // written.
    return PathUtil::standardize(joined, homeDirectory);
}

QString ProjectConfig::projectPath(
    const QString& path, const QString& baseDirectory, const QString& field, const QString& homeDirectory)
{
    const QString quotedField = "\"" + field + "\"";
    // The check runs on the raw text before resolving, so such an entry is rejected whatever it
    // would resolve to.
    if (containsControlCharacter(path)) {
        throw ProjectConfigError::malformed(quotedField + ": Pfad enthaelt Steuerzeichen");
    }
    const QString resolved = resolve(path, baseDirectory, homeDirectory);
    // The root is standardised the same way, so both sides of the comparison are in one form.
    const QString root = PathUtil::standardize(baseDirectory, homeDirectory);
    // Both checks must pass. For example, "/p/link" pointing at "/etc" passes the textual test but
    // fails the physical one, because "/etc" is not below "/p".
    if (isInsideProject(resolved, root)
        && isInsideProject(physical(resolved, homeDirectory), physical(root, homeDirectory))) {
        return resolved;
    }
    throw ProjectConfigError::malformed(quotedField + ": " + path + " liegt ausserhalb des Projekts (" + root
        + QStringLiteral("). Eine .tesmerin darf nur Ordner im Projekt freigeben — alles andere gehoert in einen "
                         "Launcher der App."));
}

SandboxProfile ProjectConfig::adHocProfile(const QString& baseDirectory, const QString& homeDirectory) const
{
    // A launcher reference is refused even when "app" is set as well.
    if (launcher || !app) {
        throw ProjectConfigError::malformed(inlineNeedsApp);
    }
    SandboxProfile profile;
    // An absent list behaves like an empty one.
    for (const QString& entry : read.value_or(QStringList())) {
        profile.readPaths << projectPath(entry, baseDirectory, QStringLiteral("read"), homeDirectory);
    }
    for (const QString& entry : write.value_or(QStringList())) {
        profile.writePaths << projectPath(entry, baseDirectory, QStringLiteral("write"), homeDirectory);
    }
    // Compared with baseDirectory exactly as given. The folder is appended last unless a write
    // entry resolved to this very string.
    if (!profile.writePaths.contains(baseDirectory)) {
        profile.writePaths << baseDirectory;
    }
    profile.networkPolicy = networkPolicy();
    // Hiding more can only narrow the sandbox, so blocked paths may lie anywhere.
    profile.blockedPaths = SandboxProfile::defaultBlockedPaths;
    for (const QString& entry : blocked.value_or(QStringList())) {
        // For example, "secret" under "/p" becomes "/p/secret", while "~/x" is expanded with the
        // home folder.
        profile.blockedPaths << resolve(entry, baseDirectory, homeDirectory);
    }
    return profile;
}

QJsonObject ProjectConfig::toJson() const
{
    QJsonObject object;
    // Absent optionals are skipped, so fields that were absent before a round trip through
    // fromJson stay absent.
    const auto putString = [&](const char* key, const std::optional<QString>& value) {
        if (value) {
            object.insert(QLatin1String(key), *value);
        }
    };
    const auto putList = [&](const char* key, const std::optional<QStringList>& value) {
        if (value) {
            object.insert(QLatin1String(key), Json::toArray(*value));
        }
    };
    putString("launcher", launcher);
    putString("app", app);
    putList("read", read);
    putList("write", write);
    putList("blocked", blocked);
    putString("network", network);
    if (shell) {
        object.insert(QStringLiteral("shell"), shell->toJson());
    }
    return object;
}

ProjectConfig ProjectConfig::fromJson(const QJsonObject& object)
{
    ProjectConfig config;
    config.launcher = Json::optionalString(object, QStringLiteral("launcher"));
    config.app = Json::optionalString(object, QStringLiteral("app"));
    config.read = Json::optionalStringList(object, QStringLiteral("read"));
    config.write = Json::optionalStringList(object, QStringLiteral("write"));
    config.blocked = Json::optionalStringList(object, QStringLiteral("blocked"));
    config.network = Json::optionalString(object, QStringLiteral("network"));
    // The shell settings are decoded only when a "shell" object is present; otherwise the field
    // stays empty.
    if (const auto shell = Json::optionalObject(object, QStringLiteral("shell"))) {
        config.shell = ShellSettings::fromJson(*shell);
    }
    return config;
}

} // namespace tesmerin
