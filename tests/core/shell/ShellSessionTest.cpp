/*
 * Tests ShellSession's static helpers and its plan() step against a temporary home folder from
 * test::TempHome, so link resolution and folder checks hit a real file system. plan() turns
 * ShellSettings, a ShellDefinition and a SandboxProfile into a Plan: an optional working
 * directory, a possibly widened profile, environment variables, generated bridge files and
 * user-facing notes. Invalid input is reported by throwing PlanError, which planError turns into
 * an optional value that EXPECT_EQ can compare. The helpers tested first (grantedDirectories,
 * grantLines, toolAccess, validateWorkspaceGrant, realPath) produce the pieces that the later Plan
 * expectations are built from.
 */
#include "core/shell/ShellSession.h"
#include "core/util/PathUtil.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace tesmerin {
namespace {

using ShellSession::PlanError;

const ShellDefinition& builtIn(const char* slug)
{
    for (const ShellDefinition& definition : ShellDefinition::builtIn()) {
        if (definition.slug == slug) {
            return definition;
        }
    }
    throw std::logic_error("no such built-in shell");
}

SandboxProfile profileWith(QStringList read, QStringList write, QStringList ownBlocked = {})
{
    return SandboxProfile{ std::move(read), std::move(write), NetworkPolicy::denied,
        SandboxProfile::defaultBlockedPaths + ownBlocked };
}

// Only PlanError is caught; any other exception propagates and fails the test. A call that returns
// normally yields nullopt, so "no error" can be an expected case in the same table.
template <typename Call> std::optional<PlanError> planError(Call call)
{
    try {
        call();
    } catch (const PlanError& error) {
        return error;
    }
    return std::nullopt;
}

// For each case, kind(), the QString description() and the bytes from what() must all match one
// UTF-8 text. The last case shows control characters in a session key (newline, escape) turned
// into U+FFFD in the message, while granted() and blocked() keep the raw list and path.
TEST(ShellSessionPlanError, DescriptionsAreTheGermanTexts)
{
    const struct {
        PlanError error;
        PlanError::Kind kind;
        const char* text;
    } cases[] = {
        { PlanError::noVisibleWorkingDirectory("/home/a/Documents", { "/home/a/proj", "/opt/x" }),
            PlanError::Kind::noVisibleWorkingDirectory,
            "/home/a/Documents ist im Profil nicht sichtbar, und es ist kein Arbeitsordner eingestellt.\n"
            "Freigegeben sind: /home/a/proj, /opt/x\n"
            "Entweder dort starten, oder den Ordner als Arbeitsordner mitgeben \u2014 dann wird er fuer diese Shell "
            "schreibbar freigegeben." },
        { PlanError::workingDirectoryMissing("/home/a/gone"), PlanError::Kind::workingDirectoryMissing,
            "Der eingestellte Arbeitsordner existiert nicht: /home/a/gone" },
        { PlanError::workingDirectoryTooBroad("/home"), PlanError::Kind::workingDirectoryTooBroad,
            "/home kann kein Arbeitsordner sein: eine Freigabe auf den Benutzerordner (oder darueber) wuerde nichts "
            "mehr sperren. Einen Projektordner waehlen." },
        { PlanError::workingDirectoryBlocked("/home/a/.ssh/x", "/home/a/.ssh"),
            PlanError::Kind::workingDirectoryBlocked,
            "/home/a/.ssh/x liegt im gesperrten Pfad /home/a/.ssh \u2014 dort darf keine Shell arbeiten." },
        { PlanError::invalidSessionKey("a/b"), PlanError::Kind::invalidSessionKey,
            "Der Sitzungsname \u201Ea/b\" ist kein einzelner Ordnername (nicht leer, ohne \u201E/\" und Steuerzeichen, "
            "nicht \u201E.\" oder \u201E..\")." },
        { PlanError::invalidSessionKey("a\nb\x1b"), PlanError::Kind::invalidSessionKey,
            "Der Sitzungsname \u201Ea\uFFFDb\uFFFD\" ist kein einzelner Ordnername (nicht leer, ohne \u201E/\" und "
            "Steuerzeichen, nicht \u201E.\" oder \u201E..\")." },
    };
    // what() is compared with EXPECT_STREQ against the UTF-8 literal, so it must return the
    // message in UTF-8 bytes, not in a local encoding.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.text));
        EXPECT_STREQ(c.error.what(), c.text);
    }
    EXPECT_EQ(cases[0].error.granted(), (QStringList{ "/home/a/proj", "/opt/x" }));
    EXPECT_EQ(cases[3].error.blocked(), "/home/a/.ssh");
}

// The order is a non-empty settings path, then a non-empty SHELL variable, then /bin/zsh. An empty
// string counts as unset in both places, and default-constructed settings behave like an empty
// path.
TEST(ShellSessionHelpers, ResolveShellPathPrefersSettingsThenShell)
{
    ShellSettings set;
    set.shellPath = "/usr/bin/fish";
    ShellSettings empty;
    empty.shellPath = "";
    EXPECT_EQ(ShellSession::resolveShellPath(set, { { "SHELL", "/bin/bash" } }), "/usr/bin/fish");
    EXPECT_EQ(ShellSession::resolveShellPath(empty, { { "SHELL", "/bin/bash" } }), "/bin/bash");
    EXPECT_EQ(ShellSession::resolveShellPath(ShellSettings{}, { { "SHELL", "/bin/bash" } }), "/bin/bash");
    EXPECT_EQ(ShellSession::resolveShellPath(empty, { { "SHELL", "" } }), "/bin/zsh");
    EXPECT_EQ(ShellSession::resolveShellPath(ShellSettings{}, {}), "/bin/zsh");
}

