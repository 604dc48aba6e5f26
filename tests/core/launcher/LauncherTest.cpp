/*
 * Tests Launcher's pure logic: the slug made from a display name, the default short name, building
 * a SandboxProfile, and JSON encoding of launchers and profiles. Path access is checked by a
 * parameterised table in which each row builds a profile from read, write and blocked lists. Each
 * row then checks whether one path is visible and writable for a home of /Users/a. The JSON tests
 * cover key order and escaping, round trips, empty versus absent optionals, and rejection of each
 * malformed field with Json::DecodeError.
 */
#include "core/launcher/Launcher.h"
#include "core/util/Json.h"
#include "core/util/Uuid.h"

#include <gtest/gtest.h>

using namespace tesmerin;

namespace {

// Home passed to the profile checks: ~ in grants and paths expands to it, as the grant with dots
// and doubled slashes shows.
const QString kHome = QStringLiteral("/Users/a");

// No short name is given, so it defaults to the slug cursor. The network is denied, and no domains
// or shell are set.
Launcher sampleLauncher()
{
    return Launcher::make(*Uuid::parse("6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B"), "Cursor", std::nullopt,
                          "/Applications/Cursor.app", {"~/Documents"}, {"~/Projects/site"}, {"~/secret"},
                          NetworkPolicy::denied, std::nullopt, std::nullopt,
                          QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
}

// The slug is lower case, and each run of characters other than letters, digits and combining
// marks becomes one hyphen, with hyphens at either end dropped. For example, "  My App!! 2 " loses
// its leading spaces, "!! " becomes one hyphen and the trailing space goes, giving my-app-2.
TEST(LauncherSlugify, FollowsTheSlugRule)
{
    const struct {
        QString name, slug;
    } cases[] = {
        {"Visual Studio Code", "visual-studio-code"},
        {"  My App!! 2 ", "my-app-2"},
        {"App 2.0", "app-2-0"},
        {"a_b", "a-b"},
        {"Übersicht Äpp", "übersicht-äpp"},
        {"---", ""},
        {"", ""},
        {"日本語 App", "日本語-app"},
        {"Café\u0301 ☕ Bar", "café\u0301-bar"}, // a combining mark stays, the emoji separates
        {"tab\tnew\nline", "tab-new-line"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Launcher::slugify(c.name), c.slug) << c.name.toStdString();
    }
}

TEST(Launcher, ShortNameDefaultsToTheSlugButKeepsAGivenEmptyOne)
{
    EXPECT_EQ(sampleLauncher().shortName, QStringLiteral("cursor"));
    // Only a missing short name defaults to the slug. An explicitly given empty one stays empty.
    Launcher withEmpty = Launcher::make(QUuid::createUuid(), "Cursor", QString(), "/x.app", {}, {}, {},
                                        NetworkPolicy::unrestricted, std::nullopt, std::nullopt,
                                        QDateTime::currentDateTimeUtc());
    EXPECT_EQ(withEmpty.shortName, QString());
}

TEST(Launcher, ProfilePutsDefaultBlockedPathsFirstAndKeepsDuplicates)
{
    Launcher launcher = sampleLauncher();
    launcher.blockedPaths = {"~/.ssh", "~/secret"};
    launcher.allowedDomains = QStringList{"example.com"};
    // Allowed domains do not reach the profile, which holds only the path lists and the network
    // policy.
    const SandboxProfile profile = launcher.profile();
    const QStringList expected = SandboxProfile::defaultBlockedPaths + QStringList{"~/.ssh", "~/secret"};
    EXPECT_EQ(profile.blockedPaths, expected);
    // Seven is five default entries plus both of the launcher's own, so an entry that repeats a
    // default is not removed.
    EXPECT_EQ(profile.blockedPaths.size(), 7);
    EXPECT_EQ(profile.readPaths, launcher.readPaths);
    EXPECT_EQ(profile.writePaths, launcher.writePaths);
    EXPECT_EQ(profile.networkPolicy, NetworkPolicy::denied);
}

struct AccessCase {
    const char* description;
    QStringList read, write, blocked;
    QString path;
    bool visible, writable;
};

// gtest calls this to print a parameter, so failures name the row by its description.
void PrintTo(const AccessCase& c, std::ostream* out)
{
    *out << c.description;
}

class LauncherProfileAccess : public ::testing::TestWithParam<AccessCase> { };

TEST_P(LauncherProfileAccess, ClassifiesThePath)
{
    const AccessCase& c = GetParam();
    // Aggregate order is read, write, policy, blocked.
    const SandboxProfile profile{c.read, c.write, NetworkPolicy::unrestricted, c.blocked};
    EXPECT_EQ(profile.isPathVisible(c.path, kHome), c.visible) << c.description;
    EXPECT_EQ(profile.isPathWritable(c.path, kHome), c.writable) << c.description;
}

const QStringList kDefaults = SandboxProfile::defaultBlockedPaths;

// With no grant, home paths are hidden, and paths outside home are visible but read-only, except
// temporary folders and /dev, which are writable. Grants match whole path components after dots
// and doubled slashes are removed. The deeper grant decides between read and write. A blocked path
// beats any grant, inside or outside home, and a read grant makes a temporary subfolder read-only.
INSTANTIATE_TEST_SUITE_P(
    Table, LauncherProfileAccess,
    ::testing::Values(
        AccessCase{"home without grant", {}, {}, {}, "/Users/a/Documents", false, false},
        AccessCase{"home itself", {}, {}, {}, "/Users/a", false, false},
        AccessCase{"outside home, no grant: visible, writes denied", {}, {}, {}, "/opt/tool", true, false},
        AccessCase{"temporary folder is writable", {}, {}, {}, "/tmp/x", true, true},
        AccessCase{"macOS spelling of the temporary folder", {}, {}, {}, "/private/var/tmp/x", true, true},
        AccessCase{"devices are writable", {}, {}, {}, "/dev/null", true, true},
        AccessCase{"blocked under writable home", {}, {"~"}, kDefaults, "/Users/a/.ssh/id", false, false},
        AccessCase{"writable home", {}, {"~"}, kDefaults, "/Users/a/notes", true, true},
        AccessCase{"read-only inside writable", {"~/proj/docs"}, {"~/proj"}, {}, "~/proj/docs/x", true, false},
        AccessCase{"writable sibling", {"~/proj/docs"}, {"~/proj"}, {}, "~/proj/src", true, true},
        AccessCase{"writable inside read-only", {"~/proj"}, {"~/proj/out"}, {}, "~/proj/out/x", true, true},
        AccessCase{"read-only parent", {"~/proj"}, {"~/proj/out"}, {}, "~/proj/a", true, false},
        AccessCase{"granted both ways", {"~/proj"}, {"~/proj"}, {}, "~/proj/a", true, true},
        AccessCase{"read outside home", {"/Volumes/Data"}, {}, {}, "/Volumes/Data/x", true, false},
        AccessCase{"other volume", {"/Volumes/Data"}, {}, {}, "/Volumes/Other", true, false},
        AccessCase{"write outside home", {}, {"/Volumes/Data"}, {}, "/Volumes/Data/x", true, true},
        AccessCase{"component boundary", {}, {"~/Doc"}, {}, "/Users/a/Documents", false, false},
        AccessCase{"grant spelt with slashes and dots", {}, {"~/./proj//"}, {}, "/Users/a/proj/x", true, true},
        AccessCase{"blocked beats grant", {"~/proj"}, {"~/proj"}, {"~/proj/secret"}, "~/proj/secret/k", false,
                   false},
        AccessCase{"blocked outside home", {}, {}, {"/etc/secrets"}, "/etc/secrets/a", false, false},
        AccessCase{"read-only temporary subfolder", {"/tmp/ro"}, {}, {}, "/tmp/ro/x", true, false}));

TEST(LauncherJson, WritesSortedKeysEscapedSlashesAndNoAbsentOptionals)
{
    // Absent optionals such as allowedDomains and shell are left out. Slashes are escaped, keys
    // are separated by " : ", and the id is written in upper case.
    const QByteArray text = sampleLauncher().encoded();
    const QStringList keys = Json::parseObject(text).keys();
    EXPECT_EQ(keys, (QStringList{"appPath", "blockedPaths", "createdAt", "id", "name", "networkPolicy", "readPaths",
                                 "shortName", "writePaths"}));
    EXPECT_TRUE(text.contains("\"appPath\" : \"\\/Applications\\/Cursor.app\""));
    EXPECT_TRUE(text.contains("\"createdAt\" : \"2023-11-14T22:13:20Z\""));
    EXPECT_TRUE(text.contains("\"id\" : \"6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B\""));
    // QJsonObject reports keys sorted whatever the text order, so only positions in the raw text
    // prove the file itself is sorted.
    EXPECT_LT(text.indexOf("\"appPath\""), text.indexOf("\"writePaths\""));
}

TEST(LauncherJson, RoundTripKeepsEveryFieldAndTruncatesTheDate)
{
    Launcher launcher = sampleLauncher();
    launcher.allowedDomains = QStringList{"github.com", "*.npmjs.org"};
    ShellSettings shell;
    shell.shellPath = QStringLiteral("/bin/zsh");
    shell.loginShell = false;
    launcher.shell = shell;
    // 1700000000789 ms comes back as 1700000000 s, because only whole seconds are written. The
    // original is then aligned so every other field can be compared.
    launcher.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000789, Qt::UTC);

    const Launcher back = Launcher::decode(launcher.encoded());
    EXPECT_EQ(back.createdAt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    launcher.createdAt = back.createdAt;
    EXPECT_EQ(back, launcher);
}

TEST(LauncherJson, EmptyDomainListIsWrittenAndDiffersFromAbsent)
{
    Launcher withEmpty = sampleLauncher();
    // An empty list is still written, as an empty array. It differs from an absent one under ==,
    // and it reads back as a present empty optional.
    withEmpty.allowedDomains = QStringList();
    const QJsonObject json = withEmpty.toJson();
    ASSERT_TRUE(json.contains("allowedDomains"));
    EXPECT_TRUE(json.value("allowedDomains").toArray().isEmpty());
    EXPECT_FALSE(withEmpty == sampleLauncher());
    EXPECT_EQ(Launcher::fromJson(json).allowedDomains, std::optional<QStringList>(QStringList()));
}

TEST(LauncherJson, OptionalKeysMayBeMissingOrNull)
{
    // A missing blockedPaths reads as an empty list, null allowedDomains and shell read as absent,
    // and unknown keys are ignored. An id in lower case is accepted too.
    QJsonObject json = sampleLauncher().toJson();
    json.remove("blockedPaths");
    json.insert("allowedDomains", QJsonValue());
    json.insert("shell", QJsonValue());
    json.insert("somethingNew", 1);
    const Launcher launcher = Launcher::fromJson(json);
    EXPECT_TRUE(launcher.blockedPaths.isEmpty());
    EXPECT_FALSE(launcher.allowedDomains.has_value());
    EXPECT_FALSE(launcher.shell.has_value());

    json.insert("id", sampleLauncher().toJson().value("id").toString().toLower());
    EXPECT_EQ(Launcher::fromJson(json).id, sampleLauncher().id);
}

TEST(LauncherJson, RejectsEachMalformedField)
{
    const QJsonObject valid = sampleLauncher().toJson();
    const struct {
        const char* key;
        QJsonValue value; // Undefined removes the key
    } cases[] = {
        {"id", QJsonValue::Undefined},           {"id", "not-a-uuid"},
        {"name", QJsonValue::Undefined},         {"name", 3},
        {"shortName", QJsonValue::Undefined},    {"appPath", QJsonValue()},
        {"readPaths", QJsonValue::Undefined},    {"writePaths", "~/x"},
        {"blockedPaths", QJsonArray{1}},         {"networkPolicy", "offline"},
        {"networkPolicy", QJsonValue::Undefined}, {"allowedDomains", "a.com"},
        {"shell", QJsonArray()},                 {"shell", QJsonObject{{"loginShell", "yes"}}},
        {"createdAt", "2023-11-14T22:13:20.5Z"}, {"createdAt", "2023-11-14T22:13:20+00:00"},
        {"createdAt", QJsonValue::Undefined},
    };
    // Each row changes one key of a valid object and expects rejection. shortName is required, a
    // null appPath fails, and createdAt must be whole seconds ending in Z, with no fraction or
    // numeric offset.
    for (const auto& c : cases) {
        QJsonObject json = valid;
        if (c.value.isUndefined()) {
            json.remove(c.key);
        } else {
            json.insert(c.key, c.value);
        }
        EXPECT_THROW(Launcher::fromJson(json), Json::DecodeError) << c.key;
    }
}

TEST(SandboxProfileJson, HasExactlyTheFourKeysAndRequiresThem)
{
    const SandboxProfile profile = sampleLauncher().profile();
    const QJsonObject json = profile.toJson();
    EXPECT_EQ(json.keys(), (QStringList{"blockedPaths", "networkPolicy", "readPaths", "writePaths"}));
    EXPECT_EQ(SandboxProfile::fromJson(json), profile);
    // Each of the four keys is required, and an unknown network policy is rejected.
    for (const QString& key : json.keys()) {
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_THROW(SandboxProfile::fromJson(missing), Json::DecodeError) << key.toStdString();
    }
    QJsonObject unknownPolicy = json;
    unknownPolicy.insert("networkPolicy", "offline");
    EXPECT_THROW(SandboxProfile::fromJson(unknownPolicy), Json::DecodeError);
}

} // namespace
