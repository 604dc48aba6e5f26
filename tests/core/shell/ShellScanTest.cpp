/*
 * Tests ShellScan: finding installed shells from SHELL and a shells-list text, listing the
 * existing startup files of a definition, stripping trailing comments from shell lines, following
 * source and dot commands to the files they load, and picking tool directories inside the home
 * from a PATH value. Most calls take injected predicates for executability, existence or reading,
 * so the tests record which paths are probed and in what order, while the TempHome cases rely on
 * the default predicates and real files. The expectations fix result order, that the first
 * occurrence wins, and which rejected entries are probed again.
 */
#include "core/shell/ShellScan.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QSet>

namespace tesmerin {
namespace {

using ShellScan::InstalledShell;
using ShellScan::ToolDirectory;

// Reduces results to their paths in order.
QStringList paths(const QList<InstalledShell>& shells)
{
    QStringList out;
    for (const InstalledShell& shell : shells) {
        out << shell.path;
    }
    return out;
}

// Writes a small script and sets owner permissions with or without the execute bit, so only the
// mode tells an executable from a plain file.
QString makeExecutable(const test::TempHome& home, const QString& relative, bool executable = true)
{
    const QString path = home.write(relative, "#!/bin/sh\n");
    QFile::setPermissions(path,
        executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

TEST(ShellScanInstalledShells, ShellFirstThenTheListEachExecutableOnce)
{
    // Only these paths count as executable; /bin/sh is listed but rejected.
    const QSet<QString> executables{ "/bin/zsh", "/bin/bash", "/usr/bin/fish", "/opt/x/nu" };
    QStringList tested;
    const auto isExecutable = [&](const QString& path) {
        tested << path;
        return executables.contains(path);
    };
    // Blank and comment lines are skipped and surrounding whitespace is trimmed, but a # after a
    // path is not a comment here, so that whole line is probed with its trailing text and
    // rejected.
    const QString etcShells = "# List of acceptable shells\n"
                              "/bin/sh\n"
                              "\n"
                              "/bin/bash\n"
                              "   \t/bin/zsh\t \n"
                              "  # /bin/commented\n"
                              "/usr/bin/fish\n"
                              "/bin/bash\n"
                              "/bin/sh\n"
                              "/opt/x/nu # trailing text stays\n"
                              "/opt/x/nu";
    // SHELL comes first even though the list names it later.
    const QList<InstalledShell> shells = ShellScan::installedShells(
        ShellConfiguration{}, etcShells, Environment{ { "SHELL", "/bin/zsh" } }, isExecutable);

    EXPECT_EQ(paths(shells), (QStringList{ "/bin/zsh", "/bin/bash", "/usr/bin/fish", "/opt/x/nu" }));
    // A rejected candidate is not remembered, so its later duplicate is tested again; accepted ones are not.
    EXPECT_EQ(tested,
        (QStringList{ "/bin/zsh", "/bin/sh", "/bin/bash", "/usr/bin/fish", "/bin/sh", "/opt/x/nu # trailing text stays",
            "/opt/x/nu" }));
    ASSERT_EQ(shells.size(), 4);
    EXPECT_EQ(shells.at(0).definition.slug, "zsh");
    EXPECT_EQ(shells.at(2).definition.slug, "fish");
    EXPECT_EQ(shells.at(3).definition.slug, "nushell");
    // label() joins display name and path with an em dash; id() is the path.
    EXPECT_EQ(shells.at(2).label(), QString::fromUtf8("fish \u2014 /usr/bin/fish"));
    EXPECT_EQ(shells.at(2).id(), "/usr/bin/fish");
}

TEST(ShellScanInstalledShells, EmptyShellAndAbsentListAndOwnDefinitions)
{
    // Accepts every path, so only deduplication and ordering matter.
    const auto always = [](const QString&) { return true; };
    // An empty SHELL with no shells list yields nothing, so the empty value is not taken as a
    // path.
    EXPECT_TRUE(ShellScan::installedShells(ShellConfiguration{}, std::nullopt, Environment{ { "SHELL", "" } }, always)
                    .isEmpty());
    // SHELL alone is enough when the list is absent.
    EXPECT_EQ(paths(ShellScan::installedShells(
                  ShellConfiguration{}, std::nullopt, Environment{ { "SHELL", "/x/zsh" } }, always)),
        QStringList{ "/x/zsh" });

    ShellConfiguration configuration;
    // Built from a zsh path, so it matches /bin/zsh by executable name ahead of the built-in zsh.
    ShellDefinition own = ShellDefinition::unknown("/x/zsh");
    own.slug = "custom:zed";
    configuration.definitions = { own };
    const QList<InstalledShell> shells
        = ShellScan::installedShells(configuration, QString("/bin/zsh\n/bin/odd\n"), Environment{}, always);
    ASSERT_EQ(shells.size(), 2);
    EXPECT_EQ(shells.at(0).definition.slug, "custom:zed");
    EXPECT_EQ(shells.at(1).definition.slug, "custom:odd");
}

TEST(ShellScanInstalledShells, DefaultTestAcceptsOnlyExecutableFiles)
{
    test::TempHome home;
    const QString good = makeExecutable(home, "bin/zsh");
    const QString plain = makeExecutable(home, "bin/bash", false);
    const QString folder = home.mkdir("bin/fish");
    // plain lacks the execute bit, folder is a directory, missing does not exist, and good repeats
    // at the end, so only one good survives.
    const QString etcShells = good + "\n" + plain + "\n" + folder + "\n" + home.path("bin/missing") + "\n" + good;
    const QList<InstalledShell> shells = ShellScan::installedShells(ShellConfiguration{}, etcShells, Environment{});
    EXPECT_EQ(paths(shells), QStringList{ good });
}

TEST(ShellScanStartupFiles, ExistingFilesAsTheDefinitionWritesThem)
{
    test::TempHome home;
    // Only two of zsh's four startup files exist; the result keeps the definition's order and its
    // ~ spelling rather than the expanded path.
    home.write(".zshrc", "");
    home.write(".zlogin", "");
    const ShellDefinition zsh = ShellDefinition::builtIn().at(0);
    EXPECT_EQ(ShellScan::startupFiles(zsh, home.path()), (QStringList{ "~/.zshrc", "~/.zlogin" }));

    ShellDefinition own = zsh;
    // A lone ~ is probed as the home, ~other is probed unexpanded, and an absolute path as given;
    // every result keeps the definition's spelling.
    own.startupFiles = { { "/etc/zshrc", std::nullopt }, { "~", std::nullopt }, { "~other/.rc", std::nullopt } };
    QStringList asked;
    const auto exists = [&](const QString& path) {
        asked << path;
        return true;
    };
    EXPECT_EQ(ShellScan::startupFiles(own, "/home/a", exists), (QStringList{ "/etc/zshrc", "~", "~other/.rc" }));
    EXPECT_EQ(asked, (QStringList{ "/etc/zshrc", "/home/a", "~other/.rc" }));
}

TEST(ShellScanWithoutComment, StripsTrailingCommentsOnly)
{
    // A # starts a comment only at the start of a line or after whitespace; inside a word or after
    // ${ it stays, and the whitespace before a comment is kept.
    const struct {
        const char* line;
        const char* expected;
    } cases[] = {
        { "# all comment", "" },
        { "#", "" },
        { "source ~/.aliases # my aliases", "source ~/.aliases " },
        { "source ~/.aliases\t# tab", "source ~/.aliases\t" },
        { "echo ${#PATH}", "echo ${#PATH}" },
        { "echo a#b #c", "echo a#b " },
        { "   # indented", "   " },
        { "no comment", "no comment" },
        { "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellScan::withoutComment(c.line), c.expected) << c.line;
    }
}

TEST(ShellScanReferencedFiles, FindsLoadedFilesInEveryForm)
{
    const QString home = "/home/a";
    // A loader is source or . (also \.) standing as its own word after the line start, whitespace,
    // ; or |, but not right after (, and followed by whitespace. ~, $HOME and ${HOME} expand;
    // other variables and relative paths are skipped, quotes are removed, text after a comment is
    // ignored, and files that do not exist are dropped.
    const struct {
        const char* line;
        QStringList expected;
    } cases[] = {
        { "source ~/.aliases # my aliases", { "/home/a/.aliases" } },
        { "# source ~/.old", {} },
        { ". \"$HOME/.profile.local\"", { "/home/a/.profile.local" } },
        { "[ -f ~/.x ] && . ~/.x", { "/home/a/.x" } },
        { "source $ZDOTDIR/.zshrc", {} },
        { "source relative/file", {} },
        { "source '${HOME}/single quoted'", { "/home/a/single quoted" } },
        { "source \"/opt/with space/rc\"", { "/opt/with space/rc" } },
        { "\\. /opt/escaped", { "/opt/escaped" } },
        { "source\t/opt/tab;source /opt/second", { "/opt/tab", "/opt/second" } },
        { "true|. /opt/piped", { "/opt/piped" } },
        { "( source /opt/paren)", { "/opt/paren" } },
        { "(source /opt/paren)", {} },
        { "if true; then . /opt/then; fi", { "/opt/then" } },
        { "xsource /opt/not", {} },
        { "source/opt/nospace", {} },
        { "source ~", { "/home/a" } },
        { "echo ${#x} && source /opt/after-hash", { "/opt/after-hash" } },
        { "source /opt/missing", {} },
    };
    // relative/file, /opt/not and /opt/nospace exist, so their absence from the results shows the
    // lines were refused, not just unmatched.
    const QSet<QString> existing{ "/home/a/.aliases", "/home/a/.profile.local", "/home/a/.x", "/home/a/single quoted",
        "/opt/with space/rc", "/opt/escaped", "/opt/tab", "/opt/second", "/opt/piped", "/opt/paren", "/opt/then",
        "/opt/not", "/opt/nospace", "/home/a", "/opt/after-hash", "/relative/file", "relative/file" };
    const auto exists = [&](const QString& path) { return existing.contains(path); };
    for (const auto& c : cases) {
        // Only ~/.zshrc is readable, with the case's line as its whole content.
        const auto read = [&](const QString& path) -> std::optional<QString> {
            return path == "/home/a/.zshrc" ? std::optional<QString>(QString::fromUtf8(c.line)) : std::nullopt;
        };
        EXPECT_EQ(ShellScan::referencedFiles({ "~/.zshrc" }, home, read, exists), c.expected) << c.line;
    }
}

TEST(ShellScanReferencedFiles, EachFileOnceInOrderOfDiscoveryOneLevelDeep)
{
    test::TempHome home;
    // .aliases loads .deeper, but files found this way are not read in turn, so .deeper is never
    // reported.
    home.write(".aliases", "source ~/.deeper\n");
    home.write(".deeper", "");
    home.write(".common", "");
    // .common is named twice here and again through ${HOME} in .zprofile, but is reported once, at
    // its first discovery.
    home.write(".zshrc", "source ~/.common\n\n. ~/.aliases\nsource ~/.common\n");
    home.write(".zprofile", "source ${HOME}/.common\nsource ~/.zshrc\n");
    // Would reference .deeper, but the invalid UTF-8 bytes make the whole file count as
    // unreadable.
    home.write("bad-utf8", QByteArray("source ~/.deeper\n\xff\xfe"));
    const QStringList found
        = ShellScan::referencedFiles({ "~/.zshrc", "~/.missing", "~/bad-utf8", "~/.zprofile" }, home.path());
    // .zshrc is reported because .zprofile sources it, even though it is also a startup file.
    EXPECT_EQ(found, (QStringList{ home.path(".common"), home.path(".aliases"), home.path(".zshrc") }));
}

TEST(ShellScanToolDirectories, HomeFoldersOnPathWithCompanions)
{
    test::TempHome home;
    // bin sits directly in the home and gets no companions; .local/bin gets lib and share, while
    // libexec there is a file and does not count.
    home.mkdir("bin");
    home.mkdir(".local/bin");
    home.mkdir(".local/lib");
    home.mkdir(".local/share");
    home.write(".local/libexec", "a file, not a folder");
    home.mkdir("tools/sdk/bin");
    home.mkdir("tools/sdk/libexec");
    home.mkdir("scripts");
    const QString h = home.path();
    // The ~ and absolute spellings of a folder, trailing slashes and ./ segments all normalize to
    // one entry kept at its first place; /usr/bin lies outside the home, and the empty entry, the
    // missing folder and the home itself are dropped.
    const QString path = "~/bin:~/.local/bin:/usr/bin::" + h + "/tools/sdk/bin/:~/missing:" + h
        + "/./scripts:~/bin:" + h + ":" + h + "/.local/./bin/";
    const QList<ToolDirectory> found = ShellScan::toolDirectories(path, h);
    const QList<ToolDirectory> expected{
        { h + "/bin", {} },
        { h + "/.local/bin", { h + "/.local/lib", h + "/.local/share" } },
        { h + "/tools/sdk/bin", { h + "/tools/sdk/libexec" } },
        { h + "/scripts", {} },
    };
    EXPECT_EQ(found, expected);
    ASSERT_EQ(found.size(), 4);
    // allPaths() lists the folder and then its companions; id() is the folder path.
    EXPECT_EQ(found.at(1).allPaths(), (QStringList{ h + "/.local/bin", h + "/.local/lib", h + "/.local/share" }));
    EXPECT_EQ(found.at(1).id(), h + "/.local/bin");
}

TEST(ShellScanToolDirectories, RejectedEntriesAreTestedAgainAndPrefixesAreNotHome)
{
    QStringList tested;
    int calls = 0;
    // Rejects the first /bin probe and accepts later ones: ~/bin fails, and the identical
    // /home/a/bin is probed again and kept, so rejections are not cached. /home/ab/bin is never
    // probed, because /home/a is only a string prefix of it, not a parent folder.
    const auto secondTimeLucky = [&](const QString& path) {
        tested << path;
        return path.endsWith("/bin") ? ++calls > 1 : true;
    };
    const QList<ToolDirectory> found
        = ShellScan::toolDirectories("~/bin:/home/ab/bin:/home/a/bin", "/home/a", secondTimeLucky);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.at(0).path, "/home/a/bin");
    EXPECT_EQ(tested, (QStringList{ "/home/a/bin", "/home/a/bin" }));
}

TEST(ShellScanCompanions, OnlyForBinFoldersStrictlyInsideHome)
{
    const auto all = [](const QString&) { return true; };
    // Companions exist only for a folder named bin whose parent lies strictly inside the home,
    // probed as lib, libexec and share in that order: home/bin's parent is the home itself, sbin
    // is not bin, /usr/local is outside, and /home/ab is not under /home/a.
    const struct {
        const char* folder;
        QStringList expected;
    } cases[] = {
        { "/home/a/bin", {} },
        { "/home/a/x/bin", { "/home/a/x/lib", "/home/a/x/libexec", "/home/a/x/share" } },
        { "/home/a/x/sbin", {} },
        { "/usr/local/bin", {} },
        { "/home/ab/x/bin", {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellScan::companions(c.folder, "/home/a", all), c.expected) << c.folder;
    }
}

} // namespace
} // namespace tesmerin
