/*
 * Encrypts and decrypts text with AES in CBC mode through OpenSSL, with hexadecimal as the outer
 * form of the cipher text. Text becomes bytes by keeping the low byte of each UTF-16 unit, then is
 * filled to whole blocks and run through one shared cipher routine; decryption takes the same path
 * backwards. A key must be set before use, since without one both directions return an empty
 * string. The two free functions at the end do the whole job in one call.
 */
#include "foundation/AESRoutines.h"

#include "foundation/KEZUtils.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace zul {

namespace {

constexpr size_t kBlock = 16;

// The byte rule: the low byte of each UTF-16 code unit.
std::string LowBytes(const std::string &text)
{
    // Characters above U+00FF lose their high byte and do not survive a round trip: U+0141 becomes
    // 0x41, which reads back as "A".
    std::u16string units = Utf8ToUtf16(text);
    std::string bytes(units.size(), '\0');
    for (size_t i = 0; i < units.size(); ++i)
        bytes[i] = static_cast<char>(units[i] & 0xFF);
    return bytes;
}

// Bytes back to the characters U+0000..U+00FF, as UTF-8.
std::string BytesToText(const std::string &bytes)
{
    std::u16string units(bytes.size(), u'\0');
    // The cast to unsigned char prevents sign extension; where char is signed, byte 0xE9 would
    // otherwise become U+FFE9 instead of U+00E9.
    for (size_t i = 0; i < bytes.size(); ++i)
        units[i] = static_cast<unsigned char>(bytes[i]);
    return Utf16ToUtf8(units);
}

std::string IvBytes(const std::string &iv)
{
    std::string bytes = LowBytes(iv);
    // OpenSSL reads 16 bytes of IV for CBC whatever the string holds, so a shorter one is filled
    // with zeros and a longer one is cut.
    bytes.resize(kBlock, '\0');
    return bytes;
}

const EVP_CIPHER *CipherFor(size_t keyBytes)
{
    switch (keyBytes) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
    }
}

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Runs AES-CBC over data, whose length is a multiple of the block size.
std::string RunCbc(const std::string &key, const std::string &iv, const std::string &data, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw std::runtime_error("Cannot create a cipher context");
    const auto *k = reinterpret_cast<const unsigned char *>(key.data());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.data());
    if (EVP_CipherInit_ex(ctx.get(), CipherFor(key.size()), nullptr, k, v, encrypt ? 1 : 0) != 1)
        throw std::runtime_error("Cannot initialise the cipher");
    // Filling and padding are done by the callers, so OpenSSL's own padding is off. The final call
    // then fails if data is not a whole number of blocks.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(data.size() + kBlock, '\0');
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int len = 0;
    int total = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char *>(data.data()),
                         static_cast<int>(data.size())) != 1)
        throw std::runtime_error("Cipher failure");
    total = len;
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &len) != 1)
        throw std::runtime_error("Cipher failure");
    total += len;
    out.resize(static_cast<size_t>(total));
    return out;
}

// Completes the last block with zero bytes; the empty text makes one block.
void ZeroFill(std::string &bytes)
{
    // Rounds up to whole blocks: 17 bytes give (17 + 15) / 16 = 2 blocks, so 32 bytes, while 16
    // bytes stay as they are.
    size_t blocks = bytes.empty() ? 1 : (bytes.size() + kBlock - 1) / kBlock;
    bytes.resize(blocks * kBlock, '\0');
}

std::string ToHex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0F]);
    }
    return hex;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal pairs to bytes; a final unpaired digit is ignored.
std::string HexToBytes(const std::string &hex)
{
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]);
        int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("'" + hex.substr(i, 2) + "' is not a valid hexadecimal value");
        bytes.push_back(static_cast<char>(hi << 4 | lo));
    }
    return bytes;
}

