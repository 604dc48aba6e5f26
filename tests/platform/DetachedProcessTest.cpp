/*
 * Tests `DetachedProcess::start`, which takes the program followed by its arguments and returns
 * nothing on success or a message on failure. A fake program shows that each argument arrives
 * exactly as given and that the program has neither the test process as parent nor the test's
 * session. Failures must produce a message that begins with the program as given and ": ",
 * followed by a reason.
 */
#include "platform/DetachedProcess.h"

#include "support/TempHome.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tesmerin;

TEST(DetachedProcessTest, StartsTheProgramWithItsArgumentsInItsOwnSession)
{
    test::TempHome home;
    // The script strips the stat line up to the ") " that closes the command name, so `$2` is the
    // parent id and `$4` the session id. It writes to a temporary file and renames it, so the
    // reader never sees half a report.
    const QString report = home.path("report");
    // The fake program records its arguments, its parent and its session, then a final marker.
    const QString program = home.write("bin/fake-terminal",
        "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$REPORT.tmp\"\n"
        "read -r stat < /proc/$$/stat\nset -- ${stat##*) }\necho \"ppid $2\" >> \"$REPORT.tmp\"\n"
        "echo \"sid $4\" >> \"$REPORT.tmp\"\necho done >> \"$REPORT.tmp\"\nmv \"$REPORT.tmp\" \"$REPORT\"\n");
    // The file is written without execute permission, so starting it would fail without this.
    ASSERT_EQ(::chmod(program.toLocal8Bit().constData(), 0755), 0);
    ::setenv("REPORT", report.toLocal8Bit().constData(), 1);

    const auto failure = DetachedProcess::start(
        { program, QStringLiteral("-e"), QStringLiteral("it's; $(id)"), QString(), QStringLiteral("a b") });
    ::unsetenv("REPORT");
    ASSERT_EQ(failure, std::nullopt);

    // The program runs detached and cannot be waited for; it moves its finished report into place.
    const QList<QByteArray> lines = test::waitForFile(report).split('\n');
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines.mid(0, 4), QList<QByteArray>({ "[-e]", "[it's; $(id)]", "[]", "[a b]" }));
    // The program must not be a direct child of the test, nor share its session.
    EXPECT_NE(lines.at(4), "ppid " + QByteArray::number(::getpid()));
    EXPECT_NE(lines.at(5), "sid " + QByteArray::number(::getsid(0)));
}

TEST(DetachedProcessTest, ReportsWhatCannotBeStarted)
{
    test::TempHome home;
    const QString notExecutable = home.write("plain", "#!/bin/sh\n");
    // Cases: a name not found on the path, a missing absolute path, a file without execute
    // permission, and an empty list, which gives an empty program name before ": ".
    const std::vector<std::pair<QStringList, QString>> cases = {
        { { QStringLiteral("tesmerin-no-such-emulator"), QStringLiteral("-e") },
            QStringLiteral("tesmerin-no-such-emulator: ") },
        { { home.path("missing"), QStringLiteral("-e") }, home.path("missing") + QStringLiteral(": ") },
        { { notExecutable }, notExecutable + QStringLiteral(": ") },
        { {}, QStringLiteral(": ") },
    };
    for (const auto& [arguments, prefix] : cases) {
        const auto failure = DetachedProcess::start(arguments);
        ASSERT_TRUE(failure.has_value()) << arguments.join(' ').toStdString();
        EXPECT_TRUE(failure->startsWith(prefix)) << failure->toStdString();
        // The prefix alone would not say why; a reason must follow it.
        EXPECT_GT(failure->size(), prefix.size());
    }
}
