/*
 * Tests ProtectedStart::refusal, which decides whether a bundle must not be started, using small
 * bundles built in temporary folders. A refusal comes either from the App Sandbox entitlement
 * reported by a code-signing tool, played here by a shell script, or from an executable whose
 * contents start a shell through /usr/bin/login. The refusals also convert to and from exact
 * strings.
 */
#include "core/sandbox/ProtectedStart.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <optional>

using tesmerin::AppBundle;
using tesmerin::test::TempHome;
using Refusal = tesmerin::ProtectedStart::Refusal;
namespace ProtectedStart = tesmerin::ProtectedStart;

namespace {

// A code-signing tool that reports the App Sandbox entitlement for bundles whose path names "Sandboxed".
QString fakeCodesign(const TempHome& dir)
{
    // The script echoes the entitlement only when its fourth argument contains Sandboxed, and it
    // always exits 0, so a plain bundle simply reports no entitlement.
    const QString tool = dir.write("codesign",
        "#!/bin/sh\ncase \"$4\" in *Sandboxed*) "
        "echo com.apple.security.app-sandbox ;; esac\nexit 0\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner);
    return tool;
}

QString makeBundle(const TempHome& dir, const QString& name, const QByteArray& executable)
{
    const QString bundle = name + ".app";
    // The plist names Main as the executable, and the bytes written there are what the login check
    // inspects.
    dir.write(bundle + "/Contents/Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
        "<string>Main</string></dict></plist>");
    dir.write(bundle + "/Contents/MacOS/Main", executable);
    return dir.path(bundle);
}

} // namespace

TEST(ProtectedStartTest, RefusalsInOrder)
{
    const struct {
        const char* name;
        bool sandboxed;
        bool login;
        std::optional<Refusal> expected;
    } cases[] = {
        { "ordinary", false, false, std::nullopt },
        { "terminal", false, true, Refusal::startsShellViaLogin },
        { "app sandbox", true, false, Refusal::appSandboxed },
        { "both: the App Sandbox wins", true, true, Refusal::appSandboxed },
    };
    for (const auto& c : cases) {
        TempHome dir;
        const QString tool = fakeCodesign(dir);
        // The folder name drives the fake entitlement and the executable text drives the login
        // check. The AppBundle overload and the path overload must agree.
        const QString path
            = makeBundle(dir, c.sandboxed ? "Sandboxed" : "Plain", c.login ? "/usr/bin/login -pf" : "/bin/sh");
        EXPECT_EQ(ProtectedStart::refusal(AppBundle(path), tool), c.expected) << c.name;
        EXPECT_EQ(ProtectedStart::refusal(path, tool), c.expected) << c.name;
    }
}

TEST(ProtectedStartTest, WithoutCodeSigningToolOnlyTheLoginTestCounts)
{
    TempHome dir;
    // With no tool given, the bundle named Sandboxed is refused only because of its login line,
    // and the plain one not at all.
    EXPECT_EQ(ProtectedStart::refusal(makeBundle(dir, "Sandboxed", "/usr/bin/login")), Refusal::startsShellViaLogin);
    EXPECT_EQ(ProtectedStart::refusal(makeBundle(dir, "Other", "plain")), std::nullopt);
}

TEST(ProtectedStartTest, UninspectableBundleGivesNoRefusal)
{
    TempHome dir;
    dir.mkdir("NotABundle");
    dir.write("Broken.app/Contents/Info.plist", "garbage");
    dir.write("NoExec.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>");
    // A missing path, a folder without .app, an unparsable plist and a plist with no executable
    // key all give no refusal rather than an error.
    for (const char* name : { "Missing.app", "NotABundle", "Broken.app", "NoExec.app" }) {
        EXPECT_EQ(ProtectedStart::refusal(dir.path(name)), std::nullopt) << name;
    }
}

TEST(ProtectedStartTest, RefusalStrings)
{
    EXPECT_EQ(ProtectedStart::toString(Refusal::appSandboxed), "appSandboxed");
    EXPECT_EQ(ProtectedStart::toString(Refusal::startsShellViaLogin), "startsShellViaLogin");
    for (const Refusal refusal : ProtectedStart::allRefusals) {
        EXPECT_EQ(ProtectedStart::refusalFromString(ProtectedStart::toString(refusal)), refusal);
    }
    // Parsing is exact: no case folding, no trimming and no prefix match.
    for (const QString text : { "", "AppSandboxed", "startsShell", "appSandboxed " }) {
        EXPECT_EQ(ProtectedStart::refusalFromString(text), std::nullopt) << text.toStdString();
    }
}
