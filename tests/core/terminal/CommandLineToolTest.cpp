/*
 * Tests CommandLineTool, which links a bundled binary as tesmerin into one of several folders and
 * builds shell command texts around it. The constructor takes the optional binary path, the
 * candidate link folders in order, a file-existence check and a resolver that reports where a
 * shell finds the command. Tests inject the last two to keep off the real file system and shell,
 * or pass defaultFileExists to use it. Command texts are checked as exact strings and also by
 * running them with /bin/sh, so the quoting is proven by what the shell reads back. install runs
 * against real temporary folders, including its failures and a folder it may not write.
 */
#include "core/terminal/CommandLineTool.h"

#include "support/TempHome.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

using namespace tesmerin;

namespace {

// Builds a tool whose file check knows only the paths in `existing` and whose resolver always
// returns `resolved`.
CommandLineTool toolWith(std::optional<QString> binary, QStringList folders, QStringList existing = {},
    std::optional<QString> resolved = std::nullopt)
{
    return CommandLineTool(
        std::move(binary), std::move(folders), [existing](const QString& path) { return existing.contains(path); },
        [resolved] { return resolved; });
}

// Runs a shell line with /bin/sh in `home` and returns what it printed.
QString runShell(const QString& line, const QString& home)
{
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // A fixed PATH makes the PATH printed in PathExportLineAddsTheFolderLiterally independent of
    // the caller's environment.
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(home);
    shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), line });
    // Output is read after at most five seconds, whether or not the shell has finished.
    shell.waitForFinished(5000);
    return QString::fromUtf8(shell.readAllStandardOutput());
}

QString symlinkTarget(const QString& path)
{
    const QFileInfo info(path);
    // Empty for anything that is not a symbolic link, so a regular file never matches an expected
    // target.
    return info.isSymLink() ? info.symLinkTarget() : QString();
}

} // namespace

TEST(CommandLineToolTest, LinkedPathIsTheFirstExistingLink)
{
    const QString home = QStringLiteral("/home/u");
    // With home /home/u the system folder comes first, then the user's.
    const QStringList folders = CommandLineTool::defaultLinkDirectories(home);
    EXPECT_EQ(folders, QStringList({ "/usr/local/bin", "/home/u/.local/bin" }));
    EXPECT_EQ(CommandLineTool::userLinkPath(home), QStringLiteral("/home/u/.local/bin/tesmerin"));
    EXPECT_EQ(CommandLineTool::systemLinkPath, QStringLiteral("/usr/local/bin/tesmerin"));

    struct Case {
        QStringList existing;
        std::optional<QString> linked;
    };
    // The cases are: no link, only the user link, both links, and the system folder without a
    // link. With both links present the system link is reported, following folder order, and an
    // existing folder alone counts as no link.
    const std::vector<Case> cases = {
        { {}, std::nullopt },
        { { "/home/u/.local/bin/tesmerin" }, QStringLiteral("/home/u/.local/bin/tesmerin") },
        { { "/home/u/.local/bin/tesmerin", "/usr/local/bin/tesmerin" }, QStringLiteral("/usr/local/bin/tesmerin") },
        { { "/usr/local/bin" }, std::nullopt },
    };
    for (const Case& c : cases) {
        const CommandLineTool tool = toolWith(QStringLiteral("/opt/t"), folders, c.existing);
        // linkPaths lists every candidate whatever exists on disk.
        EXPECT_EQ(tool.linkPaths(), QStringList({ "/usr/local/bin/tesmerin", "/home/u/.local/bin/tesmerin" }));
        EXPECT_EQ(tool.linkedPath(), c.linked);
        EXPECT_EQ(tool.isLinked(), c.linked.has_value());
    }
}

