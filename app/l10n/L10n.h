#pragma once

#include "app/l10n/TextFormat.h"
#include "core/launcher/InterfaceLanguage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <concepts>
#include <exception>
#include <functional>

namespace tesmerin {

class UserDefaults;

// The change signals of L10n. They live in a base class so that L10n's own tr() is not mixed up with the
// translation function every QObject class declares.
class L10nSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void settingChanged();
    void resolvedChanged();
};

// Turns text keys into English or German texts and errors into sentences for the user. Holds the interface
// language setting (user default "interfaceLanguage") and the language resolved from it.
class L10n : public L10nSignals {
public:
    using PreferredLanguages = std::function<QStringList()>;

    // Reads the setting ("system", "de" or "en"; anything else, or a value that is no string, means system)
    // and resolves it against the preferred languages. Writes nothing.
    explicit L10n(UserDefaults& defaults, PreferredLanguages preferredLanguages = systemPreferredLanguages,
        QObject* parent = nullptr);

    // The application's instance, on the standard user defaults and the system's languages; made on first use.
    static L10n& shared();

    // The user's preferred interface languages as the system reports them, most preferred first.
    static QStringList systemPreferredLanguages();

    static inline const QString settingKey = QStringLiteral("interfaceLanguage");

    InterfaceLanguage setting() const { return m_setting; }
    // Stores the choice (also when it is the current one) and resolves the language again.
    void setSetting(InterfaceLanguage setting);
    // "de" or "en".
    const QString& resolved() const { return m_resolved; }

    // The text of the key in the resolved language, its placeholders filled with the arguments in order. A key
    // that is not in the table gives the key itself; without arguments the text is returned untouched.
    QString tr(const QString& key, const QList<FormatArg>& args = {}) const;
    template <typename... Args>
    requires(sizeof...(Args) > 0 && (std::constructible_from<FormatArg, Args> && ...)) QString
        tr(const QString& key, Args&&... args)
    const { return tr(key, QList<FormatArg>{ FormatArg(std::forward<Args>(args))... }); }

    // The sentence shown to the user for a caught error.
    QString describe(const std::exception& error) const;

private:
    UserDefaults& m_defaults;
    PreferredLanguages m_preferredLanguages;
    InterfaceLanguage m_setting = InterfaceLanguage::system;
    QString m_resolved;
};

} // namespace tesmerin
