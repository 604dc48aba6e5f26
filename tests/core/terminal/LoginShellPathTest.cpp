/*
 * Tests LoginShellPath, which runs a shell with given options and a command, and returns the
 * trimmed standard output only when the shell exits successfully within a time-out. The shells
 * here are scripts written into a temporary home. Each appends its arguments to a log named after
 * it, one line per call with a bar after each argument, and then runs the case's body. resolve and
 * environmentPath build on run and are checked by the arguments they pass. The time-out tests
 * check that the shell and any processes it leaves behind are ended.
 */
#include "core/terminal/LoginShellPath.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/stat.h>

using namespace tesmerin;

namespace {

// A stand-in login shell: it logs its arguments, then behaves as the body says; "$cmd" is the command it was given.
QString fakeShell(const test::TempHome& home, const QString& name, const QByteArray& body)
{
    // The empty for loop leaves the last argument in cmd, which is the command following the
    // options.
    const QString path = home.write("bin/" + name,
        "#!/bin/sh\nfor cmd; do :; done\nprintf '%s|' \"$@\" >> \"$(dirname \"$0\")/" + name.toUtf8()
            + ".log\"\necho >> \"$(dirname \"$0\")/" + name.toUtf8() + ".log\"\n" + body);
    ::chmod(path.toLocal8Bit().constData(), 0755);
    return path;
}

QStringList calls(const test::TempHome& home, const QString& name)
{
    // Each line is one call; SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromUtf8(home.read("bin/" + name + ".log")).split('\n', Qt::SkipEmptyParts);
}

// Whether a process is still running (a zombie left to a non-reaping init counts as ended).
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The state letter sits two characters after the last closing parenthesis, which is searched
    // from the end because the command name may contain parentheses itself.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

bool endsWithin(qint64 pid, int milliseconds)
{
    // Polls every 10 ms up to the limit, then checks one last time.
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (!isRunning(pid)) {
            return true;
        }
        QThread::msleep(10);
    }
    return !isRunning(pid);
}

} // namespace

TEST(LoginShellPathTest, RunReturnsTrimmedOutputOfASuccessfulShell)
{
    test::TempHome home;
    struct Case {
        QByteArray body;
        std::optional<QString> expected;
    };
    // The cases cover the command run as given, whitespace trimmed from both ends, whitespace-only
    // output counted as none, output dropped after a non-zero exit or a kill, an invalid byte
    // decoded to U+FFFD, and standard error ignored.
    const std::vector<Case> cases = {
        { "eval \"$cmd\"\n", QStringLiteral("hello world") },
        { "printf '  \\n\\t hi there \\n\\n'\n", QStringLiteral("hi there") },
        { "printf ' \\n\\t\\n'\n", std::nullopt },
        { "echo partial; exit 3\n", std::nullopt },
        { "kill -9 $$\n", std::nullopt },
        { "printf 'a\\377b'\n", QStringLiteral("a\uFFFDb") },
        { "echo out; echo err >&2\n", QStringLiteral("out") },
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString shell = fakeShell(home, QStringLiteral("sh%1").arg(index++), c.body);
        EXPECT_EQ(
            LoginShellPath::run(QStringLiteral("echo hello world"), { QStringLiteral("-lc") }, 5.0, shell), c.expected)
            << c.body.toStdString();
    }
    // Only the first script ran the command; its log shows the option and the command as two
    // separate arguments.
    EXPECT_EQ(calls(home, QStringLiteral("sh0")), QStringList{ "-lc|echo hello world|" });
    // A shell path that does not exist gives no answer rather than an error.
    EXPECT_EQ(LoginShellPath::run(QStringLiteral("true"), {}, 5.0, home.path("bin/none")), std::nullopt);
}

TEST(LoginShellPathTest, ResolveAsksCommandV)
{
    test::TempHome home;
    // The script points PATH at its own tools folder so that command -v finds the tool written
    // there.
    const QString shell = fakeShell(
        home, QStringLiteral("resolver"), "PATH=\"$(dirname \"$0\")/tools:/usr/bin:/bin\"\neval \"$cmd\"\n");
    const QString tool = home.write("bin/tools/tesmerin", "#!/bin/sh\n");
    ::chmod(tool.toLocal8Bit().constData(), 0755);
    EXPECT_EQ(LoginShellPath::resolve(QStringLiteral("tesmerin"), 5.0, shell), tool);
    EXPECT_EQ(LoginShellPath::resolve(QStringLiteral("tesmerin-missing"), 5.0, shell), std::nullopt);
    // The name reaches command -v single-quoted, and the shell is started with -lc.
    EXPECT_EQ(calls(home, QStringLiteral("resolver")),
        QStringList({ "-lc|command -v 'tesmerin'|", "-lc|command -v 'tesmerin-missing'|" }));
}