// Every word from outside is quoted, whatever it holds; the fixed words stay bare.
TEST(CommandLineToolTest, CommandTexts)
{
    struct Case {
        std::optional<QString> binary;
        bool linked;
        QString shortName;
        std::optional<QString> folder;
        QString shell;
        QString bundled;
    };
    const QString app = QStringLiteral("/Applications/My App.app/Contents/Helpers/tesmerin");
    // shellCommand uses the bare name tesmerin when the tool is linked or has no binary, and the
    // quoted binary path otherwise. bundledShellCommand names the quoted binary whenever there is
    // one and appends --cd for any given folder, even an empty one. A single quote inside a word
    // becomes '\'' so that it's turns into 'it'\''s'.
    const std::vector<Case> cases = {
        { QStringLiteral("/opt/t"), true, "code", std::nullopt, "tesmerin shell 'code'", "'/opt/t' shell 'code'" },
        { app, false, "code", std::nullopt, "'/Applications/My App.app/Contents/Helpers/tesmerin' shell 'code'",
            "'/Applications/My App.app/Contents/Helpers/tesmerin' shell 'code'" },
        { std::nullopt, false, "it's", std::nullopt, "tesmerin shell 'it'\\''s'", "tesmerin shell 'it'\\''s'" },
        { QStringLiteral("/opt/t"), true, "a$b", QStringLiteral("/tmp/my dir"), "tesmerin shell 'a$b'",
            "'/opt/t' shell 'a$b' --cd '/tmp/my dir'" },
        { QStringLiteral("/opt/t"), false, "x;rm -rf ~", QStringLiteral("/tmp/`id`"), "'/opt/t' shell 'x;rm -rf ~'",
            "'/opt/t' shell 'x;rm -rf ~' --cd '/tmp/`id`'" },
        { QStringLiteral("/o'pt/$(t)"), false, "", QString(), "'/o'\\''pt/$(t)' shell ''",
            "'/o'\\''pt/$(t)' shell '' --cd ''" },
    };
    for (const Case& c : cases) {
        // Linking is simulated by the file check knowing /l/tesmerin, the only candidate for
        // folder /l.
        const QStringList existing = c.linked ? QStringList{ "/l/tesmerin" } : QStringList{};
        const CommandLineTool tool = toolWith(c.binary, { QStringLiteral("/l") }, existing);
        EXPECT_EQ(tool.shellCommand(c.shortName), c.shell) << c.shortName.toStdString();
        EXPECT_EQ(tool.bundledShellCommand(c.shortName, c.folder), c.bundled) << c.shortName.toStdString();
    }
}

TEST(CommandLineToolTest, ShellReadsEveryWordBackLiterally)
{
    test::TempHome home;
    // The path holds a space, a single quote, command substitution, backquotes and a semicolon; if
    // any of them were interpreted, the shell would split words or create pwned.
    const QString binary = QStringLiteral("/tmp/a b/it's/$(touch pwned)/`id`;x");
    const CommandLineTool tool = toolWith(binary, { QStringLiteral("/l") });
    const QString command = tool.bundledShellCommand(QStringLiteral("sh'ort $x"), QStringLiteral("/w d/\"q\""));
    // Replacing the program by printf shows the words the shell hands over.
    const QString printed
        = runShell(QStringLiteral("set -- ") + command + QStringLiteral("; printf '[%s]' \"$@\""), home.path());
    // Five bracketed words in order show that none was split, merged or expanded.
    EXPECT_EQ(printed, QStringLiteral("[") + binary + QStringLiteral("][shell][sh'ort $x][--cd][/w d/\"q\"]"));
    EXPECT_FALSE(QFileInfo::exists(home.path("pwned")));
}

TEST(CommandLineToolTest, ManualInstallCommandQuotesTheToolPath)
{
    // Without a binary there is nothing to link, so no command is offered.
    EXPECT_EQ(toolWith(std::nullopt, {}).manualInstallCommand(), std::nullopt);
    // Only the binary path is quoted; the fixed system folder and link name stay bare.
    const std::vector<std::pair<QString, QString>> cases = {
        { "/opt/t", "sudo mkdir -p /usr/local/bin && sudo ln -sf '/opt/t' /usr/local/bin/tesmerin" },
        { "/Applications/My App.app/Contents/Helpers/tesmerin",
            "sudo mkdir -p /usr/local/bin && sudo ln -sf '/Applications/My App.app/Contents/Helpers/tesmerin' "
            "/usr/local/bin/tesmerin" },
        { "/x;reboot", "sudo mkdir -p /usr/local/bin && sudo ln -sf '/x;reboot' /usr/local/bin/tesmerin" },
        { "/it's", "sudo mkdir -p /usr/local/bin && sudo ln -sf '/it'\\''s' /usr/local/bin/tesmerin" },
    };
    for (const auto& [binary, expected] : cases) {
        EXPECT_EQ(toolWith(binary, {}).manualInstallCommand(), expected);
    }
}

