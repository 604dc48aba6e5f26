/*
 * Decides whether an application must be refused a sandboxed start, and converts refusal reasons
 * to and from stored strings. The path overload builds the bundle and defers to the bundle
 * overload, which checks the App Sandbox first and the login binary second.
 */
#include "core/sandbox/ProtectedStart.h"

#include "core/sandbox/LoginShellCheck.h"

namespace tesmerin::ProtectedStart {

QString toString(Refusal refusal)
{
    return refusal == Refusal::appSandboxed ? QStringLiteral("appSandboxed") : QStringLiteral("startsShellViaLogin");
}

std::optional<Refusal> refusalFromString(const QString& text)
{
    for (const Refusal refusal : allRefusals) {
        if (toString(refusal) == text) {
            return refusal;
        }
    }
    return std::nullopt;
}

std::optional<Refusal> refusal(const AppBundle& app, const QString& codesignPath)
{
    if (app.isAppSandboxed(codesignPath)) {
        return Refusal::appSandboxed;
    }
    if (LoginShellCheck::usesLoginBinary(app.binaryPath())) {
        return Refusal::startsShellViaLogin;
    }
    return std::nullopt;
}

std::optional<Refusal> refusal(const QString& path, const QString& codesignPath)
{
    try {
        return refusal(AppBundle(path), codesignPath);
    } catch (const AppBundleError&) {
        return std::nullopt;
    } catch (const PropertyListError&) {
        return std::nullopt;
    }
}

} // namespace tesmerin::ProtectedStart
