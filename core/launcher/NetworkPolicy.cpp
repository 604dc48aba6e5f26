/*
 * Converts network policies to and from their stored strings, and reads the policy member of a
 * JSON object, turning a missing or unknown string into a decode error.
 */
#include "core/launcher/NetworkPolicy.h"

#include "core/util/Json.h"

namespace tesmerin::NetworkPolicies {

QString toString(NetworkPolicy policy)
{
    // Any value other than denied maps to "unrestricted".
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

NetworkPolicy fromJsonMember(const QJsonObject& object)
{
    const auto policy = fromString(Json::requiredString(object, QStringLiteral("networkPolicy")));
    if (!policy) {
        throw Json::DecodeError("\"networkPolicy\" is neither \"unrestricted\" nor \"denied\"");
    }
    return *policy;
}

} // namespace tesmerin::NetworkPolicies
