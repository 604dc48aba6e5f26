#pragma once

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>

namespace tesmerin {

enum class NetworkPolicy { unrestricted, denied };

namespace NetworkPolicies {

inline constexpr std::array<NetworkPolicy, 2> allCases{NetworkPolicy::unrestricted, NetworkPolicy::denied};

// The stored string: "unrestricted" or "denied".
QString toString(NetworkPolicy policy);

// The policy named by a stored string; any other string gives nothing.
std::optional<NetworkPolicy> fromString(const QString& text);

// The policy stored as the object's "networkPolicy" member; throws Json::DecodeError when it is missing or unknown.
NetworkPolicy fromJsonMember(const QJsonObject& object);

} // namespace NetworkPolicies

} // namespace tesmerin
