/*
 * Splits a link into command and parameters; Update empties the fields first, so a text it cannot
 * split leaves them empty.
 */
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
    // After the scheme, "join/12/ab" gives command "join" and parameters "12" and "ab".
    size_t slash = rest.find('/');
    if (slash == std::string::npos || slash == 0)
        return;
    FCommand = TrimBlanks(std::string_view(rest).substr(0, slash));
    FParamStr = TrimBlanks(std::string_view(rest).substr(slash + 1));
    SplitText('/', FParamStr, FParams);
}

bool TZULProtocolMessage::IsProtocolCall() const
{
    // The FParamStr test comes first because front() needs a non-empty list.
    return !FCommand.empty() && !FParamStr.empty() && !TrimBlanks(FParams.front()).empty();
}

} // namespace zul
