/*
 * Parses JSON text into a tree of shared values, writes it back and compares the exact bytes, so a
 * change in member order, number format or escaping shows up as a failed comparison. Parse returns
 * a null pointer for text it refuses, and the tests check this before they use a result they have
 * reason to doubt. Lookups, replacement and removal are tried on objects of several sizes and with
 * repeated keys. The last test follows shared ownership: a change made through one pointer is seen
 * through the others, while a deep copy stays as it was.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace zul::json;

namespace {

std::string Compact(const ValuePtr &v, bool escape = true)
{
    return v->ToJSON({.indent = false, .escape = escape});
}

// Nested(3) gives "[[[]]]": the innermost array is empty, so the depth is exactly the number of
// opening brackets.
std::string Nested(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

TEST(Json, WrittenTextParsesAndWritesBackByteForByte)
{
    // Members deliberately out of alphabetical order, with every kind, escapes,
    // a surrogate pair, empty containers and floats at 15 digits.
    const std::string doc =
        R"({"Version":3,"Games":[{"ID":12,"Name":"Caf\u00e9 \ud83d\ude00 \"Q\"\\/x","Rating":4.75,)"
        R"("Big":1.23456789012346e+17,"Small":1e-05,"Neg":-9223372036854775808,"On":true,"Off":false,)"
        R"("None":null,"Tags":[],"Opts":{},"DOSBoxSettings":{"cpu":"auto","cycles":"max","memsize":16}},)"
        R"({"ID":7,"Name":"tab\there\r\n\u0001)" "\x7f" R"(","Values":[1,2.5,"3",[[]],{"z":0,"a":1}]}],"12":{}})";
    ValuePtr v = Value::Parse(doc);
    ASSERT_TRUE(v);
    EXPECT_EQ(Compact(v), doc);

    // The indented layout round-trips as well.
    std::string indented = v->ToJSON({.indent = true, .escape = true});
    ValuePtr again = Value::Parse(indented);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ToJSON({.indent = true, .escape = true}), indented);
    EXPECT_EQ(Compact(again), doc);
    // Each level is indented by two spaces, but an empty container stays closed on its line even
    // in the indented layout.
    EXPECT_EQ(Value::Parse(R"({"a":[1,{}],"b":{}})")->ToJSON({.indent = true}),
              "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {}\n}");
}

TEST(Json, StringEscaping)
{
    // Both expected texts include the surrounding quotes. Control characters, quotes and
    // backslashes are escaped in either mode; the flag decides only about bytes outside ASCII. For
    // U+1F600 the pair comes from 0x1F600 - 0x10000 = 0xF600: the upper ten bits 0x3D give d83d,
    // the lower ten 0x200 give de00.
    struct Case {
        std::string in, escaped, raw;
    } cases[] = {
        {"plain / text ~\x7f", "\"plain / text ~\x7f\"", "\"plain / text ~\x7f\""},
        {"\"q\" \\", R"("\"q\" \\")", R"("\"q\" \\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")", R"("\u0000\u0001\u001f")"},
        {"\xc3\xa9", R"("\u00e9")", "\"\xc3\xa9\""},
        {"\xe2\x82\xac", R"("\u20ac")", "\"\xe2\x82\xac\""},
        {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
        // Malformed UTF-8 (a stray continuation byte, a cut sequence, an
        // encoded surrogate) becomes U+FFFD when escaped.
        {"a\x80" "b\xc3", R"("a\ufffdb\ufffd")", "\"a\x80" "b\xc3\""},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", "\"\xed\xa0\x80\""},
    };
    for (const Case &c : cases) {
        std::string esc, raw;
        WriteString(esc, c.in, true);
        WriteString(raw, c.in, false);
        EXPECT_EQ(esc, c.escaped) << c.in;
        EXPECT_EQ(raw, c.raw) << c.in;
        // Both forms are valid JSON that read back as the same text (where
        // the input was well-formed).
        if (c.escaped.find("fffd") == std::string::npos) {
            // Inputs replaced by U+FFFD are left out, because the replacement loses the original
            // byte and the parser refuses malformed UTF-8 in a string.
            EXPECT_EQ(Value::Parse(esc)->StringValue(), c.in);
            EXPECT_EQ(Value::Parse(raw)->StringValue(), c.in);
        }
    }
}

TEST(Json, FloatsHaveFifteenSignificantDigits)
{
    // Fifteen digits hide the usual binary rounding: 0.1 + 0.2 is 0.30000000000000004 at seventeen
    // digits but 0.3 here, with trailing zeros dropped. An exponent appears once the number needs
    // more than fifteen digits before the point, or is below 0.0001.
    struct Case {
        double d;
        const char *text;
    } cases[] = {
        {2.5, "2.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0, "2"},
        {1e20, "1e+20"},
        {123456789012345678.0, "1.23456789012346e+17"},
        {45123.75, "45123.75"},
        {-0.000125, "-0.000125"},
        {1e-7, "1e-07"},
        // "-0" would read back as the integer 0 and then be written "0".
        {-0.0, "0"},
    };
    for (const Case &c : cases) {
        std::string out;
        WriteFloat(out, c.d);
        EXPECT_EQ(out, c.text);
    }
    // JSON has no spelling for NaN or infinity, so they are written as null and their kind is lost
    // when the text is read back.
    EXPECT_EQ(Compact(Value::MakeFloat(std::numeric_limits<double>::quiet_NaN())), "null");
    EXPECT_EQ(Compact(Value::MakeFloat(std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ(Compact(Value::Parse("[-0.0,-0e4,0.0]")), "[0,0,0]");
}

TEST(Json, ParsingAcceptsTrailingTextAndRejectsMalformedOrTooDeepText)
{
    // Byte 0xff can't occur in UTF-8, so the parser refuses it even inside a string, although
    // WriteString accepts such input.
    for (const char *bad : {"", "   ", "{", "{\"a\":}", "[1,]", "nul", "{\"a\" 1}", "\"\xff\"", "{'a':1}"})
        EXPECT_FALSE(Value::Parse(bad)) << bad;

    // Parsing stops after the first complete value, so a non-null result doesn't prove that the
    // whole text was JSON.
    ValuePtr v = Value::Parse(R"({"a":1} trailing {)");
    ASSERT_TRUE(v);
    EXPECT_EQ(Compact(v), R"({"a":1})");

    // The limit is inclusive: kMaxDepth levels pass and one more fails. The 200000 unclosed
    // brackets must be refused too, without exhausting the stack.
    EXPECT_TRUE(Value::Parse(Nested(kMaxDepth)));
    EXPECT_FALSE(Value::Parse(Nested(kMaxDepth + 1)));
    EXPECT_FALSE(Value::Parse(std::string(200000, '[')));
    std::string objects;
    // The loop runs kMaxDepth + 1 times, one level past the limit, which shows that objects count
    // towards the depth just as arrays do.
    for (size_t i = 0; i <= kMaxDepth; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(Value::Parse(objects + "1" + std::string(kMaxDepth + 1, '}')));

    // Integers beyond the signed 64-bit range are kept as floating numbers.
    ValuePtr big = Value::Parse("[18446744073709551615,9223372036854775807]");
    // The first number is 2^64 - 1, too large for int64_t, so it becomes a float and may lose low
    // digits. The second is 2^63 - 1, the largest value still kept as an integer.
    EXPECT_EQ(big->At(0)->kind(), Kind::Float);
    EXPECT_EQ(big->At(1)->IntValue(), INT64_MAX);
}

TEST(Json, MemberLookupInSmallAndLargeObjects)
{
    // 12 and 13 are neighbours, so a lookup that changes its method between them is checked on
    // both sides.
    for (int n : {3, 12, 13, 2000}) {
        ValuePtr o = Value::MakeObject();
        for (int i = 0; i < n; ++i)
            o->Put("k" + std::to_string(i), Value::MakeInt(i));
        EXPECT_EQ(o->MemberCount(), static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(o->Find("k" + std::to_string(i))->IntValue(), i) << n;
        EXPECT_EQ(o->Find("missing"), nullptr);
        // "k" is the beginning of the numbered keys, so a lookup that compared only a prefix would
        // find something here.
        EXPECT_EQ(o->Find("k"), nullptr);

        // Put replaces in place, keeping the member's position.
        o->Put("k0", Value::MakeString("first"));
        EXPECT_EQ(o->MemberCount(), static_cast<size_t>(n));
        EXPECT_EQ(o->Members()[0].value->StringValue(), "first");

        // After a removal the remaining members are still found, also new ones.
        EXPECT_TRUE(o->Remove("k1"));
        EXPECT_FALSE(o->Remove("k1"));
        EXPECT_EQ(o->Find("k1"), nullptr);
        o->Put("new", Value::MakeBool(true));
        EXPECT_TRUE(o->Find("new")->BoolValue());
        // This member stood after the removed one, so any remembered positions must have been
        // corrected for it to be found.
        EXPECT_EQ(o->Find("k" + std::to_string(n - 1))->IntValue(), n - 1);
    }
}

TEST(Json, DuplicateKeysNameTheirLastMember)
{
    std::string small = R"({"a":1,"b":2,"a":3})";
    // The 40 filler members bring this object to 42, so repeated keys are also tried in a larger
    // object.
    std::string large = "{";
    for (int i = 0; i < 40; ++i)
        large += "\"x" + std::to_string(i) + "\":0,";
    large += R"("a":1,"a":3})";
    for (const std::string &text : {small, large}) {
        ValuePtr v = Value::Parse(text);
        ASSERT_TRUE(v);
        EXPECT_EQ(Compact(v), text); // nothing is lost on the way through
        EXPECT_EQ(v->Find("a")->IntValue(), 3);
        // Put has to change the same duplicate that Find returns, or the next lookup would still
        // give 3.
        v->Put("a", Value::MakeInt(4));
        EXPECT_EQ(v->Find("a")->IntValue(), 4);
        // One call removes both members named "a". If it took only the last, the earlier one with
        // value 1 would surface in the next lookup.
        EXPECT_TRUE(v->Remove("a"));
        EXPECT_EQ(v->Find("a"), nullptr);
    }
}

TEST(Json, SharedValuesDeepCopyAndEmptyingInPlace)
{
    ValuePtr root = Value::Parse(R"({"a":{"b":[1,{"c":2}]},"s":"x"})");
    // FindPtr hands out the node inside the tree and not a copy, which is why the later Put on a
    // shows up in root.
    ValuePtr a = root->FindPtr("a");
    ValuePtr b = a->FindPtr("b");
    ValuePtr copy = root->DeepCopy();

    // A change through a shared reference shows in every owner.
    a->Put("n", Value::MakeInt(5));
    EXPECT_EQ(Compact(root), R"({"a":{"b":[1,{"c":2}],"n":5},"s":"x"})");
    EXPECT_EQ(Compact(copy), R"({"a":{"b":[1,{"c":2}]},"s":"x"})");

    // Emptying reaches nested values still held elsewhere.
    ValuePtr inner = b->At(1);
    // Clear goes down through a and b to the object inside the array. The pointers held here keep
    // those nodes alive, but their contents are gone.
    root->Clear();
    EXPECT_EQ(Compact(root), "{}");
    EXPECT_EQ(a->MemberCount(), 0u);
    EXPECT_EQ(b->Size(), 0u);
    EXPECT_EQ(inner->MemberCount(), 0u);
    EXPECT_EQ(Compact(copy), R"({"a":{"b":[1,{"c":2}]},"s":"x"})");
}
