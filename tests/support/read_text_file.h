// The whole text of a file; empty when it cannot be read.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace zul::test {

inline std::string ReadTextFile(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace zul::test
