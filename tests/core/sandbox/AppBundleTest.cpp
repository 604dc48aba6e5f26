/*
 * Tests check how AppBundle reads a bundle folder: it standardises the path, needs
 * Contents/Info.plist to be a regular file whose root is a dictionary, in XML or binary form, and
 * takes the executable, names and identifier from it. Failures come out as an AppBundleError whose
 * kind is notFound, notAnAppBundle or missingExecutable and whose path is the one passed in, or as
 * a PropertyListError when the file cannot be parsed. Fixture bundles cover the readable cases and
 * temporary homes build the broken ones. A shell script written into a temporary home answers the
 * entitlement query, so checkSandboxed and the per-path cache of isAppSandboxed can be driven
 * directly.
 */
#include "core/sandbox/AppBundle.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <variant>

using tesmerin::AppBundle;
using tesmerin::AppBundleError;
using tesmerin::PropertyListError;
using tesmerin::test::TempHome;
using Kind = AppBundleError::Kind;

namespace {

const QString kFixtures = QStringLiteral(TESMERIN_TEST_FIXTURES "/bundles");

// Wraps a body in the XML property-list prologue and root element, so a case only spells out its
// top-level value.
QByteArray plist(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// Makes the top-level value a dictionary, which a usable Info.plist needs; plist() alone builds
// the array and string roots.
QByteArray dict(const QByteArray& entries)
{
    return plist("<dict>" + entries + "</dict>");
}

// What inspecting a bundle gave: the record, the kind of AppBundleError, or a parse failure.
using Outcome = std::variant<AppBundle, Kind, PropertyListError>;

// Folds the constructor's three outcomes into one value so table cases can compare them; the
// AppBundleError branch also checks that the reported path is the unstandardised one passed in,
// which the ".." case relies on.
Outcome inspect(const QString& path)
{
    try {
        return AppBundle(path);
    } catch (const AppBundleError& error) {
        EXPECT_EQ(error.path(), path) << "the error carries the path as passed";
        return error.kind();
    } catch (const PropertyListError& error) {
        return error;
    }
}

// A fake code-signing tool: records its arguments, prints `output`, exits with `status`.
QString fakeCodesign(const TempHome& dir, const QByteArray& output, int status)
{
    // The output sits in its own file so any bytes, including invalid UTF-8, reach the caller
    // without shell quoting.
    dir.write("output", output);
    // The script writes each argument on its own line to "args", so a test can compare the exact
    // argument vector, then prints "output" and exits with the given status.
    const QString tool = dir.write("codesign",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.path("args").toUtf8() + "'\ncat '" + dir.path("output").toUtf8()
            + "'\nexit " + QByteArray::number(status) + "\n");
    // Owner read, write and execute is enough for the test process to run the script directly.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return tool;
}

} // namespace

// Each fixture must give bundleURL equal to the path and a binary under Contents/MacOS that
// exists. Binary.app shows non-ASCII text reading the same as in XML, and Electron.app has no
// name, so bundleName stays empty.
TEST(AppBundleTest, ReadsFixtureBundlesInXmlAndBinaryForm)
{
    const struct {
        QString name;
        QString executable;
        std::optional<QString> identifier;
        std::optional<QString> bundleName;
        bool electron;
    } cases[] = {
        { "Sample.app", "Sample", "app.tesmerin.fixture.sample", "Sample Anzeige", false },
        { "Binary.app", "Binary", "app.tesmerin.fixture.binary", QString::fromUtf8("Binär"), false },
        { "Electron.app", "Electron", "app.tesmerin.fixture.electron", std::nullopt, true },
    };
    for (const auto& c : cases) {
        const QString path = kFixtures + "/" + c.name;
        const AppBundle bundle(path);
        EXPECT_EQ(bundle.bundleURL, path);
        EXPECT_EQ(bundle.executableName, c.executable);
        EXPECT_EQ(bundle.bundleIdentifier, c.identifier);
        EXPECT_EQ(bundle.bundleName, c.bundleName);
        EXPECT_EQ(bundle.isElectron(), c.electron);
        EXPECT_EQ(bundle.binaryPath(), path + "/Contents/MacOS/" + c.executable);
        EXPECT_TRUE(QFile::exists(bundle.binaryPath()));
    }
}

// Worked example: "…/Binary.app/../Sample.app/./" becomes "…/Sample.app", without a trailing
// slash.
TEST(AppBundleTest, StandardisesThePathButReportsItAsPassed)
{
    const AppBundle bundle(kFixtures + "/Binary.app/../Sample.app/./");
    EXPECT_EQ(bundle.bundleURL, kFixtures + "/Sample.app");

    // The path is standardised before the existence check, yet the error still carries the
    // unresolved path.
    const QString missing = kFixtures + "/Sample.app/../Missing.app";
    EXPECT_EQ(std::get<Kind>(inspect(missing)), Kind::notFound);
}

TEST(AppBundleTest, InfoPlistContentsDecideTheOutcome)
{
    const struct {
        const char* name;
        QByteArray info;
        std::variant<Kind, std::monostate, AppBundle> expected; // monostate: a parse failure
    } cases[] = {
        { "minimal", dict("<key>CFBundleExecutable</key><string>Tool</string>"), AppBundle() },
        { "no executable", dict("<key>CFBundleName</key><string>X</string>"), Kind::missingExecutable },
        { "empty executable", dict("<key>CFBundleExecutable</key><string></string>"), Kind::missingExecutable },
        { "executable not a string", dict("<key>CFBundleExecutable</key><integer>3</integer>"),
            Kind::missingExecutable },
        { "executable with a slash", dict("<key>CFBundleExecutable</key><string>../../../bin/sh</string>"),
            Kind::missingExecutable },
        { "executable is a dot", dict("<key>CFBundleExecutable</key><string>.</string>"), Kind::missingExecutable },
        { "executable is two dots", dict("<key>CFBundleExecutable</key><string>..</string>"), Kind::missingExecutable },
        { "executable in a subfolder", dict("<key>CFBundleExecutable</key><string>bin/tool</string>"),
            Kind::missingExecutable },
        { "top level is an array", plist("<array><string>Tool</string></array>"), Kind::notAnAppBundle },
        { "top level is a string", plist("<string>Tool</string>"), Kind::notAnAppBundle },
        { "not a property list", "this is not a property list", std::monostate() },
        { "truncated binary", "bplist00\x01\x02", std::monostate() },
        { "empty file", "", std::monostate() },
    };
    // Each case gets a fresh home so one Info.plist cannot leak into the next. The executable must
    // be a non-empty string naming one path component other than "." or "..", or the kind is
    // missingExecutable; a non-dictionary root is notAnAppBundle, and unparsable or empty bytes
    // throw a PropertyListError carrying the bundle path.
    for (const auto& c : cases) {
        TempHome dir;
        const QString path = dir.path("App.app");
        dir.write("App.app/Contents/Info.plist", c.info);
        const Outcome outcome = inspect(path);
        if (std::holds_alternative<Kind>(c.expected)) {
            ASSERT_TRUE(std::holds_alternative<Kind>(outcome)) << c.name;
            EXPECT_EQ(std::get<Kind>(outcome), std::get<Kind>(c.expected)) << c.name;
        } else if (std::holds_alternative<std::monostate>(c.expected)) {
            ASSERT_TRUE(std::holds_alternative<PropertyListError>(outcome)) << c.name;
            EXPECT_EQ(std::get<PropertyListError>(outcome).path(), path);
        } else {
            ASSERT_TRUE(std::holds_alternative<AppBundle>(outcome)) << c.name;
            // The minimal case checks only the executable name; the default AppBundle in the table
            // is never compared.
            EXPECT_EQ(std::get<AppBundle>(outcome).executableName, "Tool");
        }
    }
}

// CFBundleDisplayName is preferred over CFBundleName, and a value that is not a string is skipped;
// an empty display name is kept as an empty name rather than treated as absent, and
// CFBundleIdentifier is taken only when it is a string.
TEST(AppBundleTest, NameAndIdentifierFallBacks)
{
    const QByteArray exec = "<key>CFBundleExecutable</key><string>Tool</string>";
    const struct {
        const char* name;
        QByteArray entries;
        std::optional<QString> bundleName;
        std::optional<QString> identifier;
    } cases[] = {
        { "display name wins",
            "<key>CFBundleDisplayName</key><string>Shown</string><key>CFBundleName</key><string>Plain</string>",
            "Shown", std::nullopt },
        { "display name not a string",
            "<key>CFBundleDisplayName</key><integer>1</integer><key>CFBundleName</key><string>Plain</string>", "Plain",
            std::nullopt },
        { "only bundle name", "<key>CFBundleName</key><string>Plain</string>", "Plain", std::nullopt },
        { "no names", "", std::nullopt, std::nullopt },
        { "bundle name not a string", "<key>CFBundleName</key><true/>", std::nullopt, std::nullopt },
        { "empty display name is a name", "<key>CFBundleDisplayName</key><string></string>", QString(""),
            std::nullopt },
        { "identifier", "<key>CFBundleIdentifier</key><string>com.example.tool</string>", std::nullopt,
            "com.example.tool" },
        { "identifier not a string", "<key>CFBundleIdentifier</key><array/>", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        TempHome dir;
        dir.write("App.app/Contents/Info.plist", dict(exec + c.entries));
        const AppBundle bundle(dir.path("App.app"));
        EXPECT_EQ(bundle.bundleName, c.bundleName) << c.name;
        EXPECT_EQ(bundle.bundleIdentifier, c.identifier) << c.name;
    }
}

// A missing target or a link to nowhere is notFound. Something present without a regular
// Info.plist file (a plain file, an empty folder, or a folder named Info.plist) is notAnAppBundle.
// A link to a valid bundle is read through, while bundleURL keeps the link's own path.
TEST(AppBundleTest, WhatIsOnDiskDecidesNotFoundAndNotABundle)
{
    TempHome dir;
    dir.write("file.app", "plain file");
    dir.mkdir("Empty.app");
    dir.mkdir("Folder.app/Contents/Info.plist");
    QFile::link(dir.path("nowhere"), dir.path("Dangling.app"));
    dir.write("Target.app/Contents/Info.plist", dict("<key>CFBundleExecutable</key><string>T</string>"));
    QFile::link(dir.path("Target.app"), dir.path("Linked.app"));
    const struct {
        QString name;
        std::optional<Kind> expected;
    } cases[] = {
        { "Missing.app", Kind::notFound },
        { "Dangling.app", Kind::notFound },
        { "file.app", Kind::notAnAppBundle },
        { "Empty.app", Kind::notAnAppBundle },
        { "Folder.app", Kind::notAnAppBundle },
        { "Linked.app", std::nullopt },
    };
    for (const auto& c : cases) {
        const Outcome outcome = inspect(dir.path(c.name));
        if (c.expected) {
            ASSERT_TRUE(std::holds_alternative<Kind>(outcome)) << c.name.toStdString();
            EXPECT_EQ(std::get<Kind>(outcome), *c.expected) << c.name.toStdString();
        } else {
            ASSERT_TRUE(std::holds_alternative<AppBundle>(outcome)) << c.name.toStdString();
            EXPECT_EQ(std::get<AppBundle>(outcome).bundleURL, dir.path(c.name)) << "links are not resolved";
        }
    }
}

// With no writer, opening or reading a named pipe would wait forever, so the bundle must be
// classed notAnAppBundle without waiting on it.
TEST(AppBundleTest, AnInfoPlistThatIsANamedPipeIsNotABundleAndDoesNotBlock)
{
    TempHome dir;
    const QString fifo = dir.mkdir("App.app/Contents") + "/Info.plist";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Running inspect on another thread lets the test give up after five seconds instead of
    // hanging the whole run.
    auto outcome = std::async(std::launch::async, [&] { return inspect(dir.path("App.app")); });
    if (outcome.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "reading a named pipe blocked";
        // Let the blocked reader see the end of the pipe so the test can finish.
        ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC));
    }
    // get() waits for the reader, which the write-side open above lets finish even when the check
    // failed.
    const Outcome result = outcome.get();
    ASSERT_TRUE(std::holds_alternative<Kind>(result));
    EXPECT_EQ(std::get<Kind>(result), Kind::notAnAppBundle);
}

