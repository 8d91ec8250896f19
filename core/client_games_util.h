// Small helpers shared by the source files of the client object's user
// games, add-on cache and DOSBox form code.
#pragma once

#include "core/clientviews.h"

#include <cstdint>
#include <string>

namespace zul {

// One combo entry per drive letter from first to last.
inline TZULViewItems GamesLetterItems(char first, char last)
{
    TZULViewItems items;
    for (char c = first; c <= last; ++c)
        items.push_back({std::string(1, c), {}, {}});
    return items;
}

// "0", "1", ... up to count less one.
inline TZULViewItems GamesNumberItems(int count)
{
    TZULViewItems items;
    for (int i = 0; i < count; ++i)
        items.push_back({std::to_string(i), {}, {}});
    return items;
}

// index when it names one of count items, else -1 (no selection).
inline int GamesItemIndexOrNone(int index, size_t count)
{
    return index >= 0 && static_cast<size_t>(index) < count ? index : -1;
}

inline std::string YesNo(bool value) { return value ? "Yes" : "No"; }

// A whole number with thousand separators ("12,000"), the system's "%.0n".
std::string FormatCount(int64_t value);

} // namespace zul
