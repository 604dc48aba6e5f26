#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tesmerin {

// How a sandboxed shell is started: the global defaults, or a launcher's own choice layered over them.
struct ShellSettings {
    std::optional<QString> shellPath;
    std::optional<QString> definitionSlug;
    bool loginShell = true;
    std::optional<QString> workingDirectory;
    QStringList startupFiles;
    QStringList toolPaths;
    bool sandboxConfiguration = true;

    // The settings in force: own strings and non-empty lists win over the base's; both flags are always our own.
    ShellSettings layered(const ShellSettings& base) const;

    // JSON object form. Reading treats missing keys and null alike (flags true, lists empty, strings absent) and
    // throws Json::DecodeError for a present value of the wrong type; writing leaves absent strings out.
    static ShellSettings fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    bool operator==(const ShellSettings&) const = default;
};

} // namespace tesmerin