// abbreviate swaps the home prefix for "~" only at a component boundary: "/home/ab" stays as it is
// because the next character after "/home/a" is not "/". It does no normalising: a trailing slash
// survives ("~/") and ".." is kept ("~/../b").
TEST(ShellSessionHelpers, AbbreviateAndGrantedDirectories)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        { "/home/a", "~" },
        { "/home/a/x/y", "~/x/y" },
        { "/home/ab", "/home/ab" },
        { "/home/a/", "~/" },
        { "/opt", "/opt" },
        { "/home/a/../b", "~/../b" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellSession::abbreviate(c.path, "/home/a"), c.expected) << c.path;
    }
    // Read paths come first, then write paths. "~" is expanded and "/opt//x/" becomes "/opt/x".
    // Duplicates keep their first position: "/home/a/docs" from the write list is dropped because
    // "~/docs" was already read, and "~/proj" appears once.
    const SandboxProfile profile = profileWith({ "~/docs", "/opt//x/", "~" }, { "~/proj", "/home/a/docs", "~/proj" });
    EXPECT_EQ(ShellSession::grantedDirectories(profile, "/home/a"),
        (QStringList{ "/home/a/docs", "/opt/x", "/home/a", "/home/a/proj" }));
}

// The link points at a real directory, so realPath must return the resolved target. A path that
// does not exist comes back unchanged. directoryExists follows the link and is false for a plain
// file and for a missing path.
TEST(ShellSessionHelpers, ResolverAndFolderTestUseTheFileSystem)
{
    test::TempHome home;
    const QString target = home.mkdir("real/dir");
    ASSERT_TRUE(QFile::link(target, home.path("link")));
    home.write("file", "x");
    EXPECT_EQ(ShellSession::realPath(home.path("link")), target);
    EXPECT_EQ(ShellSession::realPath(home.path("missing/x")), home.path("missing/x"));
    EXPECT_TRUE(ShellSession::directoryExists(home.path("link")));
    EXPECT_FALSE(ShellSession::directoryExists(home.path("file")));
    EXPECT_FALSE(ShellSession::directoryExists(home.path("missing")));
}

// Checks that realPath handles paths whose encoded form is longer than 1024 bytes, both through a
// link and through a ".." step that leads back to the same folder.
TEST(ShellSessionHelpers, ResolvesPathsLongerThanOneKilobyte)
{
    test::TempHome home;
    QString relative;
    // Component i is 200 copies of the letter 'a'+i, joined by "/" with no leading slash. Eight of
    // them give 1607 characters relative to the temporary home, which puts the absolute path well
    // past 1024 bytes.
    for (int i = 0; i < 8; ++i) {
        relative += (i ? "/" : "") + QString(200, QChar('a' + i));
    }
    const QString deep = home.mkdir(relative);
    ASSERT_GT(QFile::encodeName(deep).size(), 1024);
    ASSERT_TRUE(QFile::link(deep, home.path("short")));
    EXPECT_EQ(ShellSession::realPath(home.path("short")), deep);
    EXPECT_EQ(ShellSession::realPath(deep + "/../" + PathUtil::lastComponent(deep)), deep);
}

// The tool's folder is put in front of PATH unless it is already an entry; if it is, the base PATH
// is returned untouched, empty entries included. When the folder is prepended, empty entries are
// dropped, so ":/usr/bin::/bin:" becomes "/usr/local/bin:/usr/bin:/bin". A grant folder is
// returned for home folders the profile does not list (.cargo/bin, and .ssh/bin even though it is
// under a default-blocked path) but not for ~/tools/visible or /usr/local/bin. A tool at the root,
// a bare name, an empty string or no tool gives nullopt.
TEST(ShellSessionToolAccess, PutsTheToolFolderOnPathAndGrantsItWhenHidden)
{
    const SandboxProfile profile = profileWith({ "~/tools/visible" }, {});
    const struct {
        std::optional<QString> tool;
        const char* basePATH;
        std::optional<ShellSession::ToolAccess> expected;
    } cases[] = {
        { QString("/usr/local/bin/node"), "/usr/bin::/usr/local/bin",
            ShellSession::ToolAccess{ std::nullopt, "/usr/bin::/usr/local/bin" } },
        { QString("/usr/local/bin/node"), "/usr/bin:/bin",
            ShellSession::ToolAccess{ std::nullopt, "/usr/local/bin:/usr/bin:/bin" } },
        { QString("/usr/local/bin/node"),
            ":/usr/bin::/bin:", ShellSession::ToolAccess{ std::nullopt, "/usr/local/bin:/usr/bin:/bin" } },
        { QString("/usr/local/bin/node"), "", ShellSession::ToolAccess{ std::nullopt, "/usr/local/bin" } },
        { QString("/home/a/.cargo/bin/rg"), "/usr/bin",
            ShellSession::ToolAccess{ QString("/home/a/.cargo/bin"), "/home/a/.cargo/bin:/usr/bin" } },
        { QString("/home/a/tools/visible/t"), "/usr/bin",
            ShellSession::ToolAccess{ std::nullopt, "/home/a/tools/visible:/usr/bin" } },
        { QString("/home/a/.ssh/bin/t"), "/home/a/.ssh/bin",
            ShellSession::ToolAccess{ QString("/home/a/.ssh/bin"), "/home/a/.ssh/bin" } },
        { QString("/node"), "/usr/bin", std::nullopt },
        { QString("node"), "/usr/bin", std::nullopt },
        { QString(""), "/usr/bin", std::nullopt },
        { std::nullopt, "/usr/bin", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellSession::toolAccess(c.tool, profile, "/home/a", c.basePATH), c.expected)
            << c.tool.value_or("(none)").toStdString() << " with " << c.basePATH;
    }
}

