/*
 * Holds the ten built-in shell kinds and the JSON form of shell definitions and their startup
 * files. The built-in table is built once by makeBuiltIn() through the helpers kind() and
 * startup(), which turn C strings into QString fields and leave optional fields empty on null.
 * matching() looks an executable path up by its file name in a given list of definitions and falls
 * back to unknown(), which builds a minimal definition from that name. fromJson() and toJson()
 * mirror each other: optional fields are left out when absent, and decoding problems surface as
 * Json::DecodeError.
 */
#include "core/shell/ShellDefinition.h"

#include "core/util/Json.h"
#include "core/util/PathUtil.h"

#include <QJsonArray>

namespace tesmerin {

namespace {

// Without a sandbox name the startup file gets no bridge in a relocated configuration folder, as
// with the bash, ksh, sh, tcsh and xonsh entries below.
ShellStartupFile startup(const char* source, const char* sandboxName = nullptr)
{
    ShellStartupFile file{ QString::fromUtf8(source), std::nullopt };
    if (sandboxName != nullptr) {
        file.sandboxName = QString::fromUtf8(sandboxName);
    }
    return file;
}

// Maps a null pointer to an empty optional, so the defaulted history arguments of kind() become
// absent fields rather than empty strings.
std::optional<QString> text(const char* value)
{
    return value == nullptr ? std::nullopt : std::optional<QString>(QString::fromUtf8(value));
}

// Arguments follow the ShellDefinition field order, except that sourceCommand comes last because
// most entries keep its default "source".
ShellDefinition kind(const char* slug, const char* displayName, QStringList executableNames, QStringList loginArguments,
    QStringList interactiveArguments, QList<ShellStartupFile> startupFiles, QStringList configDirectoryVariables,
    const char* historyFileVariable = nullptr, const char* historyFileName = nullptr,
    const char* sourceCommand = "source")
{
    return ShellDefinition{ QString::fromUtf8(slug), QString::fromUtf8(displayName), std::move(executableNames),
        std::move(loginArguments), std::move(interactiveArguments), std::move(startupFiles),
        std::move(configDirectoryVariables), QString::fromUtf8(sourceCommand), text(historyFileVariable),
        text(historyFileName) };
}

// Order matters: matching() returns the first definition that lists a name, and builtIn() promises
// a fixed order. Only kinds with configuration variables (zsh via ZDOTDIR, fish, nushell and
// elvish via the XDG pair, pwsh via XDG_CONFIG_HOME) support a sandboxed configuration. sh has no
// interactive arguments, elvish has none at all, and pwsh loads files with "." and has no history
// variable.
QList<ShellDefinition> makeBuiltIn()
{
    const QStringList xdg{ QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME") };
    return {
        kind("zsh", "zsh", { "zsh" }, { "-l" }, { "-i" },
            { startup("~/.zshenv", ".zshenv"), startup("~/.zprofile", ".zprofile"), startup("~/.zshrc", ".zshrc"),
                startup("~/.zlogin", ".zlogin") },
            { "ZDOTDIR" }, "HISTFILE", ".zsh_history"),
        kind("bash", "bash", { "bash" }, { "-l" }, { "-i" },
            { startup("~/.bash_profile"), startup("~/.bash_login"), startup("~/.profile"), startup("~/.bashrc") }, {},
            "HISTFILE", ".bash_history"),
        kind("fish", "fish", { "fish" }, { "-l" }, { "-i" },
            { startup("~/.config/fish/config.fish", "fish/config.fish") }, xdg),
        kind("nushell", "nushell", { "nu" }, { "--login" }, { "--interactive" },
            { startup("~/.config/nushell/config.nu", "nushell/config.nu"),
                startup("~/.config/nushell/env.nu", "nushell/env.nu") },
            xdg),
        kind("ksh", "ksh", { "ksh", "ksh93", "mksh" }, { "-l" }, { "-i" },
            { startup("~/.profile"), startup("~/.kshrc") }, {}, "HISTFILE", ".sh_history"),
        kind("sh", "sh / dash", { "sh", "dash" }, { "-l" }, {}, { startup("~/.profile") }, {}),
        kind("tcsh", "tcsh / csh", { "tcsh", "csh" }, { "-l" }, { "-i" },
            { startup("~/.tcshrc"), startup("~/.cshrc"), startup("~/.login") }, {}, "histfile", ".history"),
        kind("elvish", "Elvish", { "elvish" }, {}, {}, { startup("~/.config/elvish/rc.elv", "elvish/rc.elv") }, xdg),
        kind("xonsh", "xonsh", { "xonsh" }, { "--login" }, { "-i" }, { startup("~/.xonshrc") }, {}),
        kind("pwsh", "PowerShell", { "pwsh", "powershell" }, { "-Login" }, {},
            { startup("~/.config/powershell/Microsoft.PowerShell_profile.ps1",
                "powershell/Microsoft.PowerShell_profile.ps1") },
            { "XDG_CONFIG_HOME" }, nullptr, nullptr, "."),
    };
}

} // namespace

ShellStartupFile ShellStartupFile::fromJson(const QJsonObject& object)
{
    return ShellStartupFile{ Json::requiredString(object, QStringLiteral("source")),
        Json::optionalString(object, QStringLiteral("sandboxName")) };
}

QJsonObject ShellStartupFile::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("source"), source);
    if (sandboxName) {
        object.insert(QStringLiteral("sandboxName"), *sandboxName);
    }
    return object;
}