// isElectron() looks for "Frameworks/Electron Framework.framework" under Contents and accepts it
// as a folder or a plain file.
TEST(AppBundleTest, ElectronMarkerAsFileOrFolder)
{
    const struct {
        const char* name;
        bool asFolder;
        bool present;
    } cases[] = { { "folder", true, true }, { "plain file", false, true }, { "absent", false, false } };
    for (const auto& c : cases) {
        TempHome dir;
        dir.write("App.app/Contents/Info.plist", dict("<key>CFBundleExecutable</key><string>T</string>"));
        const QString marker = "App.app/Contents/Frameworks/Electron Framework.framework";
        if (c.present && c.asFolder) {
            dir.mkdir(marker);
        } else if (c.present) {
            dir.write(marker, "");
        }
        EXPECT_EQ(AppBundle(dir.path("App.app")).isElectron(), c.present) << c.name;
    }
}

// what() gives the kind's name followed by the quoted path, for example notFound("/x.app").
TEST(AppBundleTest, ErrorsCompareByKindAndPath)
{
    const AppBundleError a(Kind::notFound, "/x.app");
    EXPECT_EQ(a, AppBundleError(Kind::notFound, "/x.app"));
    EXPECT_FALSE(a == AppBundleError(Kind::notAnAppBundle, "/x.app"));
    EXPECT_FALSE(a == AppBundleError(Kind::notFound, "/y.app"));
    EXPECT_STREQ(a.what(), "notFound(\"/x.app\")");
    EXPECT_STREQ(AppBundleError(Kind::missingExecutable, "/y.app").what(), "missingExecutable(\"/y.app\")");
}

