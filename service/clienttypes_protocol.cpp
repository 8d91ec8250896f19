#include "service/clienttypes_protocol.h"

namespace zul {

namespace {

std::string Trim(const std::string &s)
{
    // Control characters count as blanks, as in the rest of the system.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

} // namespace

TZULProtocolMessage::TZULProtocolMessage(const std::string &commandLine)
{
    Update(commandLine);
}

void TZULProtocolMessage::Update(const std::string &commandLine)
{
    FCommand.clear();
    FParamStr.clear();
    FParams.clear();
    std::string text = Trim(commandLine);
    if (text.empty())
        return;
    // The scheme: the caller has checked it; any six characters go.
    std::string rest = text.size() > 6 ? text.substr(6) : std::string();
    size_t slash = rest.find('/');
    if (slash == std::string::npos || slash == 0)
        return;
    FCommand = Trim(rest.substr(0, slash));
    FParamStr = Trim(rest.substr(slash + 1));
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
    return !FCommand.empty() && !FParamStr.empty() && !Trim(FParams.front()).empty();
}

} // namespace zul
