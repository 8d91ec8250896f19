#include "foundation/KEZIRCLine.h"

#include "foundation/KEZUtils.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZUL_IRC_X86 1
#include <emmintrin.h>
#endif

namespace zul {

namespace {

bool IsTrimChar(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view Span(const char* a, const char* b)
{
    return std::string_view(a, static_cast<size_t>(b - a));
}

// The first c in [p, e), or e.
const char* Find(const char* p, const char* e, char c)
{
    const void* hit = p < e ? std::memchr(p, c, static_cast<size_t>(e - p)) : nullptr;
    return hit ? static_cast<const char*>(hit) : e;
}

const char* SkipBlanks(const char* p, const char* e)
{
    while (p < e && *p == ' ')
        ++p;
    return p;
}

// ---- command words ----

// A command of up to eight bytes as one number: its bytes, each or-ed with
// 0x20, as loaded on a little-endian machine, and zeros past its end. The
// or-ing lower-cases letters and turns no other byte into a letter, and no
// byte of the command into zero, so a command of letters has the key of a
// word exactly when the two are equal ignoring case.
constexpr uint64_t CommandKey(std::string_view c)
{
    uint64_t k = 0;
    for (size_t i = 0; i < c.size() && i < 8; ++i)
        k |= static_cast<uint64_t>(static_cast<uint8_t>(c[i]) | 0x20) << (8 * i);
    return k;
}

// The command words, each in a slot of its own: the slot of a key is the
// top four bits of the key times this number.
constexpr uint64_t kCommandHash = 0x301850c5a38fd547ull;

constexpr unsigned CommandSlot(uint64_t key)
{
    return static_cast<unsigned>((key * kCommandHash) >> 60);
}

struct TCommandSlot {
    uint64_t Key = 0;
    TIRCCommand Kind = ircOther;
};

struct TCommandTable {
    TCommandSlot Slots[16];
    bool Perfect = true;  // no two words share a slot
};

constexpr TCommandTable MakeCommandTable()
{
    constexpr std::pair<std::string_view, TIRCCommand> words[] = {
        {"PING", ircPing}, {"JOIN", ircJoin},   {"PART", ircPart},     {"QUIT", ircQuit},       {"KICK", ircKick},
        {"TOPIC", ircTopic}, {"ERROR", ircError}, {"NOTICE", ircNotice}, {"PRIVMSG", ircPrivmsg},
        {"NICK", ircNick},
    };
    TCommandTable t;
    for (const auto& [word, kind] : words) {
        TCommandSlot& s = t.Slots[CommandSlot(CommandKey(word))];
        if (s.Kind != ircOther)
            t.Perfect = false;
        s = {CommandKey(word), kind};
    }
    return t;
}

constexpr TCommandTable kCommands = MakeCommandTable();
static_assert(kCommands.Perfect, "two command words share a slot: pick another kCommandHash");

// The kind of a command of len bytes whose first eight bytes are raw (as
// loaded on a little-endian machine; what lies past the command does not
// matter), and the number of a three-digit one (else -1). No command word
// has three letters, and a key of a command longer than eight bytes has no
// zero byte, so matches no word.
inline TIRCCommand KindOf(uint64_t raw, size_t len, int& numeric)
{
    numeric = -1;
    if (len == 3) {
        // Three bytes from '0' to '9': each has 3 as its high half, and so
        // has the byte plus 6.
        const uint32_t x = static_cast<uint32_t>(raw) & 0xFFFFFF;
        if ((x & 0xF0F0F0) != 0x303030 || ((x + 0x060606) & 0xF0F0F0) != 0x303030)
            return ircOther;
        numeric = static_cast<int>((x & 0x0F) * 100 + ((x >> 8) & 0x0F) * 10 + ((x >> 16) & 0x0F));
        return ircNumeric;
    }
    const uint64_t lower = raw | 0x2020202020202020ull;
    const uint64_t k = len >= 8 ? lower : lower & ((1ull << (8 * len)) - 1);
    const TCommandSlot& s = kCommands.Slots[CommandSlot(k)];
    return s.Key == k ? s.Kind : ircOther;
}

// The first eight bytes of [p, e) with zeros past e.
uint64_t Raw8(const char* p, const char* e)
{
    uint64_t raw = 0;
    std::memcpy(&raw, p, std::min<size_t>(8, static_cast<size_t>(e - p)));
    return raw;
}

// ---- the whole line, a word at a time ----

// Parses the line [p, e), which starts and ends with no blank or control
// character.
void ParseWords(const char* p, const char* e, TKEZIRCMessage& m)
{
    m.Prefix = {};
    m.Nick = {};
    m.User = {};
    m.UserHost = {};
    m.Target = {};
    m.Trailing = {};
    m.Channel = {};
    m.Kicked = {};
    m.ParamCount = 0;
    m.HasTrailing = false;
    if (p < e && *p == ':') {
        const char* pe = Find(p, e, ' ');
        m.Prefix = TrimIRCText(Span(p + 1, pe));
        p = pe;
        const char* a = m.Prefix.data();
        const char* ae = a + m.Prefix.size();
        const char* bang = Find(a, ae, '!');
        if (bang < ae) {
            m.Nick = Span(a, bang);
            const char* at = Find(bang + 1, ae, '@');
            m.User = Span(bang + 1, at);
            if (at < ae)
                m.UserHost = Span(at + 1, ae);
        }
    }
    p = SkipBlanks(p, e);
    const char* ce = Find(p, e, ' ');
    m.Command = Span(p, ce);
    m.Kind = KindOf(Raw8(p, ce), m.Command.size(), m.Numeric);
    p = SkipBlanks(ce, e);
    m.Rest = Span(p, e);
    while (p < e) {
        if (*p == ':') {
            m.Trailing = Span(p + 1, e);
            m.HasTrailing = true;
            break;
        }
        // The last parameter there is room for takes the rest of the line.
        const char* we = m.ParamCount == TKEZIRCMessage::kMaxParams - 1 ? e : Find(p, e, ' ');
        m.Params[m.ParamCount++] = Span(p, we);
        p = SkipBlanks(we, e);
    }
    if (m.Kind == ircNumeric && m.ParamCount > 0) {
        m.Target = m.Params[0];
        std::copy(m.Params + 1, m.Params + m.ParamCount, m.Params);
        --m.ParamCount;
    }
    for (int i = 0; i < m.ParamCount; ++i) {
        if (!m.Params[i].empty() && m.Params[i].front() == '#') {
            m.Channel = m.Params[i].substr(1);
            if (i + 1 < m.ParamCount && m.Kind == ircKick)
                m.Kicked = m.Params[i + 1];
            break;
        }
    }
    if (m.HasTrailing && !m.Trailing.empty() && m.Kind == ircJoin)
        m.Channel = m.Trailing.front() == '#' ? m.Trailing.substr(1) : m.Trailing;
}

[[gnu::noinline]] void HeadFromWords(const char* p, const char* e, TKEZIRCLineHead& h)
{
    TKEZIRCMessage m;
    ParseWords(p, e, m);
    h.Nick = m.Nick;
    h.User = m.User;
    h.UserHost = m.UserHost;
    h.Channel = m.Channel;
    h.Kicked = m.Kicked;
    h.Trailing = m.Trailing;
    h.Rest = m.Rest;
    h.Numeric = m.Numeric;
    h.Kind = m.Kind;
}

// ---- words ----

inline void AddWord(std::vector<std::string>& words, const char* a, const char* e)
{
    words.emplace_back(TrimIRCText(Span(a, e)));
}

void SplitWordsPlain(const char* t, const char* te, std::vector<std::string>& words)
{
    while (true) {
        while (t < te && *t == ' ')
            ++t;
        if (t == te)
            return;
        const char* const a = t;
        while (t < te && *t != ' ')
            ++t;
        AddWord(words, a, t);
    }
}

// ---- line ends ----

// The last bytes of a line, one at a time: see FindIRCLineEnd.
const char* FindLineEndTail(const char* p, const char* end, bool& plain)
{
    uint8_t orBytes = 0;
    bool nul = false;
    for (; p < end && *p != '\n'; ++p) {
        orBytes |= static_cast<uint8_t>(*p);
        nul |= *p == 0;
    }
    plain = plain && !nul && (orBytes & 0x80) == 0;
    return p;
}

#if defined(ZUL_IRC_X86)

inline const char* FindLineEndSse2(const char* p, const char* end, bool& plain)
{
    const __m128i lf = _mm_set1_epi8('\n');
    __m128i any = _mm_setzero_si128();
    __m128i low = _mm_set1_epi8(static_cast<char>(0xFF));
    const char* hit = nullptr;
    while (end - p >= 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        any = _mm_or_si128(any, _mm_or_si128(v, w));
        low = _mm_min_epu8(low, _mm_min_epu8(v, w));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))) |
                           (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, lf))) << 16);
        if (m) {
            hit = p + std::countr_zero(m);
            break;
        }
        p += 32;
    }
    // The high bits of the bytes or-ed together, and of a zero smallest byte.
    const __m128i odd = _mm_or_si128(any, _mm_cmpeq_epi8(low, _mm_setzero_si128()));
    plain = _mm_movemask_epi8(odd) == 0;
    if (hit)
        return hit;
    return FindLineEndTail(p, end, plain);
}

