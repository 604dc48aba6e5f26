/*
 * Pins the sandbox profile text that ProfileRenderer builds from a SandboxProfile, a home folder,
 * an optional proxy port, a list of protected paths and a shared-temporary switch, mostly by
 * comparing rendered lines against expectations built by hand. The helpers split text into lines,
 * rebuild the fixed rules every profile opens and closes with, and move a worked example onto a
 * temporary root. The tests create real files, folders and symbolic links through TempHome,
 * because the renderer looks at the disk to choose literal or subpath and to resolve links. Path
 * quoting, ancestor listing and tilde expansion are tested directly, as are the default protected
 * paths and bundle lookup.
 */
#include "core/sandbox/ProfileRenderer.h"
#include "core/sandbox/ProtectedPaths.h"
#include "core/util/PathUtil.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <optional>

using tesmerin::NetworkPolicy;
using tesmerin::ProfileRenderer;
using tesmerin::SandboxProfile;
using tesmerin::test::TempHome;
namespace ProtectedPaths = tesmerin::ProtectedPaths;

namespace {

QStringList lines(const QString& text)
{
    // Splitting text that ends in a line feed leaves an empty last element: "a\nb\n" gives a, b
    // and "". The check asserts that ending, and the removal drops the empty entry so callers see
    // only rules.
    QStringList result = text.split('\n');
    EXPECT_EQ(result.last(), QString()) << "the text must end with a line feed";
    result.removeLast();
    return result;
}

QString render(const SandboxProfile& profile, const QString& home, std::optional<int> port = std::nullopt,
    const QStringList& protectedPaths = {}, bool shared = true)
{
    // A fresh renderer per call keeps the tests independent. shared defaults to true, so the
    // shared temporary folder rule is present unless a test passes false.
    return ProfileRenderer().render(profile, home, port, protectedPaths, shared);
}

QString q(const QString& path)
{
    // Wraps the path in double quotes without escaping anything. It only matches the renderer's
    // output for paths that hold no backslash or double quote.
    return "\"" + path + "\"";
}

// The rules every profile has, before and after the per-path rules, for a home at `home`.
QStringList fixedHead(const QString& home, bool shared = true)
{
    // Six rules here, one more when shared, then eleven below: 18 rules when shared and 17 when
    // not. The two home denies come last, so the per-path rules rendered after them can reopen
    // parts of the home.
    QStringList head{ "(version 1)", "(allow default)", "(deny file-write* (subpath \"/\"))",
        "(allow file-write* (subpath \"/tmp\"))", "(allow file-write* (subpath \"/private/tmp\"))",
        "(allow file-write* (subpath \"/private/var/tmp\"))" };
    if (shared) {
        head << "(allow file-write* (subpath \"/private/var/folders\"))";
    }
    head << "(allow file-write* (subpath \"/dev\"))"
         << "(deny lsopen)"
         << "(deny mach-lookup (global-name-regex #\"^com\\.apple\\.siri\"))"
         << "(deny signal)"
         << "(allow signal (target same-sandbox))"
         << "(deny network-outbound (regex #\"^/\"))"
         << "(allow network-outbound (literal \"/private/var/run/mDNSResponder\"))"
         << "(allow network-outbound (literal \"/private/var/run/syslog\"))"
         << "(allow network-outbound (subpath \"/private/tmp\"))"
         << "(deny file-read* (subpath " + q(home) + "))"
         << "(deny file-write* (subpath " + q(home) + "))";
    return head;
}

// The four denies the renderer places after the per-path grants and before the write, link and
// blocked-path denies, as the worked example shows. Because they follow the grants, no earlier
// grant can reopen what they match.
const QStringList kFixedDenies{ "(deny file-read* file-write* (regex #\"^/private/var/run/com\\.apple\\.launchd\\.\"))",
    "(deny network-outbound (regex #\"^/private/var/run/com\\.apple\\.launchd\\.\"))",
    "(deny file-read* file-write* (regex #\"^/private/(tmp/(tmux-[0-9]+|uscreens)|var/folders/.*/"
    "(\\.screen|zellij[^/]*|nvim\\.[^/]+|emacs[0-9]+))(/|$)\"))",
    "(deny network-outbound (regex #\"^/private/(tmp/(tmux-[0-9]+|uscreens)|var/folders/.*/"
    "(\\.screen|zellij[^/]*|nvim\\.[^/]+|emacs[0-9]+))(/|$)\"))" };

qsizetype indexOf(const QStringList& list, const QString& line)
{
    // A missing rule records a failure naming it and yields -1, so any later position comparison
    // using that index fails too instead of passing by accident.
    const qsizetype index = list.indexOf(line);
    EXPECT_GE(index, 0) << "missing rule: " << line.toStdString();
    return index;
}

// The worked example of the profile language, with "/Users/demo" and "/Applications" standing for folders below
// `root`. The single metadata rule for "/Users" stands for one rule per folder from the top down to root/Users.
QString workedExample(const QString& root)
{
    // After the fixed head come, in order: metadata rules for ancestors, the text-encoding file,
    // read grants, write grants with their network rule, the fixed denies, write denies for read
    // grants and protected paths, link denies for those and for blocked paths, the hiding denies
    // for blocked paths, and finally the network rules of a denied policy with no port.
    const char* text = R"EX((version 1)
(allow default)
(deny file-write* (subpath "/"))
(allow file-write* (subpath "/tmp"))
(allow file-write* (subpath "/private/tmp"))
(allow file-write* (subpath "/private/var/tmp"))
(allow file-write* (subpath "/private/var/folders"))
(allow file-write* (subpath "/dev"))
(deny lsopen)
(deny mach-lookup (global-name-regex #"^com\.apple\.siri"))
(deny signal)
(allow signal (target same-sandbox))
(deny network-outbound (regex #"^/"))
(allow network-outbound (literal "/private/var/run/mDNSResponder"))
(allow network-outbound (literal "/private/var/run/syslog"))
(allow network-outbound (subpath "/private/tmp"))
(deny file-read* (subpath "/Users/demo"))
(deny file-write* (subpath "/Users/demo"))
(allow file-read-metadata (literal "/Users"))
(allow file-read-metadata (literal "/Users/demo"))
(allow file-read-metadata (literal "/Users/demo/Projects"))
(allow file-read-data (literal "/Users/demo/.CFUserTextEncoding"))
(allow file-read* (subpath "/Users/demo/Documents"))
(allow file-read* file-write* (subpath "/Users/demo/Projects/site"))
(allow network-outbound (subpath "/Users/demo/Projects/site"))
(deny file-read* file-write* (regex #"^/private/var/run/com\.apple\.launchd\."))
(deny network-outbound (regex #"^/private/var/run/com\.apple\.launchd\."))
(deny file-read* file-write* (regex #"^/private/(tmp/(tmux-[0-9]+|uscreens)|var/folders/.*/(\.screen|zellij[^/]*|nvim\.[^/]+|emacs[0-9]+))(/|$)"))
(deny network-outbound (regex #"^/private/(tmp/(tmux-[0-9]+|uscreens)|var/folders/.*/(\.screen|zellij[^/]*|nvim\.[^/]+|emacs[0-9]+))(/|$)"))
(deny file-write* (subpath "/Users/demo/Documents"))
(deny file-write* (subpath "/Applications/Tesmerin.app"))
(deny file-write* (subpath "/Users/demo/Library/Application Support/Tesmerin"))
(deny file-link (subpath "/Users/demo/Documents"))
(deny file-link (subpath "/Applications/Tesmerin.app"))
(deny file-link (subpath "/Users/demo/Library/Application Support/Tesmerin"))
(deny file-link (subpath "/Users/demo/.ssh"))
(deny file-read* file-write* (subpath "/Users/demo/.ssh"))
(deny network-bind)
(deny network-inbound)
(deny network-outbound)
)EX";
    QString expected = QString::fromUtf8(text);
    QString rootMetadata;
    QStringList prefix;
    // Emits one metadata rule per prefix of root's components, skipping the one-component prefix,
    // so each folder from the top down to root itself gets a rule in top-down order.
    for (const QString& part : tesmerin::PathUtil::components(root)) {
        prefix << part;
        if (prefix.size() >= 2) {
            rootMetadata += "(allow file-read-metadata (literal " + q(tesmerin::PathUtil::join(prefix)) + "))\n";
        }
    }
    // This must run before the "\"/Users\"" replacement below. Otherwise that replacement would
    // rewrite the placeholder line and leave nothing here to match.
    expected.replace("(allow file-read-metadata (literal \"/Users\"))\n",
        rootMetadata + "(allow file-read-metadata (literal \"" + root + "/Users\"))\n");
    // Puts root in front of every quoted path under /Users and /Applications. The metadata lines
    // inserted above already carry root right after the quote, so these patterns leave them alone.
    expected.replace("\"/Users/", "\"" + root + "/Users/");
    expected.replace("\"/Users\"", "\"" + root + "/Users\"");
    expected.replace("\"/Applications/", "\"" + root + "/Applications/");
    return expected;
}

} // namespace

TEST(ProfileRendererTest, WorkedExampleComesOutByteForByte)
{
    // Every folder the profile names is created, so each rule renders as subpath. The app bundle
    // sits outside the home folder, which is why it gets no metadata rule.
    TempHome root;
    const QString home = root.mkdir("Users/demo");
    for (const char* folder : { "Documents", "Projects/site", ".ssh", "Library/Application Support/Tesmerin" }) {
        root.mkdir(QString("Users/demo/") + folder);
    }
    const QString app = root.mkdir("Applications/Tesmerin.app");
    SandboxProfile profile;
    profile.readPaths = { "~/Documents" };
    profile.writePaths = { "~/Projects/site" };
    profile.blockedPaths = { "~/.ssh" };
    profile.networkPolicy = NetworkPolicy::denied;

    // The app bundle and the support folder are the protected paths. With no port, the denied
    // policy ends with the three plain network denies.
    const QString text = render(profile, home, std::nullopt, { app, home + "/Library/Application Support/Tesmerin" });

    EXPECT_EQ(text.toStdString(), workedExample(root.path()).toStdString());
}

TEST(ProfileRendererTest, EmptyProfileHasExactlyTheTwentyThreeFixedRules)
{
    TempHome home;
    const QStringList rules = lines(render(SandboxProfile{}, home.path()));
    QStringList expected = fixedHead(home.path());
    expected << "(allow file-read-data (literal " + q(home.path() + "/.CFUserTextEncoding") + "))";
    expected << kFixedDenies;
    // 18 head rules, the text-encoding read and the four fixed denies make 23. No metadata rule
    // appears because nothing is granted inside home.
    EXPECT_EQ(rules.size(), 23);
    EXPECT_EQ(rules, expected);
}

TEST(ProfileRendererTest, SharedTemporaryWritesOffDropsOnlyTheSharedFolder)
{
    TempHome home;
    const QStringList rules = lines(render(SandboxProfile{}, home.path(), std::nullopt, {}, false));
    // With shared off, the head drops only the /private/var/folders rule: 17 head rules and 22 in
    // total.
    EXPECT_EQ(rules.mid(0, 17), fixedHead(home.path(), false));
    EXPECT_FALSE(rules.contains("(allow file-write* (subpath \"/private/var/folders\"))"));
    EXPECT_EQ(rules.size(), 22);
}

TEST(ProfileRendererTest, NetworkRulesFollowPolicyAndPort)
{
    struct Case {
        NetworkPolicy policy;
        std::optional<int> port;
        QString expectedTail;
    };
    // An unrestricted policy adds nothing after the fixed denies, so the text must end with the
    // last of them whatever the port.
    const QString lastFixed = kFixedDenies.last() + "\n";
    // A denied policy with a port keeps its three denies and adds one outbound allow to localhost
    // on that port. The port-1 case checks only the last two lines, showing that the port is
    // written exactly as given.
    const Case cases[] = {
        { NetworkPolicy::denied, 8080,
            "(deny network-bind)\n(deny network-inbound)\n(deny network-outbound)\n"
            "(allow network-outbound (remote ip \"localhost:8080\"))\n" },
        { NetworkPolicy::denied, 1, "(deny network-outbound)\n(allow network-outbound (remote ip \"localhost:1\"))\n" },
        { NetworkPolicy::denied, std::nullopt,
            "(deny network-bind)\n(deny network-inbound)\n(deny network-outbound)\n" },
        { NetworkPolicy::unrestricted, 8080, lastFixed },
        { NetworkPolicy::unrestricted, std::nullopt, lastFixed },
    };
    TempHome home;
    for (const Case& c : cases) {
        SandboxProfile profile;
        profile.networkPolicy = c.policy;
        const QString text = render(profile, home.path(), c.port);
        EXPECT_TRUE(text.endsWith(c.expectedTail)) << text.toStdString();
        // An unrestricted policy ignores the port entirely: neither a bind deny nor a remote ip
        // rule appears.
        if (c.policy == NetworkPolicy::unrestricted) {
            EXPECT_FALSE(text.contains("network-bind"));
            EXPECT_FALSE(text.contains("remote ip"));
        }
    }
}

TEST(ProfileRendererTest, QuotesBackslashesAndDoubleQuotes)
{
    const struct {
        QString path;
        QString quoted;
    } cases[] = {
        { "/plain/path", "\"/plain/path\"" },
        { "/a\"b", "\"/a\\\"b\"" },
        { "/a\\b", "\"/a\\\\b\"" },
        { "/a\\\"b", "\"/a\\\\\\\"b\"" },
        { "/line\nfeed", "\"/line\nfeed\"" },
        { "/space and 'apostrophe'", "\"/space and 'apostrophe'\"" },
    };
    // Only backslash and double quote are escaped, each by a preceding backslash. For example, a,
    // quote, b comes out as a, backslash, quote, b inside the wrapping quotes, while line feeds,
    // spaces and apostrophes pass through unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileRenderer::quoted(c.path), c.quoted) << c.path.toStdString();
    }

    TempHome home;
    SandboxProfile profile;
    profile.readPaths = { "~/we\"ird\\name" };
    const QStringList rules = lines(render(profile, home.path()));
    // The expanded path keeps its quote and backslash, and the rule must carry them escaped. q
    // does no escaping, hence the text escaped by hand.
    indexOf(rules, "(allow file-read* (subpath " + q(home.path() + "/we\\\"ird\\\\name") + "))");
}

TEST(ProfileRendererTest, KindFollowsWhatIsOnDisk)
{
    TempHome home;
    home.write("file.txt", "x");
    home.mkdir("folder");
    QFile::link(home.path("file.txt"), home.path("link-to-file"));
    // A path that does not exist yet, even several levels deep, renders as subpath. Only an
    // existing regular file gets literal.
    const struct {
        QString path;
        QString kind;
    } cases[] = {
        { "~/missing", "subpath" },
        { "~/missing/deeper", "subpath" },
        { "~/file.txt", "literal" },
        { "~/folder", "subpath" },
    };
    for (const auto& c : cases) {
        SandboxProfile profile;
        profile.writePaths = { c.path };
        const QStringList rules = lines(render(profile, home.path()));
        // mid(1) drops the leading ~, so ~/folder becomes home + "/folder".
        const QString expanded = home.path() + c.path.mid(1);
        indexOf(rules, "(allow file-read* file-write* (" + c.kind + " " + q(expanded) + "))");
    }

    SandboxProfile linked;
    linked.readPaths = { "~/link-to-file" };
    const QStringList rules = lines(render(linked, home.path()));
    // A link gets two rules: one for its own spelling and, on the very next line, one for the
    // resolved target. Both are literal because the target is a file.
    const qsizetype viaLink = indexOf(rules, "(allow file-read* (literal " + q(home.path("link-to-file")) + "))");
    const qsizetype resolved = indexOf(rules, "(allow file-read* (literal " + q(home.path("file.txt")) + "))");
    EXPECT_EQ(resolved, viaLink + 1);
}

TEST(ProfileRendererTest, ReadAndWrittenPathGetsOnlyWriteRules)
{
    TempHome home;
    home.mkdir("Both");
    SandboxProfile profile;
    profile.readPaths = { "~/Both" };
    profile.writePaths = { "~/Both" };
    const QString text = render(profile, home.path());
    const QString path = q(home.path("Both"));
    // When a path is both read and written, the write grant wins. There is no read-only allow and
    // no write or link deny that would undo it, only one write allow plus its network-outbound
    // rule.
    EXPECT_FALSE(text.contains("(allow file-read* (subpath " + path + "))"));
    EXPECT_FALSE(text.contains("(deny file-write* (subpath " + path + "))"));
    EXPECT_FALSE(text.contains("(deny file-link (subpath " + path + "))"));
    EXPECT_EQ(text.count("(allow file-read* file-write* (subpath " + path + "))"), 1);
    EXPECT_EQ(text.count("(allow network-outbound (subpath " + path + "))"), 1);
}

TEST(ProfileRendererTest, DuplicateReadPathRepeatsItsRules)
{
    TempHome home;
    home.mkdir("Docs");
    SandboxProfile profile;
    profile.readPaths = { "~/Docs", "~/Docs" };
    const QString text = render(profile, home.path());
    const QString path = q(home.path("Docs"));
    // Each listing renders its own read allow and write deny, so duplicates are not collapsed.
    // Metadata rules, however, come from a set of ancestors, so their count does not change.
    EXPECT_EQ(text.count("(allow file-read* (subpath " + path + "))"), 2);
    EXPECT_EQ(text.count("(deny file-write* (subpath " + path + "))"), 2);
    SandboxProfile once;
    once.readPaths = { "~/Docs" };
    EXPECT_EQ(text.count("(allow file-read-metadata"), render(once, home.path()).count("(allow file-read-metadata"))
        << "ancestors form a set";
}

TEST(ProfileRendererTest, MetadataRulesOnlyForAncestorsOfHomeGrants)
{
    TempHome home;
    TempHome outside;
    outside.mkdir("opt/data");
    SandboxProfile profile;
    profile.readPaths = { outside.path("opt/data") };
    const QStringList rules = lines(render(profile, home.path()));
    indexOf(rules, "(allow file-read* (subpath " + q(outside.path("opt/data")) + "))");
    // A grant outside home gets its read rule but no metadata rules at all, not even for its own
    // parent folders.
    EXPECT_FALSE(rules.join('\n').contains("file-read-metadata"));

    profile.readPaths = { "~/b/deep/x", "~/a", "~/b/c", "~" };
    // Uses only the two deepest paths. ~/b/c would add b, which is already present, and ~ would
    // add home, which is already among home's own ancestors, so the four-path call below must give
    // the same list.
    const QStringList expected = ProfileRenderer::ancestors(
        ProfileRenderer::expandAll("~/b/deep/x", home.path()) + ProfileRenderer::expandAll("~/a", home.path()),
        home.path());
    QStringList homeAncestors;
    QStringList prefix;
    // Builds home's own chain, the prefixes of two or more components ending with home itself.
    // ancestors lists these before any folder below home.
    for (const QString& part : tesmerin::PathUtil::components(home.path())) {
        prefix << part;
        if (prefix.size() >= 2) {
            homeAncestors << tesmerin::PathUtil::join(prefix);
        }
    }
    // Only the strict parents of the grants below home appear: b and b/deep, not a, b/c or x.
    const QStringList below{ home.path("b"), home.path("b/deep") };
    EXPECT_EQ(ProfileRenderer::ancestors(
                  { home.path("b/deep/x"), home.path("a"), home.path("b/c"), home.path() }, home.path()),
        homeAncestors + below);
    EXPECT_EQ(expected, homeAncestors + below);
}

TEST(ProfileRendererTest, AncestorsSortByDepthThenCodePoint)
{
    const QString home = "/h";
    const QStringList sorted
        = ProfileRenderer::ancestors({ "/h/b/z/leaf", "/h/B/leaf", "/h/a/leaf", "/h/\u00e4/leaf", "/other/x/y" }, home);
    // Shallower paths come first. At equal depth the order is by code point, so B (0x42) precedes
    // a (0x61) and b, and ä (U+00E4) follows b. /h itself is included, and /other/x/y, being
    // outside home, adds nothing.
    EXPECT_EQ(sorted, (QStringList{ "/h", "/h/B", "/h/a", "/h/b", "/h/\u00e4", "/h/b/z" }));
}

TEST(ProfileRendererTest, ExpandAllGivesBothSpellingsOnlyWhenTheyDiffer)
{
    TempHome home;
    home.mkdir("real/inner");
    QFile::link(home.path("real"), home.path("alias"));
    // A path that passes through a link yields the spelling as given, then the resolved one. A
    // clean path yields one entry, with "." and a trailing slash removed. A missing tail under a
    // link is still resolved through its existing prefix, and absolute paths are handled like ~
    // paths.
    const struct {
        QString path;
        QStringList expected;
    } cases[] = {
        { "~", { home.path() } },
        { "~/real/inner", { home.path("real/inner") } },
        { "~/real/./inner/", { home.path("real/inner") } },
        { "~/alias/inner", { home.path("alias/inner"), home.path("real/inner") } },
        { "~/alias/not-yet/file", { home.path("alias/not-yet/file"), home.path("real/not-yet/file") } },
        { home.path("alias"), { home.path("alias"), home.path("real") } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileRenderer::expandAll(c.path, home.path()), c.expected) << c.path.toStdString();
    }
}

TEST(ProfileRendererTest, HomeGivenThroughALinkIsResolved)
{
    TempHome root;
    root.mkdir("real-home/Docs");
    QFile::link(root.path("real-home"), root.path("home-link"));
    SandboxProfile profile;
    profile.readPaths = { "~/Docs" };
    const QStringList rules = lines(render(profile, root.path("home-link")));
    // The home is given through a link, yet every rule names the real folder and the link's name
    // appears nowhere. Grants and the home deny are therefore written with resolved paths.
    indexOf(rules, "(deny file-read* (subpath " + q(root.path("real-home")) + "))");
    indexOf(rules, "(allow file-read* (subpath " + q(root.path("real-home/Docs")) + "))");
    EXPECT_FALSE(rules.join('\n').contains("home-link"));
}

TEST(ProfileRendererTest, ReadOnlyFolderWithNestedWriteGrantIsReallowed)
{
    TempHome home;
    home.mkdir("Work/out");
    SandboxProfile profile;
    profile.readPaths = { "~/Work" };
    profile.writePaths = { "~/Work/out" };
    const QStringList rules = lines(render(profile, home.path()));
    const QString work = q(home.path("Work"));
    const QString out = q(home.path("Work/out"));
    // The read-only folder's write deny is followed at once by a repeat of the nested write allow,
    // which reopens it after the deny. Together with the allow in the write section, that makes
    // two copies.
    const qsizetype deny = indexOf(rules, "(deny file-write* (subpath " + work + "))");
    EXPECT_EQ(rules.value(deny + 1), "(allow file-read* file-write* (subpath " + out + "))");
    EXPECT_EQ(rules.count("(allow file-read* file-write* (subpath " + out + "))"), 2);
}

TEST(ProfileRendererTest, ReadOnlyInsideWriteGrantStaysReadOnly)
{
    TempHome home;
    home.mkdir("A/B");
    SandboxProfile profile;
    profile.writePaths = { "~/A" };
    profile.readPaths = { "~/A/B" };
    const QStringList rules = lines(render(profile, home.path()));
    // The write allow on A comes before the deny on A/B, so the deny wins inside B, and the allow
    // is not repeated after it.
    const qsizetype allow = indexOf(rules, "(allow file-read* file-write* (subpath " + q(home.path("A")) + "))");
    const qsizetype deny = indexOf(rules, "(deny file-write* (subpath " + q(home.path("A/B")) + "))");
    EXPECT_LT(allow, deny);
    EXPECT_EQ(rules.count("(allow file-read* file-write* (subpath " + q(home.path("A")) + "))"), 1)
        << "nothing is re-allowed";
}

TEST(ProfileRendererTest, WriteGrantsInsideProtectedPathsStayDeniedExceptShells)
{
    TempHome home;
    const QString support = home.mkdir("Library/Application Support/Tesmerin");
    home.mkdir("Library/Application Support/Tesmerin/shells/zsh/ro");
    home.mkdir("Library/Application Support/Tesmerin/launchers");
    const QStringList protectedPaths{ support };
    // Only a folder directly below shells is re-allowed after the protected deny. The protected
    // folder itself, shells and launchers keep just their allow ahead of the deny. The sibling
    // whose name merely starts with the same text is not inside the protected folder, and its
    // allow also stays ahead of the deny.
    const struct {
        QString writePath;
        bool reallowed;
    } cases[] = {
        { "~/Library/Application Support/Tesmerin/launchers", false },
        { "~/Library/Application Support/Tesmerin", false },
        { "~/Library/Application Support/Tesmerin/shells/zsh", true },
        { "~/Library/Application Support/Tesmerin/shells", false },
        { "~/Library/Application Support/Tesmerinx/shells/a", false },
    };
    for (const auto& c : cases) {
        SandboxProfile profile;
        profile.writePaths = { c.writePath };
        const QStringList rules = lines(render(profile, home.path(), std::nullopt, protectedPaths));
        const QString path = home.path() + c.writePath.mid(1);
        const QString allow = "(allow file-read* file-write* (subpath " + q(path) + "))";
        const qsizetype denyProtected = indexOf(rules, "(deny file-write* (subpath " + q(support) + "))");
        // lastIndexOf finds a re-allowed copy if there is one. Otherwise the only allow sits in
        // the write section, ahead of the protected deny.
        const bool afterDeny = rules.lastIndexOf(allow) > denyProtected;
        EXPECT_EQ(afterDeny, c.reallowed) << c.writePath.toStdString();
    }

    // A read-only grant nested in the re-allowed folder is denied again right after it.
    SandboxProfile nested;
    nested.writePaths = { "~/Library/Application Support/Tesmerin/shells/zsh" };
    nested.readPaths = { "~/Library/Application Support/Tesmerin/shells/zsh/ro" };
    const QStringList rules = lines(render(nested, home.path(), std::nullopt, protectedPaths));
    // The re-allowed copy is the last allow. The read-only folder inside it gets its write deny on
    // the next line, so it stays read-only.
    const qsizetype allow
        = rules.lastIndexOf("(allow file-read* file-write* (subpath " + q(support + "/shells/zsh") + "))");
    EXPECT_EQ(rules.value(allow + 1), "(deny file-write* (subpath " + q(support + "/shells/zsh/ro") + "))");
}

TEST(ProfileRendererTest, ProtectedPathGivenAsReadGrantIsDeniedOnce)
{
    TempHome home;
    const QString app = home.mkdir("Apps/Tool.app");
    SandboxProfile profile;
    profile.readPaths = { app };
    // The bundle is both a read grant and a protected path, and each of these would emit a write
    // deny and a link deny. The renderer emits each deny only once.
    const QString text = render(profile, home.path(), std::nullopt, { app });
    EXPECT_EQ(text.count("(deny file-write* (subpath " + q(app) + "))"), 1);
    EXPECT_EQ(text.count("(deny file-link (subpath " + q(app) + "))"), 1);
}

TEST(ProfileRendererTest, BlockedPathsAreLinkDeniedAndHiddenInOrder)
{
    TempHome home;
    home.write(".netrc", "secret");
    SandboxProfile profile;
    profile.blockedPaths = { "~/.ssh", "~/.netrc" };
    const QStringList rules = lines(render(profile, home.path()));
    // Each blocked path is link-denied in the order given, and only then hidden from reading and
    // writing, again in order. The default network policy adds nothing after them, so the last
    // hide is the final rule. .ssh does not exist and renders as subpath, while .netrc is a file
    // and renders as literal.
    const qsizetype linkSsh = indexOf(rules, "(deny file-link (subpath " + q(home.path(".ssh")) + "))");
    const qsizetype linkNetrc = indexOf(rules, "(deny file-link (literal " + q(home.path(".netrc")) + "))");
    const qsizetype hideSsh = indexOf(rules, "(deny file-read* file-write* (subpath " + q(home.path(".ssh")) + "))");
    const qsizetype hideNetrc
        = indexOf(rules, "(deny file-read* file-write* (literal " + q(home.path(".netrc")) + "))");
    EXPECT_EQ(linkNetrc, linkSsh + 1);
    EXPECT_EQ(hideSsh, linkNetrc + 1);
    EXPECT_EQ(hideNetrc, hideSsh + 1);
    EXPECT_EQ(hideNetrc, rules.size() - 1);
}

TEST(ProfileRendererTest, EqualWriteGrantAndProtectedPathStaysDenied)
{
    TempHome home;
    const QString support = home.mkdir("Library/Application Support/Tesmerin");
    SandboxProfile profile;
    profile.writePaths = { "~/Library/Application Support/Tesmerin" };
    const QStringList rules = lines(render(profile, home.path(), std::nullopt, { support }));
    // A write grant equal to a protected path is not re-allowed. Its single allow comes before the
    // deny, so the folder stays unwritable.
    const QString allow = "(allow file-read* file-write* (subpath " + q(support) + "))";
    EXPECT_EQ(rules.count(allow), 1);
    EXPECT_LT(rules.indexOf(allow), indexOf(rules, "(deny file-write* (subpath " + q(support) + "))"));
}

TEST(ProtectedPathsTest, EnclosingBundle)
{
    // The cases show a bundle is reported only for a path that continues through
    // <name>.app/Contents/MacOS. The innermost such bundle wins, and the .app match is
    // case-sensitive. The bundle itself, its other folders and the empty path give none.
    const struct {
        QString path;
        std::optional<QString> bundle;
    } cases[] = {
        { "/Applications/X.app/Contents/MacOS/X", "/Applications/X.app" },
        { "/Applications/X.app", std::nullopt },
        { "/Applications/X.app/", std::nullopt },
        { "/Applications/X.app/Resources/x", std::nullopt },
        { "/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/tool", "/Outer.app/Contents/Helpers/Inner.app" },
        { "/Outer.app/Contents/Helpers/Inner.app/tool", std::nullopt },
        { "/Apps/X.APP/Contents/MacOS/X", std::nullopt },
        { "/usr/local/bin/tool", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProtectedPaths::enclosingBundle(c.path), c.bundle) << c.path.toStdString();
    }
}

TEST(ProtectedPathsTest, Defaults)
{
    const QString support = "/home/u/Library/Application Support/Tesmerin";
    // Without an executable, only the support folder under home's Library/Application Support is
    // protected. Otherwise the executable's bundle comes first, or its folder when it is not
    // inside a bundle.
    const struct {
        std::optional<QString> executable;
        QStringList expected;
    } cases[] = {
        { std::nullopt, { support } },
        { "/usr/local/bin/tool", { "/usr/local/bin", support } },
        { "/opt/Tesmerin.app/Contents/MacOS/Tesmerin", { "/opt/Tesmerin.app", support } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProtectedPaths::defaults("/home/u", c.executable), c.expected);
    }
}