void PadBytes(std::string &bytes)
{
    // The count runs from 1 to 16 and is never 0: 5 bytes get eleven bytes of value 11, and a full
    // block gets sixteen more of value 16.
    size_t n = kBlock - bytes.size() % kBlock;
    bytes.append(n, static_cast<char>(n));
}

// Works on one byte per character: also serves the UTF-8 form, where every
// code that unpad looks at (1 to 16) is a single byte.
void UnpadBytes(std::string &bytes, size_t characters)
{
    if (characters < kBlock || bytes.empty())
        return;
    auto n = static_cast<unsigned char>(bytes.back());
    if (n > kBlock)
        return;
    // Removes at most n bytes and stops at the first that differs, so an ending that is no
    // complete padding is shortened without an error. A last byte of 0 removes nothing.
    for (unsigned i = 0; i < n && !bytes.empty() && static_cast<unsigned char>(bytes.back()) == n; ++i)
        bytes.pop_back();
}

} // namespace

void TAesEncryption::SetKeyString(const std::string &aKey)
{
    // The old key goes first, so a refused key leaves the object with none. The length counts
    // UTF-16 units: 16, 24 or 32 select AES-128, AES-192 or AES-256.
    fKey.clear();
    std::string bytes = LowBytes(aKey);
    if (!CipherFor(bytes.size()))
        throw std::invalid_argument("Invalid number of key bits");
    fKey = std::move(bytes);
}

std::string TAesEncryption::EncryptStringCBC(const std::string &aString, const std::string &aInitVec) const
{
    if (fKey.empty())
        return {};
    std::string plain = LowBytes(aString);
    if (fPad)
        PadBytes(plain);
    // Changes nothing after PadBytes, which already ends on a block boundary; it does the filling
    // when padding is off.
    ZeroFill(plain);
    return ToHex(RunCbc(fKey, IvBytes(aInitVec), plain, true));
}

namespace {

std::string DecryptBytes(const std::string &key, bool pad, std::string cipher, const std::string &iv)
{
    if (key.empty() || cipher.empty())
        return {};
    ZeroFill(cipher);
    std::string plain = RunCbc(key, IvBytes(iv), cipher, false);
    if (pad) {
        UnpadBytes(plain, plain.size());
    } else {
        // Undoes the zero fill. Zero characters that ended the original text cannot be told from
        // the filling and are removed too.
        while (!plain.empty() && plain.back() == '\0')
            plain.pop_back();
    }
    return BytesToText(plain);
}

} // namespace

std::string TAesEncryption::DecryptStringCBC(const std::string &aString, const std::string &aInitVec) const
{
    return DecryptBytes(fKey, fPad, LowBytes(aString), aInitVec);
}

std::string TAesEncryption::DecryptHexCBC(const std::string &aHex, const std::string &aInitVec) const
{
    return DecryptBytes(fKey, fPad, HexToBytes(aHex), aInitVec);
}

void TAesEncryption::pad(std::string &aString)
{
    // Counts characters as UTF-16 units, not UTF-8 bytes: "é" is two bytes but one unit, so it
    // gets 15 characters of value 15.
    size_t n = kBlock - Utf16Length(aString) % kBlock;
    aString.append(n, static_cast<char>(n));
}

void TAesEncryption::unpad(std::string &aString)
{
    UnpadBytes(aString, Utf16Length(aString));
}

std::string TAesEncryption::hexToString(const std::string &Hex)
{
    return BytesToText(HexToBytes(Hex));
}

std::string AESEncryptToHex(const std::string &text, const std::string &key, const std::string &iv)
{
    TAesEncryption aes;
    aes.SetKeyString(key);
    return aes.EncryptStringCBC(text, iv);
}

std::string AESDecryptFromHex(const std::string &hex, const std::string &key, const std::string &iv)
{
    // Returns before the key is set, so empty input gives an empty result even with a key length
    // that SetKeyString would refuse.
    if (hex.empty())
        return {};
    TAesEncryption aes;
    aes.SetKeyString(key);
    return aes.DecryptHexCBC(hex, iv);
}

} // namespace zul
