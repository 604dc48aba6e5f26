/*
 * Builds, converts and serializes a launcher: the app to start, its read, write and blocked paths,
 * network policy, optional allowed domains and shell settings, and its creation time. `make`
 * derives a short name from the display name when none is given. `profile` turns the paths into a
 * sandbox profile. `toJson` and `fromJson` map the fields to a JSON object, and `encoded` and
 * `decode` wrap them as pretty-printed bytes.
 */
#include "core/launcher/Launcher.h"

#include "core/util/IsoDate.h"
#include "core/util/Json.h"
#include "core/util/Uuid.h"

namespace tesmerin {

Launcher Launcher::make(const QUuid& id, const QString& name, const std::optional<QString>& shortName,
                        const QString& appPath, const QStringList& readPaths, const QStringList& writePaths,
                        const QStringList& blockedPaths, NetworkPolicy networkPolicy,
                        const std::optional<QStringList>& allowedDomains, const std::optional<ShellSettings>& shell,
                        const QDateTime& createdAt)
{
    // Aggregate initialization follows the member order. Without a short name, "My Agent" gets
    // "my-agent".
    return Launcher{id,         name,         shortName.value_or(slugify(name)),
                    appPath,    readPaths,    writePaths,
                    blockedPaths, networkPolicy, allowedDomains,
                    shell,      createdAt};
}

SandboxProfile Launcher::profile() const
{
    // The sandbox's default blocked paths come first, followed by the launcher's own.
    return SandboxProfile{readPaths, writePaths, networkPolicy, SandboxProfile::defaultBlockedPaths + blockedPaths};
}

QString Launcher::slugify(const QString& name)
{
    QString slug;
    // Starting as true drops leading separators, and runs of separators collapse into one hyphen.
    // "  Claude & Co!" becomes "claude-co", and a name with no letters or digits gives an empty
    // slug.
    bool lastWasSeparator = true;
    for (const char32_t scalar : name.toLower().toUcs4()) {
        // Letters, digits and combining marks are kept, including non-Latin ones, after
        // lowercasing.
        if (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar)) {
            slug += QString::fromUcs4(&scalar, 1);
            lastWasSeparator = false;
        } else {
            if (!lastWasSeparator) {
                slug += QLatin1Char('-');
            }
            lastWasSeparator = true;
        }
    }
    // At most one hyphen can trail, since separators never repeat.
    if (slug.endsWith(QLatin1Char('-'))) {
        slug.chop(1);
    }
    return slug;
}

QJsonObject Launcher::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), Uuid::toString(id));
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("shortName"), shortName);
    object.insert(QStringLiteral("appPath"), appPath);
    object.insert(QStringLiteral("readPaths"), Json::toArray(readPaths));
    object.insert(QStringLiteral("writePaths"), Json::toArray(writePaths));
    object.insert(QStringLiteral("blockedPaths"), Json::toArray(blockedPaths));
    object.insert(QStringLiteral("networkPolicy"), NetworkPolicies::toString(networkPolicy));
    // Optional members are written only when present, so an absent list stays distinct from an
    // empty one after a round trip.
    if (allowedDomains) {
        object.insert(QStringLiteral("allowedDomains"), Json::toArray(*allowedDomains));
    }
    if (shell) {
        object.insert(QStringLiteral("shell"), shell->toJson());
    }
    object.insert(QStringLiteral("createdAt"), IsoDate::format(createdAt));
    return object;
}

Launcher Launcher::fromJson(const QJsonObject& object)
{
    Launcher launcher;
    const QString idText = Json::requiredString(object, QStringLiteral("id"));
    const auto id = Uuid::parse(idText);
    if (!id) {
        // An id that does not parse as a UUID rejects the whole launcher.
        throw Json::DecodeError("\"id\" is not a UUID");
    }
    launcher.id = *id;
    launcher.name = Json::requiredString(object, QStringLiteral("name"));
    launcher.shortName = Json::requiredString(object, QStringLiteral("shortName"));
    launcher.appPath = Json::requiredString(object, QStringLiteral("appPath"));
    launcher.readPaths = Json::requiredStringList(object, QStringLiteral("readPaths"));
    launcher.writePaths = Json::requiredStringList(object, QStringLiteral("writePaths"));
    // A missing "blockedPaths" key decodes as an empty list, unlike the required path lists.
    launcher.blockedPaths =
        Json::optionalStringList(object, QStringLiteral("blockedPaths")).value_or(QStringList());
    launcher.networkPolicy = NetworkPolicies::fromJsonMember(object);
    // Stays absent when the key is missing, which mirrors `toJson`.
    launcher.allowedDomains = Json::optionalStringList(object, QStringLiteral("allowedDomains"));
    if (const auto shell = Json::optionalObject(object, QStringLiteral("shell"))) {
        launcher.shell = ShellSettings::fromJson(*shell);
    }
    const auto createdAt = IsoDate::parse(Json::requiredString(object, QStringLiteral("createdAt")));
    if (!createdAt) {
        // A creation time that does not parse rejects the launcher.
        throw Json::DecodeError("\"createdAt\" is not an ISO 8601 date in UTC with whole seconds");
    }
    launcher.createdAt = *createdAt;
    return launcher;
}

QByteArray Launcher::encoded() const
{
    // Pretty-printed JSON bytes; `decode` reads them back through `fromJson`.
    return Json::write(toJson(), Json::Style::Pretty);
}

Launcher Launcher::decode(const QByteArray& bytes)
{
    return fromJson(Json::parseObject(bytes));
}

} // namespace tesmerin
