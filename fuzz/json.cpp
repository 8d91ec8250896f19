// JSON text from outside (service answers, notices, data files) into a
// record: never a crash, and whatever it accepts it writes back as text that
// parses to the same text again.
#include "foundation/KEZData.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace zul;

namespace {

void Walk(TKEZData &d, int depth)
{
    if (depth > 8)
        return;
    if (d.IsArray()) {
        for (int i = 0; i < d.Count() && i < 16; ++i) {
            d.GetElement(i);
            if (TKEZData *item = d.GetItem(i))
                Walk(*item, depth + 1);
        }
        return;
    }
    auto fields = d.Fields();
    for (int i = 0; i < fields->Count() && i < 16; ++i) {
        std::string key = fields->GetElement(i);
        d.GetStringValue(key);
        d.GetInt64Value(key);
        d.GetBoolValue(key);
        d.GetFloatValue(key);
        Walk(*d.GetObjectValue(key), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    TKEZData d;
    if (!d.SetAsJSON(text))
        return 0;
    const std::string once = d.AsJSON();
    TKEZData again(once);
    if (again.AsJSON() != once)
        std::abort(); // written text must read back to itself

    auto copy = d.Clone();
    Walk(*copy, 0);
    if (d.AsJSON() != once)
        std::abort(); // the clone is independent of its source
    return 0;
}