// ---- the head of a line from masks ----

inline size_t Lowest(uint64_t bits)
{
    return static_cast<size_t>(std::countr_zero(bits));
}

// The bytes from p, or, when fewer than n may be read there (hi is where
// reading must stop), a copy of them in buf padded with zeros.
inline const char* Readable(const char* p, const char* hi, char* buf, size_t n)
{
    if (hi - p >= static_cast<ptrdiff_t>(n)) [[likely]]
        return p;
    const size_t have = static_cast<size_t>(hi - p);
    std::memset(buf, 0, n);
    if (have > 0)
        std::memcpy(buf, p, have);
    return buf;
}

// 64 copies of the byte C, to compare against: loaded from memory, they
// cost no instructions to make in the line loops.
template <char C>
struct TSplat {
    static constexpr auto Make()
    {
        struct TBytes {
            alignas(64) char B[64];
        } b{};
        for (char& x : b.B)
            x = C;
        return b;
    }
    static constexpr auto Bytes = Make();
};

// 64 bytes looked at together, with SSE2 (every x86-64 processor has it):
// bit i of a mask stands for byte i; bytes past hi count as zeros.
struct TSse2 {
    static uint64_t LowBits(size_t n)
    {
        return n >= 64 ? ~0ull : (1ull << n) - 1;
    }
    // The bits of x below n, n at most 255.
    static uint64_t Below(uint64_t x, size_t n) { return x & LowBits(n); }

