/*
 * Checks the AES-CBC, MD5 and Base64 functions against fixed vectors and against the openssl
 * program, which serves as an independent reference. Tests that run openssl or touch files use a
 * fixture with a temporary directory; the rest work on strings alone. AES test data exists in two
 * forms: raw bytes, which openssl gets, and UTF-8 text whose character codes equal those bytes,
 * which the AES functions take. Random data comes from generators with fixed seeds, so a failing
 * run can be repeated.
 */
#include "foundation/AESRoutines.h"
#include "foundation/KEZUtils.h"
#include "foundation/base64.h"
#include "foundation/rsamd5.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

using namespace zul;

namespace {

// Characters U+0000..U+00FF with the given bytes as codes, as UTF-8.
std::string Latin1(const std::string &bytes)
{
    std::u16string units;
    // The unsigned type matters: as a signed char, byte E9 would widen to the unit FFE9 instead of
    // 00E9. As written it becomes U+00E9, which is C3 A9 in UTF-8.
    for (unsigned char b : bytes)
        units.push_back(b);
    return Utf16ToUtf8(units);
}

std::string HexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        // The high half comes first, so byte 2B gives "2b". An unsigned byte keeps both indexes
        // within 0 to 15.
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

class CryptoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes its
        // files relative to an empty path.
        ASSERT_FALSE(tmp.Path.empty());
        dir = tmp.Path;
    }

    std::string WriteTemp(const std::string &name, const std::string &bytes)
    {
        std::string path = (dir / name).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a command reads it. Writing a name again replaces the earlier content,
        // so loops can reuse one name.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Runs openssl with an argument vector; returns its standard output.
    static std::string Openssl(std::vector<std::string> args) { return test::RunCommand("openssl", std::move(args)); }

    // openssl's AES-CBC of bytes (already a whole number of blocks), as hex.
    std::string OpensslCbc(const std::string &plain, const std::string &keyBytes, const std::string &ivBytes,
                           bool decrypt = false)
    {
        std::string in = WriteTemp("in.bin", plain);
        // The key size picks the cipher: 16 bytes give "-aes-128-cbc", 32 bytes give
        // "-aes-256-cbc".
        std::string cipher = "-aes-" + std::to_string(keyBytes.size() * 8) + "-cbc";
        // With -nopad openssl adds no padding of its own, so the zero fill the caller put in plain
        // is what gets encrypted. Its output is raw bytes, hence the conversion to hex below.
        std::vector<std::string> args = {"enc", cipher, "-nopad", "-K", HexOf(keyBytes), "-iv", HexOf(ivBytes), "-in", in};
        if (decrypt)
            args.push_back("-d");
        return HexOf(Openssl(args));
    }

    test::TTempDir tmp{"crypto", ::testing::TempDir()};
    std::filesystem::path dir;
};

std::string RandomBytes(std::mt19937 &rng, size_t n, int lo = 0, int hi = 255)
{
    // The distribution is over int because the standard does not allow char types here. A lo of 1
    // keeps zero bytes out of the result.
    std::uniform_int_distribution<int> d(lo, hi);
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(d(rng)));
    return s;
}

} // namespace

TEST(AesKnownAnswer, CbcVectorOfSp80038a)
{
    // NIST SP 800-38A F.2.1, first block; key and text taken as Latin-1 characters.
    std::string key = Latin1(std::string("\x2b\x7e\x15\x16\x28\xae\xd2\xa6\xab\xf7\x15\x88\x09\xcf\x4f\x3c", 16));
    // The explicit length is needed: this IV starts with a zero byte, and a plain literal would
    // end there and give an empty string.
    std::string iv = Latin1(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16));
    std::string text = Latin1(std::string("\x6b\xc1\xbe\xe2\x2e\x40\x9f\x96\xe9\x3d\x7e\x11\x73\x93\x17\x2a", 16));
    EXPECT_EQ(AESEncryptToHex(text, key, iv), "7649abac8119b246cee98e9b12e9197d");
    EXPECT_EQ(AESDecryptFromHex("7649ABAC8119B246CEE98E9B12E9197D", key, iv), text);
}

