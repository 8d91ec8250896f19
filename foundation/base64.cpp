/*
 * Converts bytes to Base64 and back, in memory or for whole files. Both string encoders share
 * Encode and differ only in line wrapping. Text and file decoding both build on Base64DecodeBytes,
 * which has no failure result and drops the characters it cannot map. The file functions turn a
 * failed read or write into an exception made from errno.
 */
#include "foundation/base64.h"

#include "foundation/KEZUtils.h"
#include "platform/fileio.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace zul {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

std::string Encode(const std::string &bytes, bool lineBreaks)
{
    std::string out;
    size_t chars = (bytes.size() + 2) / 3 * 4;
    // Enough for the whole result: 58 bytes give 80 characters, and 80 / 76 * 2 adds the 2 for one
    // CR LF.
    out.reserve(chars + (lineBreaks ? chars / kLineLength * 2 : 0));
    size_t column = 0;
    auto put = [&](char c) {
        // The break waits for a 77th character, so 57 bytes, which make exactly 76 characters, end
        // without one.
        if (lineBreaks && column == kLineLength) {
            out += "\r\n";
            column = 0;
        }
        out.push_back(c);
        ++column;
    };
    size_t i = 0;
    // Compared as i + 2 because size() - 2 would wrap round for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(kAlphabet[v >> 6 & 63]);
        put(kAlphabet[v & 63]);
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: the single byte 0x41 gives index 16 twice, so "QQ=="
        // comes out.
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2)
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        put(rest == 2 ? kAlphabet[v >> 6 & 63] : '=');
        put('=');
    }
    return out;
}

int SextetOf(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string Base64Encode(const std::string &text)
{
    return Encode(text, true);
}

std::string Base64EncodeNoLineBreaks(const std::string &text)
{
    return Encode(text, false);
}

std::string Base64DecodeBytes(const std::string &text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t acc = 0;
    int have = 0;
    for (char c : text) {
        int s = SextetOf(c);
        if (s < 0)
            continue;
        acc = acc << 6 | uint32_t(s);
        if (++have == 4) {
            out.push_back(static_cast<char>(acc >> 16 & 0xFF));
            out.push_back(static_cast<char>(acc >> 8 & 0xFF));
            out.push_back(static_cast<char>(acc & 0xFF));
            acc = 0;
            have = 0;
        }
    }
    // A last group of two or three characters holds one or two bytes; a
    // single leftover character holds no whole byte.
    if (have == 2) {
        // Two characters carry 12 bits, the low 4 of them filler: "QQ" is 0x410, and shifting by 4
        // gives 0x41 back.
        out.push_back(static_cast<char>(acc >> 4 & 0xFF));
    } else if (have == 3) {
        // Three characters carry 18 bits with 2 of filler, so the two bytes start at bits 10 and
        // 2.
        out.push_back(static_cast<char>(acc >> 10 & 0xFF));
        out.push_back(static_cast<char>(acc >> 2 & 0xFF));
    }
    return out;
}

std::string Base64Decode(const std::string &text)
{
    std::string bytes = Base64DecodeBytes(text);
    if (IsValidUtf8(bytes))
        return bytes;
    // The way through UTF-16 is what replaces malformed sequences; valid text has already returned
    // unchanged.
    return Utf16ToUtf8(Utf8ToUtf16(bytes));
}

std::string Base64EncodeFile(const std::string &fileName)
{
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes))
        throw std::system_error(errno, std::generic_category(), "Cannot read file \"" + fileName + "\"");
    return Base64Encode(bytes);
}

void Base64DecodeToFile(const std::string &text, const std::string &fileName)
{
    if (!WriteFileAtomic(fileName, Base64DecodeBytes(text)))
        throw std::system_error(errno, std::generic_category(), "Cannot create file \"" + fileName + "\"");
}

} // namespace zul