TEST(CommandLineToolTest, PathExportCommandTexts)
{
    const QString home = QStringLiteral("/home/u");
    // A folder strictly inside home is written as $HOME/…, while home itself and /home/user/bin,
    // which shares only a prefix, stay absolute. The line is single-quoted for echo, so a quote in
    // the folder is broken out with '\''. A folder holding $ is additionally single-quoted inside
    // the written export line, so that $x is not expanded when .zshrc is read.
    const std::vector<std::pair<QString, QString>> cases = {
        { "/home/u/.local/bin/tesmerin", "echo 'export PATH=\"$HOME/.local/bin:$PATH\"' >> ~/.zshrc" },
        { "/usr/local/bin/tesmerin", "echo 'export PATH=\"/usr/local/bin:$PATH\"' >> ~/.zshrc" },
        { "/home/u/tesmerin", "echo 'export PATH=\"/home/u:$PATH\"' >> ~/.zshrc" },
        { "/home/user/bin/tesmerin", "echo 'export PATH=\"/home/user/bin:$PATH\"' >> ~/.zshrc" },
        { "/home/u/my bin/tesmerin", "echo 'export PATH=\"$HOME/my bin:$PATH\"' >> ~/.zshrc" },
        { "/opt/it's/tesmerin", "echo 'export PATH=\"/opt/it'\\''s:$PATH\"' >> ~/.zshrc" },
        { "/opt/$x/tesmerin", "echo 'export PATH=\"\"'\\''/opt/$x'\\''\":$PATH\"' >> ~/.zshrc" },
    };
    for (const auto& [link, expected] : cases) {
        EXPECT_EQ(CommandLineTool::pathExportCommand(link, home), expected) << link.toStdString();
    }
    // InstallResult's own pathExportCommand must give the same text for its path.
    EXPECT_EQ((CommandLineTool::InstallResult{ "/home/u/.local/bin/tesmerin", std::nullopt }).pathExportCommand(home),
        cases.front().second);
}

// The line, run and then read back by a shell, must put exactly the link's folder in front of PATH.
TEST(CommandLineToolTest, PathExportLineAddsTheFolderLiterally)
{
    test::TempHome home;
    // Each folder holds something one of the two shell passes could alter: a space, a single
    // quote, $HOME with backquotes, backslashes, a double quote and !.
    const QStringList folders = {
        home.path(".local/bin"),
        home.path("my bin"),
        QStringLiteral("/opt/it's"),
        QStringLiteral("/opt/$HOME/`id`"),
        QStringLiteral("/opt/back\\slash\\n"),
        home.path("a\"b!c"),
    };
    for (const QString& folder : folders) {
        // The command appends, so removing .zshrc first leaves exactly one export line per folder.
        QFile::remove(home.path(".zshrc"));
        const QString command = CommandLineTool::pathExportCommand(folder + QStringLiteral("/tesmerin"), home.path());
        runShell(command, home.path());
        // Sourcing the file in a fresh shell whose PATH is /usr/bin:/bin must print the folder
        // followed by that PATH.
        const QString path = runShell(QStringLiteral(". ./.zshrc; printf '%s' \"$PATH\""), home.path());
        EXPECT_EQ(path, folder + QStringLiteral(":/usr/bin:/bin")) << command.toStdString();
    }
}