    class TWindow64 {
    public:
        // 64 bytes that may all be read.
        explicit TWindow64(const char* p) { Load(p); }
        TWindow64(const char* p, const char* hi)
        {
            alignas(16) char buf[64];
            Load(Readable(p, hi, buf, 64));
        }

        void Load(const char* p)
        {
            FA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            FB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            FC = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
            FD = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        }

        // Where the bytes equal c.
        template <char C>
        uint64_t Hits() const
        {
            const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(TSplat<C>::Bytes.B));
            return Mask16(FA, k) | (Mask16(FB, k) << 16) | (Mask16(FC, k) << 32) | (Mask16(FD, k) << 48);
        }

        // The first eight bytes.
        uint64_t Raw8() const { return static_cast<uint64_t>(_mm_cvtsi128_si64(FA)); }

        // Where the bytes are line feeds, and where they are NUL or above
        // 127 (below 1 as signed numbers).
        void LineMasks(uint64_t& lfs, uint64_t& odd) const
        {
            lfs = Hits<'\n'>();
            const __m128i one = _mm_set1_epi8(1);
            odd = Mask(_mm_cmpgt_epi8(one, FA)) | (Mask(_mm_cmpgt_epi8(one, FB)) << 16) |
                  (Mask(_mm_cmpgt_epi8(one, FC)) << 32) | (Mask(_mm_cmpgt_epi8(one, FD)) << 48);
        }

        // Folds the bytes into the smallest one and all of them or-ed.
        void Fold(__m128i& low, __m128i& any) const
        {
            low = _mm_min_epu8(low, _mm_min_epu8(_mm_min_epu8(FA, FB), _mm_min_epu8(FC, FD)));
            any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(FA, FB), _mm_or_si128(FC, FD)));
        }

    private:
        static uint64_t Mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
        static uint64_t Mask16(__m128i v, __m128i k) { return Mask(_mm_cmpeq_epi8(v, k)); }

        __m128i FA;
        __m128i FB;
        __m128i FC;
        __m128i FD;
    };

    // Whether any of the windows added has a NUL or a byte above 127.
    class TOddBytes {
    public:
        void Add(const TWindow64& w) { w.Fold(FLow, FAny); }
        bool Any() const
        {
            return _mm_movemask_epi8(_mm_or_si128(FAny, _mm_cmpeq_epi8(FLow, _mm_setzero_si128()))) != 0;
        }

    private:
        __m128i FLow = _mm_set1_epi8(static_cast<char>(0xFF));
        __m128i FAny = _mm_setzero_si128();
    };
};