// Ten writable paths with a limit of 8 show p1 to p8 and then "(+2)" for the two left out. Entries
// are separated by two spaces and abbreviated with "~".
TEST(ShellSessionGrantLines, ListsWritableThenReadOnlyGrantsUpToTheLimit)
{
    QStringList ten;
    for (int i = 1; i <= 10; ++i) {
        ten << QString("~/p%1").arg(i);
    }
    EXPECT_EQ(ShellSession::grantLines(profileWith({}, ten), "/home/a", 8),
        QStringList{ "Schreibbar: ~/p1  ~/p2  ~/p3  ~/p4  ~/p5  ~/p6  ~/p7  ~/p8  (+2)" });
    // An empty profile still yields the writable line with "(nichts)", but there is no read-only
    // line at all.
    EXPECT_EQ(ShellSession::grantLines(profileWith({}, {}), "/home/a", 8), QStringList{ "Schreibbar: (nichts)" });
    // "/home/a/proj" is readable and also writable as "~/proj", so it is listed only once, on the
    // writable line. The read-only line keeps its profile order.
    EXPECT_EQ(
        ShellSession::grantLines(profileWith({ "/home/a/proj", "/opt/ro", "~/docs" }, { "~/proj" }), "/home/a", 8),
        (QStringList{ "Schreibbar: ~/proj", "Nur lesbar: /opt/ro  ~/docs" }));
    EXPECT_EQ(ShellSession::grantLines(profileWith({ "~/proj" }, { "~/proj" }), "/home/a", 8),
        QStringList{ "Schreibbar: ~/proj" });
    // The limit applies to each line on its own: with a limit of 1, the writable line shows its
    // single entry and the read-only line shows "/r1  (+2)".
    EXPECT_EQ(ShellSession::grantLines(profileWith({ "/r1", "/r2", "/r3" }, { "/w" }), "/home/a", 1),
        (QStringList{ "Schreibbar: /w", "Nur lesbar: /r1  (+2)" }));
}

// Home, a trailing-slash form of home, home's parent and "/" are all too broad; the trailing-slash
// case reports the path without the slash. Blocked paths are matched after ".." is resolved and
// links are followed, and the error names the resolved path. "privateer" is allowed because
// "private" must match a whole component, and the sibling "home/ab" is not treated as an ancestor
// of home.
TEST(ShellSessionValidateWorkspaceGrant, RefusesHomeAboveAndBlockedFolders)
{
    test::TempHome root;
    const QString home = root.mkdir("home/a");
    const QString secret = root.mkdir("vault/inner");
    // The link makes vault/inner reachable under two names. The test expects both the link name
    // (blocked as ~/linked-vault) and the target (reported against root/vault) to be refused.
    ASSERT_TRUE(QFile::link(root.path("vault"), home + "/linked-vault"));
    const SandboxProfile profile = profileWith({}, {}, { "~/linked-vault", "~/private" });

    const struct {
        QString path;
        std::optional<PlanError> expected;
    } cases[] = {
        { home, PlanError::workingDirectoryTooBroad(home) },
        { home + "/", PlanError::workingDirectoryTooBroad(home) },
        { root.path("home"), PlanError::workingDirectoryTooBroad(root.path("home")) },
        { "/", PlanError::workingDirectoryTooBroad("/") },
        { home + "/.ssh/keys", PlanError::workingDirectoryBlocked(home + "/.ssh/keys", home + "/.ssh") },
        { home + "/private/../private/x", PlanError::workingDirectoryBlocked(home + "/private/x", home + "/private") },
        { home + "/linked-vault/inner",
            PlanError::workingDirectoryBlocked(home + "/linked-vault/inner", home + "/linked-vault") },
        { secret, PlanError::workingDirectoryBlocked(secret, root.path("vault")) },
        { home + "/proj", std::nullopt },
        { home + "/privateer", std::nullopt },
        { root.path("home/ab"), std::nullopt },
    };
    for (const auto& c : cases) {
        const auto error = planError([&] { ShellSession::validateWorkspaceGrant(c.path, profile, home); });
        EXPECT_EQ(error, c.expected) << c.path.toStdString() << (error ? " -> " + std::string(error->what()) : "");
    }
}

// Members are initialised in declaration order, so root exists before home is created inside it.
// startIn uses default settings and the overload without a predicate, so candidates are checked
// against the real file system.
class ShellSessionStartDirectory : public ::testing::Test {
protected:
    test::TempHome root;
    QString home = root.mkdir("home");

    std::optional<QString> startIn(
        const QStringList& writePaths, const QStringList& blocked = {}, const QStringList& readPaths = {}) const
    {
        return ShellSession::startDirectoryForAppLaunch(
            ShellSettings{}, profileWith(readPaths, writePaths, blocked), home);
    }
};

// The first candidate that exists as a folder and is not a configuration folder wins, and the
// trailing slash on "~/proj/" is dropped. Every earlier entry is rejected for a different reason:
// a dot component, the ~/Library/Caches entry, a link whose target is hidden, a blocked folder, a
// file or a missing path.
TEST_F(ShellSessionStartDirectory, FirstExistingPlainWritableFolder)
{
    root.mkdir("home/.config/app");
    root.mkdir("home/Library/Caches");
    root.mkdir("home/src/.git");
    root.mkdir("home/hidden-target/.state");
    ASSERT_TRUE(QFile::link(home + "/hidden-target/.state", home + "/state-link"));
    root.mkdir("home/blocked/x");
    root.write("home/notes.txt", "file, not a folder");
    const QString proj = root.mkdir("home/proj");
    const QString other = root.mkdir("home/other");

    EXPECT_EQ(startIn({ "~/.config/app", "~/Library/Caches", "~/src/.git", "~/state-link", "~/blocked/x", "~/notes.txt",
                          "~/missing", "~/proj/", "~/other" },
                  { "~/blocked" }),
        proj);
    // When several candidates qualify, the order of the write paths decides.
    EXPECT_EQ(startIn({ "~/other", "~/proj" }), other);
    // ".." is resolved before the existence test, so a missing "LibraryX" does not matter.
    EXPECT_EQ(startIn({ "~/LibraryX/../proj" }), proj);
    EXPECT_EQ(startIn({ "~/.ssh/work" }), std::nullopt) << "blocked by default";
    EXPECT_EQ(startIn({}), std::nullopt);
}

