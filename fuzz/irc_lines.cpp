// IRC lines from the chat server: the whole-buffer line splitter, the head
// parser, the full parser and the NAMES word splitter give the same result at
// every vector level the processor has, and never read past what they may.
#include "foundation/KEZIRCLine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace zul;

namespace {

// Everything the functions give for one input, as text to compare.
std::string Describe(const std::string &input)
{
    std::string out;
    auto field = [&out](std::string_view v) {
        out += std::to_string(v.size());
        out += ':';
        out.append(v);
        out += '|';
    };
    // The splitter may read up to readEnd: a copy with slack behind the
    // bytes, so reads past the input stay inside the allocation.
    std::vector<char> slack(input.size() + 128, '\0');
    std::memcpy(slack.data(), input.data(), input.size());
    const char *p = slack.data(), *end = slack.data() + input.size(), *readEnd = slack.data() + slack.size();
    TKEZIRCLineHead heads[16];
    while (p < end) {
        const char *next = nullptr, *unusual = nullptr;
        const size_t n = ParseIRCLines(p, end, readEnd, heads, 16, next, unusual);
        for (size_t i = 0; i < n; ++i) {
            const TKEZIRCLineHead &h = heads[i];
            field(h.Line), field(h.Nick), field(h.User), field(h.UserHost), field(h.Channel), field(h.Kicked);
            field(h.Trailing), field(h.Rest), field(h.FirstParam());
            out += std::to_string(h.Numeric) + "/" + std::to_string(h.Kind) + "\n";
        }
        if (!next || next < p || next > end)
            std::abort(); // the splitter must move within the input
        if (next == p && n == 0) {
            // An unusual or incomplete line: taken apart on its own.
            bool plain = false;
            const char *lf = FindIRCLineEnd(p, end, plain);
            const std::string_view line(p, static_cast<size_t>(lf - p));
            TKEZIRCLineHead h;
            ParseIRCLineHead(line, h);
            field(h.Line), field(h.Rest), field(h.Trailing);
            out += std::to_string(h.Numeric) + (plain ? "p" : "u") + "\n";
            p = lf < end ? lf + 1 : end;
        } else {
            p = next;
        }
    }
    const TKEZIRCMessage m = ParseIRCLine(input);
    field(m.Prefix), field(m.Nick), field(m.Command), field(m.Target), field(m.Trailing), field(m.Channel);
    for (int i = 0; i < m.ParamCount; ++i)
        field(m.Params[i]);
    out += std::to_string(m.Numeric) + "/" + std::to_string(m.Kind) + "\n";
    std::vector<std::string> words;
    SplitIRCWords(input, words);
    for (const std::string &w : words)
        field(w);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const TIRCVectorLevel best = SetIRCVectorLevel(ivlSse2);
    const std::string reference = [&] {
        SetIRCVectorLevel(ivlPlain);
        return Describe(input);
    }();
    for (int level = ivlSse2; level <= best; ++level) {
        SetIRCVectorLevel(static_cast<TIRCVectorLevel>(level));
        if (Describe(input) != reference)
            std::abort(); // a vector level reads the line differently
    }
    SetIRCVectorLevel(best);
    return 0;
}