TEST(CommandLineToolTest, InstallLinksIntoTheFirstFolderThatTakesIt)
{
    test::TempHome home;
    const QString binary = home.write("App.app/Contents/Helpers/tesmerin", "#!/bin/sh\n");
    // A path below a regular file, where no folder can be created, so install must pass on to the
    // next folder.
    const QString blockedByFile = home.write("file", "x") + QStringLiteral("/bin");
    // A folder that does not exist yet; install is expected to create it and link there.
    const QString missing = home.path("missing/.local/bin");
    // The resolver reports a path other than the link, and the result must carry that answer as
    // given.
    const CommandLineTool tool(binary, { blockedByFile, missing }, CommandLineTool::defaultFileExists,
        [] { return std::optional<QString>(QStringLiteral("/resolved/tesmerin")); });

    const CommandLineTool::InstallResult result = tool.install();
    EXPECT_EQ(result,
        (CommandLineTool::InstallResult{
            missing + QStringLiteral("/tesmerin"), QStringLiteral("/resolved/tesmerin") }));
    // A resolver answer makes the link count as reachable from a terminal; with no answer, as in
    // the next test, it does not.
    EXPECT_TRUE(result.worksInTerminal());
    EXPECT_EQ(symlinkTarget(result.path), binary);
    EXPECT_EQ(
        QDir(missing).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{ "tesmerin" });
    // Reading the installation back must give the same path and resolution that install returned.
    EXPECT_EQ(tool.currentInstallation(), result);
}

// Only our kind of entry, a symbolic link, is ever replaced; a file or folder of the same name is left alone.
TEST(CommandLineToolTest, InstallReplacesOnlySymbolicLinks)
{
    struct Case {
        const char* name;
        std::function<void(const QString& linkPath, const test::TempHome&)> prepare;
        bool replaced;
    };
    // Links of any kind, whether to a file, to nothing or to a folder, are replaced in first. A
    // regular file or a folder there makes install go on to second.
    const std::vector<Case> cases = {
        { "old link", [](const QString& p, const test::TempHome& h) { QFile::link(h.write("old", "old"), p); }, true },
        { "dangling link", [](const QString& p, const test::TempHome& h) { QFile::link(h.path("gone"), p); }, true },
        { "link to folder", [](const QString& p, const test::TempHome& h) { QFile::link(h.mkdir("dir"), p); }, true },
        { "regular file",
            [](const QString& p, const test::TempHome&) {
                QFile f(p);
                (void)f.open(QIODevice::WriteOnly);
                f.write("user data");
            },
            false },
        { "folder", [](const QString& p, const test::TempHome&) { QDir().mkpath(p + "/inside"); }, false },
    };
    for (const Case& c : cases) {
        test::TempHome home;
        const QString binary = home.write("tool", "#!/bin/sh\n");
        const QString first = home.mkdir("first");
        const QString second = home.mkdir("second");
        c.prepare(first + QStringLiteral("/tesmerin"), home);
        const CommandLineTool tool(
            binary, { first, second }, CommandLineTool::defaultFileExists, [] { return std::optional<QString>(); });
        const CommandLineTool::InstallResult result = tool.install();
        const QString expected = (c.replaced ? first : second) + QStringLiteral("/tesmerin");
        EXPECT_EQ(result, (CommandLineTool::InstallResult{ expected, std::nullopt })) << c.name;
        EXPECT_FALSE(result.worksInTerminal());
        EXPECT_EQ(symlinkTarget(expected), binary) << c.name;
        if (!c.replaced) {
            EXPECT_FALSE(QFileInfo(first + QStringLiteral("/tesmerin")).isSymLink()) << c.name;
            // The entry left in place keeps its content: the file its data, or the folder its
            // inside.
            EXPECT_TRUE(home.read("first/tesmerin") == "user data" || QFileInfo::exists(first + "/tesmerin/inside"))
                << c.name;
        }
        // first ends up with only one entry named tesmerin, so nothing was moved aside or backed
        // up next to it.
        EXPECT_EQ(
            QDir(first).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{ "tesmerin" })
            << c.name;
        // Replacing the old link must not write through it: the file it pointed to still reads
        // old, and in every other case that file was never created.
        EXPECT_EQ(home.read("old"), c.name == std::string("old link") ? QByteArray("old") : QByteArray());
    }
}

