/*
 * Hashes a fixed prefix and the network ID with SHA-256, so equal IDs give equal keys.
 */
#include "voice/launchvoice.h"

#include <openssl/sha.h>

namespace zul {

std::string VoiceAdmissionKey(const std::string &networkId)
{
    const std::string text = "zul-voice-admission:" + networkId;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : digest) {
        // High half first: byte 0x0f becomes 0f, and 32 bytes give 64 characters.
        key += hex[b >> 4];
        key += hex[b & 15];
    }
    return key;
}

} // namespace zul
