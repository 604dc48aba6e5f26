#include "core/sandbox/SandboxRun.h"
#include "core/sandbox/SandboxRunner.h"
#include "support/LoopbackServer.h"
#include "support/TempHome.h"
#include "support/ThreadNames.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>
#include <functional>
#include <mutex>

using namespace tesmerin;
using namespace tesmerin::test;
using namespace std::chrono_literals;

namespace {

const QString fakeExecutor = QStringLiteral(TESMERIN_FAKE_SANDBOX_EXEC);
const QString realExecutor = QStringLiteral(TESMERIN_BUILD_BUNDLE "/Contents/Helpers/sandbox-exec");
const QString proxyProbe = QStringLiteral(TESMERIN_PROXY_PROBE);

// True when a loopback connection to the port is accepted; once a proxy stops, this turns false.
bool portListens(quint16 port)
{
    const int fd = connectLoopback(port);
    ::close(fd);
    return fd >= 0;
}

// What the stand-in executor saw: its arguments and its environment (which the program inherits).
struct ExecutorRecord {
    QStringList argv;
    Environment env;

    QString profileText() const
    {
        // argv[2] is the profile file the runner wrote; an unreadable file gives empty text.
        QFile file(argv.value(2));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QJsonObject exportedProfile() const
    {
        // The program receives the profile as JSON in TESMERIN_PROFILE.
        return QJsonDocument::fromJson(env.value("TESMERIN_PROFILE").toUtf8()).object();
    }

    std::optional<quint16> proxyPort() const
    {
        const QString value = env.value("HTTPS_PROXY");
        return value.startsWith("http://127.0.0.1:") ? std::optional<quint16>(value.mid(17).toUShort()) : std::nullopt;
    }
};

ExecutorRecord readRecord(const QString& path)
{
    ExecutorRecord record;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return record;
    }
    QString section;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // A line ending in ':' and holding no '=' starts a section. Env lines split at the first
        // '=', so values may contain more of them. A missing file yields an empty record.
        if (line.endsWith(':') && !line.contains('=')) {
            section = line;
        } else if (section == "argv:") {
            record.argv << line;
        } else if (section == "env:") {
            record.env.insert(line.section('=', 0, 0), line.section('=', 1));
        }
    }
    return record;
}

class SandboxRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test process's own values are removed, so any of these variables found in a record
        // must have been set by the runner.
        ASSERT_TRUE(home.isValid());
        ::unsetenv("TMUX_TMPDIR");
        ::unsetenv("SCREENDIR");
        ::unsetenv("TESMERIN_DOMAINS");
    }

    SandboxRunner runner(const QString& executor = fakeExecutor) const
    {
        // Profiles go under home/profiles and the temporary folder acts as home, so the bundle
        // built under apps lies outside the home.
        return SandboxRunner(home.path("profiles"), home.path(), executor);
    }

    // An application bundle outside the home folder whose executable is the given script.
    AppBundle bundle(const QByteArray& script)
    {
        apps.write("Tool.app/Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleExecutable</key><string>tool</string></dict></plist>\n");
        const QString program = apps.write("Tool.app/Contents/MacOS/tool", script);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return AppBundle(apps.path("Tool.app"));
    }

    // The caller's variables: where the stand-in records, plus any given.
    Environment recording(Environment extra = {}) const
    {
        extra.insert("FAKE_EXEC_RECORD", home.path("record.txt"));
        return extra;
    }

    ExecutorRecord record() const { return readRecord(home.path("record.txt")); }

    TempHome home;
    TempHome apps;
    const QUuid launcherID = QUuid("{6f1c1a52-0d3e-4c57-9a43-2b9a5d3c7e11}");
};

// effectivePolicy is the policy the runner should export and render after applying the allow list
// to the profile's own policy.
struct AllowListCase {
    const char* name;
    std::optional<QStringList> allowedDomains;
    NetworkPolicy policy;
    bool proxy;
    NetworkPolicy effectivePolicy;
};

class SandboxRunAllowList : public SandboxRunTest, public ::testing::WithParamInterface<AllowListCase> { };

