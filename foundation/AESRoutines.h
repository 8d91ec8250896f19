// AES in CBC mode over character strings, with a hexadecimal text form.
//
// Byte rule: a string is turned into bytes by taking the low 8 bits of each of
// its UTF-16 code units; decrypted bytes come back as the characters U+0000 to
// U+00FF with the byte as the code (returned, like all text, as UTF-8).
// Characters above U+00FF therefore lose their high byte.
//
// The cipher itself is OpenSSL's (EVP, AES-CBC, its own padding off).
#pragma once

#include <string>

namespace zul {

class TAesEncryption {
public:
    TAesEncryption() = default;

    // Sets the key from the bytes of aKey. A key of other than 16, 24 or 32
    // characters throws std::invalid_argument("Invalid number of key bits")
    // and leaves the object without a key.
    void SetKeyString(const std::string &aKey);

    // Lower-case hexadecimal ciphertext of aString. Only the first 16
    // characters of aInitVec count; a shorter one is completed with zeros.
    // The last block is completed with zero bytes (with padding off), so the
    // empty text is one block. Empty when no key is set.
    std::string EncryptStringCBC(const std::string &aString, const std::string &aInitVec) const;
    // Plaintext of a ciphertext held as characters, one byte per character.
    // With padding off every trailing U+0000 is removed. Empty when no key
    // is set.
    std::string DecryptStringCBC(const std::string &aString, const std::string &aInitVec) const;
    // hexToString(aHex), then DecryptStringCBC.
    std::string DecryptHexCBC(const std::string &aHex, const std::string &aInitVec) const;

    // Appends n characters of code n, n = 16 - (length mod 16).
    static void pad(std::string &aString);
    // Undoes pad: for a text of at least 16 characters whose last character
    // has a code n of at most 16, removes up to n trailing characters of
    // code n.
    static void unpad(std::string &aString);

    // Hexadecimal text to characters: each pair of digits (either case) is
    // one character; a final unpaired digit is ignored. A pair that is not
    // hexadecimal throws std::invalid_argument.
    static std::string hexToString(const std::string &Hex);

    bool padding() const { return fPad; }
    void setPadding(bool value) { fPad = value; }

private:
    std::string fKey; // key bytes; empty when no key is set
    bool fPad = false;
};

// One-call forms, padding off. Errors of SetKeyString and hexToString reach
// the caller.
std::string AESEncryptToHex(const std::string &text, const std::string &key, const std::string &iv);
// The empty string at once for an empty hex (the key is then not examined).
std::string AESDecryptFromHex(const std::string &hex, const std::string &key, const std::string &iv);

} // namespace zul
