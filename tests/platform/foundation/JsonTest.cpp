#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using foundation::Value;

namespace {

using namespace std::string_literals;

// The document is the whole text: a parser that stops early (at a NUL byte,
// or after the first value) would take a damaged answer for a good one.
TEST(JsonDocumentTest, TheWholeTextIsTheDocument)
{
    struct Case {
        std::string text;
        std::optional<Value> expected;   // nothing = refused as malformed
    };
    const Value pair(foundation::Array{Value(1), Value(2)});
    const Case cases[] = {
        {"[1,2]", pair},
        {" [1,2] \n\t", pair},
        {"[1,2]\0"s, std::nullopt},
        {"[1,2]\0garbage"s, std::nullopt},
        {"[1,2]\0[3]"s, std::nullopt},
        {"\0[1,2]"s, std::nullopt},
        {"{\"a\": \"x\0y\"}"s, std::nullopt},   // raw NUL inside a string
        {"{\"a\": \"x\\u0000y\"}", Value(foundation::Dictionary{{"a", Value("x\0y"s)}})},   // escaped, it is text
        {"[1,2] garbage", std::nullopt},
        {"[1,2][3]", std::nullopt},
        {"{\"id\": 1} {\"id\": 2}", std::nullopt},
        {"", std::nullopt},
        {"\0"s, std::nullopt},
        // Integers beyond 64-bit signed keep their value as unsigned; beyond 64 bits they are doubles.
        {"9223372036854775807", Value(std::int64_t{9223372036854775807})},
        {"9223372036854775808", Value(9223372036854775808ULL)},
        {"18446744073709551615", Value(18446744073709551615ULL)},
        {"18446744073709551616", Value(18446744073709551616.0)},
        {"-9223372036854775808", Value(std::int64_t{INT64_MIN})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::string error;
        auto parsed = foundation::parseJson(c.text, &error);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << (parsed ? parsed->description() : error);
        if (c.expected) {
            EXPECT_EQ(parsed->kind(), c.expected->kind());
            EXPECT_EQ(*parsed, *c.expected);
        } else {
            EXPECT_FALSE(error.empty());
        }
        EXPECT_EQ(foundation::parseTaggedJson(c.text).has_value(), c.expected.has_value());
    }
}

// The elements of the array at the key path are handed out as each is whole,
// in order, and the document keeps the array empty; everything else is as
// parseJson gives it.
TEST(JsonDocumentTest, StreamingHandsOutTheArrayAtTheKeyPath)
{
    const std::string text = R"({"meta": {"n": 2}, "data": {"items": [{"id": 1}, [2], "three"], "tail": [4]},
                                 "items": [5]})";
    std::vector<Value> seen;
    std::string error;
    auto document = foundation::parseJsonStreaming(
        text, "data.items", [&](Value&& element) { return seen.push_back(std::move(element)), true; }, &error);
    ASSERT_TRUE(document) << error;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], Value(foundation::Dictionary{{"id", Value(1)}}));
    EXPECT_EQ(seen[1], Value(foundation::Array{Value(2)}));
    EXPECT_EQ(seen[2], Value("three"));
    EXPECT_EQ(*document->findPath("data.items"), Value(foundation::Array{}));
    EXPECT_EQ(*document->findPath("data.tail"), Value(foundation::Array{Value(4)}));
    EXPECT_EQ(*document->find("items"), Value(foundation::Array{Value(5)}));
    EXPECT_EQ(document->findPath("meta.n")->intValue(), 2);

    // A handler that says stop ends the parse with nothing.
    int calls = 0;
    EXPECT_FALSE(foundation::parseJsonStreaming(text, "data.items", [&](Value&&) { return ++calls < 2; }, &error));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(error.empty());

    // Malformed text: refused as parseJson refuses it, after what came before.
    seen.clear();
    EXPECT_FALSE(foundation::parseJsonStreaming(R"({"data": {"items": [1, 2, )", "data.items",
                                                [&](Value&& e) { return seen.push_back(std::move(e)), true; }));
    EXPECT_EQ(seen.size(), 2u);
}

