// MD5 digests (OpenSSL's) as 32 lower-case hexadecimal digits.
#pragma once

#include <string>

namespace zul {

// MD5 of the bytes of text (the UTF-8 encoding; any byte string works).
std::string MD5Hex(const std::string &text);

// MD5 of a file's bytes, read in chunks, so a file of any size is hashed in
// little memory; others may read and write the file meanwhile. A file that
// cannot be opened or read throws std::system_error naming the file.
std::string MD5FileHex(const std::string &fileName);

} // namespace zul