TEST_F(CryptoTest, AesMatchesOpensslForEveryKeySizeAndLength)
{
    std::mt19937 rng(1234);
    for (size_t keyLen : {16u, 24u, 32u}) {
        for (size_t textLen : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
            SCOPED_TRACE("key " + std::to_string(keyLen) + " text " + std::to_string(textLen));
            std::string keyBytes = RandomBytes(rng, keyLen, 1, 255);
            std::string ivBytes = RandomBytes(rng, 16, 0, 255);
            // No zero bytes in the text: decryption drops trailing U+0000, so a random zero at the
            // end would break the round trip below.
            std::string textBytes = RandomBytes(rng, textLen, 1, 255);
            std::string padded = textBytes;
            // Rounds up to whole blocks: 17 becomes (17 + 15) / 16 * 16 = 32, while 16 stays 16.
            // Empty text is the exception and still fills one block of zeros.
            padded.resize(textLen == 0 ? 16 : (textLen + 15) / 16 * 16, '\0');

            // The IV is longer than 16 characters here; the match with openssl shows that the
            // extra ones have no effect.
            std::string hex = AESEncryptToHex(Latin1(textBytes), Latin1(keyBytes), Latin1(ivBytes) + "ignored");
            EXPECT_EQ(hex, OpensslCbc(padded, keyBytes, ivBytes));
            EXPECT_EQ(hex.size(), padded.size() * 2);
            EXPECT_EQ(AESDecryptFromHex(hex, Latin1(keyBytes), Latin1(ivBytes)), Latin1(textBytes));
        }
    }
}

TEST_F(CryptoTest, AesByteRuleAndShortIv)
{
    // Key and IV characters count as UTF-16 code units and give their low
    // bytes; a short IV is completed with zero bytes.
    std::string key = "\xC5\x81" "bcdefghijklmnop"; // U+0141 then 15 ASCII: 16 characters
    // U+0141 has the low byte 41, which is "A", so this plain ASCII key is equivalent to the one
    // above.
    std::string keyBytes = "Abcdefghijklmnop";
    std::string text = "Z\xC5\x81\xC3\xA9";           // Z, U+0141, U+00E9
    // The three characters give the bytes 5A 41 E9, and 13 zeros complete the block; the two IV
    // characters are followed by 14 zeros.
    std::string expected = OpensslCbc(std::string("ZA\xE9", 3) + std::string(13, '\0'), keyBytes,
                                      std::string("iv") + std::string(14, '\0'));
    EXPECT_EQ(AESEncryptToHex(text, key, "iv"), expected);
    // Only low bytes were encrypted, so U+0141 comes back as "A", while U+00E9 fits in one byte
    // and survives.
    EXPECT_EQ(AESDecryptFromHex(expected, keyBytes, "iv"), "ZA\xC3\xA9");

    // An emoji is two code units: with 14 more characters that makes 16.
    EXPECT_NO_THROW(AESEncryptToHex("x", "\xF0\x9F\x8E\xAE" "abcdefghijklmn", ""));
}

TEST(Aes, KeyLengthsAndErrors)
{
    struct Case { size_t len; bool ok; } cases[] = {{0, false}, {15, false}, {16, true}, {17, false},
                                                    {24, true}, {32, true}, {33, false}};
    for (const auto &c : cases) {
        std::string key(c.len, 'k');
        if (c.ok) {
            EXPECT_EQ(AESEncryptToHex("abc", key, "0123456789abcdef").size(), 32u) << c.len;
        } else {
            // A try block instead of EXPECT_THROW, because the message is checked as well as the
            // type.
            try {
                AESEncryptToHex("abc", key, "iv");
                ADD_FAILURE() << "key of " << c.len << " accepted";
            } catch (const std::invalid_argument &e) {
                EXPECT_STREQ(e.what(), "Invalid number of key bits");
            }
            EXPECT_THROW(AESDecryptFromHex("00", key, "iv"), std::invalid_argument);
            // Empty input yields empty output even with a key length that is otherwise rejected.
            EXPECT_EQ(AESDecryptFromHex("", key, "iv"), "") << c.len;
        }
    }

    // A key that fails leaves the object without one.
    TAesEncryption aes;
    // A valid key is set first, so the empty results below prove that the failed call discarded
    // it. Without a key both directions return an empty string and do not throw.
    aes.SetKeyString(std::string(16, 'k'));
    EXPECT_THROW(aes.SetKeyString("short"), std::invalid_argument);
    EXPECT_EQ(aes.EncryptStringCBC("abc", "iv"), "");
    EXPECT_EQ(aes.DecryptHexCBC("00112233445566778899aabbccddeeff", "iv"), "");
}

