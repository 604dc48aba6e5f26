/*
 * Tests `RunningAppsLinux` against real child processes started from fixture bundles in a
 * temporary home. A process is listed only when its executable lies directly in Contents/MacOS of
 * a folder ending in .app whose Info.plist, XML or binary, holds a string `CFBundleIdentifier`.
 * `listFor` matches that identifier exactly, with case. The identifier is read again once the
 * Info.plist's modification time changes. Children stay unreaped, so a zombie can be checked.
 * `terminate` and `forceTerminate` act only on a process an earlier `list` returned, never on a
 * later process that took its id.
 */
#include "platform/linux/RunningAppsLinux.h"

#include "support/AppBundleFixture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

namespace tesmerin {
namespace {

using test::UnreapedChildProcess;
using test::makeAppBundle;
using test::TempHome;

// Narrows the full list to one pid, so other processes on the machine cannot disturb the counts.
std::vector<RunningApp> entriesOf(RunningApps& apps, pid_t pid)
{
    std::vector<RunningApp> found;
    for (const RunningApp& app : apps.list()) {
        if (app.pid == pid) {
            found.push_back(app);
        }
    }
    return found;
}

// The ASSERT here returns only from this helper, not from the calling test.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Builds a binary Info.plist with an executable name and an identifier; the libplist buffer is
// freed once copied.
QByteArray binaryPlistWithIdentifier(const char* identifier)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string("main"));
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier));
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &data, &length);
    QByteArray bytes(data, static_cast<qsizetype>(length));
    std::free(data);
    plist_free(dict);
    return bytes;
}

// A copy of sleep outside any bundle.
QString looseSleep(const TempHome& home)
{
    // The copy lies in the temporary home outside any .app folder and is made executable.
    const QString loose = home.mkdir("bin") + "/sleep";
    QFile::copy("/bin/sleep", loose);
    ::chmod(QFile::encodeName(loose).constData(), 0755);
    return loose;
}

class RunningAppsLinuxTest : public ::testing::Test {
protected:
    // One `RunningAppsLinux` serves each whole test, so identifiers remembered by one `list` call
    // affect the next.
    TempHome home;
    RunningAppsLinux apps;
};

TEST_F(RunningAppsLinuxTest, ListsAProcessOfABundleWithItsIdentifierAndPaths)
{
    const QString bundle = makeAppBundle(home.path("Apps"), "Sleeper", "org.example.sleeper");
    UnreapedChildProcess child(bundle + "/Contents/MacOS/main", { "30" });
    // Waiting until the child runs the bundle executable ensures the listing sees that executable
    // and not the program that started it.
    ASSERT_TRUE(child.waitUntilExecuted(bundle + "/Contents/MacOS/main"));

    const std::vector<RunningApp> found = entriesOf(apps, child.pid());
    ASSERT_EQ(found.size(), 1u);
    // The bundle path is the .app folder, and the executable path is the file inside
    // Contents/MacOS.
    EXPECT_EQ(found[0], (RunningApp{ "org.example.sleeper", child.pid(), bundle, bundle + "/Contents/MacOS/main" }));

    const std::vector<RunningApp> byIdentifier = apps.listFor("org.example.sleeper");
    ASSERT_EQ(byIdentifier.size(), 1u);
    EXPECT_EQ(byIdentifier[0].pid, child.pid());
    // The same identifier in other case finds nothing.
    EXPECT_TRUE(apps.listFor("org.example.SLEEPER").empty());
}

TEST_F(RunningAppsLinuxTest, ListsEveryProcessOfOneBundle)
{
    const QString bundle = makeAppBundle(home.path("Apps"), "Twice", "org.example.twice");
    UnreapedChildProcess first(bundle + "/Contents/MacOS/main", { "30" });
    UnreapedChildProcess second(bundle + "/Contents/MacOS/main", { "30" });
    ASSERT_TRUE(first.waitUntilExecuted(bundle + "/Contents/MacOS/main"));
    ASSERT_TRUE(second.waitUntilExecuted(bundle + "/Contents/MacOS/main"));

    std::vector<pid_t> pids;
    for (const RunningApp& app : apps.listFor("org.example.twice")) {
        pids.push_back(app.pid);
    }
    std::sort(pids.begin(), pids.end());
    // Sorted because `listFor` gives no fixed order.
    EXPECT_EQ(pids, (std::vector<pid_t>{ std::min(first.pid(), second.pid()), std::max(first.pid(), second.pid()) }));
}

