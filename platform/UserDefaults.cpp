/*
 * Registers a JSON format with QSettings once and keeps preferences through it. The constructor
 * first moves an unparseable file aside, then opens QSettings on it. The typed getters check the
 * stored type and never convert.
 */
#include "platform/UserDefaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

namespace tesmerin {

namespace {

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    // An empty or blank file reads as an empty map, so a new file is not moved aside.
    if (bytes.trimmed().isEmpty()) {
        return true;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON whose top level is not an object is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // toVariant keeps a JSON true or false as Bool and a string as QString, which the typed
        // getters rely on.
        map.insert(it.key(), it.value().toVariant());
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    // QIODevice::write returns -1 on failure.
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    // The function-local static registers the format on the first call only.
    static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
    return format;
}

// Keeps a file that cannot be read, so that the first write does not destroy what the user had.
void moveAsideIfUnreadable(const QString& file)
{
    QFile in(file);
    // A missing file, or one that cannot be opened, is left alone.
    if (!in.exists() || !in.open(QIODevice::ReadOnly)) {
        return;
    }
    QSettings::SettingsMap ignored;
    if (readJson(in, ignored)) {
        return;
    }
    in.close();
    const QString aside = file + QStringLiteral(".unreadable");
    // QFile::rename does not replace an existing file, so an older aside copy is removed first.
    QFile::remove(aside);
    QFile::rename(file, aside);
}

} // namespace

UserDefaults::UserDefaults(const QString& file)
{
    moveAsideIfUnreadable(file);
    m_settings = std::make_unique<QSettings>(file, jsonFormat());
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard()
{
    // Built on the first call, with the default file.
    static UserDefaults defaults;
    return defaults;
}

QString UserDefaults::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tesmerin/Tesmerin.json");
}

QString UserDefaults::file() const
{
    return m_settings->fileName();
}

QVariant UserDefaults::value(const QString& key) const
{
    return m_settings->value(key);
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant stored = value(key);
    // No conversion: a stored string "true" gives nothing from boolean(), and a stored true gives
    // nothing from string().
    if (stored.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return stored.toString();
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::Bool) {
        return std::nullopt;
    }
    return stored.toBool();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
}

void UserDefaults::remove(const QString& key)
{
    m_settings->remove(key);
}

void UserDefaults::sync()
{
    m_settings->sync();
}

} // namespace tesmerin