TEST(Aes, HexInput)
{
    const std::string key(16, 'k');
    const std::string iv = "0123456789abcdef0123456789abcdef";
    std::string hex = AESEncryptToHex("secret text", key, iv);
    std::string upper = hex;
    for (auto &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(AESDecryptFromHex(upper, key, iv), "secret text");
    EXPECT_EQ(AESDecryptFromHex(hex + "f", key, iv), "secret text"); // unpaired digit ignored
    EXPECT_THROW(AESDecryptFromHex("zz" + hex, key, iv), std::invalid_argument);
    // Thirty digits, a space and a digit still make 32 characters, a full block, so it is the
    // space that is refused and not the length.
    EXPECT_THROW(AESDecryptFromHex(hex.substr(0, 30) + " 1", key, iv), std::invalid_argument);
    // 41 is "A", c3 and E9 become U+00C3 and U+00E9, each two bytes in UTF-8, and the final
    // unpaired f is dropped.
    EXPECT_EQ(TAesEncryption::hexToString("41c3E9f"), "A\xC3\x83\xC3\xA9");
    // IVs agreeing in their first 16 characters give the same ciphertext.
    EXPECT_EQ(AESEncryptToHex("abc", key, iv.substr(0, 16) + "zzzz"), AESEncryptToHex("abc", key, iv));
    // The extra leading character shifts the rest, so the first 16 become "10123456789abcde" and
    // the ciphertext changes.
    EXPECT_NE(AESEncryptToHex("abc", key, "1" + iv), AESEncryptToHex("abc", key, iv));
}

TEST(Aes, RoundTrips)
{
    const std::string key(24, 'q');
    const std::string iv = "fedcba9876543210";
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += Latin1(std::string(1, static_cast<char>(c)));
    // Without padding, zeros that belong to the text cannot be told from the zero fill, so
    // trailing ones are lost and a text of nothing but zeros comes back empty.
    struct Case { std::string in, out; } cases[] = {
        {"", ""},
        {all, all},
        {std::string("ends in nul\0\0", 13), "ends in nul"},
        {std::string(16, '\0'), ""},
        {"\xC5\x81\xC5\x82", "AB"}, // U+0141 -> U+0041, U+0142 -> U+0042
    };
    for (const auto &c : cases)
        EXPECT_EQ(AESDecryptFromHex(AESEncryptToHex(c.in, key, iv), key, iv), c.out);
}

TEST(Aes, Padding)
{
    TAesEncryption aes;
    aes.setPadding(true);
    aes.SetKeyString(std::string(32, 'p'));
    const std::string text(16, 'x');
    std::string hex = aes.EncryptStringCBC(text, "iv");
    // A text that already fills its block gains a whole block of padding: 32 bytes, or 64 hex
    // digits.
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(aes.DecryptHexCBC(hex, "iv"), text);
    // With padding on, trailing U+0000 survive.
    std::string nul("ab\0", 3);
    EXPECT_EQ(aes.DecryptHexCBC(aes.EncryptStringCBC(nul, "iv"), "iv"), nul);

    // The last character's code is the number of characters to remove, and removal goes backwards
    // only while they equal it. In the fourth case the last code is 3, but only two such
    // characters precede the 02, so just those two go.
    struct Case { std::string in, out; } cases[] = {
        {std::string(16, 'a') + "\x04\x04\x04\x04", std::string(16, 'a')},
        {std::string(16, 'a') + "\x11", std::string(16, 'a') + "\x11"},          // code 17: left alone
        {std::string("abc\x03\x03\x03"), std::string("abc\x03\x03\x03")},         // under 16 characters
        {std::string(14, 'a') + "\x02\x03\x03", std::string(14, 'a') + "\x02"},   // stops at a differing one
        {std::string(15, 'a') + "\xC3\xA9", std::string(15, 'a') + "\xC3\xA9"},   // U+00E9 > 16
    };
    for (const auto &c : cases) {
        std::string s = c.in;
        TAesEncryption::unpad(s);
        EXPECT_EQ(s, c.out);
    }
    // pad counts characters, not UTF-8 bytes.
    std::string s = std::string(14, 'a') + "\xC3\xA9"; // 15 characters
    TAesEncryption::pad(s);
    // Fifteen characters need one more, so a single U+0001 is added. Counting the 16 UTF-8 bytes
    // would have added a full block.
    EXPECT_EQ(s, std::string(14, 'a') + "\xC3\xA9\x01");
    s = std::string(16, 'a');
    TAesEncryption::pad(s);
    EXPECT_EQ(s, std::string(16, 'a') + std::string(16, '\x10'));
}

TEST_F(CryptoTest, Md5MatchesOpenssl)
{
    std::mt19937 rng(99);
    for (size_t n : {0u, 3u, 4096u, 70000u}) {
        std::string bytes = RandomBytes(rng, n);
        std::string path = WriteTemp("f" + std::to_string(n), bytes);
        std::string line = Openssl({"dgst", "-md5", "-r", path});
        // With -r the digest comes before the file name, so the first 32 characters are the MD5 in
        // hex.
        std::string expected = line.substr(0, 32);
        EXPECT_EQ(MD5Hex(bytes), expected);
        EXPECT_EQ(MD5FileHex(path), expected);
    }
    EXPECT_EQ(MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5Hex("\xC3\xA9"), "66ddcd97cfdeabb2f6fb8a999b4bc76f"); // the UTF-8 bytes of U+00E9, not its low byte
}

TEST_F(CryptoTest, FileErrorsNameTheFile)
{
    std::string missing = (dir / "missing.bin").string();
    try {
        MD5FileHex(missing);
        ADD_FAILURE();
    } catch (const std::system_error &e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos);
    }
    try {
        // On Linux a directory can be opened for reading but the read fails with EISDIR, which
        // reaches the read error rather than the open error.
        MD5FileHex(dir.string()); // opens, but cannot be read
        ADD_FAILURE();
    } catch (const std::system_error &e) {
        EXPECT_EQ(e.code().value(), EISDIR);
        EXPECT_NE(std::string(e.what()).find("Cannot read"), std::string::npos);
    }
    EXPECT_THROW(Base64EncodeFile(missing), std::system_error);
    // The Base64 text is valid, so the exception comes from the target, whose parent directories
    // do not exist.
    EXPECT_THROW(Base64DecodeToFile("QUJD", (dir / "no" / "such" / "x").string()), std::system_error);
}