TEST_F(RunningAppsLinuxTest, LeavesOutProcessesWhoseBundleHasNoUsableIdentifier)
{
    struct Case {
        const char* name;
        QByteArray infoPlist; // empty: no Info.plist at all
    };
    // Cases: no identifier key, an integer identifier, a root that is a string, text that is no
    // property list, and no Info.plist at all.
    const std::vector<Case> cases{
        { "NoIdentifier", test::infoPlistXml({ { "CFBundleExecutable", "main" } }) },
        { "NumberIdentifier",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><integer>7</integer>"
            "</dict></plist>" },
        { "NotADictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>" },
        { "Garbage", "this is not a property list" },
        { "Missing", QByteArray() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bundle is made with a placeholder identifier, then its Info.plist is replaced or
        // removed below.
        const QString bundle = makeAppBundle(home.path("Apps"), c.name, "org.example.placeholder");
        if (c.infoPlist.isEmpty()) {
            QFile::remove(bundle + "/Contents/Info.plist");
        } else {
            writeFile(bundle + "/Contents/Info.plist", c.infoPlist);
        }
        UnreapedChildProcess child(bundle + "/Contents/MacOS/main", { "30" });
        ASSERT_TRUE(child.waitUntilExecuted(bundle + "/Contents/MacOS/main"));
        EXPECT_TRUE(entriesOf(apps, child.pid()).empty());
    }
}

TEST_F(RunningAppsLinuxTest, ReadsBinaryInfoPlists)
{
    // The bundle gets an empty identifier, so only the binary Info.plist written next can supply
    // one.
    const QString bundle = makeAppBundle(home.path("Apps"), "Binary", "");
    writeFile(bundle + "/Contents/Info.plist", binaryPlistWithIdentifier("org.example.binary"));
    UnreapedChildProcess child(bundle + "/Contents/MacOS/main", { "30" });
    ASSERT_TRUE(child.waitUntilExecuted(bundle + "/Contents/MacOS/main"));

    const std::vector<RunningApp> found = entriesOf(apps, child.pid());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bundleIdentifier, "org.example.binary");
}

TEST_F(RunningAppsLinuxTest, LeavesOutProcessesOutsideBundles)
{
    const QString loose = looseSleep(home);
    UnreapedChildProcess child(loose, { "30" });
    ASSERT_TRUE(child.waitUntilExecuted(loose));
    EXPECT_TRUE(entriesOf(apps, child.pid()).empty());
}

TEST_F(RunningAppsLinuxTest, ReadsTheIdentifierAgainWhenTheInfoPlistChanges)
{
    const QString bundle = makeAppBundle(home.path("Apps"), "Renamed", "org.example.before");
    UnreapedChildProcess child(bundle + "/Contents/MacOS/main", { "30" });
    ASSERT_TRUE(child.waitUntilExecuted(bundle + "/Contents/MacOS/main"));
    ASSERT_EQ(entriesOf(apps, child.pid()).at(0).bundleIdentifier, "org.example.before");

    // Same length, so only the modification time tells the change.
    writeFile(bundle + "/Contents/Info.plist",
        test::infoPlistXml({ { "CFBundleExecutable", "main" }, { "CFBundleIdentifier", "org.example.after!" } }));
    // The access time is left as it is and the modification time is set to 2000000000 seconds, so
    // it differs from the time the first listing saw.
    const timespec later[2] = { { 0, UTIME_OMIT }, { 2000000000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(bundle + "/Contents/Info.plist").constData(), later, 0), 0);

    const std::vector<RunningApp> found = entriesOf(apps, child.pid());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bundleIdentifier, "org.example.after!");
}