TEST_F(ShellSessionStartDirectory, HomeItselfAndExplicitSettings)
{
    // The home folder is not strictly below itself, so it is no configuration folder and qualifies.
    EXPECT_EQ(ShellSession::startDirectoryForAppLaunch(
                  ShellSettings{}, profileWith({}, { "~" }), home, [](const QString&) { return true; }),
        home);

    ShellSettings withFolder;
    withFolder.workingDirectory = "~/proj";
    const SandboxProfile profile = profileWith({}, { "~/proj" });
    const auto yes = [](const QString&) { return true; };
    const auto no = [](const QString&) { return false; };
    EXPECT_EQ(ShellSession::startDirectoryForAppLaunch(withFolder, profile, home, yes), std::nullopt);
    EXPECT_FALSE(ShellSession::appLaunchNeedsWorkingDirectory(withFolder, profileWith({}, {}), home, no));
    EXPECT_FALSE(ShellSession::appLaunchNeedsWorkingDirectory(ShellSettings{}, profile, home, yes));
    EXPECT_TRUE(ShellSession::appLaunchNeedsWorkingDirectory(ShellSettings{}, profile, home, no));
    ShellSettings emptyFolder;
    emptyFolder.workingDirectory = "";
    EXPECT_TRUE(ShellSession::appLaunchNeedsWorkingDirectory(emptyFolder, profile, home, no));
    EXPECT_EQ(ShellSession::startDirectoryForAppLaunch(emptyFolder, profile, home, yes), home + "/proj");
}

// configRoot is only a path and is never created here, because plan() just computes locations
// below it. planFor fixes the shell path to "/bin/shell" and the base PATH to "/usr/bin:/bin", and
// uses home/proj as the current folder when none is given. That folder exists only in tests that
// create it.
class ShellSessionPlan : public ::testing::Test {
protected:
    test::TempHome root;
    QString home = root.mkdir("home");
    QString configRoot = root.path("sessions");

    ShellSession::Plan planFor(const ShellSettings& settings, const ShellDefinition& definition,
        const SandboxProfile& profile, const QString& key = "proj-shell",
        const std::optional<QString>& toolPath = std::nullopt, const QStringList& referenced = {},
        const QString& currentDirectory = QString()) const
    {
        return ShellSession::plan(settings, definition, "/bin/shell", profile, key,
            currentDirectory.isEmpty() ? home + "/proj" : currentDirectory, home, configRoot, toolPath, "/usr/bin:/bin",
            referenced);
    }

    static ShellSettings settingsWith(std::optional<QString> workingDirectory, bool sandboxConfiguration = false)
    {
        ShellSettings settings;
        settings.workingDirectory = std::move(workingDirectory);
        settings.sandboxConfiguration = sandboxConfiguration;
        return settings;
    }
};

// With no working folder, or an empty one, and a current folder outside the profile, the error
// lists grantedDirectories for the profile: read paths first, then write paths, expanded, with
// "~/proj" once. A set folder is expanded before it is checked ("~/gone"), "~" is too broad, and
// ~/.ssh/deep hits the default blocked list.
TEST_F(ShellSessionPlan, WorkingFolderErrors)
{
    root.mkdir("home/Documents");
    root.mkdir("home/.ssh/deep");
    const SandboxProfile profile = profileWith({ "/opt/ro", "~/proj" }, { "~/proj", "~/out" });
    const ShellDefinition& bash = builtIn("bash");

    const struct {
        const char* what;
        ShellSettings settings;
        QString current;
        PlanError expected;
    } cases[] = {
        { "current folder hidden", settingsWith(std::nullopt), home + "/Documents",
            PlanError::noVisibleWorkingDirectory(home + "/Documents", { "/opt/ro", home + "/proj", home + "/out" }) },
        { "empty setting counts as none", settingsWith(QString("")), home + "/Documents",
            PlanError::noVisibleWorkingDirectory(home + "/Documents", { "/opt/ro", home + "/proj", home + "/out" }) },
        { "missing folder", settingsWith(QString("~/gone")), home + "/proj",
            PlanError::workingDirectoryMissing(home + "/gone") },
        { "home itself", settingsWith(QString("~")), home + "/proj", PlanError::workingDirectoryTooBroad(home) },
        { "blocked folder", settingsWith(QString("~/.ssh/deep")), home + "/proj",
            PlanError::workingDirectoryBlocked(home + "/.ssh/deep", home + "/.ssh") },
    };
    for (const auto& c : cases) {
        const auto error = planError([&] { planFor(c.settings, bash, profile, "k", std::nullopt, {}, c.current); });
        EXPECT_EQ(error, c.expected) << c.what << (error ? std::string(" -> ") + error->what() : "");
    }
}

