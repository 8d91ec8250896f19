// What the launch and the game drivers take from DOSBox: each console line
// as the launch reads it (the text it logs and the game's memory address of
// the "MEMORY: ... at address:" line), and the Windows-1252 strings read
// from the game's memory. Any text: a line or the library's error, never a
// crash, and the strings come out as valid UTF-8 that goes back to the same
// bytes.
#include "foundation/KEZUtils.h"
#include "launch/clientlauncher_util.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace zul;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (bool dosbox : {true, false}) {
        const launchutil::TConsoleLine line = launchutil::ParseConsoleLine(text, dosbox);
        // What is logged is a trimmed piece of the line.
        if (!line.LogText.empty() && text.find(line.LogText) == std::string::npos)
            std::abort();
        if (line.HasAddress && !dosbox)
            std::abort();
    }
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
