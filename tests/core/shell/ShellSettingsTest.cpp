/*
 * Checks how ShellSettings reads and writes JSON and how it layers over a base. fromJson is
 * expected to read missing keys, nulls and unknown keys as defaults, and to throw
 * Json::DecodeError when a known key holds a value of the wrong type. toJson leaves unset strings
 * out but writes false flags, so a write, parse and read cycle gives back equal settings. layered
 * decides each field separately, keeping the own value when it is set and taking the base's
 * otherwise.
 */
#include "core/shell/ShellSettings.h"
#include "core/util/Json.h"

#include <gtest/gtest.h>

using namespace tesmerin;

namespace {

TEST(ShellSettingsJson, EmptyObjectAndNullsReadAsDefaults)
{
    const ShellSettings defaults;
    // An empty object must decode to a default-constructed value; the next two checks pin both
    // flags' defaults to true.
    EXPECT_EQ(ShellSettings::fromJson(QJsonObject()), defaults);
    EXPECT_TRUE(defaults.loginShell);
    EXPECT_TRUE(defaults.sandboxConfiguration);
    // Every known key is set to null and one unknown key is added; all of them must read as absent
    // rather than as an error.
    const QJsonObject nulls
        = Json::parseObject(R"({"shellPath":null,"definitionSlug":null,"loginShell":null,"workingDirectory":null,)"
                            R"("startupFiles":null,"toolPaths":null,"sandboxConfiguration":null,"unknown":5})");
    EXPECT_EQ(ShellSettings::fromJson(nulls), defaults);
}

TEST(ShellSettingsJson, RoundTripKeepsFalseFlagsAndLeavesAbsentStringsOut)
{
    ShellSettings settings;
    settings.loginShell = false;
    settings.sandboxConfiguration = false;
    settings.workingDirectory = QStringLiteral("~/code");
    settings.startupFiles = { "~/.zshrc", "/etc/zshrc" };
    const QJsonObject json = settings.toJson();
    EXPECT_FALSE(json.contains("shellPath"));
    EXPECT_FALSE(json.contains("definitionSlug"));
    // toolPaths is written even when left empty, unlike the two unset optional strings above.
    EXPECT_TRUE(json.contains("toolPaths"));
    EXPECT_EQ(json.value("loginShell"), QJsonValue(false));
    // Going through text rather than reusing the object checks that what toJson writes survives
    // serialisation.
    EXPECT_EQ(ShellSettings::fromJson(Json::parseObject(Json::write(json))), settings);
}

TEST(ShellSettingsJson, WrongTypeFailsTheDocument)
{
    // Each text holds one key with the wrong JSON type: a string for a flag, a string for a list,
    // a number inside a string list, and a number for a path.
    for (const char* text : { R"({"loginShell":"false"})", R"({"startupFiles":"~/.zshrc"})", R"({"toolPaths":[1]})",
             R"({"shellPath":7})" }) {
        EXPECT_THROW(ShellSettings::fromJson(Json::parseObject(text)), Json::DecodeError) << text;
    }
}

TEST(ShellSettingsLayered, DecidesEachFieldOnItsOwn)
{
    ShellSettings base;
    base.shellPath = QStringLiteral("/bin/zsh");
    base.definitionSlug = QStringLiteral("zsh");
    base.workingDirectory = QStringLiteral("~/base");
    base.startupFiles = { "~/.zshrc", "~/.zprofile" };
    base.toolPaths = { "~/bin" };
    base.loginShell = true;
    base.sandboxConfiguration = false;

    ShellSettings own;
    own.shellPath = QStringLiteral("/bin/bash");
    own.loginShell = false;
    const ShellSettings layered = own.layered(base);
    EXPECT_EQ(layered.shellPath, QStringLiteral("/bin/bash"));
    EXPECT_EQ(layered.definitionSlug, QStringLiteral("zsh")); // the slug is not tied to the chosen path
    EXPECT_EQ(layered.workingDirectory, QStringLiteral("~/base"));
    EXPECT_EQ(layered.startupFiles, base.startupFiles);
    EXPECT_EQ(layered.toolPaths, base.toolPaths);
    EXPECT_FALSE(layered.loginShell);
    EXPECT_TRUE(layered.sandboxConfiguration); // own flag, never the base's

    own.toolPaths = { "~/own" };
    EXPECT_EQ(own.layered(base).toolPaths, QStringList{ "~/own" });
    // Settings left at their defaults take every list from the base, so an own list at its default
    // does not count as set.
    EXPECT_EQ(ShellSettings().layered(base).startupFiles, base.startupFiles);
}

} // namespace
