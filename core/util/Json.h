#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace tesmerin::Json {

enum class Style { Pretty, Compact };

// Serialises a JSON value with object keys in ascending order and "/" written as "\/". Pretty output indents by
// two spaces and writes " : " between key and value. Absent optionals are left out by not putting them into the
// object at all; this writer never invents a null.
QByteArray write(const QJsonValue& value, Style style = Style::Pretty);

// Thrown by the readers below when a document does not have the expected shape.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a whole document that must be a JSON object.
QJsonObject parseObject(const QByteArray& bytes);

// Typed member readers. "Required" readers fail when the key is missing or has another type; "optional" readers
// treat a missing key and null alike as absent and fail only on a present value of another type.
QString requiredString(const QJsonObject& object, const QString& key);
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key);
QStringList requiredStringList(const QJsonObject& object, const QString& key);
std::optional<QStringList> optionalStringList(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key);

QJsonArray toArray(const QStringList& list);

} // namespace tesmerin::Json
