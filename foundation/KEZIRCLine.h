// IRC lines: finding their ends in received bytes and taking them apart.
// The chat connection (KEZIRCCli) raises its events from these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zul {

// The commands the client acts on; every other one is ircOther.
enum TIRCCommand : uint8_t {
    ircOther, ircNumeric, ircPing, ircPrivmsg, ircNotice, ircJoin, ircPart, ircQuit, ircKick, ircTopic, ircError,
    ircNick
};

// One IRC line taken apart; every field views the parsed text.
struct TKEZIRCMessage {
    static constexpr int kMaxParams = 15;

    std::string_view Prefix;    // without its ":"
    std::string_view Nick;      // of a nick!user@host prefix; empty for a server
    std::string_view User;
    std::string_view UserHost;
    std::string_view Command;
    std::string_view Target;    // a numeric reply's first parameter
    std::string_view Params[kMaxParams];  // middle parameters (a numeric's without its target)
    int ParamCount = 0;
    std::string_view Trailing;  // the text after " :"
    bool HasTrailing = false;
    std::string_view Channel;   // the first "#" parameter, without "#" (JOIN: the trailing one when given)
    std::string_view Kicked;    // KICK: the nickname after the channel
    std::string_view Rest;      // everything after the command, as sent
    int Numeric = -1;           // a three-digit command's number
    TIRCCommand Kind = ircOther;  // the command, case-insensitively

    std::string_view FirstParam() const { return ParamCount > 0 ? Params[0] : std::string_view(); }
};

// The text without the blanks and control characters around it.
std::string_view TrimIRCText(std::string_view s);

// Parses one line (without its line end). Surrounding blanks and control
// characters are ignored; a line without a prefix starts with its command.
TKEZIRCMessage ParseIRCLine(std::string_view line);
// The same into a message kept by the caller (its Params past ParamCount
// are left as they were).
void ParseIRCLine(std::string_view line, TKEZIRCMessage& m);

// The fields of a line the client's events are made of. Each is the field
// of the same name that ParseIRCLine gives; the parameters no event uses are
// not split.
struct TKEZIRCLineHead {
    std::string_view Line;      // the line without surrounding blanks and control characters
    std::string_view Nick;
    std::string_view User;
    std::string_view UserHost;
    std::string_view Channel;
    std::string_view Kicked;
    std::string_view Trailing;
    std::string_view Rest;
    int Numeric = -1;
    TIRCCommand Kind = ircOther;

    // ParseIRCLine's FirstParam(), taken from Rest (few events need it).
    std::string_view FirstParam() const;
};

// Takes the line apart; the bytes of [line.data(), readEnd) may be read,
// readEnd at or after the line's end (nullptr: the line's end). Reading
// further than the line saves copying its last bytes.
void ParseIRCLineHead(std::string_view line, TKEZIRCLineHead& h, const char* readEnd = nullptr);

// The first LF in [p, end), or end. plain is set when the bytes before it
// hold no NUL and no byte above 127 (bytes after it may clear it too).
const char* FindIRCLineEnd(const char* p, const char* end, bool& plain);

// Takes apart, one after another, the lines in [p, end) that are plain
// (see FindIRCLineEnd), storing the heads of those that are not empty in
// heads, at most max of them; [p, readEnd) may be read. Returns the number
// stored and sets next to where the first line not taken starts. When that
// line is complete but was not called plain, unusualEnd is set to its LF
// (the caller cleans the line first), else to nullptr: the line at next is
// incomplete or heads is full.
size_t ParseIRCLines(const char* p, const char* end, const char* readEnd, TKEZIRCLineHead* heads, size_t max,
                     const char*& next, const char*& unusualEnd);

// Appends the words of text, split at blanks, to words, each without the
// blanks and control characters around it (a word of control characters
// gives an empty one); [text.data(), readEnd) may be read, readEnd at or
// after the text's end (nullptr: its end). The names of a NAMES reply.
void SplitIRCWords(std::string_view text, std::vector<std::string>& words, const char* readEnd = nullptr);

// The instructions the line functions use: SSE2 on x86-64 (every such
// processor has it), plain code elsewhere or when asked for.
enum TIRCVectorLevel { ivlPlain, ivlSse2 };
TIRCVectorLevel IRCVectorLevel();
// Asks for a level (tests run each one) and returns the one in effect: at
// most what the processor has.
TIRCVectorLevel SetIRCVectorLevel(TIRCVectorLevel level);

} // namespace zul
