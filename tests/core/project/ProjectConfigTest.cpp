/*
 * Specifies ProjectConfig: how it loads the .tesmerin file and falls back to the legacy .quennel,
 * how it decodes and encodes its JSON fields, how it resolves path grants and keeps them inside
 * the project, and how it builds the ad hoc SandboxProfile. Every failure is checked through
 * errorOf, which catches a ProjectConfigError and returns its message text. Tests that touch the
 * disk use test::TempHome folders. The others use the nonexistent /projects/p and /home/u, so only
 * the textual path rules apply. The adHocProfile tests build on the resolve and projectPath
 * tables: read and write grants must stay inside the project, blocked paths need not.
 */
#include "core/project/ProjectConfig.h"
#include "core/util/Json.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace tesmerin {
namespace {

// A project folder that does not exist, so only the textual rules apply.
const QString project = QStringLiteral("/projects/p");
// Passed as the home folder so that "~" expands to a fixed value instead of the real home.
const QString home = QStringLiteral("/home/u");

// The exact text adHocProfile throws when no app is named or a launcher is set.
const QString needsApp = QStringLiteral("Inline-Konfiguration braucht \"app\" (oder \"launcher\" als Verweis).");

// Rebuilds the message projectPath throws for a grant outside the project. `written` is the path
// as the user wrote it, and `root` is the project folder in standardised form, as
// OutsideTextNamesTheStandardisedProjectFolder shows.
QString outsideText(const QString& field, const QString& written, const QString& root)
{
    return "\"" + field + "\": " + written + " liegt ausserhalb des Projekts (" + root
        + "). Eine .tesmerin darf nur Ordner im Projekt freigeben \u2014 alles andere gehoert in einen Launcher der "
          "App.";
}

// The message of the ProjectConfigError thrown by `action`, or nothing when it does not throw.
std::optional<QString> errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ProjectConfigError& error) {
        // what() must carry the same text, so code that sees only std::exception still gets the
        // full message.
        EXPECT_EQ(QString::fromStdString(error.what()), error.message());
        return error.message();
    }
    // Exceptions of any other type are not caught here and reach the test framework.
    return std::nullopt;
}

// A config that names an app and no launcher, the minimum that adHocProfile accepts.
ProjectConfig inlineConfig()
{
    ProjectConfig config;
    config.app = "/Applications/iTerm.app";
    return config;
}

TEST(ProjectConfigTest, FileNames)
{
    EXPECT_EQ(ProjectConfig::fileName, ".tesmerin");
    EXPECT_EQ(ProjectConfig::legacyFileName, ".quennel");
}

TEST(ProjectConfigTest, LoadPrefersTheCurrentFileAndFallsBackOnlyWhenItIsMissing)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> current;
        std::optional<QByteArray> legacy;
        std::optional<QString> loadedApp; // nothing: no configuration
        bool loads;
    };
    // The legacy file is used only when the current one is missing. An existing but empty object
    // still wins, giving a config without an app rather than the legacy "Old".
    const Case cases[] = {
        { "both", R"({"app": "New"})", R"({"app": "Old"})", "New", true },
        { "only legacy", std::nullopt, R"({"app": "Old"})", "Old", true },
        { "neither", std::nullopt, std::nullopt, std::nullopt, false },
        { "current empty object", "{}", R"({"app": "Old"})", std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome dir;
        if (c.current) {
            dir.write(".tesmerin", *c.current);
        }
        if (c.legacy) {
            dir.write(".quennel", *c.legacy);
        }
        const auto config = ProjectConfig::load(dir.path());
        // ASSERT ends the case on a mismatch, so the app check below never dereferences an absent
        // config.
        ASSERT_EQ(config.has_value(), c.loads);
        if (config) {
            EXPECT_EQ(config->app, c.loadedApp);
        }
    }
}

