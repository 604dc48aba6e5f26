#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tesmerin {

// How the running processes of one application are confined.
enum class AppProtectionState {
    notRunning, // no process was given
    runningProtected, // every process is denied reading the home folder
    runningUnprotected, // at least one process may read the home folder, or could not be checked
};

namespace AppProtectionStates {

inline constexpr std::array<AppProtectionState, 3> allCases{ AppProtectionState::notRunning,
    AppProtectionState::runningProtected, AppProtectionState::runningUnprotected };

// The stored string: "notRunning", "runningProtected" or "runningUnprotected".
QString toString(AppProtectionState state);

// The state named by a stored string; any other string gives nothing.
std::optional<AppProtectionState> fromString(const QString& text);

} // namespace AppProtectionStates

} // namespace tesmerin