TEST_P(SandboxRunAllowList, DecidesProxyProfileAndVariables)
{
    const AllowListCase& c = GetParam();
    SandboxProfile profile;
    profile.networkPolicy = c.policy;
    const SandboxRun run = runner().runInBackground(bundle("#!/bin/sh\nexit 0\n"), profile, launcherID,
        c.allowedDomains, { "--flag" }, recording({ { "HTTP_PROXY", "http://corp.example:3128" } }), nullptr);
    ASSERT_TRUE(run.process);
    EXPECT_TRUE(run.process->waitForFinished(5s));
    const ExecutorRecord seen = record();
    // From argv[3] onward come the program and the caller's arguments, so at least five entries
    // are expected.
    ASSERT_GE(seen.argv.size(), 5);
    EXPECT_EQ(seen.argv.mid(3), (QStringList{ apps.path("Tool.app/Contents/MacOS/tool"), "--flag" }));
    EXPECT_EQ(seen.env.value("TESMERIN_SANDBOXED"), "1");
    // The launcher id is exported in upper case without braces.
    EXPECT_EQ(seen.env.value("TESMERIN_LAUNCHER"), "6F1C1A52-0D3E-4C57-9A43-2B9A5D3C7E11");
    EXPECT_FALSE(seen.env.contains("TMUX_TMPDIR")) << "this start has no session folder";
    EXPECT_FALSE(seen.env.contains("SCREENDIR"));
    EXPECT_FALSE(seen.env.contains("TESMERIN_SESSION_DIR"));
    const QString exported = NetworkPolicies::toString(c.effectivePolicy);
    EXPECT_EQ(seen.exportedProfile().value("networkPolicy").toString(), exported);
    const QString text = seen.profileText();
    // The bare outbound deny appears exactly when the effective policy is denied.
    EXPECT_EQ(text.contains("\n(deny network-outbound)\n"), c.effectivePolicy == NetworkPolicy::denied)
        << text.toStdString();

    EXPECT_EQ(bool(run.proxy), c.proxy);
    if (c.proxy) {
        const QString address = "http://127.0.0.1:" + QString::number(run.proxy->port());
        for (const QString& name : SandboxRun::proxyVariables) {
            EXPECT_EQ(seen.env.value(name), address) << name.toStdString();
        }
        // TESMERIN_DOMAINS carries the list as given, for example " Example.COM,*.api.test", and
        // the filter is built from that same list.
        EXPECT_EQ(seen.env.value("TESMERIN_DOMAINS"), c.allowedDomains->join(','));
        EXPECT_EQ(run.proxy->filter(), DomainFilter(*c.allowedDomains));
        // The profile ends by allowing outbound traffic only to the proxy's loopback port.
        EXPECT_TRUE(text.endsWith("(deny network-outbound)\n(allow network-outbound (remote ip \"localhost:"
            + QString::number(run.proxy->port()) + "\"))\n"))
            << text.toStdString();
        // The proxy stops once the process ends, so its port no longer accepts connections.
        EXPECT_TRUE(waitUntil([&] { return !portListens(run.proxy->port()); })) << "the proxy outlived its process";
    } else {
        // Without a proxy, the caller's proxy variable passes through untouched.
        EXPECT_EQ(seen.env.value("HTTP_PROXY"), "http://corp.example:3128") << "the caller's value is kept";
        EXPECT_FALSE(seen.env.contains("HTTPS_PROXY"));
        EXPECT_FALSE(seen.env.contains("TESMERIN_DOMAINS"));
        EXPECT_FALSE(text.contains("remote ip"));
    }
}