// A working folder the profile already shows is used as it is, and the profile is returned
// unchanged. A folder that is only readable adds a final note saying the shell cannot write there.
TEST_F(ShellSessionPlan, VisibleWorkingFoldersAreKeptAndReadOnlyOnesNoted)
{
    const QString proj = root.mkdir("home/proj");
    root.mkdir("home/docs");
    const SandboxProfile profile = profileWith({ "~/docs" }, { "~/proj" });

    const ShellSession::Plan writable = planFor(settingsWith(QString("~/proj")), builtIn("bash"), profile);
    EXPECT_EQ(writable.workingDirectory, proj);
    EXPECT_EQ(writable.profile, profile);
    EXPECT_EQ(writable.notes, (QStringList{ "Schreibbar: ~/proj", "Nur lesbar: ~/docs" }));

    const ShellSession::Plan readOnly = planFor(settingsWith(QString("~/docs")), builtIn("bash"), profile);
    EXPECT_EQ(readOnly.workingDirectory, home + "/docs");
    EXPECT_EQ(readOnly.profile, profile);
    EXPECT_EQ(readOnly.notes.last(),
        QString::fromUtf8("Arbeitsordner ~/docs ist im Profil nur lesbar \u2014 die "
                          "Shell kann dort nicht schreiben (Freigabe im Launcher "
                          "aendern)."));

    // "/" is visible (not blocked) and so accepted as it is, although granting it would be refused.
    const ShellSession::Plan rootFolder = planFor(settingsWith(QString("/")), builtIn("bash"), profile);
    EXPECT_EQ(rootFolder.workingDirectory, "/");
    EXPECT_EQ(rootFolder.profile, profile);
    EXPECT_EQ(rootFolder.notes.last(),
        QString::fromUtf8("Arbeitsordner / ist im Profil nur lesbar \u2014 die Shell "
                          "kann dort nicht schreiben (Freigabe im Launcher aendern)."));

    // With no folder set, a visible current folder stays in effect.
    const ShellSession::Plan current = planFor(settingsWith(std::nullopt), builtIn("bash"), profile);
    EXPECT_EQ(current.workingDirectory, std::nullopt);
    EXPECT_EQ(current.notes, (QStringList{ "Schreibbar: ~/proj", "Nur lesbar: ~/docs" }));
}

// A hidden working folder is appended to the write paths in its expanded link form, not as its
// resolved target, and the blocked list is kept. In the notes it is listed first on the writable
// line, followed by a note that it was granted for this shell only. Startup files are added to the
// read paths only when no grant covers them, so only ~/.bashrc appears.
TEST_F(ShellSessionPlan, HiddenWorkingFolderIsGrantedForThisShell)
{
    const QString work = root.mkdir("home/work");
    ASSERT_TRUE(QFile::link(work, home + "/work-link"));
    const SandboxProfile profile = profileWith({}, { "~/proj" });

    // Startup files inside the granted folder are reachable through that grant already.
    ShellSettings settings = settingsWith(QString("~/work-link"));
    settings.startupFiles = { "~/work-link/.envrc", "~/.bashrc" };
    const ShellSession::Plan plan = planFor(settings, builtIn("bash"), profile);
    EXPECT_EQ(plan.workingDirectory, home + "/work-link");
    EXPECT_EQ(plan.profile.writePaths, (QStringList{ "~/proj", home + "/work-link" }));
    EXPECT_EQ(plan.profile.readPaths, QStringList{ home + "/.bashrc" });
    EXPECT_EQ(plan.profile.blockedPaths, profile.blockedPaths);
    EXPECT_EQ(plan.notes,
        (QStringList{ "Schreibbar: ~/work-link  ~/proj",
            "Arbeitsordner ~/work-link ist fuer diese Shell schreibbar freigegeben "
            "(zusaetzlich zum Profil)." }));

    // A link into a blocked folder is judged by its target.
    const QString secret = root.mkdir("home/.aws/stuff");
    // The link's own name is harmless, but its target lies under the default-blocked ~/.aws, and
    // the error reports the resolved target.
    ASSERT_TRUE(QFile::link(secret, home + "/innocent"));
    const auto error = planError([&] { planFor(settingsWith(QString("~/innocent")), builtIn("bash"), profile); });
    EXPECT_EQ(error, PlanError::workingDirectoryBlocked(secret, home + "/.aws"));
}

// Relocation puts configRoot/key on the write paths and points ZDOTDIR and HISTFILE at it.
// ~/.zshrc is added to the read paths once even though it is listed twice. /etc/zshenv and
// /opt/tools/rc gain no grant, and of the tool paths only ~/.cargo/bin is added, because
// ~/proj/bin is already writable. Only ~/.zshrc gets a bridge file, which is two comment lines and
// a quoted source line. The grant note does not mention the configuration folder.
TEST_F(ShellSessionPlan, RelocatedZshGetsItsFolderHistoryAndBridges)
{
    root.mkdir("home/proj");
    ShellSettings settings = settingsWith(std::nullopt, true);
    settings.startupFiles = { "~/.zshrc", "/etc/zshenv", "~/.zshrc", "/opt/tools/rc" };
    settings.toolPaths = { "~/.cargo/bin", "~/proj/bin" };
    const SandboxProfile profile = profileWith({ "/opt/tools" }, { "~/proj" });

    const ShellSession::Plan plan = planFor(settings, builtIn("zsh"), profile, "proj-shell");
    const QString dir = configRoot + "/proj-shell";
    EXPECT_EQ(plan.shellPath, "/bin/shell");
    EXPECT_EQ(plan.arguments, QStringList{ "-l" });
    EXPECT_EQ(plan.configurationDirectory, dir);
    EXPECT_EQ(plan.profile.writePaths, (QStringList{ "~/proj", dir }));
    EXPECT_EQ(plan.profile.readPaths, (QStringList{ "/opt/tools", home + "/.zshrc", home + "/.cargo/bin" }));
    EXPECT_EQ(plan.environment, (Environment{ { "ZDOTDIR", dir }, { "HISTFILE", dir + "/.zsh_history" } }));
    ASSERT_EQ(plan.generatedFiles.size(), 1);
    EXPECT_EQ(plan.generatedFiles.at(0).path, dir + "/.zshrc");
    EXPECT_EQ(plan.generatedFiles.at(0).contents,
        QString::fromUtf8("# Von Tesmerin erzeugt fuer die gesandboxte Shell \u201Eproj-shell\".\n"
                          "# Laedt die freigegebene Originaldatei; Aenderungen gehoeren dorthin.\n"
                          "source '")
            + home + "/.zshrc'\n");
    EXPECT_EQ(plan.notes, (QStringList{ "Schreibbar: ~/proj", "Nur lesbar: /opt/tools" }));

    settings.loginShell = false;
    settings.startupFiles = { "~/.zprofile", "~/.zlogin" };
    // Without a login shell the argument is "-i" instead of "-l", and each listed startup file
    // that zsh relocates gets its own bridge in the folder for key "k".
    const ShellSession::Plan interactive = planFor(settings, builtIn("zsh"), profile, "k");
    EXPECT_EQ(interactive.arguments, QStringList{ "-i" });
    ASSERT_EQ(interactive.generatedFiles.size(), 2);
    EXPECT_EQ(interactive.generatedFiles.at(0).path, configRoot + "/k/.zprofile");
    EXPECT_EQ(interactive.generatedFiles.at(1).path, configRoot + "/k/.zlogin");
}

