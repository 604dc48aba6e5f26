/*
 * Merges a launcher's shell settings over the global defaults and converts settings to and from
 * JSON objects. layered() works on settings that are already decoded, so the defaults fromJson()
 * fills in for missing keys take part in the merge: a launcher whose JSON lacks loginShell ends up
 * with true, whatever the base says.
 */
#include "core/shell/ShellSettings.h"

#include "core/util/Json.h"

namespace tesmerin {

ShellSettings ShellSettings::layered(const ShellSettings& base) const
{
    ShellSettings result;
    // An optional that holds a value wins even when that string is empty. Only an absent one falls
    // back to the base's.
    result.shellPath = shellPath ? shellPath : base.shellPath;
    result.definitionSlug = definitionSlug ? definitionSlug : base.definitionSlug;
    result.workingDirectory = workingDirectory ? workingDirectory : base.workingDirectory;
    // Lists have no absent state, so an empty own list means inherit. For example, own [] over
    // base ["/opt/bin"] gives ["/opt/bin"], so a launcher cannot clear the base's list.
    result.startupFiles = startupFiles.isEmpty() ? base.startupFiles : startupFiles;
    result.toolPaths = toolPaths.isEmpty() ? base.toolPaths : toolPaths;
    result.loginShell = loginShell;
    result.sandboxConfiguration = sandboxConfiguration;
    return result;
}

ShellSettings ShellSettings::fromJson(const QJsonObject& object)
{
    ShellSettings settings;
    settings.shellPath = Json::optionalString(object, QStringLiteral("shellPath"));
    settings.definitionSlug = Json::optionalString(object, QStringLiteral("definitionSlug"));
    settings.loginShell = Json::optionalBool(object, QStringLiteral("loginShell")).value_or(true);
    settings.workingDirectory = Json::optionalString(object, QStringLiteral("workingDirectory"));
    settings.startupFiles = Json::optionalStringList(object, QStringLiteral("startupFiles")).value_or(QStringList());
    settings.toolPaths = Json::optionalStringList(object, QStringLiteral("toolPaths")).value_or(QStringList());
    settings.sandboxConfiguration = Json::optionalBool(object, QStringLiteral("sandboxConfiguration")).value_or(true);
    return settings;
}

QJsonObject ShellSettings::toJson() const
{
    QJsonObject object;
    if (shellPath) {
        object.insert(QStringLiteral("shellPath"), *shellPath);
    }
    if (definitionSlug) {
        object.insert(QStringLiteral("definitionSlug"), *definitionSlug);
    }
    if (workingDirectory) {
        object.insert(QStringLiteral("workingDirectory"), *workingDirectory);
    }
    // Flags and lists are always written, defaults and empty lists included. Only the optional
    // strings can be missing from the object.
    object.insert(QStringLiteral("loginShell"), loginShell);
    object.insert(QStringLiteral("startupFiles"), Json::toArray(startupFiles));
    object.insert(QStringLiteral("toolPaths"), Json::toArray(toolPaths));
    object.insert(QStringLiteral("sandboxConfiguration"), sandboxConfiguration);
    return object;
}

} // namespace tesmerin
