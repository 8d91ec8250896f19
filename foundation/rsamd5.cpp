/*
 * Computes MD5 through OpenSSL's EVP interface, for a string in one piece or for a file chunk by
 * chunk. A TMD5 is ready once constructed, takes any number of Update calls and is finished by one
 * HexDigest. Failures leave as exceptions, with the context and the file descriptor released by
 * their owners on the way out.
 */
#include "foundation/rsamd5.h"

#include "platform/fileio.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace zul {

namespace {

// Also frees the context when the TMD5 constructor throws, because FCtx is already built by then.
struct MdDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

class TMD5 {
public:
    TMD5() : FCtx(EVP_MD_CTX_new())
    {
        if (!FCtx || EVP_DigestInit_ex(FCtx.get(), EVP_md5(), nullptr) != 1)
            throw std::runtime_error("Cannot initialise MD5");
    }
    void Update(const void *data, size_t size)
    {
        if (EVP_DigestUpdate(FCtx.get(), data, size) != 1)
            throw std::runtime_error("MD5 failure");
    }
    // Finalising ends the context's digest, so call this once per object and no Update after it.
    std::string HexDigest()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (EVP_DigestFinal_ex(FCtx.get(), digest, &len) != 1)
            throw std::runtime_error("MD5 failure");
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < len; ++i) {
            // High half first, so the byte 0x0A becomes "0a" and each byte keeps two digits.
            hex.push_back(digits[digest[i] >> 4]);
            hex.push_back(digits[digest[i] & 0x0F]);
        }
        return hex;
    }

private:
    std::unique_ptr<EVP_MD_CTX, MdDeleter> FCtx;
};

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

} // namespace

std::string MD5Hex(const std::string &text)
{
    TMD5 md5;
    md5.Update(text.data(), text.size());
    return md5.HexDigest();
}

std::string MD5FileHex(const std::string &fileName)
{
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot open file \"" + fileName + "\"");
    // Takes over the descriptor before anything that can throw, so a failure in TMD5 or in reading
    // still closes it.
    FdCloser closer{fd};
    TMD5 md5;
    if (int error = ReadChunks(fd, [&md5](const char *data, size_t size) { md5.Update(data, size); }))
        throw std::system_error(error, std::generic_category(), "Cannot read file \"" + fileName + "\"");
    return md5.HexDigest();
}

} // namespace zul