TEST(ProjectConfigTest, BrokenCurrentFileIsAnErrorEvenWithALegacyFile)
{
    struct Case {
        const char* name;
        std::function<void(const test::TempHome&)> makeCurrent;
    };
    // Each way the current file can be unreadable or mistyped must fail instead of falling back to
    // the valid legacy file written next to it. A folder or a dangling link counts as present.
    const Case cases[] = {
        { "not JSON", [](const test::TempHome& d) { d.write(".tesmerin", "{app: x"); } },
        { "not an object", [](const test::TempHome& d) { d.write(".tesmerin", "[]"); } },
        { "empty file", [](const test::TempHome& d) { d.write(".tesmerin", ""); } },
        { "list of wrong type", [](const test::TempHome& d) { d.write(".tesmerin", R"({"read": "src"})"); } },
        { "list entry of wrong type", [](const test::TempHome& d) { d.write(".tesmerin", R"({"write": [1]})"); } },
        { "string of wrong type", [](const test::TempHome& d) { d.write(".tesmerin", R"({"network": false})"); } },
        { "shell of wrong type", [](const test::TempHome& d) { d.write(".tesmerin", R"({"shell": "zsh"})"); } },
        { "shell member of wrong type",
            [](const test::TempHome& d) { d.write(".tesmerin", R"({"shell": {"loginShell": "yes"}})"); } },
        { "a folder", [](const test::TempHome& d) { d.mkdir(".tesmerin"); } },
        { "a dangling link", [](const test::TempHome& d) { QFile::link(d.path("missing"), d.path(".tesmerin")); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome dir;
        c.makeCurrent(dir);
        dir.write(".quennel", R"({"app": "Old"})");
        const auto message = errorOf([&] { ProjectConfig::load(dir.path()); });
        ASSERT_TRUE(message);
        // The message starts with the full path of the failing file and ": ", and a non-empty
        // reason follows.
        const QString prefix = dir.path(".tesmerin") + ": ";
        EXPECT_TRUE(message->startsWith(prefix)) << message->toStdString();
        EXPECT_GT(message->size(), prefix.size()) << "the reason is missing";
    }
}

// Opening a named pipe blocks until someone writes to it; each case runs in a child that a time-out ends, so a
// hang fails the test instead of the run.
TEST(ProjectConfigTest, FileThatIsNoRegularFileIsAnErrorWithoutReading)
{
    struct Case {
        const char* name;
        std::function<void(const test::TempHome&)> makeCurrent;
    };
    const Case cases[] = {
        { "a named pipe", [](const test::TempHome& d) { ::mkfifo(QFile::encodeName(d.path(".tesmerin")), 0600); } },
        { "a link to a named pipe",
            [](const test::TempHome& d) {
                ::mkfifo(QFile::encodeName(d.path("pipe")), 0600);
                QFile::link(d.path("pipe"), d.path(".tesmerin"));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome dir;
        c.makeCurrent(dir);
        // EXPECT_EXIT runs the block in a child process. alarm's SIGALRM kills only that child
        // after five seconds, which fails ExitedWithCode(0). _Exit reports the verdict without
        // running destructors or exit handlers in the child.
        EXPECT_EXIT(
            {
                ::alarm(5);
                const auto message = errorOf([&] { ProjectConfig::load(dir.path()); });
                std::_Exit(message && message->startsWith(dir.path(".tesmerin") + ": ") ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(ProjectConfigTest, BrokenLegacyFileIsAnErrorNamingIt)
{
    test::TempHome dir;
    // With only a broken legacy file present, the error names the legacy file, not the missing
    // current one.
    dir.write(".quennel", "nope");
    const auto message = errorOf([&] { ProjectConfig::load(dir.path()); });
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->startsWith(dir.path(".quennel") + ": ")) << message->toStdString();
}

TEST(ProjectConfigTest, LoadNamesTheFileByItsAbsolutePath)
{
    test::TempHome dir;
    dir.write("p/.tesmerin", "x");
    // The folder is given with a trailing slash and the file is not JSON, so loading fails. The
    // message must start with the file's path as TempHome spells it.
    const auto message = errorOf([&] { ProjectConfig::load(dir.path("p/")); });
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->startsWith(dir.path("p/.tesmerin") + ": ")) << message->toStdString();
}

TEST(ProjectConfigTest, DecodesEveryFieldAndIgnoresUnknownKeysAndNulls)
{
    test::TempHome dir;
    // Every known key is decoded into its optional field, and unknown keys, nested or not, are
    // skipped.
    dir.write(".tesmerin", R"({
        "launcher": "agent", "app": "/Applications/iTerm.app", "read": ["docs"], "write": ["build", "out"],
        "blocked": ["secrets"], "network": "denied", "shell": {"shellPath": "/bin/zsh", "loginShell": false},
        "comment": "ignored", "extra": {"nested": true}
    })");
    const auto config = ProjectConfig::load(dir.path());
    ASSERT_TRUE(config);
    ProjectConfig expected;
    expected.launcher = "agent";
    expected.app = "/Applications/iTerm.app";
    expected.read = QStringList{ "docs" };
    expected.write = QStringList{ "build", "out" };
    expected.blocked = QStringList{ "secrets" };
    expected.network = "denied";
    ShellSettings shell;
    shell.shellPath = "/bin/zsh";
    shell.loginShell = false;
    expected.shell = shell;
    EXPECT_EQ(*config, expected);
    // A set launcher makes the config a reference even though an app is also given.
    EXPECT_TRUE(config->isLauncherReference());

    // Explicit nulls decode like absent keys and yield a default-constructed config.
    test::TempHome nulls;
    nulls.write(".tesmerin", R"({"launcher": null, "app": null, "read": null, "write": null, "blocked": null,
                                 "network": null, "shell": null, "x": 1})");
    const auto empty = ProjectConfig::load(nulls.path());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, ProjectConfig{});
    EXPECT_FALSE(empty->isLauncherReference());
}

TEST(ProjectConfigTest, JsonLeavesAbsentFieldsOutAndRoundTrips)
{
    // A config with nothing set encodes to an empty object.
    EXPECT_TRUE(ProjectConfig{}.toJson().isEmpty());

    ProjectConfig config = inlineConfig();
    config.write = QStringList{};
    config.network = "Denied";
    const QJsonObject object = config.toJson();
    // An empty write list is emitted, not dropped. QJsonObject::keys() returns keys sorted, hence
    // the alphabetical expectation.
    EXPECT_EQ(object.keys(), (QStringList{ "app", "network", "write" }));
    EXPECT_EQ(ProjectConfig::fromJson(object), config);

    config.launcher = "x";
    config.read = QStringList{ "a", "b" };
    config.blocked = QStringList{ "~/.netrc" };
    config.shell = ShellSettings{};
    // The round trip through serialised text covers every field, including a default
    // ShellSettings.
    EXPECT_EQ(ProjectConfig::fromJson(Json::parseObject(Json::write(config.toJson()))), config);
    // An empty list is kept apart from an absent one.
    ProjectConfig absent = config;
    absent.write.reset();
    EXPECT_NE(absent, config);
}

TEST(ProjectConfigTest, NetworkPolicyIsDeniedOnlyForExactlyDenied)
{
    struct Case {
        std::optional<QString> network;
        NetworkPolicy policy;
    };
    // Only the exact lowercase "denied" maps to denied. Other capitalisation, a trailing blank, an
    // empty string or an absent value all give unrestricted, and adHocProfile carries the same
    // policy.
    const Case cases[] = {
        { "denied", NetworkPolicy::denied },
        { "Denied", NetworkPolicy::unrestricted },
        { "denied ", NetworkPolicy::unrestricted },
        { "none", NetworkPolicy::unrestricted },
        { "", NetworkPolicy::unrestricted },
        { std::nullopt, NetworkPolicy::unrestricted },
        { "unrestricted", NetworkPolicy::unrestricted },
    };
    for (const Case& c : cases) {
        ProjectConfig config = inlineConfig();
        config.network = c.network;
        EXPECT_EQ(config.networkPolicy(), c.policy) << c.network.value_or("<absent>").toStdString();
        EXPECT_EQ(config.adHocProfile(project, home).networkPolicy, c.policy);
    }
}

TEST(ProjectConfigTest, ResolveAnchorsRelativePathsInTheProject)
{
    struct Case {
        QString path;
        QString base;
        QString resolved;
    };
    // Results are standardised: repeated slashes, "." and ".." collapse and trailing slashes go.
    // ".." stops at the root, so "a/../../../x" gives "/x", and an empty path or "." yields the
    // base. For example, "../other" from /projects/p gives /projects/other. Only a bare "~" or a
    // leading "~/" expands to home.
    const Case cases[] = {
        { "build", project, "/projects/p/build" },
        { "./out/", project, "/projects/p/out" },
        { "a//b/./c", project, "/projects/p/a/b/c" },
        { "../other", project, "/projects/other" },
        { "a/../../../x", project, "/x" },
        { "", project, project },
        { ".", project, project },
        { "x", "/projects/p/", "/projects/p/x" },
        { "~", project, home },
        { "~/.netrc", project, "/home/u/.netrc" },
        { "/abs/./y/", project, "/abs/y" },
        { "/", project, "/" },
        // Another user's home notation is not expanded: it is a relative name.
        { "~other/x", project, "/projects/p/~other/x" },
        { "x~", project, "/projects/p/x~" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProjectConfig::resolve(c.path, c.base, home), c.resolved) << c.path.toStdString();
    }
}

TEST(ProjectConfigTest, ProjectPathAcceptsOnlyPathsInsideTheProject)
{
    struct Case {
        QString path;
        std::optional<QString> resolved; // nothing: outside
    };
    // Containment compares whole path components after resolving. "/projects/pp" and "../p2" share
    // the text prefix but are outside, while "../p/x" leaves and comes back in. The home folder is
    // outside because it is not below the project.
    const Case cases[] = {
        { "build", "/projects/p/build" },
        { "./out/", "/projects/p/out" },
        { ".", project },
        { "", project },
        { "/projects/p", project },
        { "/projects/p/", project },
        { "src/../lib", "/projects/p/lib" },
        { "../p/x", "/projects/p/x" },
        { "../other", std::nullopt },
        { "..", std::nullopt },
        { "/projects/pp", std::nullopt },
        { "/projects/p2/x", std::nullopt },
        { "../p2", std::nullopt },
        { "/etc", std::nullopt },
        { "/", std::nullopt },
        { "~", std::nullopt },
        { "~/.ssh", std::nullopt },
    };
    for (const QString& field : { QStringLiteral("read"), QStringLiteral("write") }) {
        for (const Case& c : cases) {
            SCOPED_TRACE((field + " " + c.path).toStdString());
            QString result;
            // result stays empty when projectPath throws. The outside message repeats the path as
            // written, not its resolved form.
            const auto message = errorOf([&] { result = ProjectConfig::projectPath(c.path, project, field, home); });
            if (c.resolved) {
                EXPECT_EQ(message, std::nullopt);
                EXPECT_EQ(result, *c.resolved);
            } else {
                EXPECT_EQ(message, outsideText(field, c.path, project));
            }
        }
    }
}

TEST(ProjectConfigTest, OutsideTextNamesTheStandardisedProjectFolder)
{
    // The project folder is given with a doubled and a trailing slash and must appear standardised
    // in the message. The dash is U+2014.
    const auto message = errorOf([] { ProjectConfig::projectPath("../other", "/projects//p/", "read", home); });
    EXPECT_EQ(message, outsideText("read", "../other", "/projects/p"));
    EXPECT_TRUE(message->contains(QChar(0x2014)));
}

TEST(ProjectConfigTest, ProjectPathRejectsControlAndFormatCharacters)
{
    // C0 controls, NUL, DEL, the C1 control U+0085 and the format characters zero-width space,
    // right-to-left override and byte-order mark are all refused with one text for either field.
    const QString rejected[] = {
        QStringLiteral("a\tb"),
        QStringLiteral("a\nb"),
        QStringLiteral("line\r"),
        QString(QChar(0)) + "x",
        QStringLiteral("a\u007fb"),
        QStringLiteral("a\u0085b"),
        QStringLiteral("a\u200bb"),
        QStringLiteral("\u202eab"),
        QStringLiteral("a\ufeffb"),
        // Checked before containment: an outside path with a control character gets this text.
        QStringLiteral("../\x1b[31m"),
    };
    for (const QString& field : { QStringLiteral("read"), QStringLiteral("write") }) {
        for (const QString& path : rejected) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_EQ(errorOf([&] { ProjectConfig::projectPath(path, project, field, home); }),
                "\"" + field + "\": Pfad enthaelt Steuerzeichen");
        }
    }
    // Letters outside ASCII, blanks and symbols are ordinary characters.
    for (const QString& path : { QStringLiteral("Übersicht"), QStringLiteral("a b"), QStringLiteral("日本"),
             QStringLiteral("emoji 🙂"), QStringLiteral("a\u00a0b") }) {
        // The no-break space U+00A0 is accepted too. Nothing here needs standardising, so the
        // result is the project joined with the name.
        EXPECT_EQ(ProjectConfig::projectPath(path, project, "read", home), project + "/" + path) << path.toStdString();
    }
}

// A link committed into the project must not carry a grant out of it, whatever it points at.
TEST(ProjectConfigTest, ProjectPathFollowsSymbolicLinksBeforeAccepting)
{
    test::TempHome tree;
    const QString root = tree.mkdir("project");
    const QString outside = tree.mkdir("outside");
    tree.mkdir("project/sub/deep");
    // The links leave the project directly, through a chain, through a relative target or to a
    // missing target outside it, while others stay inside or point back in by an absolute path.
    ASSERT_TRUE(QFile::link(outside, tree.path("project/to-outside")));
    ASSERT_TRUE(QFile::link("/", tree.path("project/to-root")));
    ASSERT_TRUE(QFile::link(PathUtil::currentHome(), tree.path("project/to-home")));
    ASSERT_TRUE(QFile::link("../outside", tree.path("project/relative-up")));
    ASSERT_TRUE(QFile::link(outside + "/not-yet", tree.path("project/dangling")));
    ASSERT_TRUE(QFile::link("to-outside", tree.path("project/chain")));
    ASSERT_TRUE(QFile::link("sub/deep", tree.path("project/to-sub")));
    ASSERT_TRUE(QFile::link(root + "/sub", tree.path("project/absolute-inside")));
    ASSERT_TRUE(QFile::link("../..", tree.path("project/sub/two-up")));

    struct Case {
        QString path;
        bool inside;
    };
    // A dangling link is judged by its target. A missing path without links is judged by its text
    // and accepted. "sub/two-up" climbs from sub to the tree folder above the project.
    const Case cases[] = {
        { "to-outside", false },
        { "to-outside/x/y", false },
        { "to-root", false },
        { "to-root/etc", false },
        { "to-home", false },
        { "relative-up", false },
        { "dangling", false },
        { "chain", false },
        { "sub/two-up", false },
        { root + "/to-outside", false },
        { "to-sub", true },
        { "to-sub/new", true },
        { "absolute-inside/deep", true },
        { "sub", true },
        { "missing/folder", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString result;
        const auto message = errorOf([&] { result = ProjectConfig::projectPath(c.path, root, "write", home); });
        if (c.inside) {
            EXPECT_EQ(message, std::nullopt);
            // The path as written (standardised) is returned, not its link target.
            EXPECT_EQ(result, ProjectConfig::resolve(c.path, root, home));
        } else {
            // The error repeats the path as written even where the link, not the text, leads
            // outside.
            EXPECT_EQ(message, outsideText("write", c.path, root));
        }
    }
}

TEST(ProjectConfigTest, ProjectReachedThroughALinkKeepsItsOwnPaths)
{
    test::TempHome tree;
    tree.mkdir("real/project/src");
    // The project folder itself is a link. Grants are checked against the folder as given, so
    // "src" resolves under alias. "../real" is outside, and the message names alias rather than
    // the real folder.
    ASSERT_TRUE(QFile::link(tree.path("real/project"), tree.path("alias")));
    const QString base = tree.path("alias");
    EXPECT_EQ(ProjectConfig::projectPath("src", base, "read", home), base + "/src");
    EXPECT_EQ(errorOf([&] { ProjectConfig::projectPath("../real", base, "read", home); }),
        outsideText("read", "../real", base));
}

TEST(ProjectConfigTest, AdHocProfileOfAnAppAloneWritesOnlyTheProject)
{
    // With only an app, the profile adds no reads, writes just the project, keeps the network
    // unrestricted and blocks only the defaults.
    const SandboxProfile profile = inlineConfig().adHocProfile(project, home);
    EXPECT_EQ(
        profile, (SandboxProfile{ {}, { project }, NetworkPolicy::unrestricted, SandboxProfile::defaultBlockedPaths }));
}

TEST(ProjectConfigTest, AdHocProfileValidatesGrantsAndAppendsTheProject)
{
    struct Case {
        const char* name;
        std::optional<QStringList> read;
        std::optional<QStringList> write;
        QStringList readPaths;
        QStringList writePaths;
    };
    // Validated grants keep their order and duplicates. The project is appended to the writes
    // unless it is already there after standardising. It is never added to the reads, though a
    // read of "." lists it.
    const Case cases[] = {
        { "relative writes", std::nullopt, QStringList{ "build", "./out/" }, {},
            { "/projects/p/build", "/projects/p/out", project } },
        { "project written already", std::nullopt, QStringList{ "/projects/p" }, {}, { project } },
        { "project written with a slash", std::nullopt, QStringList{ "/projects/p/" }, {}, { project } },
        { "duplicates kept", QStringList{ "docs", "docs" }, QStringList{ "out", "out" },
            { "/projects/p/docs", "/projects/p/docs" }, { "/projects/p/out", "/projects/p/out", project } },
        { "empty lists", QStringList{}, QStringList{}, {}, { project } },
        { "read of the project itself", QStringList{ "." }, std::nullopt, { project }, { project } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectConfig config = inlineConfig();
        config.read = c.read;
        config.write = c.write;
        const SandboxProfile profile = config.adHocProfile(project, home);
        EXPECT_EQ(profile.readPaths, c.readPaths);
        EXPECT_EQ(profile.writePaths, c.writePaths);
    }
}

TEST(ProjectConfigTest, AdHocProfileStopsAtTheFirstInvalidPath)
{
    struct Case {
        const char* name;
        std::optional<QStringList> read;
        std::optional<QStringList> write;
        QString message;
    };
    // The first failing entry decides the message. Reads are checked before writes, so later bad
    // entries never show.
    const Case cases[] = {
        { "outside read", QStringList{ "docs", "../other", "/etc" }, std::nullopt,
            outsideText("read", "../other", project) },
        { "read before write", QStringList{ "/etc" }, QStringList{ "/usr" }, outsideText("read", "/etc", project) },
        { "outside write", QStringList{ "docs" }, QStringList{ "out", "~" }, outsideText("write", "~", project) },
        { "control character in write", std::nullopt, QStringList{ "a\tb" }, "\"write\": Pfad enthaelt Steuerzeichen" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectConfig config = inlineConfig();
        config.read = c.read;
        config.write = c.write;
        EXPECT_EQ(errorOf([&] { config.adHocProfile(project, home); }), c.message);
    }
}

TEST(ProjectConfigTest, AdHocProfileNeedsAnAppAndNoLauncher)
{
    // Pins the message at 65 UTF-16 code units.
    EXPECT_EQ(needsApp.size(), 65);
    ProjectConfig empty;
    ProjectConfig reference;
    reference.launcher = "agent";
    ProjectConfig both = inlineConfig();
    both.launcher = "agent";
    ProjectConfig appEmpty;
    appEmpty.app = "";
    // A config without an app, a bare launcher reference and an app with a launcher are all
    // refused with the same message.
    for (const ProjectConfig& config : { empty, reference, both }) {
        EXPECT_EQ(errorOf([&] { config.adHocProfile(project, home); }), needsApp);
    }
    // Present, even empty, counts as named.
    EXPECT_EQ(appEmpty.adHocProfile(project, home).writePaths, QStringList{ project });
}

TEST(ProjectConfigTest, AdHocProfileBlocksAnywhereAfterTheDefaults)
{
    ProjectConfig config = inlineConfig();
    // Blocked paths are only resolved, not checked for containment. They may lie outside the
    // project or be home itself, duplicates stay, and they follow the defaults in order.
    config.blocked = QStringList{ "secrets", "~/.netrc", "/etc/hosts/", "../sibling", "~", "secrets" };
    EXPECT_EQ(config.adHocProfile(project, home).blockedPaths,
        SandboxProfile::defaultBlockedPaths
            + QStringList({ "/projects/p/secrets", "/home/u/.netrc", "/etc/hosts", "/projects/sibling", "/home/u",
                "/projects/p/secrets" }));
}

TEST(ProjectConfigTest, AdHocProfileLeavesAppAndShellOut)
{
    ProjectConfig config = inlineConfig();
    config.write = QStringList{ "out" };
    // Differences in app and shell must not change the profile.
    ProjectConfig other = config;
    other.app = "/Applications/Other.app";
    other.shell = ShellSettings{};
    EXPECT_EQ(config.adHocProfile(project, home), other.adHocProfile(project, home));
}

TEST(ProjectConfigErrorTest, EqualByText)
{
    // Errors compare by their message text. kind() reports malformed, and what() returns the text,
    // here with a non-ASCII letter.
    EXPECT_EQ(ProjectConfigError::malformed("a"), ProjectConfigError::malformed("a"));
    EXPECT_NE(ProjectConfigError::malformed("a"), ProjectConfigError::malformed("b"));
    EXPECT_EQ(ProjectConfigError::malformed("ä").kind(), ProjectConfigError::Kind::malformed);
    EXPECT_STREQ(ProjectConfigError::malformed("ä").what(), "ä");
}

} // namespace
} // namespace tesmerin