TEST(JsonDocumentTest, RepeatedKeysKeepTheLastValueAndValidationMatchesParsing)
{
    auto parsed = foundation::parseJson(R"({"b": 1, "a": 2, "b": 3})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, Value(foundation::Dictionary{{"a", Value(2)}, {"b", Value(3)}}));
    for (std::string text : {"[1,2]"s, "[1,2]\0"s, "[1,2] x"s, ""s, std::string(600, '[') + std::string(600, ']'),
                             "{\"a\": [true, null, 1.5e3]}"s})
        EXPECT_EQ(foundation::isValidJson(text), foundation::parseJson(text).has_value()) << text;
}

// Of a repeated key the last one counts when an array is streamed too: a
// later member on the key path says the elements handed out are replaced,
// and the document is then what parseJson answers. The same holds when the
// quick reader gives way to the library after the streamed array.
TEST(JsonDocumentTest, AStreamedArrayReplacedByALaterMemberIsSaidSo)
{
    struct Case {
        std::string text;
        bool superseded;
    } cases[] = {
        {R"({"class":[{"id":1}],"class":[{"id":2}]})", true},
        {R"({"class":[{"id":1}],"class":[{"id":2}],"x":1e-400})", true},
        {R"({"x":1e-400,"class":[{"id":1}],"class":[]})", true},
        {R"({"class":[{"id":1}],"class":{"id":3}})", true},
        {R"({"data":{"class":[1]},"data":{"class":[2]}})", false},   // not on the path "class"
        {R"({"class":5,"class":[{"id":2}]})", false},                // the later one is the streamed one
        {R"({"class":[{"id":1}],"other":{"class":[9]}})", false},
        {R"({"class":[{"id":1}],"x":1e-400})", false},
    };
    for (const Case& c : cases) {
        std::vector<Value> seen;
        bool superseded = !c.superseded;
        auto document = foundation::parseJsonStreaming(
            c.text, "class", [&](Value&& e) { return seen.push_back(std::move(e)), true; }, nullptr, &superseded);
        auto whole = foundation::parseJson(c.text);
        ASSERT_TRUE(document && whole) << c.text;
        EXPECT_EQ(superseded, c.superseded) << c.text;
        if (superseded) {
            EXPECT_EQ(*document, *whole) << c.text;
            continue;
        }
        // Otherwise what was handed out is the array the whole reading holds.
        const Value* records = whole->find("class");
        EXPECT_EQ(seen, records && records->isArray() ? *records->array() : foundation::Array{}) << c.text;
    }
}

// Text is taken exactly: escapes and surrogate pairs decoded, UTF-8 checked
// (no overlong forms, no encoded surrogates), control characters refused;
// long runs of plain text around the special bytes come through whole.
TEST(JsonDocumentTest, StringsAreDecodedAndCheckedExactly)
{
    struct Case {
        std::string text;
        std::optional<std::string> expected;   // nothing = refused
    };
    const std::string longRun = "abcdefghijklmnopqrstuvwxyz0123456789";
    const Case cases[] = {
        {"\"" + longRun + "\\\"" + longRun + "\"", longRun + "\"" + longRun},
        {"\"" + longRun + "\\n\\t\\/\\b\\f\\r\\\\\"", longRun + "\n\t/\b\f\r\\"},
        {"\"\\u0041\\u00e9\\u20ac\"", "A\xc3\xa9\xe2\x82\xac"},
        {"\"\\ud83d\\ude00 smile\"", "\xf0\x9f\x98\x80 smile"},
        {"\"caf\xc3\xa9 \xf0\x9f\x98\x80 " + longRun + "\"", "caf\xc3\xa9 \xf0\x9f\x98\x80 " + longRun},
        {"\"\\ud800\"", std::nullopt},                    // a high surrogate alone
        {"\"\\udc00\"", std::nullopt},                    // a low surrogate alone
        {"\"" + longRun + "\xed\xa0\x80\"", std::nullopt},  // a surrogate written in UTF-8
        {"\"\xc0\xaf\"", std::nullopt},                     // an overlong form
        {"\"\xf4\x90\x80\x80\"", std::nullopt},             // past U+10FFFF
        {"\"" + longRun + "\xff\"", std::nullopt},
        {"\"" + longRun + "\tx\"", std::nullopt},            // a raw tab inside text
        {"\"\\x\"", std::nullopt},
        {"\"" + longRun, std::nullopt},                        // unterminated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        auto parsed = foundation::parseJson(c.text);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(parsed->string(), c.expected);
        }
    }
}