// A non-empty list turns an unrestricted profile into a denied one and starts a proxy. No list or
// an empty list leaves the policy as it is.
INSTANTIATE_TEST_SUITE_P(Table, SandboxRunAllowList,
    ::testing::Values(AllowListCase{ "ActiveListOnOpenProfile", QStringList{ " Example.COM", "*.api.test" },
                          NetworkPolicy::unrestricted, true, NetworkPolicy::denied },
        AllowListCase{ "ActiveListOnClosedProfile", QStringList{ "example.com" }, NetworkPolicy::denied, true,
            NetworkPolicy::denied },
        AllowListCase{ "NoList", std::nullopt, NetworkPolicy::unrestricted, false, NetworkPolicy::unrestricted },
        AllowListCase{ "EmptyList", QStringList{}, NetworkPolicy::unrestricted, false, NetworkPolicy::unrestricted },
        AllowListCase{ "NoListOnClosedProfile", std::nullopt, NetworkPolicy::denied, false, NetworkPolicy::denied },
        // Entries that all normalise to nothing allow no host: the network is closed, not left open.
        AllowListCase{ "ListOfEmptyEntries", QStringList{ "", " . ", "\t" }, NetworkPolicy::unrestricted, false,
            NetworkPolicy::denied }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SandboxRunTest, ElectronApplicationsGetTheirFlagBeforeTheCallersArguments)
{
    const AppBundle app = bundle("#!/bin/sh\nexit 0\n");
    apps.mkdir("Tool.app/Contents/Frameworks/Electron Framework.framework");
    const SandboxRun run = runner().runInBackground(
        app, SandboxProfile(), std::nullopt, QStringList{ "a.test" }, { "x" }, recording(), nullptr);
    run.process->waitForFinished(5s);
    // A bundle holding that framework folder gets --no-sandbox at argv[4], right after the program
    // and before the caller's x. Without a launcher id, no launcher variable is set.
    EXPECT_EQ(record().argv.mid(4), (QStringList{ "--no-sandbox", "x" }));
    EXPECT_FALSE(record().env.contains("TESMERIN_LAUNCHER"));
}

TEST_F(SandboxRunTest, ShellGetsItsSessionFolderTerminalAndWorkingFolder)
{
    const QString work = apps.mkdir("work");
    // A shell start takes the program and its arguments directly, along with an allow list, a
    // working folder and the caller's variables.
    const SandboxRun run = runner().runShell(SandboxProfile(), launcherID, "/bin/sh", { "-c", "pwd > \"$OUT\"" },
        QStringList{ "*.api.test" }, work,
        recording({ { "TMPDIR", "/elsewhere" }, { "TMUX_TMPDIR", "/mine" }, { "OUT", apps.path("pwd.txt") } }),
        nullptr);
    ASSERT_TRUE(run.proxy);
    EXPECT_TRUE(run.process->waitForFinished(5s));
    const ExecutorRecord seen = record();
    EXPECT_EQ(seen.argv.mid(3), (QStringList{ "/bin/sh", "-c", "pwd > \"$OUT\"" }));
    const QString session = seen.env.value("TESMERIN_SESSION_DIR");
    // The session folder is /tmp/tesmerin- followed by eight lowercase hex digits, for example
    // /tmp/tesmerin-0a1b2c3d.
    EXPECT_TRUE(QRegularExpression("^/tmp/tesmerin-[0-9a-f]{8}$").match(session).hasMatch()) << session.toStdString();
    EXPECT_EQ(seen.env.value("TMPDIR"), session + "/tmp") << "the shell's TMPDIR replaces the caller's";
    EXPECT_EQ(seen.env.value("TMUX_TMPDIR"), "/mine") << "the caller's value is kept";
    EXPECT_EQ(seen.env.value("SCREENDIR"), session + "/screen");
    EXPECT_EQ(seen.env.value("TESMERIN_DOMAINS"), "*.api.test");
    EXPECT_EQ(seen.env.value("ALL_PROXY"), "http://127.0.0.1:" + QString::number(run.proxy->port()));
    // The shell's pwd output shows it started in the given working folder.
    EXPECT_EQ(apps.read("pwd.txt").trimmed(), work.toUtf8());
    const QString text = seen.profileText();
    // Shell profiles render with shared temporary writes off, yet /private/tmp stays writable.
    EXPECT_TRUE(text.contains("(subpath \"/private/tmp\")"));
    EXPECT_FALSE(text.contains("/private/var/folders\"")) << "no shared temporary writes for a shell";
    // Both the session folder and the proxy go away once the shell ends.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(session); })) << "the session folder outlived the shell";
    EXPECT_TRUE(waitUntil([&] { return !portListens(run.proxy->port()); }));
}

TEST_F(SandboxRunTest, ShellStartsInItsOwnProcessGroup)
{
    const SandboxRun run = runner().runShell(
        SandboxProfile(), std::nullopt, "/bin/sleep", { "5" }, std::nullopt, std::nullopt, recording(), nullptr);
    EXPECT_FALSE(run.proxy);
    EXPECT_EQ(::getpgid(run.process->pid()), run.process->pid()) << "ready to be handed the terminal's foreground";
    EXPECT_EQ(::getsid(run.process->pid()), ::getsid(0)) << "it stays in the caller's session";
    run.process->signal(SIGKILL, true);
    EXPECT_TRUE(run.process->waitForFinished(5s));
}

TEST_F(SandboxRunTest, DeniedHostsReachTheCallersHandler)
{
    std::mutex mutex;
    QStringList refused;
    const SandboxRun run = runner().runShell(SandboxProfile(), std::nullopt, "/bin/sleep", { "5" },
        QStringList{ "*.api.test" }, std::nullopt, recording(), [&](const ProxyDenyEvent& event) {
            const std::lock_guard lock(mutex);
            refused << event.host + ":" + QString::number(event.port);
        });
    ASSERT_TRUE(run.proxy);
    int fd = -1;
    // The proxy answers 403 to a host outside the list, and reports it to the handler with the
    // host as requested, Other.example, plus its port.
    EXPECT_EQ(
        requestTunnel(run.proxy->port(), "CONNECT Other.example:8443 HTTP/1.1\r\n\r\n", fd), "HTTP/1.1 403 Forbidden");
    ::close(fd);
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(refused, QStringList{ "Other.example:8443" });
    }
    run.process->signal(SIGKILL, true);
    EXPECT_TRUE(run.process->waitForFinished(5s));
    EXPECT_TRUE(waitUntil([&] { return !portListens(run.proxy->port()); }));
}

struct FailureCase {
    const char* name;
    bool shell;
};