// Takes the head of the line [p, e) apart as ParseWords does, with masks of
// the 64 bytes from its start (the prefix) and of the 64 bytes from its
// command on (the command, the parameters and where the trailing text
// starts), with no branch that depends on the line's words. [p, e) starts
// and ends with no blank or control character; [p, hi) may be read. False
// when the line does not fit the masks (a prefix longer than 64 bytes or
// with control characters, parameters going on past the masks, too many
// parameters): ParseWords takes such a line.
template <class I>
__attribute__((always_inline)) inline bool ParseHeadMasked(const char* p, const char* e, const char* hi,
                                                           TKEZIRCLineHead& h)
{
    const char* q = p;
    if (*p == ':') [[likely]] {
        const size_t len = static_cast<size_t>(e - p);
        const typename I::TWindow64 w(p, hi);
        const uint64_t blanks = w.template Hits<' '>() & I::LowBits(len);
        if (!blanks && len > 64) [[unlikely]]
            return false;
        const size_t pe = blanks ? Lowest(blanks) : len;
        if (pe > 1 && (IsTrimChar(p[1]) || IsTrimChar(p[pe - 1]))) [[unlikely]]
            return false;
        // The prefix is bits 1 to pe - 1 (bit 0 is its ":"); the user
        // part starts after the first "!", the host after the next "@".
        const uint64_t bang = I::Below(w.template Hits<'!'>(), pe);
        const uint64_t at = I::Below(w.template Hits<'@'>(), pe) & ~(bang ^ (bang - 1));
        const size_t b = Lowest(bang);
        const size_t u = at ? Lowest(at) : pe;
        h.Nick = bang ? Span(p + 1, p + b) : std::string_view();
        h.User = bang ? Span(p + b + 1, p + u) : std::string_view();
        h.UserHost = at ? Span(p + u + 1, p + pe) : std::string_view();
        q = SkipBlanks(p + pe + (pe < len), e);  // the byte at pe is a blank
    } else {
        h.Nick = {};
        h.User = {};
        h.UserHost = {};
    }

    const size_t n = static_cast<size_t>(e - q);
    const typename I::TWindow64 v(q, hi);
    const uint64_t in = I::LowBits(n);
    const uint64_t blanks = v.template Hits<' '>() & in;
    // Each parameter starts where a blank is followed by another byte.
    const uint64_t starts = ~blanks & (blanks << 1) & in;
    const uint64_t colons = v.template Hits<':'>() & starts;
    if (!colons && n > 64) [[unlikely]]
        return false;
    const size_t t = colons ? Lowest(colons) : n;
    const uint64_t params = I::Below(starts, t);
    if (std::popcount(params) >= TKEZIRCMessage::kMaxParams) [[unlikely]]
        return false;

    const size_t ce = blanks ? Lowest(blanks) : n;
    int numeric;
    const TIRCCommand kind = KindOf(v.Raw8(), ce, numeric);
    h.Kind = kind;
    h.Numeric = numeric;
    h.Rest = Span(starts ? q + Lowest(starts) : e, e);
    h.Trailing = colons ? Span(q + t + 1, e) : std::string_view();

    // The parameter starting at s (a bit of a mask) ends at the next blank
    // or the end of the line. A numeric's first one is its target.
#define ZUL_PARAM_END(s) ((blanks >> (s)) ? (s) + Lowest(blanks >> (s)) : n)
    const uint64_t ps = kind == ircNumeric ? params & (params - 1) : params;
    const uint64_t channels = ps & v.template Hits<'#'>();
    const size_t c = Lowest(channels);
    h.Channel = channels ? Span(q + c + 1, q + ZUL_PARAM_END(c)) : std::string_view();
    h.Kicked = {};
    if (kind == ircKick && channels) [[unlikely]] {
        const uint64_t next = ps & ~(channels ^ (channels - 1));
        const size_t k = Lowest(next);
        if (next)
            h.Kicked = Span(q + k, q + ZUL_PARAM_END(k));
    }
    if (kind == ircJoin && !h.Trailing.empty())
        h.Channel = h.Trailing.front() == '#' ? h.Trailing.substr(1) : h.Trailing;
#undef ZUL_PARAM_END
    return true;
}