// Every relocatable kind gets its configuration folder. fish, nushell and elvish set both
// XDG_CONFIG_HOME and XDG_DATA_HOME, while pwsh sets only XDG_CONFIG_HOME. Bridges land at each
// file's sandbox name under the folder. For nushell, config.nu comes before env.nu although the
// settings list them the other way round. Elvish with no startup files still gets the folder and
// variables, but no files.
TEST_F(ShellSessionPlan, EveryRelocatableKindPointsItsVariablesAtTheFolder)
{
    root.mkdir("home/proj");
    const SandboxProfile profile = profileWith({}, { "~/proj" });
    const QString dir = configRoot + "/s";
    const struct {
        const char* slug;
        QStringList startupFiles;
        Environment environment;
        QStringList generated;
    } cases[] = {
        { "fish", { "~/.config/fish/config.fish" }, { { "XDG_CONFIG_HOME", dir }, { "XDG_DATA_HOME", dir } },
            { dir + "/fish/config.fish" } },
        { "nushell", { "~/.config/nushell/env.nu", "~/.config/nushell/config.nu" },
            { { "XDG_CONFIG_HOME", dir }, { "XDG_DATA_HOME", dir } },
            { dir + "/nushell/config.nu", dir + "/nushell/env.nu" } },
        { "elvish", {}, { { "XDG_CONFIG_HOME", dir }, { "XDG_DATA_HOME", dir } }, {} },
        { "pwsh", { "~/.config/powershell/Microsoft.PowerShell_profile.ps1" }, { { "XDG_CONFIG_HOME", dir } },
            { dir + "/powershell/Microsoft.PowerShell_profile.ps1" } },
    };
    for (const auto& c : cases) {
        ShellSettings settings = settingsWith(std::nullopt, true);
        settings.startupFiles = c.startupFiles;
        const ShellSession::Plan plan = planFor(settings, builtIn(c.slug), profile, "s");
        EXPECT_EQ(plan.environment, c.environment) << c.slug;
        QStringList generated;
        for (const ShellSession::GeneratedFile& file : plan.generatedFiles) {
            generated << file.path;
        }
        EXPECT_EQ(generated, c.generated) << c.slug;
        EXPECT_EQ(plan.configurationDirectory, dir) << c.slug;
    }
}

// bash cannot relocate, so an unchecked key such as "../not/checked" is accepted. The plan then
// has no folder, bridges or variables, and gets a leading note that the shell runs without its own
// history.
TEST_F(ShellSessionPlan, ShellsWithoutRelocationOrWithItSwitchedOffGetNoFolder)
{
    root.mkdir("home/proj");
    const SandboxProfile profile = profileWith({}, { "~/proj" });
    ShellSettings on = settingsWith(std::nullopt, true);
    on.startupFiles = { "~/.bashrc" };

    const ShellSession::Plan bash = planFor(on, builtIn("bash"), profile, "../not/checked");
    EXPECT_EQ(bash.configurationDirectory, std::nullopt);
    EXPECT_TRUE(bash.generatedFiles.isEmpty());
    EXPECT_TRUE(bash.environment.isEmpty());
    EXPECT_EQ(bash.profile.writePaths, QStringList{ "~/proj" });
    EXPECT_EQ(bash.notes,
        (QStringList{ QString::fromUtf8("bash kennt kein verschiebbares Konfigurationsverzeichnis "
                                        "\u2014 die Shell laeuft ohne eigene History."),
            "Schreibbar: ~/proj" }));

    // With relocation switched off, even an empty key passes and no relocation note is added,
    // because no folder is derived from the key.
    ShellSettings off = on;
    off.sandboxConfiguration = false;
    off.startupFiles = { "~/.zshrc" };
    const ShellSession::Plan zsh = planFor(off, builtIn("zsh"), profile, "");
    EXPECT_EQ(zsh.configurationDirectory, std::nullopt);
    EXPECT_TRUE(zsh.generatedFiles.isEmpty());
    EXPECT_TRUE(zsh.environment.isEmpty());
    EXPECT_EQ(zsh.notes, QStringList{ "Schreibbar: ~/proj" });
}

