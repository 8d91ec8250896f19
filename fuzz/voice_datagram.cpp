// Voice datagrams from the network, read with the voice library's datagram
// reader as its server and client read each kind: never a read past the
// datagram, and a reader that went wrong gives only zeros and empty texts.
#include "platform/voicesdk_internal.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace zul::voicesdk;

namespace {

void Expect(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TReader r(data, size);
    if (!r.Ok())
        return 0;
    switch (r.Kind()) {
    case pkConnect: {
        r.U64();
        r.Text(kMaxText);
        Expect(r.Text(kMaxName).size() <= kMaxName);
        r.Text(kMaxText);
        const size_t depth = r.U8();
        for (size_t i = 0; i < depth && i < kMaxPathDepth; ++i)
            r.Text(kMaxName);
        r.Text(kMaxText);
        break;
    }
    case pkMove:
        r.U64(), r.U64(), r.Text(kMaxText);
        break;
    case pkTalk:
        r.U64(), r.U32();
        break;
    case pkPing:
        r.U64();
        break;
    case pkBye:
        r.U64(), r.Text(kMaxText);
        break;
    case pkWelcome: {
        r.U64(), r.U64(), r.U16(), r.U64(), r.Text(kMaxText);
        for (size_t i = 0, n = r.U16(); i < n && r.Ok(); ++i) {
            const TChannelRecord c = r.Channel();
            Expect(c.name.size() <= kMaxName);
        }
        for (size_t i = 0, n = r.U16(); i < n && r.Ok(); ++i)
            r.U16(), r.Text(kMaxName), r.U64();
        break;
    }
    case pkReject:
        r.U64(), r.U32();
        break;
    case pkMoved:
        r.U16(), r.Text(kMaxName), r.U64(), r.U64(), r.I32(), r.Text(kMaxText);
        break;
    case pkChannel:
        r.Channel();
        break;
    case pkChannelGone:
        r.U64();
        break;
    case pkTalkStatus:
        r.U16(), r.U32();
        break;
    default:
        break;
    }
    if (!r.Ok()) {
        // Once bad, everything reads as nothing.
        Expect(r.U64() == 0 && r.Text(kMaxText).empty() && !r.Done());
    }
    return 0;
}