// SplitIRCWords with the masks of one level, 64 bytes at a time.
template <class I>
__attribute__((always_inline)) inline void SplitWords(const char* t, const char* te, const char* hi,
                                                      std::vector<std::string>& words)
{
    const char* start = nullptr;  // of a word going on past the bytes looked at
    for (const char* c = t; c < te; c += 64) {
        const typename I::TWindow64 w(c, hi);
        // The bytes past the text count as blanks.
        const uint64_t blanks = w.template Hits<' '>() | ~I::LowBits(static_cast<size_t>(te - c));
        uint64_t ahead = ~0ull;  // the bits after the last word's end
        if (start) {
            if (!blanks)
                continue;
            AddWord(words, start, c + Lowest(blanks));
            start = nullptr;
            ahead = ~(blanks ^ (blanks - 1));
        }
        while (true) {
            const uint64_t word = ~blanks & ahead;
            if (!word)
                break;
            const uint64_t end = blanks & ~(word ^ (word - 1));
            if (!end) {
                start = c + Lowest(word);
                break;
            }
            AddWord(words, c + Lowest(word), c + Lowest(end));
            ahead = ~(end ^ (end - 1));
        }
    }
    if (start)
        AddWord(words, start, te);
}

void SplitWordsSse2(const char* t, const char* te, const char* hi, std::vector<std::string>& words)
{
    SplitWords<TSse2>(t, te, hi, words);
}

bool ParseHeadSse2(const char* p, const char* e, const char* hi, TKEZIRCLineHead& h)
{
    return ParseHeadMasked<TSse2>(p, e, hi, h);
}

// Trims the line [a, e) and takes it apart into heads[n] unless it is
// empty; returns whether it was stored.
template <class I>
__attribute__((always_inline)) inline bool TakeLine(const char* a, const char* e, const char* hi,
                                                    TKEZIRCLineHead& h)
{
    // Nearly every line ends with CR and has nothing else to trim.
    if (e - a >= 2 && !IsTrimChar(*a) && e[-1] == '\r' && !IsTrimChar(e[-2])) [[likely]] {
        --e;
    } else {
        while (a < e && IsTrimChar(*a))
            ++a;
        while (e > a && IsTrimChar(e[-1]))
            --e;
        if (a == e) [[unlikely]]
            return false;
    }
    h.Line = Span(a, e);
    if (!ParseHeadMasked<I>(a, e, hi, h)) [[unlikely]]
        HeadFromWords(a, e, h);
    return true;
}

// Where the line feeds of a run of bytes are, and its unusual bytes (NUL,
// above 127) as a bit for each byte, found before its lines are taken
// apart: the lines' ends then come from a list, with no search that waits
// on the line before and no branch that depends on a line's length.
constexpr size_t kSegmentBlocks = 64;
constexpr size_t kSegmentBytes = 64 * kSegmentBlocks;

struct TSegment {
    uint64_t Odd[kSegmentBlocks + 1];  // made only when AnyOdd
    bool AnyOdd;
    size_t Lfs;  // the number of line feeds
    // Where the line feeds are; two are written for every block whatever
    // it holds, hence the room past the last one.
    uint16_t Lf[kSegmentBytes + 2];
};

// Appends the line feeds of block i (bits of lfs) to the segment's list.
inline void AddLineFeeds(TSegment& g, size_t i, uint64_t lfs)
{
    const uint16_t base = static_cast<uint16_t>(64 * i);
    // Lines are seldom shorter than 32 bytes: two line feeds, one or none
    // are written with no branch; more take a loop.
    uint16_t* const to = g.Lf + g.Lfs;
    const uint64_t rest = lfs & (lfs - 1);
    to[0] = static_cast<uint16_t>(base + std::countr_zero(lfs));
    to[1] = static_cast<uint16_t>(base + std::countr_zero(rest));
    const size_t count = static_cast<size_t>(std::popcount(lfs));
    if (count > 2) [[unlikely]] {
        uint64_t more = rest & (rest - 1);
        for (size_t k = 2; more; ++k, more &= more - 1)
            to[k] = static_cast<uint16_t>(base + std::countr_zero(more));
    }
    g.Lfs += count;
}

