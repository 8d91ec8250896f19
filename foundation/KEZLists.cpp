/*
 * Lowercases only the ASCII letters of a key, so UTF-8 bytes above 127 pass unchanged.
 */
#include "foundation/KEZLists.h"

namespace zul::detail {

std::string FoldListKey(std::string_view s)
{
    std::string key(s);
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

} // namespace zul::detail
