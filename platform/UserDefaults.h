#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

namespace tesmerin {

// The application's own preferences, kept through QSettings in a JSON file so that every value keeps its type:
// a stored false stays a Boolean and never reads back as the string "false" (nor the other way round).
class UserDefaults {
public:
    // The file defaults to "Tesmerin/Tesmerin.json" in the user's configuration folder. A file that exists but
    // cannot be read as JSON is moved aside (".unreadable" appended) before anything is written over it.
    explicit UserDefaults(const QString& file = defaultFile());
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The instance the application uses, on the default file.
    static UserDefaults& standard();
    static QString defaultFile();

    QString file() const;

    // The stored value as it is, or an invalid variant when the key is absent.
    QVariant value(const QString& key) const;
    // The value only when it is stored as a string, respectively as a Boolean.
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes pending changes to the file now (they are also written when the object goes away).
    void sync();

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace tesmerin
