/*
 * Holds the interface language choice, turns text keys into English or German texts, and words
 * caught errors for the user. The constructor reads the stored choice and resolves it once; only
 * setSetting stores, resolves again and signals, so the resolved language follows the system's
 * languages only at those two moments. tr looks keys up in the Strings table, and describe picks a
 * sentence by the error's dynamic type.
 */
#include "app/l10n/L10n.h"

#include "app/flow/LauncherStarter.h"
#include "app/l10n/Strings.h"
#include "core/launcher/LauncherStore.h"
#include "core/sandbox/AppBundle.h"
#include "core/terminal/TerminalShellLauncher.h"
#include "platform/UserDefaults.h"

#include <QLocale>

namespace tesmerin {

L10n::L10n(UserDefaults& defaults, PreferredLanguages preferredLanguages, QObject* parent)
    : L10nSignals(parent)
    , m_defaults(defaults)
    , m_preferredLanguages(std::move(preferredLanguages))
{
    const std::optional<QString> stored = m_defaults.string(settingKey);
    // A stored value that does not parse falls back to system, the same as no stored value at all.
    m_setting = stored ? InterfaceLanguages::fromString(*stored).value_or(InterfaceLanguage::system)
                       : InterfaceLanguage::system;
    m_resolved = InterfaceLanguages::resolve(m_setting, m_preferredLanguages());
}

L10n& L10n::shared()
{
    // Function-local static: built on the first call, then the same instance for the rest of the
    // program.
    static L10n instance(UserDefaults::standard());
    return instance;
}

QStringList L10n::systemPreferredLanguages()
{
    return QLocale::system().uiLanguages();
}

void L10n::setSetting(InterfaceLanguage setting)
{
    m_setting = setting;
    m_defaults.setValue(settingKey, InterfaceLanguages::toString(setting));
    m_defaults.sync();
    const QString resolved = InterfaceLanguages::resolve(m_setting, m_preferredLanguages());
    // settingChanged fires on every call and resolvedChanged only when the result moved; choosing
    // de while system already resolved to de emits just the first.
    emit settingChanged();
    if (resolved != m_resolved) {
        m_resolved = resolved;
        emit resolvedChanged();
    }
}

QString L10n::tr(const QString& key, const QList<FormatArg>& args) const
{
    const auto& table = Strings::table();
    const auto found = table.constFind(key);
    if (found == table.constEnd()) {
        return key;
    }
    // Any resolved value other than de reads the English text.
    const QString& text = m_resolved == QLatin1String("de") ? found->de : found->en;
    return args.isEmpty() ? text : TextFormat::format(text, args);
}

QString L10n::describe(const std::exception& error) const
{
    if (const auto* store = dynamic_cast<const LauncherStoreError*>(&error)) {
        switch (store->kind()) {
        case LauncherStoreError::Kind::notFound:
            return tr(QStringLiteral("error.store.notFound"), store->value());
        case LauncherStoreError::Kind::duplicateShortName:
            if (store->conflictingName()) {
                return tr(QStringLiteral("error.store.duplicateName"), *store->conflictingName(), store->value());
            }
            return tr(QStringLiteral("error.store.duplicateShortName"), store->value());
        }
    }
    // Its text is already in the interface language, so it is returned untouched.
    if (const auto* failure = dynamic_cast<const LauncherStarter::StartFailure*>(&error)) {
        return failure->errorDescription();
    }
    if (const auto* launch = dynamic_cast<const TerminalShellLauncher::LaunchError*>(&error)) {
        return tr(QStringLiteral("error.terminalOpen"), launch->message());
    }
    // A bundle error carries only its case and path, so it is worded here, the way the editor words it.
    if (const auto* bundle = dynamic_cast<const AppBundleError*>(&error)) {
        // In English this gives "This is not a readable app bundle. (/path/to/X.app)", with the
        // bundle's path in the parentheses.
        return tr(QStringLiteral("sheet.error.notAnApp")) + QStringLiteral(" (") + bundle->path() + QLatin1Char(')');
    }
    // Every other error (property lists, sandboxed starts, proxy, Dock starters, shell session plan, project
    // files, command-line link, file system, JSON) is shown with its own message.
    return QString::fromUtf8(error.what());
}

} // namespace tesmerin
