// The proxy-aware starts of SandboxRunner.
#include "core/sandbox/SandboxRun.h"

#include "core/sandbox/ProfileRenderer.h"
#include "core/sandbox/SandboxRunner.h"

namespace tesmerin {

namespace {

// The network side of a proxy-aware start: the running proxy (if any), the profile to render, the port the
// profile lets through, and the allow-list to export.
struct NetworkScope {
    std::shared_ptr<DomainFilterProxy> proxy;
    SandboxProfile profile;
    std::optional<int> port;
    // Set only when a proxy filters the network, and then passed on to scopeEnvironment.
    std::optional<QStringList> exportedDomains;

    void setProxyVariables(Environment& variables) const
    {
        // Without a proxy port, proxy variables already in the environment are left as they are.
        if (port) {
            for (const QString& name : SandboxRun::proxyVariables) {
                variables.insert(name, QStringLiteral("http://127.0.0.1:") + QString::number(*port));
            }
        }
    }
};

NetworkScope openNetworkScope(const SandboxProfile& profile, const std::optional<QStringList>& allowedDomains,
    const DomainFilterProxy::DenyHandler& onDeny)
{
    // Starts from the caller's profile with no proxy; only the branches below change its network
    // policy.
    NetworkScope scope{ nullptr, profile, std::nullopt, std::nullopt };
    // When no allowedDomains is given, the filter receives an empty list.
    const DomainFilter filter(allowedDomains.value_or(QStringList()));
    if (filter.isActive()) {
        auto proxy = std::make_shared<DomainFilterProxy>(filter);
        proxy->onDeny = onDeny;
        // Should this start or anything after it fail, the last owner's destructor stops the proxy.
        scope.port = proxy->start();
        scope.proxy = proxy;
        scope.profile.networkPolicy = NetworkPolicy::denied;
        // Exported exactly as the caller gave it.
        scope.exportedDomains = allowedDomains;
    } else if (allowedDomains && !allowedDomains->isEmpty()) {
        // The caller asked for a restriction whose every entry is empty: that allows no host at all, so the
        // network stays closed rather than falling back to the profile's own (possibly unrestricted) policy.
        scope.profile.networkPolicy = NetworkPolicy::denied;
    }
    return scope;
}

} // namespace

SandboxRun SandboxRunner::runInBackground(const AppBundle& app, const SandboxProfile& profile,
    const std::optional<QUuid>& launcherID, const std::optional<QStringList>& allowedDomains,
    const QStringList& arguments, const std::optional<Environment>& environment,
    const DomainFilterProxy::DenyHandler& onDeny) const
{
    const NetworkScope scope = openNetworkScope(profile, allowedDomains, onDeny);
    // Background starts keep shared temporary writes, while runShell renders with them off.
    const QString text
        = ProfileRenderer().render(scope.profile, m_homeDirectory, scope.port, protectedPaths(m_homeDirectory), true);
    Launch start;
    start.profilePath = writeProfile(text);
    start.variables = environment.value_or(Environment());
    scope.setProxyVariables(start.variables);
    merge(start.variables, scopeEnvironment(scope.profile, scope.exportedDomains));
    start.program = app.binaryPath();
    // Electron apps get electronFlags placed before the caller's arguments.
    start.arguments = (app.isElectron() ? electronFlags : QStringList()) + arguments;
    start.launcherID = launcherID;
    const std::shared_ptr<SandboxProcess> process = launch(start);
    // The proxy is stopped when the process ends; the returned SandboxRun holds another reference
    // to it.
    if (scope.proxy) {
        process->onTermination([proxy = scope.proxy] { proxy->stop(); });
    }
    return SandboxRun{ process, scope.proxy };
}

SandboxRun SandboxRunner::runShell(const SandboxProfile& profile, const std::optional<QUuid>& launcherID,
    const QString& shellPath, const QStringList& arguments, const std::optional<QStringList>& allowedDomains,
    const std::optional<QString>& workingDirectory, const std::optional<Environment>& environment,
    const DomainFilterProxy::DenyHandler& onDeny) const
{
    // Opened before the try block, so a failure here has no session folder to remove yet.
    const NetworkScope scope = openNetworkScope(profile, allowedDomains, onDeny);
    std::optional<SessionDirectory> session;
    try {
        const QString text = ProfileRenderer().render(
            scope.profile, m_homeDirectory, scope.port, protectedPaths(m_homeDirectory), false);
        Launch start;
        start.profilePath = writeProfile(text);
        // Created only after the profile is written, so a failure writing the profile leaves no
        // folder behind.
        session = SessionDirectory::create();
        start.variables = environment.value_or(Environment());
        scope.setProxyVariables(start.variables);
        // Temporary files and the tmux and screen sockets go into the session folder. Shells are
        // rendered without shared temporary writes, and the profile denies the usual multiplexer
        // socket folders.
        start.variables.insert(QStringLiteral("TMPDIR"), session->path + QStringLiteral("/tmp"));
        merge(start.variables,
            { { QStringLiteral("TMUX_TMPDIR"), session->path + QStringLiteral("/tmux") },
                { QStringLiteral("SCREENDIR"), session->path + QStringLiteral("/screen") } });
        merge(start.variables, scopeEnvironment(scope.profile, scope.exportedDomains));
        start.program = shellPath;
        start.arguments = arguments;
        start.launcherID = launcherID;
        start.session = session;
        start.workingDirectory = workingDirectory;
        start.attachToTerminal = true;
        const std::shared_ptr<SandboxProcess> process = launch(start);
        // The handler holds its own copy of the session folder and a proxy reference, so both
        // outlive this function until the process ends.
        process->onTermination([proxy = scope.proxy, folder = *session] {
            if (proxy) {
                proxy->stop();
            }
            folder.remove();
        });
        return SandboxRun{ process, scope.proxy };
    } catch (...) {
        if (session) {
            session->remove();
        }
        throw;
    }
}

} // namespace tesmerin
