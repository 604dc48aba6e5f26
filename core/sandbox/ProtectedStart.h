#pragma once

#include "core/sandbox/AppBundle.h"

#include <QString>

#include <array>
#include <optional>

namespace tesmerin::ProtectedStart {

// Why an application cannot simply be started under the sandbox.
enum class Refusal {
    appSandboxed, // it carries Apple's App Sandbox entitlement; no second sandbox can be put over it
    startsShellViaLogin, // its executable refers to /usr/bin/login, which cannot start shells inside a sandbox
};

inline constexpr std::array<Refusal, 2> allRefusals{ Refusal::appSandboxed, Refusal::startsShellViaLogin };

// The stored string: "appSandboxed" or "startsShellViaLogin"; any other string gives nothing.
QString toString(Refusal refusal);
std::optional<Refusal> refusalFromString(const QString& text);

// appSandboxed when the bundle is App-Sandboxed (the login test is then not made), else startsShellViaLogin
// when its executable refers to /usr/bin/login, else nothing.
std::optional<Refusal> refusal(const AppBundle& app, const QString& codesignPath = AppBundle::defaultCodesignPath);

// The same for the bundle at `path`; a bundle that cannot be inspected gives nothing.
std::optional<Refusal> refusal(const QString& path, const QString& codesignPath = AppBundle::defaultCodesignPath);

} // namespace tesmerin::ProtectedStart