const QList<ShellDefinition>& ShellDefinition::builtIn()
{
    // A function-local static is initialised once on first call, safely even across threads, and
    // the returned reference stays valid for the life of the program.
    static const QList<ShellDefinition> table = makeBuiltIn();
    return table;
}

// The result has no arguments, startup files or configuration variables, so it cannot run with a
// sandboxed configuration. Example: "/opt/bin/myshell" gives slug "custom:myshell" and display
// name "myshell".
ShellDefinition ShellDefinition::unknown(const QString& executablePath)
{
    const QString name = PathUtil::lastComponent(executablePath);
    ShellDefinition definition;
    definition.slug = QStringLiteral("custom:") + name;
    definition.displayName = name;
    definition.executableNames = QStringList{ name };
    definition.sourceCommand = QStringLiteral("source");
    return definition;
}

ShellDefinition ShellDefinition::matching(const QString& executablePath, const QList<ShellDefinition>& definitions)
{
    // Only the last path component is compared, so "/bin/zsh" and "/usr/local/bin/zsh" both match
    // zsh; when two definitions list the same name, the caller's order decides.
    const QString name = PathUtil::lastComponent(executablePath);
    for (const ShellDefinition& definition : definitions) {
        if (definition.executableNames.contains(name)) {
            return definition;
        }
    }
    return unknown(executablePath);
}

ShellDefinition ShellDefinition::fromJson(const QJsonObject& object)
{
    ShellDefinition definition;
    definition.slug = Json::requiredString(object, QStringLiteral("slug"));
    definition.displayName = Json::requiredString(object, QStringLiteral("displayName"));
    definition.executableNames = Json::requiredStringList(object, QStringLiteral("executableNames"));
    definition.loginArguments = Json::requiredStringList(object, QStringLiteral("loginArguments"));
    definition.interactiveArguments = Json::requiredStringList(object, QStringLiteral("interactiveArguments"));
    const QString filesKey = QStringLiteral("startupFiles");
    // The array of objects is checked here by hand; an element that is not an object fails the
    // whole decode with the same message as a missing array.
    if (!object.value(filesKey).isArray()) {
        throw Json::DecodeError("\"startupFiles\" is not an array of objects");
    }
    for (const QJsonValue& element : object.value(filesKey).toArray()) {
        if (!element.isObject()) {
            throw Json::DecodeError("\"startupFiles\" is not an array of objects");
        }
        definition.startupFiles << ShellStartupFile::fromJson(element.toObject());
    }
    definition.configDirectoryVariables = Json::requiredStringList(object, QStringLiteral("configDirectoryVariables"));
    definition.sourceCommand = Json::requiredString(object, QStringLiteral("sourceCommand"));
    // The two history fields are the only optional ones, matching toJson(), which writes them only
    // when set.
    definition.historyFileVariable = Json::optionalString(object, QStringLiteral("historyFileVariable"));
    definition.historyFileName = Json::optionalString(object, QStringLiteral("historyFileName"));
    return definition;
}

QJsonObject ShellDefinition::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("slug"), slug);
    object.insert(QStringLiteral("displayName"), displayName);
    object.insert(QStringLiteral("executableNames"), Json::toArray(executableNames));
    object.insert(QStringLiteral("loginArguments"), Json::toArray(loginArguments));
    object.insert(QStringLiteral("interactiveArguments"), Json::toArray(interactiveArguments));
    QJsonArray files;
    for (const ShellStartupFile& file : startupFiles) {
        files.append(file.toJson());
    }
    object.insert(QStringLiteral("startupFiles"), files);
    object.insert(QStringLiteral("configDirectoryVariables"), Json::toArray(configDirectoryVariables));
    object.insert(QStringLiteral("sourceCommand"), sourceCommand);
    // Absent optionals are omitted rather than written as null, so decoding the output gives back
    // an equal definition.
    if (historyFileVariable) {
        object.insert(QStringLiteral("historyFileVariable"), *historyFileVariable);
    }
    if (historyFileName) {
        object.insert(QStringLiteral("historyFileName"), *historyFileName);
    }
    return object;
}

} // namespace tesmerin
