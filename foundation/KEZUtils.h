// Small helpers every subsystem uses. Text conversions live here and only
// here: UTF-8 in memory, UTF-16 code units where characters are counted or
// their low bytes taken, Windows-1252 for the single-byte strings of binary
// protocols and DOS-side files.
#pragma once

#include <string>
#include <string_view>

namespace zul {

// UTF-8 to UTF-16 code units; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// The number of UTF-16 code units of a UTF-8 text (its length as the
// system counts characters).
size_t Utf16Length(std::string_view s);

// UTF-8 to Windows-1252 bytes; a character the code page lacks becomes '?'.
std::string Utf8ToCp1252(std::string_view s);
// Windows-1252 bytes to UTF-8; the five unassigned bytes map to the C1
// control characters of the same value, as Windows does.
std::string Cp1252ToUtf8(std::string_view s);

// True when s is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

} // namespace zul