// The line feeds and unusual bytes of the size bytes from p (size from 1
// to kSegmentBytes); [p, hi) may be read. Bits for bytes past size are
// clear. The unusual bytes' masks are made only when there are any.
template <class I>
__attribute__((always_inline)) inline void MakeSegment(const char* p, size_t size, const char* hi, TSegment& g)
{
    const size_t full = size / 64;
    typename I::TOddBytes odd;
    g.Lfs = 0;
    for (size_t i = 0; i < full; ++i) {
        const typename I::TWindow64 w(p + 64 * i);
        odd.Add(w);
        AddLineFeeds(g, i, w.template Hits<'\n'>());
    }
    uint64_t lastOdd = 0;
    if (size % 64) {
        const typename I::TWindow64 w(p + 64 * full, hi);
        uint64_t lfs;
        w.LineMasks(lfs, lastOdd);
        const uint64_t in = I::LowBits(size % 64);
        lastOdd &= in;
        AddLineFeeds(g, full, lfs & in);
    }
    g.AnyOdd = odd.Any() || lastOdd;
    if (!g.AnyOdd) [[likely]]
        return;
    for (size_t i = 0; i < full; ++i) {
        uint64_t lfs;
        typename I::TWindow64(p + 64 * i).LineMasks(lfs, g.Odd[i]);
    }
    g.Odd[full] = lastOdd;
}

// Whether an unusual byte lies in [a, b) of the segment.
inline bool OddIn(const TSegment& g, size_t a, size_t b)
{
    size_t w = a / 64;
    const size_t last = b / 64;
    uint64_t bits = g.Odd[w] & (~0ull << (a % 64));
    while (w < last) {
        if (bits)
            return true;
        bits = g.Odd[++w];
    }
    return (bits & ((1ull << (b % 64)) - 1)) != 0;
}

// ParseIRCLines with the masks of one level: the lines are found a segment
// at a time; a line longer than a segment is searched on its own.
template <class I, const char* (*FindEnd)(const char*, const char*, bool&)>
__attribute__((always_inline)) inline size_t ParseLines(const char* p, const char* end, const char* hi,
                                                        TKEZIRCLineHead* heads, size_t max, const char*& next,
                                                        const char*& unusualEnd)
{
    size_t n = 0;
    unusualEnd = nullptr;
    TSegment g;
    while (n < max && p < end) {
        const size_t size = std::min<size_t>(static_cast<size_t>(end - p), kSegmentBytes);
        MakeSegment<I>(p, size, hi, g);
        size_t s = 0;  // where the next line starts
        for (size_t i = 0; i < g.Lfs; ++i) {
            if (n == max) {
                next = p + s;
                return n;
            }
            const size_t lf = g.Lf[i];
            if (g.AnyOdd && OddIn(g, s, lf)) [[unlikely]] {
                next = p + s;
                unusualEnd = p + lf;
                return n;
            }
            if (TakeLine<I>(p + s, p + lf, hi, heads[n]))
                ++n;
            s = lf + 1;
        }
        const bool last = size == static_cast<size_t>(end - p);
        p += s;
        if (last)
            break;  // the line at p is not complete
        if (s > 0 || n == max)
            continue;  // the line cut by the segment's end starts the next one
        // No line ends in a whole segment: this one is searched to its end.
        bool plain;
        const char* const lf = FindEnd(p, end, plain);
        if (lf == end)
            break;
        if (!plain) [[unlikely]] {
            next = p;
            unusualEnd = lf;
            return n;
        }
        if (TakeLine<I>(p, lf, hi, heads[n]))
            ++n;
        p = lf + 1;
    }
    next = p;
    return n;
}

size_t ParseLinesSse2(const char* p, const char* end, const char* hi, TKEZIRCLineHead* heads, size_t max,
                      const char*& next, const char*& unusualEnd)
{
    return ParseLines<TSse2, FindLineEndSse2>(p, end, hi, heads, max, next, unusualEnd);
}

