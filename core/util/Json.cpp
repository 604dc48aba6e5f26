/*
 * Writes JSON by hand so the output is fixed: keys sorted, slashes escaped, whole numbers without
 * a fraction, and optionally pretty-printed with two-space indents. writeValue recurses with a
 * depth that sets the indentation. Reading goes through Qt's parser. The member readers add
 * required or optional rules on top of small converters that throw DecodeError naming the key, and
 * optionalMember lets the optional readers reuse those converters.
 */
#include "core/util/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace tesmerin::Json {

namespace {

void writeString(QByteArray& out, const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += '"';
    // Walks UTF-16 code units; surrogate pairs pass through unchanged, and toUtf8 joins them
    // again.
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case '"': escaped += QLatin1String("\\\""); break;
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '/': escaped += QLatin1String("\\/"); break;
        case '\b': escaped += QLatin1String("\\b"); break;
        case '\f': escaped += QLatin1String("\\f"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        case '\t': escaped += QLatin1String("\\t"); break;
        default:
            if (c < 0x20) {
                escaped += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
            } else {
                escaped += ch;
            }
        }
    }
    escaped += '"';
    out += escaped.toUtf8();
}

QByteArray formatNumber(double value)
{
    // JSON cannot spell NaN or infinity; like Qt's own writer, they become null instead of breaking the document.
    if (!std::isfinite(value)) {
        return QByteArrayLiteral("null");
    }
    // Whole numbers below 2^53 in magnitude are printed as integers, for example 3.0 as 3; every
    // such double converts to qint64 exactly.
    if (std::floor(value) == value && std::fabs(value) < 9.007199254740992e15) {
        return QByteArray::number(static_cast<qint64>(value));
    }
    // 17 significant digits read back as the same double; for example, 0.1 prints as
    // 0.10000000000000001.
    return QByteArray::number(value, 'g', 17);
}

void writeValue(QByteArray& out, const QJsonValue& value, Style style, int depth)
{
    const bool pretty = style == Style::Pretty;
    // Compact style writes no whitespace; pretty style starts each element on a new line, indented
    // two spaces per level.
    const auto newline = [&](int level) {
        if (pretty) {
            out += '\n';
            out += QByteArray(level * 2, ' ');
        }
    };
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out += "null"; break;
    case QJsonValue::Bool: out += value.toBool() ? "true" : "false"; break;
    case QJsonValue::Double: out += formatNumber(value.toDouble()); break;
    case QJsonValue::String: writeString(out, value.toString()); break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out += '[';
        // Empty arrays and objects stay on one line as [] or {} in both styles.
        if (!array.isEmpty()) {
            for (qsizetype i = 0; i < array.size(); ++i) {
                if (i > 0) {
                    out += ',';
                }
                newline(depth + 1);
                writeValue(out, array.at(i), style, depth + 1);
            }
            newline(depth);
        }
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();
        // Sorting fixes ascending order by QString comparison, whatever order keys() gives.
        std::sort(keys.begin(), keys.end());
        out += '{';
        if (!keys.isEmpty()) {
            bool first = true;
            for (const QString& key : keys) {
                if (!first) {
                    out += ',';
                }
                first = false;
                newline(depth + 1);
                writeString(out, key);
                out += pretty ? " : " : ":";
                writeValue(out, object.value(key), style, depth + 1);
            }
            newline(depth);
        }
        out += '}';
        break;
    }
    }
}

[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    throw DecodeError(QStringLiteral("\"%1\" is not %2").arg(key, QString::fromLatin1(expected)).toStdString());
}

bool isAbsent(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    // A null member counts as absent here, unlike present(), which only checks that the key
    // exists.
    return it == object.constEnd() || it->isNull();
}

// The member's value; a missing member is an error, a null one is left to the type check.
QJsonValue present(const QJsonObject& object, const QString& key)
{
    if (!object.contains(key)) {
        throw DecodeError(QStringLiteral("\"%1\" is missing").arg(key).toStdString());
    }
    return object.value(key);
}

QString asString(const QJsonValue& value, const QString& key)
{
    if (!value.isString()) {
        wrongType(key, "a string");
    }
    return value.toString();
}

bool asBool(const QJsonValue& value, const QString& key)
{
    if (!value.isBool()) {
        wrongType(key, "a boolean");
    }
    return value.toBool();
}

QStringList asStringList(const QJsonValue& value, const QString& key)
{
    if (!value.isArray()) {
        wrongType(key, "an array of strings");
    }
    QStringList list;
    // A single non-string element fails the whole list.
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) {
            wrongType(key, "an array of strings");
        }
        list << element.toString();
    }
    return list;
}

QJsonObject asObject(const QJsonValue& value, const QString& key)
{
    if (!value.isObject()) {
        wrongType(key, "an object");
    }
    return value.toObject();
}

// An absent or null member gives nothing; any other value must pass `convert`.
template <typename Convert>
auto optionalMember(const QJsonObject& object, const QString& key, Convert convert)
    -> std::optional<decltype(convert(QJsonValue(), key))>
{
    // The result type is an optional of whatever convert returns; for example, asString gives
    // std::optional<QString>.
    if (isAbsent(object, key)) {
        return std::nullopt;
    }
    return convert(object.value(key), key);
}

} // namespace

QByteArray write(const QJsonValue& value, Style style)
{
    QByteArray out;
    writeValue(out, value, style, 0);
    return out;
}

QJsonObject parseObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Syntax errors carry Qt's message; a valid document that is an array or a scalar is refused
    // next.
    if (error.error != QJsonParseError::NoError) {
        throw DecodeError(error.errorString().toStdString());
    }
    if (!document.isObject()) {
        throw DecodeError("the document is not a JSON object");
    }
    return document.object();
}

QString requiredString(const QJsonObject& object, const QString& key)
{
    return asString(present(object, key), key);
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    return optionalMember(object, key, asString);
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    return optionalMember(object, key, asBool);
}

QStringList requiredStringList(const QJsonObject& object, const QString& key)
{
    return asStringList(present(object, key), key);
}

std::optional<QStringList> optionalStringList(const QJsonObject& object, const QString& key)
{
    return optionalMember(object, key, asStringList);
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key)
{
    return optionalMember(object, key, asObject);
}

QJsonArray toArray(const QStringList& list)
{
    QJsonArray array;
    for (const QString& entry : list) {
        array.append(entry);
    }
    return array;
}

} // namespace tesmerin::Json
