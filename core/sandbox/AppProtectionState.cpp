/*
 * Converts protection states to and from their stored strings. fromString finds a match by calling
 * toString on each entry of allCases, so a new state must be both in allCases and in the switch to
 * round-trip.
 */
#include "core/sandbox/AppProtectionState.h"

namespace tesmerin::AppProtectionStates {

QString toString(AppProtectionState state)
{
    switch (state) {
    case AppProtectionState::notRunning:
        return QStringLiteral("notRunning");
    case AppProtectionState::runningProtected:
        return QStringLiteral("runningProtected");
    case AppProtectionState::runningUnprotected:
        return QStringLiteral("runningUnprotected");
    }
    // Reached only for a value that is not one of the three enumerators. The empty result matches
    // none of them in fromString.
    return {};
}

std::optional<AppProtectionState> fromString(const QString& text)
{
    for (const AppProtectionState state : allCases) {
        if (toString(state) == text) {
            return state;
        }
    }
    return std::nullopt;
}

} // namespace tesmerin::AppProtectionStates
