/*
 * Tests how ProtectionView turns a SandboxProfile and a home folder into display zones. Write
 * paths become writable. Read paths become readOnly unless their expanded text is already
 * writable. Blocked paths are split into defaultBlocked or customBlocked by whether their expanded
 * text equals an expanded entry of SandboxProfile::defaultBlockedPaths. A leading "~" or "~/" is
 * replaced by the standardised home while the rest is kept as written, whereas absolute paths are
 * standardised (slashes, ".", "..", trailing slash). The cases also pin order and duplicates,
 * component-aware home checks, field-wise equality and the Access string round trip.
 */
#include "core/launcher/ProtectionView.h"
#include "core/launcher/Launcher.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace tesmerin {
namespace {

// Home already in standard form, so expected texts below can be built by plain concatenation and
// compared with view.homeDirectory directly.
const QString home = QStringLiteral("/Users/a");

// Expected expansion of the default blocked list under home h; comparisons are on whole
// QStringLists, so these entries must keep the order the view produces.
QStringList defaultsExpanded(const QString& h)
{
    return { h + "/.ssh", h + "/.gnupg", h + "/Library/Keychains", h + "/.aws", h + "/.config/gcloud" };
}

// Write paths keep order and duplicates. A read path leaves readOnly only when the same expanded
// text is writable ("~/proj" and "/opt/out" here), yet "~/docs" stays twice. The explicit "~/.ssh"
// equals a default after expansion, so it goes to defaultBlocked after the defaults rather than to
// customBlocked, while blocked keeps every entry in input order.
TEST(ProtectionViewTest, SortsPathsIntoZonesKeepingOrderAndDuplicates)
{
    SandboxProfile profile;
    profile.writePaths = { "~/proj", "/opt/out", "~/proj" };
    profile.readPaths = { "~/docs", "~/proj", "/opt/out", "~/docs" };
    profile.blockedPaths = SandboxProfile::defaultBlockedPaths + QStringList{ "~/secret", "~/.ssh" };
    profile.networkPolicy = NetworkPolicy::denied;

    const ProtectionView view(profile, home);

    EXPECT_EQ(view.writable, (QStringList{ "/Users/a/proj", "/opt/out", "/Users/a/proj" }));
    EXPECT_EQ(view.readOnly, (QStringList{ "/Users/a/docs", "/Users/a/docs" }));
    EXPECT_EQ(view.blocked, defaultsExpanded(home) + QStringList({ "/Users/a/secret", "/Users/a/.ssh" }));
    EXPECT_EQ(view.customBlocked, (QStringList{ "/Users/a/secret" }));
    EXPECT_EQ(view.defaultBlocked, defaultsExpanded(home) + QStringList{ "/Users/a/.ssh" });
    EXPECT_EQ(view.homeDirectory, home);
}

TEST(ProtectionViewTest, LauncherProfileWithOnlyDefaultsHasNoCustomBlocked)
{
    // The launcher's only granted path is "~", which the view must show as a writable home, and
    // its profile must carry exactly the default blocked paths, leaving nothing custom.
    const Launcher launcher = Launcher::make(QUuid::createUuid(), "Cursor", std::nullopt, "/Applications/Cursor.app",
        {}, { "~" }, {}, NetworkPolicy::unrestricted, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
    const ProtectionView view(launcher.profile(), home);
    EXPECT_TRUE(view.customBlocked.isEmpty());
    EXPECT_EQ(view.defaultBlocked, defaultsExpanded(home));
    EXPECT_EQ(view.writable, QStringList{ home });
    EXPECT_TRUE(view.readOnly.isEmpty());
}

// Each blocked entry alone, with the zone it must land in and its expanded text.
TEST(ProtectionViewTest, ExpandsEachPathByItsForm)
{
    // isDefault says whether the single expanded entry must land in defaultBlocked rather than
    // customBlocked; blocked holds it in both cases.
    struct Case {
        QString written;
        QString expanded;
        bool isDefault;
    };
    // Worked contrast: "~/x/../.aws" becomes "/Users/a/x/../.aws" because the tail after "~" is
    // kept verbatim, so it misses "/Users/a/.aws" and is custom. The absolute "/Users/a/x/../.aws"
    // standardises to "/Users/a/.aws" and matches a default. "/Users/a/.sshkeys" shows the match
    // is on whole text, not a prefix.
    const Case cases[] = {
        { "~", "/Users/a", false },
        { "~/.ssh", "/Users/a/.ssh", true },
        // The written tail after "~" is not standardised, so the trailing slash stays and the entry is custom.
        { "~/.ssh/", "/Users/a/.ssh/", false },
        { "~/x/../.aws", "/Users/a/x/../.aws", false },
        // Absolute spellings are standardised and then count as the default they name.
        { "/Users/a/.ssh", "/Users/a/.ssh", true },
        { "/Users/a/.ssh/", "/Users/a/.ssh", true },
        { "/Users/a/./.gnupg", "/Users/a/.gnupg", true },
        { "/Users/a//Library/Keychains/", "/Users/a/Library/Keychains", true },
        { "/Users/a/x/../.aws", "/Users/a/.aws", true },
        { "/Volumes/Data/", "/Volumes/Data", false },
        // Only "~" and "~/" are expansions; "~user" is another user's notation and stays as written.
        { "~b/.ssh", "~b/.ssh", false },
        { "/Users/a/.sshkeys", "/Users/a/.sshkeys", false },
    };
    // A fresh profile per case lets only one blocked entry reach the view, so its zone can be read
    // off directly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        SandboxProfile profile;
        profile.blockedPaths = { c.written };
        const ProtectionView view(profile, home);
        EXPECT_EQ(view.blocked, QStringList{ c.expanded });
        EXPECT_EQ(view.defaultBlocked, c.isDefault ? QStringList{ c.expanded } : QStringList{});
        EXPECT_EQ(view.customBlocked, c.isDefault ? QStringList{} : QStringList{ c.expanded });
    }
}

// A home given with a trailing slash, a doubled slash, or "." and ".." parts is standardised to
// "/Users/a" before "~" is replaced. As a result, homeDirectory and every expanded path come out
// clean, and "~/.ssh" still matches the default.
TEST(ProtectionViewTest, StandardisesTheHomeFolderBeforeExpanding)
{
    for (const QString& written :
        { QStringLiteral("/Users/a/"), QStringLiteral("/Users//a"), QStringLiteral("/Users/x/../a/.") }) {
        SCOPED_TRACE(written.toStdString());
        SandboxProfile profile;
        profile.writePaths = { "~/proj" };
        profile.blockedPaths = { "~/.ssh" };
        const ProtectionView view(profile, written);
        EXPECT_EQ(view.homeDirectory, home);
        EXPECT_EQ(view.writable, QStringList{ "/Users/a/proj" });
        EXPECT_EQ(view.defaultBlocked, QStringList{ "/Users/a/.ssh" });
    }
}

// The absolute write path loses its trailing slash when standardised, so "~/proj" expands to the
// same text and leaves readOnly. The nested "sub" folder stays, showing the test is text equality,
// not containment.
TEST(ProtectionViewTest, ReadPathEqualToWritePathOnlyAfterExpansionIsDroppedFromReadOnly)
{
    SandboxProfile profile;
    profile.writePaths = { "/Users/a/proj/" };
    profile.readPaths = { "~/proj", "~/proj/", "/Users/a/proj/sub" };
    const ProtectionView view(profile, home);
    EXPECT_EQ(view.writable, QStringList{ "/Users/a/proj" });
    // "~/proj/" keeps its slash and is therefore a different text from the write path.
    EXPECT_EQ(view.readOnly, (QStringList{ "/Users/a/proj/", "/Users/a/proj/sub" }));
}

TEST(ProtectionViewTest, IsOutsideHomeRespectsComponentBoundaries)
{
    // Built with home "/Users/a/", the view must treat it as "/Users/a". A path is inside only if
    // it equals the home or continues with "/" after it, so "/Users/a2" is outside despite the
    // shared prefix, as are "/Users" and "/".
    const ProtectionView view(SandboxProfile{}, "/Users/a/");
    struct Case {
        QString path;
        bool outside;
    };
    const Case cases[] = {
        { "/Users/a", false }, { "/Users/a/Documents", false }, { "/Users/a/", false }, { "/Users/a2", true },
        { "/Users/a2/x", true }, { "/Users", true }, { "/tmp", true }, { "/", true },
        { "~/Documents", true }, // compared as passed: callers expand first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view.isOutsideHome(c.path), c.outside) << c.path.toStdString();
    }
}

// Equality covers the zones and the standardised home. A trailing slash on the home still gives an
// equal view, while another home or a duplicated read path gives an unequal one. A changed network
// policy leaves views equal because no compared field reflects it.
TEST(ProtectionViewTest, EqualityComparesEveryField)
{
    SandboxProfile profile;
    profile.writePaths = { "~/a" };
    profile.readPaths = { "~/b" };
    const ProtectionView base(profile, home);
    EXPECT_EQ(base, ProtectionView(profile, home + "/"));
    EXPECT_NE(base, ProtectionView(profile, "/Users/b"));

    auto changed = profile;
    changed.readPaths = { "~/b", "~/b" };
    EXPECT_NE(base, ProtectionView(changed, home));
    changed = profile;
    changed.networkPolicy = NetworkPolicy::denied;
    EXPECT_EQ(base, ProtectionView(changed, home));
}

TEST(ProtectionViewAccessTest, CasesInOrderAndRoundTripThroughTheirStrings)
{
    using Access = ProtectionView::Access;
    using Accesses = ProtectionView::Accesses;
    // The Access cases must keep this order. toString and fromString map them to exact,
    // case-sensitive strings, and any other text, including wrong case, empty, a leading space or
    // "blocked", gives std::nullopt.
    const std::array<Access, 3> expected{ Access::writable, Access::readOnly, Access::invisible };
    EXPECT_EQ(Accesses::allCases, expected);
    const QStringList strings{ "writable", "readOnly", "invisible" };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Accesses::toString(expected[i]), strings[int(i)]);
        EXPECT_EQ(Accesses::fromString(strings[int(i)]), expected[i]);
    }
    for (const QString& other : { QStringLiteral("Writable"), QStringLiteral("readonly"), QStringLiteral(""),
             QStringLiteral("blocked"), QStringLiteral(" invisible") }) {
        EXPECT_EQ(Accesses::fromString(other), std::nullopt) << other.toStdString();
    }
}

} // namespace
} // namespace tesmerin
