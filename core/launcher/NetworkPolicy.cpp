#include "core/launcher/NetworkPolicy.h"

namespace tesmerin::NetworkPolicies {

QString toString(NetworkPolicy policy)
{
    return policy == NetworkPolicy::denied ? QStringLiteral("denied") : QStringLiteral("unrestricted");
}

std::optional<NetworkPolicy> fromString(const QString& text)
{
    if (text == QLatin1String("unrestricted")) {
        return NetworkPolicy::unrestricted;
    }
    if (text == QLatin1String("denied")) {
        return NetworkPolicy::denied;
    }
    return std::nullopt;
}

} // namespace tesmerin::NetworkPolicies
