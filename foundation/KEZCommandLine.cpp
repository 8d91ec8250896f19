/*
 * Splits a command text once, at construction; the lookups then only search the two resulting
 * lists. Parse cuts the text at each '-', and Record trims each item and files it as an option
 * when it has no value, otherwise as a parameter. A repeated name overwrites its earlier entry in
 * the same list.
 */
#include "foundation/KEZCommandLine.h"

#include "foundation/KEZUtils.h"
#include "platform/fileio.h"

#include <algorithm>

namespace zul {

namespace {

// Arguments 1 to n of this process, joined with single blanks.
std::string ProcessArguments()
{
    std::string raw, out;
    if (!ReadWholeFile("/proc/self/cmdline", raw))
        return {};
    // The arguments are separated by zero bytes; the first is the program name and is skipped.
    size_t first = raw.find('\0');
    if (first == std::string::npos)
        return {};
    for (size_t start = first + 1; start < raw.size();) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        if (!out.empty())
            out += ' ';
        out.append(raw, start, end - start);
        start = end + 1;
    }
    return out;
}

void SetValue(std::vector<std::pair<std::string, std::string>> &list, const std::string &name,
              const std::string &value)
{
    for (auto &item : list)
        if (item.first == name) {
            item.second = value;
            return;
        }
    list.emplace_back(name, value);
}

} // namespace

TKEZCommandLine::TKEZCommandLine(const std::string &cmdParams)
    : FParamStr(cmdParams.empty() ? std::string(TrimBlanks(ProcessArguments())) : cmdParams)
{
    Parse();
}

void TKEZCommandLine::Record(const std::string &name, const std::string &value)
{
    std::string n(TrimBlanks(name)), v(TrimBlanks(value));
    if (n.empty())
        return;
    if (v.empty())
        SetValue(FOptions, n, "1");
    else
        SetValue(FParams, n, v);
    // Repeats count too: "-a 1 -a 2" adds 2, though only the value "2" remains.
    ++FParamCount;
}

// In "-conf my.cfg -w" the first blank switches from name to value, the next '-' records conf, and
// the end of the text records w. In "--w" the second '-' finds no name yet, so nothing is recorded
// for the first.
void TKEZCommandLine::Parse()
{
    std::string name, value;
    for (size_t i = 0; i < FParamStr.size(); ++i) {
        char c = FParamStr[i];
        if (c == '-') {
            if (i > 0 && !name.empty())
                Record(name, value);
            name.clear();
            value.clear();
            continue;
        }
        if (c == ' ' || !value.empty())
            value += c;
        else
            name += c;
        if (i + 1 == FParamStr.size())
            Record(name, value);
    }
}

bool TKEZCommandLine::GetOption(const std::string &keyShort, const std::string &keyLong) const
{
    auto has = [this](const std::string &key) {
        return std::any_of(FOptions.begin(), FOptions.end(), [&](const auto &o) { return o.first == key; });
    };
    return has(keyShort) || (!keyLong.empty() && has(keyLong));
}

std::string TKEZCommandLine::GetValue(const std::string &name) const
{
    for (const auto &p : FParams)
        if (p.first == name)
            return p.second;
    return {};
}

} // namespace zul