TEST_F(RunningAppsLinuxTest, TerminateEndsTheProcessAndAZombieCountsAsTerminated)
{
    const QString bundle = makeAppBundle(home.path("Apps"), "Polite", "org.example.polite");
    UnreapedChildProcess child(bundle + "/Contents/MacOS/main", { "30" });
    ASSERT_TRUE(child.waitUntilExecuted(bundle + "/Contents/MacOS/main"));
    ASSERT_EQ(entriesOf(apps, child.pid()).size(), 1u);
    EXPECT_FALSE(apps.isTerminated(child.pid()));

    EXPECT_TRUE(apps.terminate(child.pid()));
    ASSERT_TRUE(child.waitUntilEnded());
    // The child has ended but is not reaped, so it is a zombie: it counts as terminated, is no
    // longer listed, and `terminate` returns false.
    EXPECT_EQ(child.state(), 'Z');
    EXPECT_TRUE(apps.isTerminated(child.pid()));
    EXPECT_TRUE(entriesOf(apps, child.pid()).empty());
    EXPECT_FALSE(apps.terminate(child.pid()));

    // Once reaped, the id is gone entirely; it still counts as terminated, and `forceTerminate`
    // also refuses.
    child.reap();
    EXPECT_TRUE(apps.isTerminated(child.pid()));
    EXPECT_FALSE(apps.forceTerminate(child.pid()));
}

TEST_F(RunningAppsLinuxTest, ForceTerminateEndsAProcessThatIgnoresTerminate)
{
    const QString bundle = makeAppBundle(home.path("Apps"), "Stubborn", "org.example.stubborn");
    // This child ignores the polite signal, so only `forceTerminate` ends it.
    UnreapedChildProcess child(bundle + "/Contents/MacOS/main", { "30" }, /*ignoreTerminate=*/true);
    ASSERT_TRUE(child.waitUntilExecuted(bundle + "/Contents/MacOS/main"));
    ASSERT_EQ(entriesOf(apps, child.pid()).size(), 1u);

    EXPECT_TRUE(apps.terminate(child.pid()));
    // Waiting 300 ms shows `terminate` alone does not end it.
    EXPECT_FALSE(child.waitUntilEnded(std::chrono::milliseconds(300)));
    EXPECT_FALSE(apps.isTerminated(child.pid()));

    EXPECT_TRUE(apps.forceTerminate(child.pid()));
    ASSERT_TRUE(child.waitUntilEnded());
    EXPECT_TRUE(apps.isTerminated(child.pid()));
}

TEST_F(RunningAppsLinuxTest, NeverSignalsAProcessItHasNotListed)
{
    const QString loose = looseSleep(home);
    UnreapedChildProcess child(loose, { "30" });
    ASSERT_TRUE(child.waitUntilExecuted(loose));
    // The loose process has been scanned by `list` but not returned, because it is outside any
    // bundle.
    apps.list();

    EXPECT_FALSE(apps.terminate(child.pid()));
    EXPECT_FALSE(apps.forceTerminate(child.pid()));
    EXPECT_FALSE(child.waitUntilEnded(std::chrono::milliseconds(200)));
    EXPECT_FALSE(apps.isTerminated(child.pid()));
    // Zero and -1 are not the id of any single process and are refused.
    EXPECT_FALSE(apps.terminate(0));
    EXPECT_FALSE(apps.terminate(-1));
}

