#pragma once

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

} // namespace NetworkPolicies

} // namespace tesmerin