TEST_F(CryptoTest, Base64MatchesOpensslAndBreaksLines)
{
    std::mt19937 rng(7);
    // 57 bytes encode to exactly 76 characters, one full line, so 56 to 58 and 114 to 115 sit
    // around the first and second line breaks.
    for (size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 114u, 115u, 1000u}) {
        SCOPED_TRACE(n);
        std::string bytes = RandomBytes(rng, n);
        std::string enc = Base64Encode(bytes);
        std::string single = Openssl({"base64", "-A", "-in", WriteTemp("b", bytes)});
        EXPECT_EQ(Base64EncodeNoLineBreaks(bytes), single);

        // Lines of 76 characters joined by CR LF, none after the last.
        std::string joined;
        for (size_t pos = 0; pos < single.size(); pos += 76)
            joined += (pos ? "\r\n" : "") + single.substr(pos, 76);
        EXPECT_EQ(enc, joined);
        EXPECT_EQ(Base64DecodeBytes(enc), bytes);
        EXPECT_EQ(Openssl({"base64", "-d", "-A", "-in", WriteTemp("e", single)}), bytes);
    }
    EXPECT_EQ(Base64Encode(std::string(57, 'a')).size(), 76u);
    EXPECT_EQ(Base64Encode(std::string(58, 'a')).substr(76, 2), "\r\n");
    // 76 characters, CR LF, then 4 characters for the one byte left over: 82.
    EXPECT_EQ(Base64Encode(std::string(58, 'a')).size(), 82u);
}

TEST(Base64, DecoderSkipsForeignCharacters)
{
    // Each character carries 6 bits. Two left at the end hold 12 and give one byte, three hold 18
    // and give two, and a single one falls short of a byte.
    struct Case { std::string in, out; } cases[] = {
        {"", ""},
        {"QUJD", "ABC"},
        {"Q U\r\nJ\tD", "ABC"},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QQ", "A"},         // padding missing
        {"QUJDR", "ABC"},    // a lone leftover character is no byte
        {"*Q!U-J.D?", "ABC"},
        {"====", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Base64DecodeBytes(c.in), c.out) << c.in;

    // Text forms: UTF-8 in and out; bytes that are not UTF-8 become U+FFFD.
    EXPECT_EQ(Base64Decode(Base64Encode("Jos\xC3\xA9")), "Jos\xC3\xA9");
    // The text decoder replaces an invalid byte, so binary data has to go through
    // Base64DecodeBytes, which returns it unchanged.
    EXPECT_EQ(Base64Decode(Base64Encode("a\xFF")), "a\xEF\xBF\xBD");
    EXPECT_EQ(Base64DecodeBytes(Base64Encode("a\xFF")), "a\xFF");
}

TEST_F(CryptoTest, Base64Files)
{
    std::string bytes(5000, '\0');
    // Steps of 7 modulo 256 pass through every byte value, including zero, CR and LF, which a
    // text-mode read or write could alter on some platforms.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    std::string src = WriteTemp("src.bin", bytes);
    std::string enc = Base64EncodeFile(src);
    EXPECT_EQ(enc, Base64Encode(bytes));

    // The old content is longer than the 5000 decoded bytes, so a file that was not truncated
    // would fail the comparison.
    std::string dst = WriteTemp("dst.bin", std::string(10000, 'x')); // replaced whole
    Base64DecodeToFile(enc, dst);
    std::ifstream f(dst, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(MD5FileHex(dst), MD5Hex(bytes));
}