// Starts `program` under the process id `pid` by setting the id counter of this pid namespace just before the
// fork and putting it back right after, so that other processes keep getting fresh ids. Nothing when the counter
// cannot be set.
std::unique_ptr<UnreapedChildProcess> startWithProcessId(pid_t pid, const QString& program)
{
    QFile counter(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
    if (!counter.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        return nullptr;
    }
    // The current counter value is kept to be written back after the fork.
    const QByteArray latest = counter.readAll().trimmed();
    counter.seek(0);
    // Writing pid - 1 makes the next fork in this namespace receive pid, if that id is free.
    if (counter.write(QByteArray::number(pid - 1)) <= 0) {
        return nullptr;
    }
    auto child = std::make_unique<UnreapedChildProcess>(program, QStringList{ "30" });
    counter.seek(0);
    // Restored even when the child got another id, so later processes are numbered as before.
    counter.write(latest);
    return child;
}

TEST_F(RunningAppsLinuxTest, NeverSignalsTheNewOwnerOfAReusedProcessId)
{
    const QString bundle = makeAppBundle(home.path("Apps"), "Reused", "org.example.reused");
    const QString executable = bundle + "/Contents/MacOS/main";
    // Other processes on the machine may take the id first; then the attempt is repeated.
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto first = std::make_unique<UnreapedChildProcess>(executable, QStringList{ "30" });
        ASSERT_TRUE(first->waitUntilExecuted(executable));
        const pid_t pid = first->pid();
        // Listed once, so `apps` knows this pid as the bundle process.
        ASSERT_EQ(entriesOf(apps, pid).size(), 1u);
        // The first child is released before the second start, so its id can be handed out again.
        first.reset();
        const std::unique_ptr<UnreapedChildProcess> reusing = startWithProcessId(pid, executable);
        if (!reusing) {
            GTEST_SKIP() << "the process id counter cannot be set here";
        }
        UnreapedChildProcess& second = *reusing;
        // Another process took the id first; try again with a new first child.
        if (second.pid() != pid) {
            continue;
        }
        ASSERT_TRUE(second.waitUntilExecuted(executable));

        // Until listed again, the new owner of the id counts as terminated and is not signalled;
        // the 200 ms wait shows it still runs.
        EXPECT_TRUE(apps.isTerminated(pid));
        EXPECT_FALSE(apps.terminate(pid));
        EXPECT_FALSE(apps.forceTerminate(pid));
        EXPECT_FALSE(second.waitUntilEnded(std::chrono::milliseconds(200)));

        // After a fresh listing the new process is known, so `terminate` now reaches it.
        ASSERT_EQ(entriesOf(apps, pid).size(), 1u);
        EXPECT_FALSE(apps.isTerminated(pid));
        EXPECT_TRUE(apps.terminate(pid));
        EXPECT_TRUE(second.waitUntilEnded());
        return;
    }
    GTEST_SKIP() << "the process id was always taken by another process first";
}

// A bundle path is found only for an absolute path whose file sits directly in Contents/MacOS
// under a folder named something.app. For a nested bundle the innermost .app is taken, for example
// `Inner.app` inside `Outer.app/Contents/Helpers`. A subfolder under MacOS, a trailing slash, a
// folder without .app, a bare ".app", Resources instead of MacOS, a relative path and a plain
// binary each give nothing.
TEST(RunningAppsLinuxBundlePath, FindsTheBundleFolderOfAnExecutable)
{
    struct Case {
        QString executable;
        std::optional<QString> bundle;
    };
    const std::vector<Case> cases{
        { "/Applications/Mail.app/Contents/MacOS/Mail", "/Applications/Mail.app" },
        { "/home/u/Apps/My App.app/Contents/MacOS/run", "/home/u/Apps/My App.app" },
        { "/a/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/x", "/a/Outer.app/Contents/Helpers/Inner.app" },
        { "/Applications/Mail.app/Contents/MacOS/sub/Mail", std::nullopt },
        { "/Applications/Mail.app/Contents/MacOS/", std::nullopt },
        { "/Applications/Mail/Contents/MacOS/Mail", std::nullopt },
        { "/Applications/.app/Contents/MacOS/Mail", std::nullopt },
        { "/Applications/Mail.app/Contents/Resources/Mail", std::nullopt },
        { "Mail.app/Contents/MacOS/Mail", std::nullopt },
        { "/usr/bin/sleep", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        EXPECT_EQ(RunningAppsLinux::bundlePathOfExecutable(c.executable), c.bundle);
    }
}

} // namespace
} // namespace tesmerin