TEST(CommandLineToolTest, InstallFailures)
{
    test::TempHome home;
    const QString file = home.write("file", "x");
    const QString binary = home.write("tool", "#!/bin/sh\n");
    // Counts resolver calls; a failed install must never ask the shell.
    int resolved = 0;
    const auto count = [&resolved] {
        ++resolved;
        return std::optional<QString>();
    };

    struct Case {
        std::optional<QString> binary;
        QStringList folders;
        CommandLineTool::InstallError error;
    };
    // Without a binary install fails whether or not folders are given. With no folders the error
    // names the user link directory, and when every folder fails it names the last one tried.
    const std::vector<Case> cases = {
        { std::nullopt, {}, CommandLineTool::InstallError::noBundledBinary() },
        { std::nullopt, { home.path("x") }, CommandLineTool::InstallError::noBundledBinary() },
        { binary, {}, CommandLineTool::InstallError::notWritable(CommandLineTool::userLinkDirectory()) },
        { binary, { file + "/a", file + "/b" }, CommandLineTool::InstallError::notWritable(file + "/b") },
    };
    for (const Case& c : cases) {
        const CommandLineTool tool(c.binary, c.folders, CommandLineTool::defaultFileExists, count);
        try {
            tool.install();
            ADD_FAILURE() << "install succeeded";
        } catch (const CommandLineTool::InstallError& error) {
            EXPECT_EQ(error, c.error) << error.what();
        }
    }
    EXPECT_EQ(resolved, 0);
    // userLinkDirectory is derived from the real home directory, which is why the third case
    // compares against it rather than a fixed path.
    EXPECT_EQ(CommandLineTool::userLinkDirectory(), QDir::homePath() + QStringLiteral("/.local/bin"));
}

// Write permissions do not bind the superuser, so as root the attempt runs in a child as an unprivileged user.
TEST(CommandLineToolTest, InstallSkipsAFolderItMayNotWrite)
{
    test::TempHome home;
    const QString binary = home.write("tool", "#!/bin/sh\n");
    const QString locked = home.mkdir("locked");
    const QString open = home.mkdir("open");
    // Home stays traversable for the unprivileged user, locked becomes read-only and open becomes
    // writable by anyone.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const CommandLineTool tool(
        binary, { locked, open }, CommandLineTool::defaultFileExists, [] { return std::optional<QString>(); });
    const auto installsIntoOpen = [&tool, &open] {
        try {
            return tool.install().path == open + QStringLiteral("/tesmerin");
        } catch (const CommandLineTool::InstallError&) {
            return false;
        }
    };
    // The check runs as an unprivileged user; locked must be refused without leaving an entry, and
    // the link must land in open.
    EXPECT_TRUE(test::asUnprivilegedUser(installsIntoOpen));
    EXPECT_FALSE(QFileInfo::exists(locked + QStringLiteral("/tesmerin")));
    EXPECT_EQ(symlinkTarget(open + QStringLiteral("/tesmerin")), binary);
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST(CommandLineToolTest, CurrentInstallationAsksTheShellOnlyWhenLinked)
{
    int asked = 0;
    const auto resolve = [&asked] {
        ++asked;
        return std::optional<QString>(QStringLiteral("/l/tesmerin"));
    };
    const CommandLineTool unlinked(
        QStringLiteral("/opt/t"), { QStringLiteral("/l") }, [](const QString&) { return false; }, resolve);
    // With nothing linked the answer is empty and the resolver is never called.
    EXPECT_EQ(unlinked.currentInstallation(), std::nullopt);
    EXPECT_EQ(asked, 0);
    const CommandLineTool linked(
        QStringLiteral("/opt/t"), { QStringLiteral("/l") },
        [](const QString& path) { return path == QStringLiteral("/l/tesmerin"); }, resolve);
    // With the link present the resolver is asked exactly once, and its answer goes into the
    // result.
    EXPECT_EQ(linked.currentInstallation(),
        (CommandLineTool::InstallResult{ QStringLiteral("/l/tesmerin"), QStringLiteral("/l/tesmerin") }));
    EXPECT_EQ(asked, 1);
}
