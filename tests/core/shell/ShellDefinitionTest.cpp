/*
 * Checks ShellDefinition against an expected table of the ten built-in shell kinds, field by
 * field, and tests how a path is matched to a kind, what unknown() builds for a shell no list
 * knows, and the JSON round trip. builtInTable is the reference the first test walks by index, so
 * its rows must keep the order that ShellDefinition::builtIn() returns. The JSON tests expect
 * optional history fields and sandbox names to be written only when set, unknown keys to be
 * dropped, and a missing or mistyped required field to raise Json::DecodeError.
 */
#include "core/shell/ShellDefinition.h"
#include "core/util/Json.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace tesmerin {
namespace {

// One expected built-in definition; a null history pointer means the optional field must be
// absent.
struct BuiltInRow {
    const char* slug;
    const char* displayName;
    QStringList executableNames;
    QStringList loginArguments;
    QStringList interactiveArguments;
    QStringList configDirectoryVariables;
    const char* historyFileVariable;
    const char* historyFileName;
    const char* sourceCommand;
    // "source=sandboxName" or plain "source" for files without a sandbox name.
    QStringList startupFiles;
    // Expected value of supportsSandboxConfiguration(); in every row it is true exactly when some
    // startup file carries a sandbox name.
    bool supportsSandboxConfiguration;
};

// Shared by the kinds whose configuration is located through both XDG variables.
const QStringList xdg{ "XDG_CONFIG_HOME", "XDG_DATA_HOME" };

// Rows in the order builtIn() must return them, since the test compares by index.
const std::vector<BuiltInRow> builtInTable{
    { "zsh", "zsh", { "zsh" }, { "-l" }, { "-i" }, { "ZDOTDIR" }, "HISTFILE", ".zsh_history", "source",
        { "~/.zshenv=.zshenv", "~/.zprofile=.zprofile", "~/.zshrc=.zshrc", "~/.zlogin=.zlogin" }, true },
    { "bash", "bash", { "bash" }, { "-l" }, { "-i" }, {}, "HISTFILE", ".bash_history", "source",
        { "~/.bash_profile", "~/.bash_login", "~/.profile", "~/.bashrc" }, false },
    { "fish", "fish", { "fish" }, { "-l" }, { "-i" }, xdg, nullptr, nullptr, "source",
        { "~/.config/fish/config.fish=fish/config.fish" }, true },
    { "nushell", "nushell", { "nu" }, { "--login" }, { "--interactive" }, xdg, nullptr, nullptr, "source",
        { "~/.config/nushell/config.nu=nushell/config.nu", "~/.config/nushell/env.nu=nushell/env.nu" }, true },
    { "ksh", "ksh", { "ksh", "ksh93", "mksh" }, { "-l" }, { "-i" }, {}, "HISTFILE", ".sh_history", "source",
        { "~/.profile", "~/.kshrc" }, false },
    { "sh", "sh / dash", { "sh", "dash" }, { "-l" }, {}, {}, nullptr, nullptr, "source", { "~/.profile" }, false },
    { "tcsh", "tcsh / csh", { "tcsh", "csh" }, { "-l" }, { "-i" }, {}, "histfile", ".history", "source",
        { "~/.tcshrc", "~/.cshrc", "~/.login" }, false },
    { "elvish", "Elvish", { "elvish" }, {}, {}, xdg, nullptr, nullptr, "source",
        { "~/.config/elvish/rc.elv=elvish/rc.elv" }, true },
    { "xonsh", "xonsh", { "xonsh" }, { "--login" }, { "-i" }, {}, nullptr, nullptr, "source", { "~/.xonshrc" }, false },
    { "pwsh", "PowerShell", { "pwsh", "powershell" }, { "-Login" }, {}, { "XDG_CONFIG_HOME" }, nullptr, nullptr, ".",
        { "~/.config/powershell/Microsoft.PowerShell_profile.ps1=powershell/Microsoft.PowerShell_profile.ps1" }, true },
};

// Maps a null row entry to an absent optional, so it compares directly with the definition's
// optional fields.
std::optional<QString> optionalText(const char* value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

// Renders startup files in the row notation: source "~/.zshrc" with sandbox name ".zshrc" becomes
// "~/.zshrc=.zshrc", and a file without a sandbox name is just its source.
QStringList describeStartupFiles(const QList<ShellStartupFile>& files)
{
    QStringList out;
    for (const ShellStartupFile& file : files) {
        out << (file.sandboxName ? file.source + "=" + *file.sandboxName : file.source);
    }
    return out;
}

TEST(ShellDefinitionBuiltIn, HoldsTheTenKindsInTableOrderWithEveryField)
{
    const QList<ShellDefinition>& builtIn = ShellDefinition::builtIn();
    // Stops before the loop if the counts differ, so indexing never runs past either list.
    ASSERT_EQ(builtIn.size(), qsizetype(builtInTable.size()));
    for (size_t i = 0; i < builtInTable.size(); ++i) {
        const BuiltInRow& row = builtInTable[i];
        const ShellDefinition& definition = builtIn.at(qsizetype(i));
        SCOPED_TRACE(row.slug);
        EXPECT_EQ(definition.slug, row.slug);
        // A built-in's id() equals its slug.
        EXPECT_EQ(definition.id(), row.slug);
        EXPECT_EQ(definition.displayName, row.displayName);
        EXPECT_EQ(definition.executableNames, row.executableNames);
        EXPECT_EQ(definition.loginArguments, row.loginArguments);
        EXPECT_EQ(definition.interactiveArguments, row.interactiveArguments);
        EXPECT_EQ(definition.configDirectoryVariables, row.configDirectoryVariables);
        EXPECT_EQ(definition.historyFileVariable, optionalText(row.historyFileVariable));
        EXPECT_EQ(definition.historyFileName, optionalText(row.historyFileName));
        EXPECT_EQ(definition.sourceCommand, row.sourceCommand);
        EXPECT_EQ(describeStartupFiles(definition.startupFiles), row.startupFiles);
        EXPECT_EQ(definition.supportsSandboxConfiguration(), row.supportsSandboxConfiguration);
        // arguments(true) gives the login arguments and arguments(false) the interactive ones, so
        // sh and pwsh, whose interactive lists are empty, start with no arguments outside login
        // mode.
        EXPECT_EQ(definition.arguments(true), row.loginArguments);
        EXPECT_EQ(definition.arguments(false), row.interactiveArguments);
        // Every built-in kind is found from each of its executable names, wherever the executable lies.
        for (const QString& name : row.executableNames) {
            EXPECT_EQ(ShellDefinition::matching("/some/where/" + name, builtIn).slug, row.slug) << name.toStdString();
        }
        // The stored form reads back to the same definition.
        EXPECT_EQ(ShellDefinition::fromJson(definition.toJson()), definition);
    }
}

TEST(ShellDefinitionMatching, FindsKindsByLastComponentExactly)
{
    // Matching compares the last path component exactly: a case difference (Zsh) yields an unknown
    // custom definition, a trailing slash is ignored, a bare name works, and secondary names such
    // as mksh and dash map to their kind.
    const struct {
        const char* path;
        const char* slug;
        const char* displayName;
    } cases[] = {
        { "/bin/zsh", "zsh", "zsh" },
        { "/usr/local/bin/mksh", "ksh", "ksh" },
        { "/bin/dash", "sh", "sh / dash" },
        { "/usr/local/bin/nu", "nushell", "nushell" },
        { "/opt/homebrew/bin/pwsh", "pwsh", "PowerShell" },
        { "/bin/Zsh", "custom:Zsh", "Zsh" },
        { "/usr/bin/zsh/", "zsh", "zsh" },
        { "zsh", "zsh", "zsh" },
        { "/opt/bin/foo", "custom:foo", "foo" },
    };
    for (const auto& c : cases) {
        const ShellDefinition found = ShellDefinition::matching(c.path, ShellDefinition::builtIn());
        EXPECT_EQ(found.slug, c.slug) << c.path;
        EXPECT_EQ(found.displayName, c.displayName) << c.path;
    }
}

TEST(ShellDefinitionMatching, FirstDefinitionInTheListWins)
{
    // unknown() on a zsh path lists zsh as its executable name, so after changing the slug it
    // still matches zsh paths.
    ShellDefinition own = ShellDefinition::unknown("/x/zsh");
    own.slug = "custom:my-zsh";
    QList<ShellDefinition> list{ own };
    // The own definition sits before the built-ins, so it wins for zsh while bash still reaches
    // the built-in.
    list << ShellDefinition::builtIn();
    EXPECT_EQ(ShellDefinition::matching("/bin/zsh", list).slug, "custom:my-zsh");
    EXPECT_EQ(ShellDefinition::matching("/bin/bash", list).slug, "bash");
    // With an empty list nothing matches and the result is an unknown definition named after the
    // last component.
    EXPECT_EQ(ShellDefinition::matching("/bin/zsh", {}).slug, "custom:zsh");
}

TEST(ShellDefinitionUnknown, DescribesAShellNoTableKnows)
{
    const ShellDefinition foo = ShellDefinition::unknown("/opt/bin/foo");
    EXPECT_EQ(foo.slug, "custom:foo");
    EXPECT_EQ(foo.displayName, "foo");
    EXPECT_EQ(foo.executableNames, QStringList{ "foo" });
    EXPECT_TRUE(foo.loginArguments.isEmpty());
    EXPECT_TRUE(foo.interactiveArguments.isEmpty());
    EXPECT_TRUE(foo.startupFiles.isEmpty());
    EXPECT_TRUE(foo.configDirectoryVariables.isEmpty());
    EXPECT_EQ(foo.sourceCommand, "source");
    EXPECT_FALSE(foo.historyFileVariable.has_value());
    EXPECT_FALSE(foo.historyFileName.has_value());
    // Unlike the sandbox-capable built-ins, an unknown shell has no sandbox-named startup file and
    // reports no sandbox support.
    EXPECT_FALSE(foo.supportsSandboxConfiguration());
}

QJsonObject parse(const char* json)
{
    return Json::parseObject(QByteArray(json));
}

TEST(ShellDefinitionJson, OptionalHistoryFieldsStayAbsentAndAreNotWritten)
{
    // Sets historyFileVariable but not historyFileName, one startup file with and one without a
    // sandbox name, a non-default sourceCommand and a key no definition knows.
    const ShellDefinition read = ShellDefinition::fromJson(
        parse(R"({"slug":"custom:x","displayName":"X","executableNames":["x"],"loginArguments":["-l"],
                  "interactiveArguments":[],"startupFiles":[{"source":"~/.xrc"},{"source":"~/.xenv","sandboxName":"xenv"}],
                  "configDirectoryVariables":["XDIR"],"sourceCommand":"load","historyFileVariable":"XHIST",
                  "unknownKey":42})"));
    EXPECT_EQ(read.historyFileVariable, QString("XHIST"));
    EXPECT_FALSE(read.historyFileName.has_value());
    ASSERT_EQ(read.startupFiles.size(), 2);
    EXPECT_FALSE(read.startupFiles.at(0).sandboxName.has_value());
    EXPECT_EQ(read.startupFiles.at(1).sandboxName, QString("xenv"));
    EXPECT_EQ(read.sourceCommand, "load");

    // Writing keeps the set optional, omits the unset one and the absent sandbox name, and drops
    // the unknown key; decoding that output still gives an equal definition.
    const QJsonObject written = read.toJson();
    EXPECT_TRUE(written.contains("historyFileVariable"));
    EXPECT_FALSE(written.contains("historyFileName"));
    EXPECT_FALSE(written.contains("unknownKey"));
    EXPECT_FALSE(written.value("startupFiles").toArray().at(0).toObject().contains("sandboxName"));
    EXPECT_EQ(ShellDefinition::fromJson(written), read);
}

TEST(ShellDefinitionJson, MissingOrMistypedRequiredFieldFailsToDecode)
{
    // The zsh built-in has every field present, so removing or retyping one required field at a
    // time isolates that field.
    const QJsonObject complete = ShellDefinition::builtIn().first().toJson();
    for (const char* key : { "slug", "displayName", "executableNames", "loginArguments", "interactiveArguments",
             "startupFiles", "configDirectoryVariables", "sourceCommand" }) {
        QJsonObject missing = complete;
        missing.remove(key);
        EXPECT_THROW(ShellDefinition::fromJson(missing), Json::DecodeError) << "without " << key;
        QJsonObject mistyped = complete;
        // A number fits none of these fields, which hold strings, string lists or lists of
        // objects.
        mistyped.insert(key, 7);
        EXPECT_THROW(ShellDefinition::fromJson(mistyped), Json::DecodeError) << "mistyped " << key;
    }
    QJsonObject badFile = complete;
    // A startup file without its source fails the whole definition.
    badFile.insert("startupFiles", QJsonArray{ QJsonObject{ { "sandboxName", "x" } } });
    EXPECT_THROW(ShellDefinition::fromJson(badFile), Json::DecodeError);
    QJsonObject badHistory = complete;
    // An optional field that is present must still have the right type.
    badHistory.insert("historyFileName", true);
    EXPECT_THROW(ShellDefinition::fromJson(badHistory), Json::DecodeError);
}

} // namespace
} // namespace tesmerin
