#pragma once

#include "core/shell/ShellDefinition.h"
#include "core/shell/ShellSettings.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tesmerin {

// The global shell settings together with the user's own (or overriding) shell definitions.
struct ShellConfiguration {
    ShellSettings defaults;
    QList<ShellDefinition> definitions;

    // The user's definitions in their order, then every built-in kind whose slug none of them takes.
    QList<ShellDefinition> allDefinitions() const;

    // The definition with the given slug when one has it; otherwise the one matching the executable's file name,
    // else the generated definition for an unknown shell.
    ShellDefinition definition(const QString& shellPath, const std::optional<QString>& slug = std::nullopt) const;

    // JSON form: "defaults" (settings object) and "definitions" (array of definitions), both required.
    // Throws Json::DecodeError.
    static ShellConfiguration fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    bool operator==(const ShellConfiguration&) const = default;
};

} // namespace tesmerin
