#include "service/clienttypes_protocol.h"

#include "foundation/KEZUtils.h"

namespace zul {

TZULProtocolMessage::TZULProtocolMessage(const std::string &commandLine)
{
    Update(commandLine);
}

void TZULProtocolMessage::Update(const std::string &commandLine)
{
    FCommand.clear();
    FParamStr.clear();
    FParams.clear();
    std::string text(TrimBlanks(commandLine));
    if (text.empty())
        return;
    // The scheme: the caller has checked it; any six characters go.
    std::string rest = text.size() > 6 ? text.substr(6) : std::string();
    size_t slash = rest.find('/');
    if (slash == std::string::npos || slash == 0)
        return;
    FCommand = TrimBlanks(std::string_view(rest).substr(0, slash));
    FParamStr = TrimBlanks(std::string_view(rest).substr(slash + 1));
    if (FParamStr.empty())
        return;
    size_t start = 0;
    for (;;) {
        size_t next = FParamStr.find('/', start);
        FParams.push_back(FParamStr.substr(start, next == std::string::npos ? std::string::npos : next - start));
        if (next == std::string::npos)
            break;
        start = next + 1;
    }
}

bool TZULProtocolMessage::IsProtocolCall() const
{
    return !FCommand.empty() && !FParamStr.empty() && !TrimBlanks(FParams.front()).empty();
}

} // namespace zul
