// The program's command line split into options ("-w") and named values
// ("-conf my.cfg").
#pragma once

#include <string>
#include <vector>

namespace zul {

class TKEZCommandLine {
public:
    // Parses cmdParams, or, when it is empty, the process's arguments after
    // the program name joined with single blanks.
    explicit TKEZCommandLine(const std::string &cmdParams = {});

    // True when the option keyShort is present, or else (when keyLong is
    // not empty) the option keyLong.
    bool GetOption(const std::string &keyShort, const std::string &keyLong = {}) const;
    // The value given for name; "" when none.
    std::string GetValue(const std::string &name) const;

    // The whole parsed text.
    const std::string &Params() const { return FParamStr; }
    // The number of items recorded.
    int ParamCount() const { return FParamCount; }

private:
    void Parse();
    void Record(const std::string &name, const std::string &value);

    std::string FParamStr;
    std::vector<std::pair<std::string, std::string>> FParams;
    std::vector<std::pair<std::string, std::string>> FOptions;
    int FParamCount = 0;
};

} // namespace zul
