#pragma once

#include "core/proxy/DomainFilterProxy.h"
#include "core/sandbox/SandboxProcess.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tesmerin {

// The result of a proxy-aware start: the running sandboxed process and, when an allow-list limits its network,
// the proxy that relays its connections to the allowed hosts. The proxy is stopped when the process ends.
struct SandboxRun {
    std::shared_ptr<SandboxProcess> process;
    std::shared_ptr<DomainFilterProxy> proxy;

    // Set to "http://127.0.0.1:<port>" for the child while a proxy runs, replacing the caller's values.
    static inline const QStringList proxyVariables{ QStringLiteral("HTTP_PROXY"), QStringLiteral("HTTPS_PROXY"),
        QStringLiteral("ALL_PROXY"), QStringLiteral("http_proxy"), QStringLiteral("https_proxy"),
        QStringLiteral("all_proxy") };

    bool operator==(const SandboxRun&) const = default;
};

} // namespace tesmerin
