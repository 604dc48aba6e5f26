/*
 * Gathers the fake outside world for `LauncherStarter` tests and hands it out as a `Services`
 * value of callbacks that all capture this object. A test sets the answer and error fields, runs
 * the starter with `services()`, then reads the recording fields. The fake running table takes its
 * time from the fake clock, so a process set to end later ends when the clock's pauses are run.
 * Because every callback holds `this`, this object must outlive the services and cannot be copied.
 */
#pragma once

#include "app/flow/LauncherStarter.h"
#include "fakes/FakeFlowClock.h"
#include "fakes/FakeRunningApps.h"
#include "support/AppBundleFixture.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tesmerin::test {

// Everything the start flow asks of the outside world, recorded: running applications and time (fakes), the
// folder panel (answers set by the test), sandboxed starts and terminal plans (recorded, failing on request).
struct FakeStarterServices {
    // One record per successful `runSandboxed` call: the bundle's URL, the profile and the
    // launcher id passed in.
    struct SandboxedStart {
        QString bundlePath;
        SandboxProfile profile;
        QUuid launcherID;
    };

    // Returned by `bundledToolPath` on every call.
    static inline const QString toolPath = QStringLiteral("/opt/Tesmerin.app/Contents/Helpers/tesmerin");

    FakeFlowClock clock;
    FakeRunningApps running;
    // Returned unchanged by the `refusal` callback for any bundle, read at the time of each call.
    std::optional<ProtectedStart::Refusal> refusal;
    std::optional<QString> panelAnswer;
    // Runs while the folder panel counts as open, after the panel is recorded and before
    // `panelAnswer` is returned, so a test can change state mid-panel.
    std::function<void()> duringPanel;
    // When set, `runSandboxed` throws a `std::runtime_error` with this text before recording
    // anything.
    std::optional<QString> sandboxedStartError;
    // When set, `runTerminal` throws `scriptFailed` with this text and records no plan.
    std::optional<QString> terminalError;

    QStringList shownErrors;
    QList<QStringList> panels;
    std::vector<SandboxedStart> sandboxedStarts;
    std::vector<TerminalShellLauncher::Plan> terminalPlans;
    QStringList events;

    FakeStarterServices()
    {
        // The running table's end times are measured against the same clock the flow's pauses
        // advance.
        running.now = [this] { return clock.now; };
    }
    // Copies are deleted because every callback handed out captures `this`.
    FakeStarterServices(const FakeStarterServices&) = delete;
    FakeStarterServices& operator=(const FakeStarterServices&) = delete;

    // A launcher "Mail" (short name "mail") for a fixture bundle Mail.app, identifier org.example.mail, made in
    // `folder`.
    static Launcher mailLauncher(const QString& folder)
    {
        return Launcher::make(QUuid::createUuid(), "Mail", QStringLiteral("mail"),
            makeAppBundle(folder, "Mail", "org.example.mail"), {}, {}, {}, NetworkPolicy::unrestricted, std::nullopt,
            std::nullopt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    }

    LauncherStarter::Services services(const QString& homeDirectory)
    {
        LauncherStarter::Services services;
        services.runningApps = &running;
        services.homeDirectory = homeDirectory;
        // An absent identifier counts as not running; otherwise the answer is whether the fake
        // table lists any process with that identifier.
        services.isRunning = [this](const std::optional<QString>& identifier) {
            return identifier && !running.listFor(*identifier).empty();
        };
        services.showError = [this](const QString& message) { shownErrors << message; };
        services.chooseFolder = [this](const QString& title, const QString& prompt, const QString& start) {
            panels << QStringList{ title, prompt, start };
            if (duringPanel) {
                duringPanel();
            }
            return panelAnswer;
        };
        services.runSandboxed = [this](const AppBundle& app, const SandboxProfile& profile, const QUuid& id) {
            if (sandboxedStartError) {
                throw std::runtime_error(sandboxedStartError->toStdString());
            }
            sandboxedStarts.push_back({ app.bundleURL, profile, id });
            // Appended only after the start is recorded, so a failed start leaves no event.
            events << QStringLiteral("start");
        };
        services.runTerminal = [this](const TerminalShellLauncher::Plan& plan) {
            if (terminalError) {
                throw TerminalShellLauncher::LaunchError::scriptFailed(*terminalError);
            }
            terminalPlans.push_back(plan);
        };
        services.refusal = [this](const AppBundle&) { return refusal; };
        services.shellDefaults = [] { return ShellSettings(); };
        services.bundledToolPath = [] { return std::optional<QString>(toolPath); };
        return services;
    }
};

} // namespace tesmerin::test
