// A parsed "zul://" link: "zul://<command>/<parameters>", the parameters
// separated by "/".
#pragma once

#include <string>
#include <vector>

namespace zul {

class TZULProtocolMessage {
public:
    explicit TZULProtocolMessage(const std::string &commandLine = "");

    // Parses another link into this object; an empty text empties it.
    void Update(const std::string &commandLine);

    const std::string &Command() const { return FCommand; }
    // Everything after the command's "/", trimmed.
    const std::string &ParamStr() const { return FParamStr; }
    // ParamStr split at every "/"; blanks stay part of the items.
    const std::vector<std::string> &Params() const { return FParams; }
    int ParamCount() const { return static_cast<int>(FParams.size()); }

    // True when the link names a command and a target: command, parameter
    // text and first parameter all non-empty.
    bool IsProtocolCall() const;

private:
    std::string FCommand;
    std::string FParamStr;
    std::vector<std::string> FParams;
};

} // namespace zul
