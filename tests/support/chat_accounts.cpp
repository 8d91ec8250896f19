/*
 * Turns accounts into salted PBKDF2 lines and checks a password against such lines. Writing draws
 * a fresh random salt for each account; checking derives the key again from the salt text in the
 * line and compares the hex strings. Both directions go through Key, so writer and reader must be
 * built with the same iteration count and key size.
 */
#include "tests/support/chat_accounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zul::test {

namespace {

// The count is not stored in the file, so changing it makes existing files stop matching.
constexpr int kIterations = 10000;
constexpr size_t kSaltSize = 16;
constexpr size_t kKeySize = 32;

std::string Hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The salt enters the derivation as its 32 hex characters, not as the 16 bytes behind them, so the
// checker can pass the file's text undecoded.
bool Key(const std::string &password, const std::string &saltHex, std::string &keyHex)
{
    unsigned char key[kKeySize];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(saltHex.data()), static_cast<int>(saltHex.size()),
                          kIterations, EVP_sha256(), sizeof key, key) != 1)
        return false;
    keyHex = Hex(key, sizeof key);
    return true;
}

} // namespace

bool WriteChatAccounts(const std::string &path, const std::vector<std::pair<std::string, std::string>> &accounts)
{
    std::string text;
    for (const auto &[user, password] : accounts) {
        if (user.empty() || user.find_first_of(":\r\n") != std::string::npos)
            return false;
        unsigned char salt[kSaltSize];
        std::string key;
        if (RAND_bytes(salt, sizeof salt) != 1)
            return false;
        const std::string saltHex = Hex(salt, sizeof salt);
        if (!Key(password, saltHex, key))
            return false;
        text += user + ":" + saltHex + ":" + key + "\n";
    }
    // The rename lets a reader see either the old file or the whole new one; the inner block
    // closes the stream first.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f.flush())
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool CheckChatAccount(const std::string &path, const std::string &user, const std::string &password)
{
    std::ifstream f(path, std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
        const size_t a = line.find(':');
        const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos || line.compare(0, a, user) != 0 || a != user.size())
            continue;
        std::string key;
        const std::string stored = line.substr(b + 1);
        // The first line with this name decides. Sizes are compared first because CRYPTO_memcmp
        // reads key.size() bytes from both sides.
        return Key(password, line.substr(a + 1, b - a - 1), key) && key.size() == stored.size() &&
               CRYPTO_memcmp(key.data(), stored.data(), key.size()) == 0;
    }
    return false;
}

} // namespace zul::test
