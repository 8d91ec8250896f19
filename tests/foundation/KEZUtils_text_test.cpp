/*
 * Checks the conversions between UTF-8, UTF-16 and Windows-1252, with sound text going there and
 * back and malformed text being replaced.
 */
#include "foundation/KEZUtils.h"

#include <gtest/gtest.h>

using namespace zul;

TEST(TextConversion, Utf8AndUtf16RoundTrip)
{
    const std::string samples[] = {"", "abc", "Jos\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x8E\xAE pad"};
    for (const auto &s : samples) {
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
        EXPECT_TRUE(IsValidUtf8(s)) << s;
    }
    // A character above U+FFFF takes a surrogate pair, so two units.
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x8E\xAE").size(), 2u);
    EXPECT_EQ(Utf16Length("a\xC3\xA9\xF0\x9F\x8E\xAE"), 4u);
}

TEST(TextConversion, MalformedInputIsReplacedNotOverrun)
{
    // Each byte that fits no valid sequence becomes its own U+FFFD.
    struct Case { std::string in; std::u16string out; } cases[] = {
        {"\xC3", u"\uFFFD"},                 // truncated at the end
        {"\xE2\x82", u"\uFFFD\uFFFD"},       // truncated three-byte sequence
        {"a\x80" "b", u"a\uFFFDb"},          // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},       // overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
        EXPECT_FALSE(IsValidUtf8(c.in));
    }
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextConversion, Windows1252)
{
    EXPECT_EQ(Utf8ToCp1252("Jos\xC3\xA9 \xE2\x82\xAC"), "Jos\xE9 \x80");
    // Characters missing from the code page become '?'.
    EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");
    // 81 has no character assigned and maps to U+0081, which lets all 256 byte values survive the
    // round trip below.
    EXPECT_EQ(Cp1252ToUtf8("\xE9\x80\x81"), "\xC3\xA9\xE2\x82\xAC\xC2\x81");
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}