// checkSandboxed runs the tool as "-d --entitlements - <path>" and answers true only on exit
// status 0 with UTF-8 output naming the app-sandbox entitlement key; the value beside the key is
// not read, so a false value still counts.
TEST(AppBundleTest, CodeSigningQueryAnswers)
{
    const struct {
        const char* name;
        QByteArray output;
        int status;
        bool sandboxed;
    } cases[] = {
        { "entitled", "<key>com.apple.security.app-sandbox</key><true/>", 0, true },
        { "entitlement set to false still counts", "[Key] com.apple.security.app-sandbox\n[Value] false\n", 0, true },
        { "other entitlements", "<key>com.apple.security.network.client</key><true/>", 0, false },
        { "unsigned", "com.apple.security.app-sandbox", 1, false },
        { "not UTF-8", "com.apple.security.app-sandbox \xff\xfe", 0, false },
        { "no output", "", 0, false },
    };
    for (const auto& c : cases) {
        TempHome dir;
        const QString tool = fakeCodesign(dir, c.output, c.status);
        EXPECT_EQ(AppBundle::checkSandboxed("/Apps/X.app", tool), c.sandboxed) << c.name;
        EXPECT_EQ(dir.read("args"), "-d\n--entitlements\n-\n/Apps/X.app\n") << c.name;
    }
    // A tool that cannot be started gives false rather than an exception.
    EXPECT_FALSE(AppBundle::checkSandboxed("/Apps/X.app", "/nonexistent/codesign"));
    // The one-argument overload falls back to its default tool and must also answer false here.
    EXPECT_FALSE(AppBundle::checkSandboxed(kFixtures + "/Sample.app")) << "no code-signing tool on this system";
}

