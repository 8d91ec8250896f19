// Base64 (RFC 4648 alphabet, "=" padding).
//
// The encoder breaks its output with CR LF after every 76 characters (none
// after the last line); the decoder skips every character outside the
// alphabet, line breaks and "=" included, so wrapped or untidy text decodes.
#pragma once

#include <string>

namespace zul {

// Base64 of the bytes of text (its UTF-8 encoding; raw bytes work the same).
std::string Base64Encode(const std::string &text);
// Base64 on one line, without breaks, for header values.
std::string Base64EncodeNoLineBreaks(const std::string &text);

// The decoded bytes read as UTF-8 text: a malformed sequence becomes U+FFFD.
std::string Base64Decode(const std::string &text);
// The decoded bytes as they are.
std::string Base64DecodeBytes(const std::string &text);

// Base64 text (with line breaks) of a file's bytes. A file that cannot be
// read throws std::system_error naming the file.
std::string Base64EncodeFile(const std::string &fileName);
// Decodes text and writes the bytes to fileName, replacing it whole (through
// a temporary file, so a failed write leaves the old file). A file that
// cannot be written throws std::system_error naming the file.
void Base64DecodeToFile(const std::string &text, const std::string &fileName);

} // namespace zul