class SandboxRunFailure : public SandboxRunTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(SandboxRunFailure, StopsTheProxyAndRemovesTheSessionFolder)
{
    const Environment variables = recording({ { "FAKE_EXEC_MODE", "refuse" } });
    const auto start = [&] {
        if (GetParam().shell) {
            runner().runShell(SandboxProfile(), std::nullopt, "/bin/true", {}, QStringList{ "a.test" }, std::nullopt,
                variables, nullptr);
        } else {
            runner().runInBackground(bundle("#!/bin/sh\nexit 0\n"), SandboxProfile(), std::nullopt,
                QStringList{ "a.test" }, {}, variables, nullptr);
        }
    };
    EXPECT_THROW(start(), SandboxStartError);
    const ExecutorRecord seen = record();
    // The record still holds HTTPS_PROXY, which gives the port the failed start used; nothing may
    // listen there any more.
    const std::optional<quint16> port = seen.proxyPort();
    ASSERT_TRUE(port.has_value()) << "the refused start had a proxy";
    EXPECT_FALSE(portListens(*port)) << "a failed start left the proxy listening";
    const QString session = seen.env.value("TESMERIN_SESSION_DIR");
    // Only a shell start creates a session folder, and a failed start removes it.
    EXPECT_EQ(session.isEmpty(), !GetParam().shell);
    if (!session.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(session));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SandboxRunFailure,
    ::testing::Values(FailureCase{ "Application", false }, FailureCase{ "Shell", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SandboxRunTest, MissingExecutorStopsTheProxy)
{
    // The executor does not exist, so there is no record to read. The test instead waits for the
    // proxy's thread to disappear, comparing only the first 15 characters of its queue label.
    const SandboxRunner broken(home.path("profiles"), home.path(), home.path("no-such-executor"));
    EXPECT_THROW(broken.runShell(SandboxProfile(), std::nullopt, "/bin/true", {}, QStringList{ "a.test" }, std::nullopt,
                     std::nullopt, nullptr),
        SandboxStartError);
    EXPECT_TRUE(waitUntil([] { return !threadNames().contains(DomainFilterProxy::queueLabel.left(15)); }));
}

// The whole road through the real executor: inside the sandbox only the proxy port is reachable, and through it
// only the allowed destination.
class SandboxRunThroughExecutor : public SandboxRunTest, public ::testing::WithParamInterface<bool> { };

TEST_P(SandboxRunThroughExecutor, ReachesTheAllowedServerThroughTheProxyAndNothingElse)
{
    if (!QFileInfo(realExecutor).isExecutable()) {
        GTEST_SKIP() << "the sandbox executor is not built: " << realExecutor.toStdString();
    }
    LoopbackServer server(LoopbackServer::echo);
    const QString out = home.mkdir("out");
    SandboxProfile profile;
    profile.writePaths = QStringList{ out };
    std::mutex mutex;
    QStringList refused;
    const auto onDeny = [&](const ProxyDenyEvent& event) {
        const std::lock_guard lock(mutex);
        refused << event.host;
    };
    // The probe writes its report into a folder the profile makes writable. It is given the echo
    // server's port and a host that is not on the list.
    const QStringList arguments{ out + "/report.txt", QString::number(server.port()), "denied.example" };
    const QStringList allowed{ "127.0.0.1" };
    // true runs the probe as a shell; false wraps it in a bundle whose script execs it with the
    // same arguments.
    const SandboxRun run = GetParam()
        ? runner(realExecutor)
              .runShell(profile, launcherID, proxyProbe, arguments, allowed, std::nullopt, std::nullopt, onDeny)
        : runner(realExecutor)
              .runInBackground(bundle("#!/bin/sh\nexec \"" + proxyProbe.toUtf8() + "\" \"$@\"\n"), profile, launcherID,
                  allowed, arguments, std::nullopt, onDeny);
    ASSERT_TRUE(run.proxy);
    ASSERT_TRUE(run.process->waitForFinished(30s));
    const QStringList report = QString::fromUtf8(home.read("out/report.txt")).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(report,
        (QStringList{ "allowed HTTP/1.1 200 Connection Established | echo ping-through-proxy",
            "denied HTTP/1.1 403 Forbidden", "direct refused" }));
    {
        const std::lock_guard lock(mutex);
        // Only the denied host reaches the handler; the blocked direct connection never passed
        // through the proxy.
        EXPECT_EQ(refused, QStringList{ "denied.example" });
    }
    // The server must have accepted at least the tunnelled connection.
    EXPECT_GE(server.accepted(), 1);
    EXPECT_TRUE(waitUntil([&] { return !portListens(run.proxy->port()); }));
}

INSTANTIATE_TEST_SUITE_P(Table, SandboxRunThroughExecutor, ::testing::Values(false, true),
    [](const auto& info) { return std::string(info.param ? "Shell" : "Application"); });

} // namespace
