// Small ASCII text helpers that every layer from the platform up uses.
#pragma once

#include <string_view>

namespace zul {

// The text without ASCII white space (blank, tab, CR, LF, VT, FF) at both
// ends.
std::string_view TrimWhiteSpace(std::string_view s);
// True when a and b are the same text apart from the case of ASCII letters.
bool SameTextAscii(std::string_view a, std::string_view b);

} // namespace zul