TEST(LoginShellPathTest, EnvironmentPathReadsAfterTheLastMarker)
{
    test::TempHome home;
    struct Case {
        QByteArray body;
        std::optional<QString> expected;
        QStringList calls;
    };
    // environmentPath first tries an interactive login shell with -ilc and falls back to -lc only
    // when that run fails. Its printf puts a newline and the marker before PATH, so everything up
    // to the last marker is discarded, and a PATH of only whitespace gives no answer.
    const std::vector<Case> cases = {
        // A greeting from the start-up files, then the real answer.
        { "echo 'Welcome'; echo '__TESMERIN_PATH__/fake'\nPATH=/a:/b eval \"$cmd\"\n", QStringLiteral("/a:/b"),
            { "-ilc|printf '\\n__TESMERIN_PATH__%s' \"$PATH\"|" } },
        // The interactive shell fails, the plain login shell answers.
        { "[ \"$1\" = -ilc ] && exit 1\nPATH=/c eval \"$cmd\"\n", QStringLiteral("/c"),
            { "-ilc|printf '\\n__TESMERIN_PATH__%s' \"$PATH\"|", "-lc|printf '\\n__TESMERIN_PATH__%s' \"$PATH\"|" } },
        // An answer without the marker is final: no second run.
        { "echo no marker here\n", std::nullopt, { "-ilc|printf '\\n__TESMERIN_PATH__%s' \"$PATH\"|" } },
        { "PATH='  ' eval \"$cmd\"\n", std::nullopt, { "-ilc|printf '\\n__TESMERIN_PATH__%s' \"$PATH\"|" } },
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("path%1").arg(index++);
        const QString shell = fakeShell(home, name, c.body);
        EXPECT_EQ(LoginShellPath::environmentPath(5.0, shell), c.expected) << c.body.toStdString();
        EXPECT_EQ(calls(home, name), c.calls) << c.body.toStdString();
    }
}

// Neither a hanging shell, one that ignores SIGTERM, nor a grandchild holding the pipe may outlast the time-out.
TEST(LoginShellPathTest, TimeOutHoldsAndKillsTheWholeGroup)
{
    test::TempHome home;
    const QString pidFile = home.path("bin/grandchild.pid");
    // There are three ways to outlast the time-out: exec into sleep, ignore SIGTERM, or exit while
    // a background sleep still holds the output pipe.
    const std::vector<QByteArray> bodies = {
        "echo started; exec sleep 30\n",
        "trap '' TERM; echo started; sleep 30; echo late\n",
        "sleep 30 &\necho $! > \"$(dirname \"$0\")/grandchild.pid\"\necho done; exit 0\n",
    };
    int index = 0;
    for (const QByteArray& body : bodies) {
        const QString shell = fakeShell(home, QStringLiteral("slow%1").arg(index++), body);
        QElapsedTimer timer;
        timer.start();
        // The time-out is 0.3 s; the 2 s bound below leaves room for the kill but would fail on
        // any of the 30 s sleeps.
        EXPECT_EQ(LoginShellPath::run(QStringLiteral("true"), { QStringLiteral("-lc") }, 0.3, shell), std::nullopt)
            << body.toStdString();
        EXPECT_LT(timer.elapsed(), 2000) << body.toStdString();
    }
    const qint64 grandchild = home.read("bin/grandchild.pid").trimmed().toLongLong();
    ASSERT_GT(grandchild, 0);
    // The background grandchild must be ended as well, not just the shell.
    EXPECT_TRUE(endsWithin(grandchild, 2000));

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(
        LoginShellPath::environmentPath(0.2, fakeShell(home, QStringLiteral("hang"), "sleep 30\n")), std::nullopt);
    EXPECT_LT(timer.elapsed(), 2000);
    // Both the -ilc and the -lc attempts time out, so a hanging shell is run twice, and both runs
    // together stay within the bound.
    EXPECT_EQ(calls(home, QStringLiteral("hang")).size(), 2);
}

// A job the shell leaves in the background (away from the output pipe) ends with the probe, answer or not.
TEST(LoginShellPathTest, JobsLeftInTheBackgroundEndWithTheShell)
{
    test::TempHome home;
    struct Case {
        QByteArray exit;
        std::optional<QString> expected;
    };
    // Whether the shell exits with 0 or 4, the background sleep, whose output goes to /dev/null,
    // must end with the probe.
    const std::vector<Case> cases = {
        { "exit 0\n", QStringLiteral("answer") },
        { "exit 4\n", std::nullopt },
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("leaver%1").arg(index++);
        const QString shell = fakeShell(home, name,
            "sleep 30 > /dev/null 2>&1 &\necho $! > \"$(dirname \"$0\")/" + name.toUtf8() + ".pid\"\necho answer\n"
                + c.exit);
        EXPECT_EQ(LoginShellPath::run(QStringLiteral("true"), { QStringLiteral("-lc") }, 5.0, shell), c.expected)
            << c.exit.toStdString();
        const qint64 job = home.read("bin/" + name + ".pid").trimmed().toLongLong();
        ASSERT_GT(job, 0);
        EXPECT_TRUE(endsWithin(job, 2000)) << c.exit.toStdString();
    }
}

TEST(LoginShellPathTest, DefaultShellComesFromTheEnvironment)
{
    // SHELL is saved and put back at the end so that later tests see the caller's environment.
    const QByteArray saved = qgetenv("SHELL");
    qputenv("SHELL", "/bin/fish");
    EXPECT_EQ(LoginShellPath::defaultShell(), QStringLiteral("/bin/fish"));
    qunsetenv("SHELL");
    // Without SHELL the default is /bin/zsh.
    EXPECT_EQ(LoginShellPath::defaultShell(), QStringLiteral("/bin/zsh"));
    // An empty SHELL names no program; the probe must not try to start one.
    qputenv("SHELL", "");
    EXPECT_EQ(LoginShellPath::defaultShell(), QStringLiteral("/bin/zsh"));
    if (saved.isNull()) {
        qunsetenv("SHELL");
    } else {
        qputenv("SHELL", saved);
    }
}
