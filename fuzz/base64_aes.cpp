// Base64 and hexadecimal ciphertext from outside (service answers, chat
// notices, the update answer): never a crash, and the decoders agree with
// the encoders.
#include "foundation/AESRoutines.h"
#include "foundation/KEZUtils.h"
#include "foundation/base64.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace zul;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);

    const std::string bytes = Base64DecodeBytes(input);
    if (Base64DecodeBytes(Base64Encode(bytes)) != bytes || Base64DecodeBytes(Base64EncodeNoLineBreaks(bytes)) != bytes)
        std::abort();
    if (Base64DecodeBytes(Base64Encode(input)) != input)
        std::abort();
    if (!IsValidUtf8(Base64Decode(input)))
        std::abort();

    try {
        const std::string plain = AESDecryptFromHex(input, "0123456789abcdef0123456789abcdef", "fedcba9876543210");
        if (!IsValidUtf8(plain))
            std::abort();
    } catch (const std::invalid_argument &) {
        // not hexadecimal: reported to the caller
    }
    try {
        AESDecryptFromHex("00112233445566778899aabbccddeeff", input, input);
    } catch (const std::invalid_argument &) {
        // a key of the wrong length
    }
    const std::string hex = AESEncryptToHex(input, "0123456789abcdef", input);
    if (hex.size() % 32 != 0 || hex.empty())
        std::abort();
    return 0;
}
