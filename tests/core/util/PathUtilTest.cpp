/*
 * Tests PathUtil's text helpers on fixed paths with a given home, and its link-following helpers
 * on a real TempHome tree. standardize, the component helpers, the tilde rules, isPathUnder and
 * abbreviate work on the text alone. The /private shortcut, realpath, the walk-up resolver,
 * resolveSymlinks and entryExists consult the file system. Before each of its tests, the
 * PathUtilLinks fixture builds real/inner and an absolute link named link that points to real.
 */
#include "core/util/PathUtil.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tesmerin;

namespace {

struct StandardizeCase {
    const char* input;
    const char* expected;
};

// GoogleTest calls this to name a failing parameter, so the report shows the input path instead of
// the struct's raw bytes.
void PrintTo(const StandardizeCase& c, std::ostream* out)
{
    *out << '"' << c.input << '"';
}

class PathUtilStandardize : public ::testing::TestWithParam<StandardizeCase> { };

TEST_P(PathUtilStandardize, CollapsesAsDescribed)
{
    const auto& c = GetParam();
    EXPECT_EQ(PathUtil::standardize(QString::fromUtf8(c.input), QStringLiteral("/home/demo")),
              QString::fromUtf8(c.expected));
}

// Empty and dot components and a trailing slash vanish, and .. at the root stays at the root. A
// relative path keeps any .. it cannot remove, and only a bare ~ or ~/ uses the home.
INSTANTIATE_TEST_SUITE_P(Table, PathUtilStandardize,
                         ::testing::Values(StandardizeCase{"/a//b/./c/", "/a/b/c"},
                                           StandardizeCase{"/a/b/../c", "/a/c"},
                                           StandardizeCase{"/../a", "/a"},
                                           StandardizeCase{"/", "/"},
                                           StandardizeCase{"//", "/"},
                                           StandardizeCase{"~", "/home/demo"},
                                           StandardizeCase{"~/x/", "/home/demo/x"},
                                           StandardizeCase{"~other/x", "~other/x"},
                                           StandardizeCase{"a/./b/", "a/b"},
                                           StandardizeCase{"a/../../b", "../b"},
                                           StandardizeCase{"", ""},
                                           // No "/private" shortcut exists on this machine, so the path stays.
                                           StandardizeCase{"/private/nowhere/x", "/private/nowhere/x"}));

TEST(PathUtilStandardize, DropsPrivatePrefixOnlyWhenTheShorterPathExists)
{
    // "/private/tmp" is spelt "/tmp" where "/tmp" exists, as it always does here.
    EXPECT_EQ(PathUtil::standardize(QStringLiteral("/private/tmp"), {}), QStringLiteral("/tmp"));
    EXPECT_EQ(PathUtil::standardize(QStringLiteral("/private/tmp/no-such-entry-42"), {}),
              QStringLiteral("/private/tmp/no-such-entry-42"));
}

TEST(PathUtilComponents, RootIsTheFirstComponentAndEmptyPartsVanish)
{
    EXPECT_EQ(PathUtil::components(QStringLiteral("/Users/demo/Projects/site")),
              (QStringList{"/", "Users", "demo", "Projects", "site"}));
    // The root is its own first component, which lets join restore the leading slash; doubled or
    // trailing slashes leave no empty parts.
    EXPECT_EQ(PathUtil::components(QStringLiteral("a//b/")), (QStringList{"a", "b"}));
    EXPECT_EQ(PathUtil::components(QStringLiteral("/")), QStringList{"/"});
    EXPECT_EQ(PathUtil::join(PathUtil::components(QStringLiteral("/a/b"))), QStringLiteral("/a/b"));
    EXPECT_EQ(PathUtil::join({"/"}), QStringLiteral("/"));
}

TEST(PathUtilComponents, LastAndDeletingLastIgnoreATrailingSlash)
{
    // The parent of a top-level entry is the root, the root is its own last component and parent,
    // and a single relative name has an empty parent.
    const struct {
        QString path, last, parent;
    } cases[] = {
        {"/a/b/", "b", "/a"}, {"/a/b", "b", "/a"}, {"/a", "a", "/"}, {"/", "/", "/"},
        {"a", "a", ""},       {"", "", ""},        {"x.app/", "x.app", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathUtil::lastComponent(c.path), c.last) << c.path.toStdString();
        EXPECT_EQ(PathUtil::deletingLastComponent(c.path), c.parent) << c.path.toStdString();
    }
}

TEST(PathUtilComponents, AppendingAndExtension)
{
    EXPECT_EQ(PathUtil::appending("/a/", "b"), QStringLiteral("/a/b"));
    EXPECT_EQ(PathUtil::appending("/", "b"), QStringLiteral("/b"));
    // Exactly one slash ends up at the joint. deletingExtension removes only the last suffix and
    // treats a name whose only dot is its first character as having none.
    EXPECT_EQ(PathUtil::appending("/a", "/b"), QStringLiteral("/a/b"));
    EXPECT_EQ(PathUtil::deletingExtension("Visual Studio Code.app"), QStringLiteral("Visual Studio Code"));
    EXPECT_EQ(PathUtil::deletingExtension(".bashrc"), QStringLiteral(".bashrc"));
    EXPECT_EQ(PathUtil::deletingExtension("a.b.c"), QStringLiteral("a.b"));
}

TEST(PathUtilTilde, EachRuleKeepsItsOwnForm)
{
    const QString home = QStringLiteral("/home/demo");
    // Plain expansion never standardises.
    EXPECT_EQ(PathUtil::expandTilde("~/a//b/", home), QStringLiteral("/home/demo/a//b/"));
    EXPECT_EQ(PathUtil::expandTilde("~", home), home);
    // Only ~ alone or followed by a slash means the home; ~user and a tilde in the middle of a
    // path stay as text.
    EXPECT_EQ(PathUtil::expandTilde("~user/x", home), QStringLiteral("~user/x"));
    EXPECT_EQ(PathUtil::expandTilde("/a/~/b", home), QStringLiteral("/a/~/b"));
    // Expansion then standardisation.
    EXPECT_EQ(PathUtil::expandAndStandardize("~/a//b/", home), QStringLiteral("/home/demo/a/b"));
    // Home-relative paths keep their tail; other paths are standardised.
    EXPECT_EQ(PathUtil::expandOrStandardize("~/.ssh/", home), QStringLiteral("/home/demo/.ssh/"));
    EXPECT_EQ(PathUtil::expandOrStandardize("/opt/./x/", home), QStringLiteral("/opt/x"));
}

TEST(PathUtilContainment, RespectsComponentBoundariesWithoutStandardising)
{
    // Containment needs a component boundary, and equal paths count. Since nothing is
    // standardised, a root with a trailing slash holds nothing, and / holds every absolute path
    // but no relative one.
    const struct {
        QString path, root;
        bool under;
    } cases[] = {
        {"/Users/a/Documents", "/Users/a/Doc", false},
        {"/Users/a", "/Users/a", true},
        {"/Users/a/x", "/Users/a", true},
        {"/etc", "/", true},
        {"relative", "/", false},
        {"/a/b", "/a/", false},
        {"/a/bc", "/a/b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathUtil::isPathUnder(c.path, c.root), c.under)
            << c.path.toStdString() << " under " << c.root.toStdString();
    }
}

TEST(PathUtilAbbreviate, WritesTheHomeAsTilde)
{
    const QString home = QStringLiteral("/home/demo");
    EXPECT_EQ(PathUtil::abbreviate("/home/demo", home), QStringLiteral("~"));
    EXPECT_EQ(PathUtil::abbreviate("/home/demo/x", home), QStringLiteral("~/x"));
    // The home must end on a component boundary, so demonstration is not under demo.
    EXPECT_EQ(PathUtil::abbreviate("/home/demonstration", home), QStringLiteral("/home/demonstration"));
}

TEST(PathUtilAbbreviate, LeavesPathsAloneWithoutAHome)
{
    for (const QString& path : { QStringLiteral("/etc/hosts"), QStringLiteral("/"), QString() }) {
        EXPECT_EQ(PathUtil::abbreviate(path, QString()), path);
    }
}

TEST(PathUtilHostSpelling, MapsPrivateSystemFolders)
{
    EXPECT_EQ(PathUtil::hostSpelling("/private/tmp"), QStringLiteral("/tmp"));
    EXPECT_EQ(PathUtil::hostSpelling("/private/var/folders/x"), QStringLiteral("/var/folders/x"));
    // Only whole tmp or var components after /private are mapped, so /private/tmpfoo stays as it
    // is.
    EXPECT_EQ(PathUtil::hostSpelling("/private/tmpfoo"), QStringLiteral("/private/tmpfoo"));
    EXPECT_EQ(PathUtil::hostSpelling("/tmp"), QStringLiteral("/tmp"));
}

class PathUtilLinks : public ::testing::Test {
protected:
    test::TempHome tree;
    QString real;
    QString link;

    void SetUp() override
    {
        // real is the path of real/inner, and link points at the folder real by absolute path.
        real = tree.mkdir(QStringLiteral("real/inner"));
        link = tree.path(QStringLiteral("link"));
        ASSERT_TRUE(QFile::link(tree.path(QStringLiteral("real")), link));
    }
};

TEST_F(PathUtilLinks, RealpathResolvesExistingPathsOnly)
{
    EXPECT_EQ(PathUtil::realpath(link + "/inner"), real);
    EXPECT_FALSE(PathUtil::realpath(link + "/missing").has_value());
    EXPECT_FALSE(PathUtil::realpath(QString()).has_value());
}

TEST_F(PathUtilLinks, WalkUpResolvesThroughTheDeepestExistingAncestor)
{
    EXPECT_EQ(PathUtil::realpathOrAncestor(link + "/inner"), real);
    // link/new/file is missing, so resolution stops at link, which resolves to the folder real.
    // chopped(6) drops /inner from the real variable to give that folder, and new/file is appended
    // as written.
    EXPECT_EQ(PathUtil::realpathOrAncestor(link + "/new/file"), real.chopped(6) + "/new/file");
    // A relative path, and one whose only existing ancestor is the root, come back as given.
    EXPECT_EQ(PathUtil::realpathOrAncestor(QStringLiteral("relative/missing")), QStringLiteral("relative/missing"));
    EXPECT_EQ(PathUtil::realpathOrAncestor(QStringLiteral("/no-such-root-entry/a/b")),
              QStringLiteral("/no-such-root-entry/a/b"));
}

TEST_F(PathUtilLinks, ResolveSymlinksKeepsMissingTails)
{
    // The .. and the trailing slash are applied after the link is followed, and a missing tail is
    // kept behind the resolved link. With the tree as home, ~/x expands into it.
    EXPECT_EQ(PathUtil::resolveSymlinks(link + "/inner/../inner/", {}), real);
    EXPECT_EQ(PathUtil::resolveSymlinks(link + "/missing/x", {}), tree.path(QStringLiteral("real/missing/x")));
    EXPECT_EQ(PathUtil::resolveSymlinks(QStringLiteral("~/x"), tree.path()), tree.path(QStringLiteral("x")));
}

TEST_F(PathUtilLinks, ResolveSymlinksFollowsRelativeLinkTargetsAndStopsOnLoops)
{
    // The relative target is read from the folder holding rel, not from the working directory.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/inner"), tree.path(QStringLiteral("rel"))));
    EXPECT_EQ(PathUtil::resolveSymlinks(tree.path(QStringLiteral("rel")), {}), real);

    ASSERT_TRUE(QFile::link(tree.path(QStringLiteral("loop")), tree.path(QStringLiteral("loop"))));
    // A link to itself must not hang; the result is simply the unresolved path.
    EXPECT_EQ(PathUtil::resolveSymlinks(tree.path(QStringLiteral("loop")), {}), tree.path(QStringLiteral("loop")));
}

TEST(PathUtilPlainComponent, AcceptsOnlyOneSafeEntryName)
{
    // Empty, . and .. are refused, as is any name with a slash, NUL, line break, tab or a format
    // character such as U+200E. Spaces, a leading dot and non-ASCII letters pass.
    const struct {
        QString name;
        bool plain;
    } cases[] = {
        {"Mail", true},          {"My App 2", true},     {".bashrc", true},   {"a.b", true},
        {"über", true},          {"", false},            {".", false},        {"..", false},
        {"a/b", false},          {"/", false},           {"../x", false},     {QString("a") + QChar(0) + "b", false},
        {"line\nbreak", false}, {"tab\there", false},   {"a\u200Eb", false}, // a format character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathUtil::isPlainComponent(c.name), c.plain) << c.name.toStdString();
    }
}

TEST_F(PathUtilLinks, EntryExistsCountsLinksThemselves)
{
    EXPECT_TRUE(PathUtil::entryExists(real));
    EXPECT_TRUE(PathUtil::entryExists(link));
    // dangling points at an entry that was never made; the link counts as existing even though its
    // target does not.
    ASSERT_TRUE(QFile::link(tree.path(QStringLiteral("nowhere")), tree.path(QStringLiteral("dangling"))));
    EXPECT_TRUE(PathUtil::entryExists(tree.path(QStringLiteral("dangling"))));
    EXPECT_FALSE(PathUtil::entryExists(tree.path(QStringLiteral("nowhere"))));
    EXPECT_FALSE(PathUtil::entryExists(QString()));
}

} // namespace