// Keys are refused when empty, "." or "..", when they contain "/", or when they contain control
// characters, including tab and DEL (0x7f). Spaces, "...", a leading dot and non-ASCII letters are
// accepted, and the key is appended to configRoot unchanged.
TEST_F(ShellSessionPlan, SessionKeyMustBeOneFolderName)
{
    root.mkdir("home/proj");
    const SandboxProfile profile = profileWith({}, { "~/proj" });
    for (const char* key : { "", ".", "..", "a/b", "../escape", "/abs", "line\nbreak", "tab\tkey", "del\x7f" }) {
        const auto error = planError([&] { planFor(settingsWith(std::nullopt, true), builtIn("zsh"), profile, key); });
        EXPECT_EQ(error, PlanError::invalidSessionKey(key)) << key;
    }
    for (const char* key : { "proj", "my shell", "...", "ünï-cödé", ".hidden" }) {
        EXPECT_EQ(planFor(settingsWith(std::nullopt, true), builtIn("zsh"), profile, key).configurationDirectory,
            configRoot + "/" + QString::fromUtf8(key))
            << key;
    }
}

// A hidden tool folder is granted read access and prepended to PATH. A PATH variable is set
// whenever a tool is given, even when /usr/bin/env leaves it equal to the base value.
TEST_F(ShellSessionPlan, ToolFolderGoesOnPathAndIsGrantedWhenHidden)
{
    root.mkdir("home/proj");
    const SandboxProfile profile = profileWith({}, { "~/proj" });
    const ShellSession::Plan hidden
        = planFor(settingsWith(std::nullopt), builtIn("bash"), profile, "k", QString(home + "/.volta/bin/node"));
    EXPECT_EQ(hidden.profile.readPaths, QStringList{ home + "/.volta/bin" });
    EXPECT_EQ(hidden.environment, (Environment{ { "PATH", home + "/.volta/bin:/usr/bin:/bin" } }));

    const ShellSession::Plan onPath
        = planFor(settingsWith(std::nullopt), builtIn("bash"), profile, "k", QString("/usr/bin/env"));
    EXPECT_TRUE(onPath.profile.readPaths.isEmpty());
    EXPECT_EQ(onPath.environment, (Environment{ { "PATH", "/usr/bin:/bin" } }));

    // A tool inside the granted working folder needs no extra grant.
    const ShellSession::Plan inside
        = planFor(settingsWith(std::nullopt), builtIn("bash"), profile, "k", QString(home + "/proj/bin/tool"));
    EXPECT_TRUE(inside.profile.readPaths.isEmpty());
}

// Referenced files that nothing grants are named in one final note, in "~" form and once each:
// home/.secrets and ~/.secrets are the same file. ~/.aliases is skipped because it is a startup
// file and so gets a read grant. Files under /opt/shared or ~/proj are skipped, and /etc/zshrc is
// not named either. ~/.ssh/config is named although it is default-blocked.
TEST_F(ShellSessionPlan, LoadedFilesThatStayHiddenAreNamed)
{
    root.mkdir("home/proj");
    const SandboxProfile profile = profileWith({ "/opt/shared" }, { "~/proj" });
    ShellSettings settings = settingsWith(std::nullopt);
    settings.startupFiles = { "~/.aliases" };
    const ShellSession::Plan plan = planFor(settings, builtIn("zsh"), profile, "k", std::nullopt,
        { "~/.aliases", home + "/.secrets", "/opt/shared/rc", "~/.secrets", home + "/proj/env", "/etc/zshrc",
            "~/.ssh/config" });
    EXPECT_EQ(plan.notes.last(),
        QString::fromUtf8("Nicht freigegeben, aber von einer Startdatei geladen: ~/.secrets  ~/.ssh/config "
                          "\u2014 in der App unter Launcher \u2192 Shell anhaken, sonst meldet zsh beim Start "
                          "\u201Eoperation not permitted\"."));
    EXPECT_EQ(plan.notes.size(), 3);

    // When every referenced file is covered, no extra note is added, and only the two grant lines
    // remain.
    const ShellSession::Plan none = planFor(settings, builtIn("zsh"), profile, "k", std::nullopt, { "~/.aliases" });
    EXPECT_EQ(none.notes, (QStringList{ "Schreibbar: ~/proj", "Nur lesbar: /opt/shared" }));
}

// Notes come in this order: the missing-relocation note (xonsh has none), the writable line, the
// read-only line, the working-folder grant, then hidden loaded files. The granted ~/work is the
// only writable entry because the profile itself has no write paths.
TEST_F(ShellSessionPlan, NotesComeInTheirFixedOrder)
{
    const QString work = root.mkdir("home/work");
    ShellSettings settings = settingsWith(QString("~/work"), true);
    const ShellSession::Plan plan
        = planFor(settings, builtIn("xonsh"), profileWith({ "~/docs" }, {}), "k", std::nullopt, { "~/.hidden-rc" });
    ASSERT_EQ(plan.notes.size(), 5);
    EXPECT_TRUE(plan.notes.at(0).startsWith("xonsh kennt kein"));
    EXPECT_EQ(plan.notes.at(1), "Schreibbar: ~/work");
    EXPECT_EQ(plan.notes.at(2), "Nur lesbar: ~/docs");
    EXPECT_TRUE(plan.notes.at(3).startsWith("Arbeitsordner ~/work ist fuer diese Shell"));
    EXPECT_TRUE(plan.notes.at(4).startsWith("Nicht freigegeben, aber von einer Startdatei geladen: ~/.hidden-rc"));
    EXPECT_EQ(plan.workingDirectory, work);
}

