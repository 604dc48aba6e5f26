#include "app/flow/CommandLineStart.h"

#include <gtest/gtest.h>

namespace tesmerin {
namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B"));

TEST(CommandLineStartRequest, RecognisesTheOptionAndItsId)
{
    struct Case {
        const char* name;
        QStringList arguments;
        HeadlessRequest expected;
    };
    const std::vector<Case> cases{
        { "no arguments", { "/app/Tesmerin" }, {} },
        { "other arguments", { "/app/Tesmerin", "--verbose", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" }, {} },
        { "upper-case id", { "/app/Tesmerin", "--run-launcher", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" },
            { true, kId } },
        { "lower-case id", { "/app/Tesmerin", "--run-launcher", "0f8e2c1a-3b4d-4e5f-8a9b-1c2d3e4f5a6b" },
            { true, kId } },
        { "option last", { "/app/Tesmerin", "--run-launcher" }, { true, std::nullopt } },
        { "not a UUID", { "/app/Tesmerin", "--run-launcher", "code" }, { true, std::nullopt } },
        { "UUID in braces", { "/app/Tesmerin", "--run-launcher", "{0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B}" },
            { true, std::nullopt } },
        { "joined with equals sign", { "/app/Tesmerin", "--run-launcher=0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" }, {} },
        { "other case of the option", { "/app/Tesmerin", "--Run-Launcher", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" },
            {} },
        { "twice, first id counts",
            { "/app/Tesmerin", "--run-launcher", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B", "--run-launcher", "x" },
            { true, kId } },
        { "twice, first id invalid",
            { "/app/Tesmerin", "--run-launcher", "x", "--run-launcher", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" },
            { true, std::nullopt } },
        { "option as program path", { "--run-launcher", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" }, { true, kId } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HeadlessRequest::parse(c.arguments), c.expected);
    }
}

} // namespace
} // namespace tesmerin
