/*
 * Pins the exact bytes Json::write produces in both styles, along with the reader's rules.
 * parseObject takes only a complete top-level object, and the typed accessors throw DecodeError on
 * missing or mistyped members. Written text is parsed back to show that the two sides agree.
 */
#include "core/util/Json.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tesmerin;

namespace {

TEST(JsonWriter, SortsKeysEscapesSlashesAndIndents)
{
    QJsonObject inner{{"b", 1}, {"a", QJsonArray{"x/y", true}}};
    QJsonObject object{{"zeta", "1/2"}, {"alpha", inner}, {"empty", QJsonArray()}, {"none", QJsonObject()}};
    // Keys are sorted at every depth and indented by two spaces, with space-colon-space after each
    // key. A slash is written as backslash-slash, and empty containers stay on one line.
    EXPECT_EQ(Json::write(object, Json::Style::Pretty),
              QByteArray("{\n"
                         "  \"alpha\" : {\n"
                         "    \"a\" : [\n"
                         "      \"x\\/y\",\n"
                         "      true\n"
                         "    ],\n"
                         "    \"b\" : 1\n"
                         "  },\n"
                         "  \"empty\" : [],\n"
                         "  \"none\" : {},\n"
                         "  \"zeta\" : \"1\\/2\"\n"
                         "}"));
    EXPECT_EQ(Json::write(object, Json::Style::Compact),
              QByteArray("{\"alpha\":{\"a\":[\"x\\/y\",true],\"b\":1},\"empty\":[],\"none\":{},\"zeta\":\"1\\/2\"}"));
}

TEST(JsonWriter, EscapesControlCharactersAndKeepsUnicode)
{
    const QString text = QStringLiteral("q\"b\\n\n\t\x01 „ü“ 😀");
    const QByteArray written = Json::write(QJsonValue(text), Json::Style::Compact);
    EXPECT_EQ(written, QByteArray("\"q\\\"b\\\\n\\n\\t\\u0001 ") + QStringLiteral("„ü“ 😀").toUtf8() + "\"");
    // What the writer produces reads back as the same text.
    EXPECT_EQ(Json::parseObject("{\"k\":" + written + "}").value("k").toString(), text);
}

TEST(JsonWriter, WritesNumbersAndNull)
{
    // Whole numbers print without a fraction, and a null value prints as null.
    EXPECT_EQ(Json::write(QJsonArray{42, -7, 2.5, QJsonValue()}, Json::Style::Compact),
              QByteArray("[42,-7,2.5,null]"));
}

TEST(JsonWriter, WritesNumbersJsonCannotHoldAsNull)
{
    // JSON has no spelling for these; anything else would make the whole file unreadable.
    for (const double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        const QByteArray written = Json::write(QJsonObject{{"k", value}}, Json::Style::Compact);
        EXPECT_EQ(written, QByteArray("{\"k\":null}")) << value;
        EXPECT_NO_THROW(Json::parseObject(written)) << value;
    }
}

TEST(JsonReader, TypedMembersTreatNullAsAbsentAndRejectWrongTypes)
{
    const QJsonObject object = Json::parseObject(
        R"({"s":"x","n":null,"b":false,"l":["a","b"],"bad":[1],"o":{},"num":3})");
    // A null member counts as absent for the optional readers but fails a required one. A wrong
    // type throws even through an optional reader, as does a list holding a number.
    EXPECT_EQ(Json::requiredString(object, "s"), QStringLiteral("x"));
    EXPECT_FALSE(Json::optionalString(object, "n").has_value());
    EXPECT_FALSE(Json::optionalString(object, "missing").has_value());
    EXPECT_EQ(Json::optionalBool(object, "b"), std::optional<bool>(false));
    EXPECT_EQ(Json::requiredStringList(object, "l"), (QStringList{"a", "b"}));
    EXPECT_TRUE(Json::optionalObject(object, "o").has_value());

    EXPECT_THROW(Json::requiredString(object, "missing"), Json::DecodeError);
    EXPECT_THROW(Json::requiredString(object, "n"), Json::DecodeError);
    EXPECT_THROW(Json::optionalString(object, "num"), Json::DecodeError);
    EXPECT_THROW(Json::optionalBool(object, "s"), Json::DecodeError);
    EXPECT_THROW(Json::requiredStringList(object, "bad"), Json::DecodeError);
    EXPECT_THROW(Json::optionalObject(object, "l"), Json::DecodeError);
}

TEST(JsonReader, RejectsDocumentsThatAreNotObjects)
{
    // Empty input and a cut-off object throw just as a valid array does.
    EXPECT_THROW(Json::parseObject("[1]"), Json::DecodeError);
    EXPECT_THROW(Json::parseObject("{\"a\":"), Json::DecodeError);
    EXPECT_THROW(Json::parseObject(""), Json::DecodeError);
}

} // namespace