// Each kind of shell reads the path in its bridge literally, whatever characters the path holds.
TEST_F(ShellSessionPlan, BridgesQuoteTheSourcePathForEachShell)
{
    root.mkdir("home/proj");
    const SandboxProfile profile = profileWith({}, { "~/proj" });
    const QString odd = "/o'd\"d $(x) `y` \\z \u2019";
    const struct {
        const char* slug;
        const char* sandboxName;
        QString expectedLine;
    } cases[] = {
        { "zsh", ".zshrc", "source '" + odd.left(2) + "'\\''d\"d $(x) `y` \\z \u2019'" },
        { "fish", "fish/config.fish", "source '/o\\'d\"d $(x) `y` \\\\z \u2019'" },
        { "nushell", "nushell/config.nu", "source \"/o'd\\\"d $(x) `y` \\\\z \u2019\"" },
        { "elvish", "elvish/rc.elv", "source '/o''d\"d $(x) `y` \\z \u2019'" },
        { "pwsh", "powershell/Microsoft.PowerShell_profile.ps1", ". '/o''d\"d $(x) `y` \\z \u2019\u2019'" },
    };
    for (const auto& c : cases) {
        // The definition is copied before its startup files are replaced, so the shared built-in
        // list is not modified.
        ShellDefinition definition = builtIn(c.slug);
        definition.startupFiles = { ShellStartupFile{ odd, QString(c.sandboxName) } };
        ShellSettings settings = settingsWith(std::nullopt, true);
        settings.startupFiles = { odd };
        const ShellSession::Plan plan = planFor(settings, definition, profile, "k");
        ASSERT_EQ(plan.generatedFiles.size(), 1) << c.slug;
        EXPECT_EQ(plan.generatedFiles.at(0).contents.split('\n').value(2), c.expectedLine) << c.slug;
    }

    // A user's definition is quoted like the built-in kind that shares an executable name.
    ShellDefinition ownFish = builtIn("fish");
    // The slug is changed to a custom one, yet the quoting still follows fish: "/a'b" becomes
    // "source '/a\'b'".
    ownFish.slug = "custom:myfish";
    ownFish.startupFiles = { ShellStartupFile{ "/a'b", QString("fish/config.fish") } };
    ShellSettings settings = settingsWith(std::nullopt, true);
    settings.startupFiles = { "/a'b" };
    EXPECT_EQ(
        planFor(settings, ownFish, profile, "k").generatedFiles.at(0).contents.split('\n').value(2), "source '/a\\'b'");
}

// The startup file sits in a folder whose name holds $(…), backticks, quotes and a backslash. The
// bridge is written to disk and sourced by a real bash with no profile or rc, with its path passed
// as $1. The only output must be "loaded", and neither command substitution may have created a
// file in the working directory.
TEST_F(ShellSessionPlan, PosixBridgeLoadsTheFileAndRunsNothingElse)
{
    root.mkdir("home/proj");
    const QString weird = root.mkdir("home/we'ird $(touch PWNED) `touch PWNED2` \"q\" \\b");
    const QString rc = weird + "/.zshrc";
    QFile out(rc);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("echo loaded\n");
    out.close();

    ShellDefinition zsh = builtIn("zsh");
    zsh.startupFiles = { ShellStartupFile{ rc, QString(".zshrc") } };
    ShellSettings settings = settingsWith(std::nullopt, true);
    settings.startupFiles = { rc };
    const ShellSession::Plan plan = planFor(settings, zsh, profileWith({}, { "~/proj" }), "k");
    ASSERT_EQ(plan.generatedFiles.size(), 1);
    const QString bridge = root.write("bridge", plan.generatedFiles.at(0).contents.toUtf8());

    QProcess shell;
    shell.setWorkingDirectory(root.path());
    shell.start("/usr/bin/bash", { "--noprofile", "--norc", "-c", "source \"$1\"", "bash", bridge });
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_EQ(shell.readAllStandardOutput(), QByteArray("loaded\n"));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(root.path("PWNED")));
    EXPECT_FALSE(QFile::exists(root.path("PWNED2")));
}

// Sandbox names that climb out with "..", are absolute or are empty get no bridge. A nested
// relative name such as "sub/.zprofile" is placed below the key's folder.
TEST_F(ShellSessionPlan, SandboxNamesThatLeaveTheFolderGetNoBridge)
{
    root.mkdir("home/proj");
    ShellDefinition zsh = builtIn("zsh");
    zsh.startupFiles = { ShellStartupFile{ "~/.zshrc", QString("../../home/.zshrc") },
        ShellStartupFile{ "~/.zshenv", QString("/abs/.zshenv") }, ShellStartupFile{ "~/.zlogin", QString("") },
        ShellStartupFile{ "~/.zprofile", QString("sub/.zprofile") } };
    ShellSettings settings = settingsWith(std::nullopt, true);
    settings.startupFiles = { "~/.zshrc", "~/.zshenv", "~/.zlogin", "~/.zprofile" };
    const ShellSession::Plan plan = planFor(settings, zsh, profileWith({}, { "~/proj" }), "k");
    ASSERT_EQ(plan.generatedFiles.size(), 1);
    EXPECT_EQ(plan.generatedFiles.at(0).path, configRoot + "/k/sub/.zprofile");
}

// A history name is accepted only as a non-empty relative path that stays inside the folder,
// subfolders allowed. Otherwise HISTFILE is left unset, while ZDOTDIR is still set.
TEST_F(ShellSessionPlan, HistoryFileNamesThatLeaveTheFolderSetNoHistoryVariable)
{
    root.mkdir("home/proj");
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        { ".hist", ".hist" },
        { "sub/.hist", "sub/.hist" },
        { "../../home/proj/main.c", std::nullopt },
        { "sub/../../x", std::nullopt },
        { "/abs/.hist", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [name, expected] : cases) {
        ShellDefinition zsh = builtIn("zsh");
        zsh.historyFileName = name;
        const ShellSession::Plan plan
            = planFor(settingsWith(std::nullopt, true), zsh, profileWith({}, { "~/proj" }), "k");
        const QString dir = configRoot + "/k";
        Environment wanted{ { "ZDOTDIR", dir } };
        if (expected) {
            wanted.insert("HISTFILE", dir + "/" + *expected);
        }
        EXPECT_EQ(plan.environment, wanted) << name.toStdString();
    }
}

} // namespace
} // namespace tesmerin
