// Running a command-line tool from a test and taking its output.
#pragma once

#include <string>
#include <vector>

namespace zul::test {

// Runs program (searched on PATH) with the arguments, standard input from
// /dev/null, and returns what it wrote to standard output. Throws
// std::runtime_error when it cannot be started or does not end with 0.
std::string RunCommand(const std::string &program, std::vector<std::string> args);

} // namespace zul::test