// isAppSandboxed keeps the first answer per bundle path across AppBundle instances, and
// isSandboxable is expected to be its opposite in these cases.
TEST(AppBundleTest, SandboxAnswerIsCachedPerBundlePath)
{
    TempHome dir;
    dir.write("App.app/Contents/Info.plist", dict("<key>CFBundleExecutable</key><string>T</string>"));
    dir.write("Other.app/Contents/Info.plist", dict("<key>CFBundleExecutable</key><string>T</string>"));
    const AppBundle bundle(dir.path("App.app"));
    const QString tool = fakeCodesign(dir, "", 1);
    EXPECT_FALSE(bundle.isAppSandboxed(tool));
    EXPECT_TRUE(bundle.isSandboxable(tool));

    // Signed with the entitlement later: the first answer stays for this path, a new path is asked afresh.
    fakeCodesign(dir, "com.apple.security.app-sandbox", 0);
    // A new AppBundle for App.app still gets false, which shows the cache outlives the instance
    // that filled it.
    EXPECT_FALSE(AppBundle(dir.path("App.app")).isAppSandboxed(tool));
    EXPECT_TRUE(AppBundle(dir.path("Other.app")).isAppSandboxed(tool));
    EXPECT_FALSE(AppBundle(dir.path("Other.app")).isSandboxable(tool));
}