// Every x86-64 processor has SSE2.
constexpr TIRCVectorLevel kBestLevel = ivlSse2;

#else

constexpr TIRCVectorLevel kBestLevel = ivlPlain;

#endif

std::atomic<TIRCVectorLevel> gLevel{kBestLevel};

} // namespace

std::string_view TKEZIRCLineHead::FirstParam() const
{
    // The parameters are split at blanks up to the one starting with ":";
    // a numeric reply's first one is its target.
    std::string_view r = Rest;
    const auto word = [](std::string_view t) {
        return t.empty() || t.front() == ':' ? std::string_view() : t.substr(0, t.find(' '));
    };
    if (Kind == ircNumeric) {
        const std::string_view target = word(r);
        if (target.empty())
            return {};
        r.remove_prefix(target.size());
        while (!r.empty() && r.front() == ' ')
            r.remove_prefix(1);
    }
    return word(r);
}

std::string_view TrimIRCText(std::string_view s)
{
    return TrimBlanks(s);
}

TIRCVectorLevel IRCVectorLevel()
{
    return gLevel.load(std::memory_order_relaxed);
}

TIRCVectorLevel SetIRCVectorLevel(TIRCVectorLevel level)
{
    const TIRCVectorLevel l = level < kBestLevel ? level : kBestLevel;
    gLevel.store(l, std::memory_order_relaxed);
    return l;
}

TKEZIRCMessage ParseIRCLine(std::string_view line)
{
    TKEZIRCMessage m;
    ParseIRCLine(line, m);
    return m;
}

void ParseIRCLine(std::string_view line, TKEZIRCMessage& m)
{
    const std::string_view t = TrimIRCText(line);
    ParseWords(t.data(), t.data() + t.size(), m);
}

void ParseIRCLineHead(std::string_view line, TKEZIRCLineHead& h, const char* readEnd)
{
    const char* p = line.data();
    const char* e = p + line.size();
    const char* hi = readEnd ? readEnd : e;
    while (p < e && IsTrimChar(*p))
        ++p;
    while (e > p && IsTrimChar(e[-1]))
        --e;
    h.Line = Span(p, e);
    if (p == e) [[unlikely]]
        return HeadFromWords(p, e, h);
#if defined(ZUL_IRC_X86)
    if (gLevel.load(std::memory_order_relaxed) == ivlSse2 && ParseHeadSse2(p, e, hi, h)) [[likely]]
        return;
#else
    (void)hi;
#endif
    HeadFromWords(p, e, h);
}

size_t ParseIRCLines(const char* p, const char* end, const char* readEnd, TKEZIRCLineHead* heads, size_t max,
                     const char*& next, const char*& unusualEnd)
{
#if defined(ZUL_IRC_X86)
    if (gLevel.load(std::memory_order_relaxed) == ivlSse2)
        return ParseLinesSse2(p, end, readEnd, heads, max, next, unusualEnd);
#endif
    size_t n = 0;
    unusualEnd = nullptr;
    while (n < max) {
        bool plain = true;
        const char* const lf = FindLineEndTail(p, end, plain);
        if (lf == end)
            break;
        if (!plain) {
            unusualEnd = lf;
            break;
        }
        ParseIRCLineHead(Span(p, lf), heads[n], readEnd);
        p = lf + 1;
        if (!heads[n].Line.empty())
            ++n;
    }
    next = p;
    return n;
}

void SplitIRCWords(std::string_view text, std::vector<std::string>& words, const char* readEnd)
{
    const char* const t = text.data();
    const char* const te = t + text.size();
#if defined(ZUL_IRC_X86)
    const char* const hi = readEnd ? readEnd : te;
    if (gLevel.load(std::memory_order_relaxed) == ivlSse2)
        return SplitWordsSse2(t, te, hi, words);
#else
    (void)readEnd;
#endif
    SplitWordsPlain(t, te, words);
}

const char* FindIRCLineEnd(const char* p, const char* end, bool& plain)
{
#if defined(ZUL_IRC_X86)
    if (gLevel.load(std::memory_order_relaxed) == ivlSse2)
        return FindLineEndSse2(p, end, plain);
#endif
    plain = true;
    return FindLineEndTail(p, end, plain);
}

} // namespace zul
