// What the game drivers take from DOSBox: the hexadecimal address at the end
// of its console's "MEMORY: ... at address:" line, and the Windows-1252
// strings read from the game's memory. Any text: a number or the library's
// error, never a crash, and the strings come out as valid UTF-8 that goes
// back to the same bytes.
#include "foundation/KEZUtils.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace zul;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find("at address:") != std::string::npos) {
        try {
            HexToInt64(std::string(TrimBlanks(text.substr(text.find("at address:") + 11))));
        } catch (const std::exception &) {
        }
    }
    try {
        HexToInt64(text);
    } catch (const std::exception &) {
    }
    const std::string utf8 = Cp1252ToUtf8(text);
    if (!IsValidUtf8(utf8) || Utf8ToCp1252(utf8) != text)
        std::abort(); // a DOS string does not survive the way there and back
    return 0;
}
