// INI text from outside (the update answer, files other programs wrote):
// never a crash, what it holds survives writing and reading, and an edit
// reads back.
#include "platform/ini.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace zul;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    TMemIniFile ini;
    ini.SetText(text);
    // Written out and read again, the file holds the same sections, keys
    // and values.
    TMemIniFile again;
    again.SetText(ini.GetText());
    if (again.ReadSections() != ini.ReadSections())
        std::abort();

    for (const std::string &section : ini.ReadSections()) {
        if (again.ReadSectionValues(section) != ini.ReadSectionValues(section))
            std::abort();
        for (const auto &[key, value] : ini.ReadSectionValues(section)) {
            if (ini.ReadString(section, key) != value)
                std::abort();
            ini.ReadInteger(section, key, 0);
            ini.ReadFloat(section, key, 0.0);
        }
        ini.ReadSectionLines(section);
    }

    // Section and key names from the input itself, so edits meet odd names.
    const std::string name(text.substr(0, text.size() < 12 ? text.size() : 12));
    if (ini.WriteString(name, name, "value")) {
        if (ini.ReadString(name, name) != "value")
            std::abort();
        TMemIniFile written;
        written.SetText(ini.GetText());
        if (written.ReadString(name, name) != "value")
            std::abort(); // an edit survives writing and reading the file
    }
    ini.DeleteKey(name, name);
    ini.EraseSection(name);
    return 0;
}
