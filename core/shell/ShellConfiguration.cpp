/*
 * Combines the user's shell definitions with the built-in ones, looks one up by slug or executable
 * path, and converts the configuration to and from JSON. allDefinitions() builds the single list
 * that lookup searches, with user entries shadowing built-ins of the same slug.
 */
#include "core/shell/ShellConfiguration.h"

#include "core/util/Json.h"

#include <QJsonArray>
#include <QSet>

namespace tesmerin {

QList<ShellDefinition> ShellConfiguration::allDefinitions() const
{
    // Only built-ins are filtered by slug; two user definitions with the same slug both stay, and
    // lookup by slug returns the earlier.
    QSet<QString> taken;
    for (const ShellDefinition& own : definitions) {
        taken.insert(own.slug);
    }
    QList<ShellDefinition> result = definitions;
    for (const ShellDefinition& builtIn : ShellDefinition::builtIn()) {
        if (!taken.contains(builtIn.slug)) {
            result << builtIn;
        }
    }
    return result;
}

ShellDefinition ShellConfiguration::definition(const QString& shellPath, const std::optional<QString>& slug) const
{
    const QList<ShellDefinition> all = allDefinitions();
    // An unknown slug is no error: the search falls back to matching the shell path.
    if (slug) {
        for (const ShellDefinition& candidate : all) {
            if (candidate.slug == *slug) {
                return candidate;
            }
        }
    }
    return ShellDefinition::matching(shellPath, all);
}

ShellConfiguration ShellConfiguration::fromJson(const QJsonObject& object)
{
    const QJsonValue defaults = object.value(QStringLiteral("defaults"));
    if (!defaults.isObject()) {
        throw Json::DecodeError("\"defaults\" is not an object");
    }
    const QJsonValue definitions = object.value(QStringLiteral("definitions"));
    if (!definitions.isArray()) {
        throw Json::DecodeError("\"definitions\" is not an array");
    }
    ShellConfiguration configuration;
    configuration.defaults = ShellSettings::fromJson(defaults.toObject());
    // A single non-object element rejects the whole configuration.
    for (const QJsonValue& element : definitions.toArray()) {
        if (!element.isObject()) {
            throw Json::DecodeError("\"definitions\" holds something other than an object");
        }
        configuration.definitions << ShellDefinition::fromJson(element.toObject());
    }
    return configuration;
}

QJsonObject ShellConfiguration::toJson() const
{
    QJsonArray array;
    // Only the user's definitions are written; the built-ins come back through allDefinitions()
    // after reading.
    for (const ShellDefinition& own : definitions) {
        array.append(own.toJson());
    }
    QJsonObject object;
    object.insert(QStringLiteral("defaults"), defaults.toJson());
    object.insert(QStringLiteral("definitions"), array);
    return object;
}

} // namespace tesmerin