// Numbers keep the library's reading, the rare forms included, and a
// streamed array goes on without repeats when such a form turns up in it.
TEST(JsonDocumentTest, NumbersReadAsTheLibraryReadsThem)
{
    auto parsed = foundation::parseJson("[0, -0, 1.5e3, -2.25, 1E2, 12345678901234567890, 1e-400]");
    ASSERT_TRUE(parsed);
    const auto& a = *parsed->array();
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0].kind(), Value::Kind::Int);
    EXPECT_EQ(a[1].kind(), Value::Kind::Int);
    EXPECT_EQ(a[2], Value(1500.0));
    EXPECT_EQ(a[2].kind(), Value::Kind::Double);
    EXPECT_EQ(a[3], Value(-2.25));
    EXPECT_EQ(a[4].kind(), Value::Kind::Double);
    EXPECT_EQ(a[5].kind(), Value::Kind::UInt);
    EXPECT_EQ(a[6], Value(0.0));
    for (const char* malformed : {"01", "1.", ".5", "-", "+1", "1e", "1e+", "--1", "0x10", "1e400"})
        EXPECT_FALSE(foundation::parseJson(malformed)) << malformed;

    std::vector<Value> seen;
    auto document = foundation::parseJsonStreaming(R"({"items": [1, 2, 1e-400, 4]})", "items", [&](Value&& e) {
        seen.push_back(std::move(e));
        return true;
    });
    ASSERT_TRUE(document);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1], Value(2));
    EXPECT_EQ(seen[2], Value(0.0));
    EXPECT_EQ(seen[3], Value(4));
}

// What a server sends is read with cleaning: a value the strict reading
// refuses costs that value (null, or U+FFFD in a text), not the document.
TEST(JsonDocumentTest, ACleaningReadKeepsTheDocumentAndCountsWhatItCleaned)
{
    struct Case {
        std::string text;
        std::optional<std::string> expected;   // strict JSON of the value; nothing = refused all the same
        std::size_t numbers = 0, texts = 0;
    };
    const Case cases[] = {
        {R"(["a\ud800b", "\udc00"])", R"(["a\ufffdb", "\ufffd"])", 0, 2},   // surrogates alone
        {R"("\ud800\u0041")", R"("\ufffdA")", 0, 1},                        // what follows is read as it stands
        {R"("\ud800\ud83d\ude00")", R"("\ufffd\ud83d\ude00")", 0, 1},
        {"\"x\xffy\xc0\"", R"("x\ufffdy\ufffd")", 0, 1},                  // bytes that are no UTF-8
        {"\"\xed\xa0\x80\"", R"("\ufffd\ufffd\ufffd")", 0, 1},            // a surrogate written in UTF-8
        {"{\"k\xff\": 1}", R"({"k\ufffd": 1})", 0, 1},                     // in a key too
        {"[1e400, -1.5E+999, 1e-400, 2]", "[null, null, 0.0, 2]", 2, 0},
        {"{\"id\": 1" + std::string(400, '0') + "e-10}", R"({"id": null})", 1, 0},
        {"[0.00001e-400]", "[0.0]", 0, 0},
        // Malformed is malformed.
        {R"("\x")", std::nullopt},
        {"01", std::nullopt},
        {"[1e400", std::nullopt},
        {"\"a\tb\"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        foundation::JsonCleaning cleaning;
        auto parsed = foundation::parseJson(c.text, nullptr, &cleaning);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!c.expected)
            continue;
        EXPECT_EQ(*parsed, foundation::parseJson(*c.expected).value());
        EXPECT_EQ(cleaning.numbers, c.numbers);
        EXPECT_EQ(cleaning.texts, c.texts);
        if (cleaning.any()) {
            EXPECT_FALSE(foundation::parseJson(c.text)) << "the strict reading refuses it";
        }
    }

    // Streamed elements are cleaned alike.
    foundation::JsonCleaning cleaning;
    std::vector<Value> seen;
    auto document = foundation::parseJsonStreaming(
        R"({"class": [{"id": 1e400}, {"name": "\udc00"}, {"id": 3}]})", "class",
        [&](Value&& e) {
            seen.push_back(std::move(e));
            return true;
        },
        nullptr, nullptr, &cleaning);
    ASSERT_TRUE(document);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].find("id")->isNull());
    EXPECT_EQ(seen[1].find("name")->string(), "\xef\xbf\xbd");
    EXPECT_EQ(cleaning.description(), "1 number out of range, 1 text with invalid characters");
}

} // namespace
