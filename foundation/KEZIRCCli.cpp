#include "foundation/KEZIRCCli.h"

#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace zul {

namespace {

bool IsTrimChar(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsTrimChar(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsTrimChar(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view SkipBlanks(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool IEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

bool IsAscii(std::string_view s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < s.size(); ++i) {
        if (p[i] & 0x80)
            return false;
    }
    return true;
}

std::string ChannelParam(const std::string& channel)
{
    return "#" + channel;
}

#if defined(__SSE2__)
// Bit i set where p[i] == c, for the 16 bytes at p.
inline unsigned Hits16(const char* p, __m128i pattern)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pattern)));
}

// The first c in [p, e), or e; [lo, e) may be read, lo <= p. Sixteen bytes
// are looked at in one step, the last ones as the final sixteen of [lo, e).
inline const char* Find(const char* p, const char* e, char c, const char* lo)
{
    const __m128i pattern = _mm_set1_epi8(c);
    while (e - p >= 16) {
        const unsigned hit = Hits16(p, pattern);
        if (hit)
            return p + std::countr_zero(hit);
        p += 16;
    }
    if (p >= e)
        return e;
    if (e - lo >= 16) {
        const char* q = e - 16;
        const unsigned hit = Hits16(q, pattern) >> (p - q);
        return hit ? p + std::countr_zero(hit) : e;
    }
    while (p < e && *p != c)
        ++p;
    return p;
}
#else
// The first c in [p, e), or e. The words of a line are short: eight bytes
// are looked at in one step, without a call.
inline const char* Find(const char* p, const char* e, char c, const char* /*lo*/)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t pattern = 0x0101010101010101ull * static_cast<uint8_t>(c);
    while (e - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= pattern;
        // The high bit of each byte that is now zero.
        const uint64_t hit = ~(((w & kLow7) + kLow7) | w | kLow7);
        if (hit) {
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(hit) : std::countl_zero(hit);
            return p + bit / 8;
        }
        p += 8;
    }
    while (p < e && *p != c)
        ++p;
    return p;
}

#endif

const char* SkipBlanks(const char* p, const char* e)
{
    while (p < e && *p == ' ')
        ++p;
    return p;
}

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
constexpr uint64_t kCommandHash = 0xc4647159c324c985ull;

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

// The kind of the command c of len bytes, whose key is k. A key of a longer
// command has no zero byte and matches no word.
inline TIRCCommand KindOf(const char* c, size_t len, uint64_t k)
{
    if (len == 3) {
        const int digits = (static_cast<uint8_t>(c[0] - '0') < 10) + (static_cast<uint8_t>(c[1] - '0') < 10) +
                           (static_cast<uint8_t>(c[2] - '0') < 10);
        return digits == 3 ? ircNumeric : ircOther;
    }
    const TCommandSlot& s = kCommands.Slots[CommandSlot(k)];
    return s.Key == k ? s.Kind : ircOther;
}

TIRCCommand CommandKind(std::string_view c)
{
    return KindOf(c.data(), c.size(), CommandKey(c));
}

// The last bytes of a line, one at a time: see FindLineEnd.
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Processors with AVX2 look at 64 bytes in one step.
const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

__attribute__((target("avx2"))) const char* FindLineEndAvx2(const char* p, const char* end, bool& plain)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i one = _mm256_set1_epi8(1);
    // Bytes below 1 as signed numbers: NUL and the bytes above 127.
    __m256i odd = _mm256_setzero_si256();
    while (end - p >= 64) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        odd = _mm256_or_si256(odd, _mm256_or_si256(_mm256_cmpgt_epi8(one, v), _mm256_cmpgt_epi8(one, w)));
        const uint64_t m = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf))) |
                           (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(w, lf))))
                            << 32);
        if (m) {
            plain = _mm256_testz_si256(odd, odd) != 0;
            return p + std::countr_zero(m);
        }
        p += 64;
    }
    if (end - p >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        odd = _mm256_or_si256(odd, _mm256_cmpgt_epi8(one, v));
        const uint32_t m = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
        plain = _mm256_testz_si256(odd, odd) != 0;
        if (m)
            return p + std::countr_zero(m);
        p += 32;
    } else {
        plain = _mm256_testz_si256(odd, odd) != 0;
    }
    return FindLineEndTail(p, end, plain);
}
#else
constexpr bool kHaveAvx2 = false;
const char* FindLineEndAvx2(const char*, const char* end, bool&)
{
    return end;
}
#endif

const char* FindLineEndSse2(const char* p, const char* end, bool& plain)
{
#if defined(__SSE2__)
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
#else
    plain = true;
#endif
    return FindLineEndTail(p, end, plain);
}

// The first LF in [p, end), or end. plain is set when the bytes before it
// hold no NUL and no byte above 127 (bytes after it may clear it too).
const char* FindLineEnd(const char* p, const char* end, bool& plain)
{
    return kHaveAvx2 ? FindLineEndAvx2(p, end, plain) : FindLineEndSse2(p, end, plain);
}

std::string_view Span(const char* a, const char* b)
{
    return std::string_view(a, static_cast<size_t>(b - a));
}

void ClearFields(TKEZIRCMessage& m)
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
    m.Numeric = -1;
}

// The middle parameters and the trailing text from p, the start of the
// next one, to e.
void ScanParams(const char* lo, const char* p, const char* e, TKEZIRCMessage& m)
{
    while (p < e) {
        if (*p == ':') {
            m.Trailing = Span(p + 1, e);
            m.HasTrailing = true;
            break;
        }
        const char* we = m.ParamCount == TKEZIRCMessage::kMaxParams - 1 ? e : Find(p, e, ' ', lo);
        m.Params[m.ParamCount++] = Span(p, we);
        p = SkipBlanks(we, e);
    }
}

// What follows from the parameters: a numeric's number and target, the
// channel, and the kicked nickname.
void FinishParams(TKEZIRCMessage& m)
{
    if (m.Kind == ircNumeric) {
        const std::string_view c = m.Command;
        m.Numeric = (c[0] - '0') * 100 + (c[1] - '0') * 10 + (c[2] - '0');
        if (m.ParamCount > 0) {
            m.Target = m.Params[0];
            std::copy(m.Params + 1, m.Params + m.ParamCount, m.Params);
            --m.ParamCount;
        }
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

// Parses the line [p, e), which starts and ends with no blank or control
// character, a word at a time; [lo, e) may be read.
void ParseWords(const char* lo, const char* p, const char* e, TKEZIRCMessage& m)
{
    ClearFields(m);
    if (p < e && *p == ':') {
        const char* pe = Find(p, e, ' ', lo);
        m.Prefix = Trim(Span(p + 1, pe));
        p = pe;
        const char* a = m.Prefix.data();
        const char* ae = a + m.Prefix.size();
        const char* bang = Find(a, ae, '!', lo);
        if (bang < ae) {
            m.Nick = Span(a, bang);
            const char* at = Find(bang + 1, ae, '@', lo);
            m.User = Span(bang + 1, at);
            if (at < ae)
                m.UserHost = Span(at + 1, ae);
        }
    }
    p = SkipBlanks(p, e);
    const char* ce = Find(p, e, ' ', lo);
    m.Command = Span(p, ce);
    m.Kind = CommandKind(m.Command);
    p = SkipBlanks(ce, e);
    m.Rest = Span(p, e);
    ScanParams(lo, p, e, m);
    FinishParams(m);
}

#if defined(__SSE2__)
// The bits of positions 0 to n - 1 of a mask.
inline uint64_t LowBits(size_t n)
{
    return ((1ull << (n & 63)) - 1) | (0 - static_cast<uint64_t>(n >= 64));
}

inline size_t Lowest(uint64_t bits)
{
    return static_cast<size_t>(std::countr_zero(bits));
}

inline uint64_t Mask16(__m128i v, __m128i k)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, k)));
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

// The masks with SSE2, which every x86-64 processor has.
struct TSse2 {
    static uint64_t LowBits(size_t n) { return zul::LowBits(n); }

    // 64 bytes looked at together: bit i of a mask stands for byte i.
    class TWindow64 {
    public:
        TWindow64(const char* p, const char* hi)
        {
            alignas(16) char buf[64];
            p = Readable(p, hi, buf, 64);
            FA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            FB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            FC = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
            FD = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        }

        // Where the bytes equal c.
        uint64_t Hits(char c) const
        {
            const __m128i k = _mm_set1_epi8(c);
            return Mask16(FA, k) | (Mask16(FB, k) << 16) | (Mask16(FC, k) << 32) | (Mask16(FD, k) << 48);
        }

    private:
        __m128i FA;
        __m128i FB;
        __m128i FC;
        __m128i FD;
    };

    // The same for 32 bytes.
    class TWindow32 {
    public:
        TWindow32(const char* p, const char* hi)
        {
            alignas(16) char buf[32];
            p = Readable(p, hi, buf, 32);
            FA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            FB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        }

        uint64_t Hits(char c) const
        {
            const __m128i k = _mm_set1_epi8(c);
            return Mask16(FA, k) | (Mask16(FB, k) << 16);
        }

        // The key of the command of n bytes at the window's start.
        uint64_t CommandKeyAt(size_t n) const
        {
            const uint64_t first8 = static_cast<uint64_t>(_mm_cvtsi128_si64(FA)) | 0x2020202020202020ull;
            return n >= 8 ? first8 : first8 & ((1ull << (8 * n)) - 1);
        }

    private:
        __m128i FA;
        __m128i FB;
    };
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZUL_AVX2 __attribute__((target("avx2,bmi,bmi2")))

// The same with AVX2: 32 bytes a step.
struct TAvx2 {
    ZUL_AVX2 static uint64_t LowBits(size_t n) { return _bzhi_u64(~0ull, static_cast<unsigned>(n < 64 ? n : 64)); }

    ZUL_AVX2 static uint64_t Mask32(__m256i v, __m256i k)
    {
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, k)));
    }

    class TWindow64 {
    public:
        ZUL_AVX2 TWindow64(const char* p, const char* hi)
        {
            alignas(32) char buf[64];
            p = Readable(p, hi, buf, 64);
            FA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            FB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        }

        ZUL_AVX2 uint64_t Hits(char c) const
        {
            const __m256i k = _mm256_set1_epi8(c);
            return Mask32(FA, k) | (Mask32(FB, k) << 32);
        }

    private:
        __m256i FA;
        __m256i FB;
    };

    class TWindow32 {
    public:
        ZUL_AVX2 TWindow32(const char* p, const char* hi)
        {
            alignas(32) char buf[32];
            p = Readable(p, hi, buf, 32);
            FA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        }

        ZUL_AVX2 uint64_t Hits(char c) const { return Mask32(FA, _mm256_set1_epi8(c)); }

        ZUL_AVX2 uint64_t CommandKeyAt(size_t n) const
        {
            const uint64_t first8 =
                static_cast<uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(FA))) | 0x2020202020202020ull;
            return n >= 8 ? first8 : first8 & ((1ull << (8 * n)) - 1);
        }

    private:
        __m256i FA;
    };
};
#endif

// Parses the line as ParseWords does, taking the prefix apart with masks of
// its first 64 bytes and finding the command and the parameters with masks
// of the 32 bytes from the command on, which hold them on nearly every line.
// [lo, hi) may be read, hi >= e. What does not fit the masks (a prefix or a
// command longer than that, or parameters further on) is left to the
// word-at-a-time search.
template <class I>
void ParseMasked(const char* lo, const char* p, const char* e, const char* hi, TKEZIRCMessage& m)
{
    if (p == e) [[unlikely]]
        return ParseWords(lo, p, e, m);
    const char* const start = p;

    if (*p == ':') {
        const size_t len = static_cast<size_t>(e - p);
        const typename I::TWindow64 w(p, hi);
        const uint64_t blanks = w.Hits(' ') & I::LowBits(len);
        if (!blanks && len > 64) [[unlikely]]
            return ParseWords(lo, start, e, m);
        const size_t pe = blanks ? Lowest(blanks) : len;
        std::string_view prefix = Span(p + 1, p + pe);
        if (!prefix.empty() && (IsTrimChar(prefix.front()) || IsTrimChar(prefix.back()))) [[unlikely]]
            prefix = Trim(prefix);
        m.Prefix = prefix;
        const size_t a = static_cast<size_t>(prefix.data() - p);
        const size_t ae = a + prefix.size();
        const uint64_t inPrefix = I::LowBits(ae) & ~I::LowBits(a);
        const uint64_t bang = w.Hits('!') & inPrefix;
        if (bang) [[likely]] {
            const size_t b = Lowest(bang);
            m.Nick = Span(p + a, p + b);
            const uint64_t at = w.Hits('@') & inPrefix & ~I::LowBits(b + 1);
            const size_t u = at ? Lowest(at) : ae;
            m.User = Span(p + b + 1, p + u);
            m.UserHost = at ? Span(p + u + 1, p + ae) : std::string_view();
        } else {
            m.Nick = {};
            m.User = {};
            m.UserHost = {};
        }
        p = SkipBlanks(p + pe, e);
    } else {
        m.Prefix = {};
        m.Nick = {};
        m.User = {};
        m.UserHost = {};
    }

    const char* const q = p;
    const size_t len = static_cast<size_t>(e - q);
    const bool wide = len > 32;  // the line goes on past the masks
    const typename I::TWindow32 w(q, hi);
    const uint64_t in = I::LowBits(wide ? 32 : len);
    const uint64_t blanks = w.Hits(' ') & in;
    if (!blanks && wide) [[unlikely]]
        return ParseWords(lo, start, e, m);
    const size_t ce = blanks ? Lowest(blanks) : len;
    const TIRCCommand kind = KindOf(q, ce, w.CommandKeyAt(ce));
    m.Command = Span(q, q + ce);
    m.Kind = kind;
    m.Target = {};
    m.Channel = {};
    m.Kicked = {};
    m.Numeric = -1;

    // Each parameter starts where a blank is followed by another byte.
    uint64_t starts = ~blanks & (blanks << 1) & in;
    if (!starts && ce < len) [[unlikely]]
        return ParseWords(lo, start, e, m);
    m.Rest = Span(starts ? q + Lowest(starts) : e, e);
    m.Trailing = {};
    m.HasTrailing = false;
    int count = 0;
    size_t last = ce;
    for (; starts; starts &= starts - 1) {
        const size_t s = Lowest(starts);
        if (q[s] == ':') {
            m.Trailing = Span(q + s + 1, e);
            m.HasTrailing = true;
            break;
        }
        const uint64_t after = blanks & ~I::LowBits(s);
        if ((!after && wide) || count == TKEZIRCMessage::kMaxParams - 1) [[unlikely]] {
            // The rest of the parameters lie past the masks.
            m.ParamCount = count;
            ScanParams(lo, q + s, e, m);
            return FinishParams(m);
        }
        last = after ? Lowest(after) : len;
        m.Params[count++] = Span(q + s, q + last);
    }
    m.ParamCount = count;
    if (!m.HasTrailing && wide && ce < len) [[unlikely]] {
        ScanParams(lo, SkipBlanks(q + last, e), e, m);
        return FinishParams(m);
    }
    FinishParams(m);
}
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
const bool kHaveAvx2Bmi2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}();

ZUL_AVX2 __attribute__((flatten)) void ParseMaskedAvx2(const char* lo, const char* p, const char* e, const char* hi,
                                                      TKEZIRCMessage& m)
{
    ParseMasked<TAvx2>(lo, p, e, hi, m);
}
#endif

void ParseTrimmed(const char* lo, const char* p, const char* e, const char* hi, TKEZIRCMessage& m)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (kHaveAvx2Bmi2)
        return ParseMaskedAvx2(lo, p, e, hi, m);
#endif
    ParseMasked<TSse2>(lo, p, e, hi, m);
}
#else
void ParseTrimmed(const char* lo, const char* p, const char* e, const char* /*hi*/, TKEZIRCMessage& m)
{
    ParseWords(lo, p, e, m);
}
#endif

} // namespace

TKEZIRCMessage ParseIRCLine(std::string_view line)
{
    TKEZIRCMessage m;
    ParseIRCLine(line, m);
    return m;
}

void ParseIRCLine(std::string_view line, TKEZIRCMessage& m)
{
    const char* p = line.data();
    const char* e = p + line.size();
    while (p < e && IsTrimChar(*p))
        ++p;
    while (e > p && IsTrimChar(e[-1]))
        --e;
    ParseTrimmed(line.data(), p, e, line.data() + line.size(), m);
}

// ---- TKEZIRCCli ----

TKEZIRCCli::TKEZIRCCli() : TKEZTcpCli(-1, true, tpNormal, 1024)
{
    TKEZTcpCli::OnConnecting = [this](TKEZTcpCli*, TTcpClient*) { HandleConnecting(); };
    TKEZTcpCli::OnConnect = [this](TKEZTcpCli*, TTcpClient*) { HandleConnect(); };
    TKEZTcpCli::OnDisconnecting = [this](TKEZTcpCli*, TTcpClient*) { HandleDisconnecting(); };
    TKEZTcpCli::OnDisconnect = [this](TKEZTcpCli*, TTcpClient*) { HandleDisconnect(); };
    TKEZTcpCli::OnRead = [this](TKEZTcpCli*, TTcpClient* s, TKEZSocketBuffer*, bool& disconnect) {
        HandleRead(s, disconnect);
    };
    FInput.resize(16384);
}

TKEZIRCCli::~TKEZIRCCli()
{
    Shutdown();
}

std::string TKEZIRCCli::Nickname() const
{
    std::lock_guard lock(FNickLock);
    return FNickname;
}

void TKEZIRCCli::SetNickname(const std::string& value)
{
    {
        std::lock_guard lock(FNickLock);
        FNickname = value;
        FNickVersion.fetch_add(1, std::memory_order_release);
    }
    if (Connected())
        SendCommand("NICK", value);
}

bool TKEZIRCCli::IsOwnNick(std::string_view nick) const
{
    // The reader thread keeps a copy, taken again after each change.
    if (FNickVersion.load(std::memory_order_acquire) != FReaderNickVersion) {
        std::lock_guard lock(FNickLock);
        FReaderNick = FNickname;
        FReaderNickVersion = FNickVersion.load(std::memory_order_relaxed);
    }
    return IEquals(nick, FReaderNick);
}

bool TKEZIRCCli::Connect()
{
    FShuttingDown = false;
    return TKEZTcpCli::Connect();
}

void TKEZIRCCli::Disconnect(const std::string& reason)
{
    FShuttingDown = true;
    if (OnDisconnecting)
        OnDisconnecting(this, reason, false);
    SendCommand("QUIT", reason.empty() ? std::string() : ":" + reason);
    TKEZTcpCli::Disconnect();
}

bool TKEZIRCCli::SendCommand(std::string_view command, std::string_view params)
{
    if (!Connected())
        return false;
    std::string text;
    text.reserve(command.size() + params.size() + 1);
    text.append(command).append(" ").append(params);
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    const std::string_view t = Trim(text);
    return ClientSocket()->Sendln(std::string(t), "\r\n") > 0;
}

void TKEZIRCCli::JoinChannel(const std::string& channel, const std::string& key)
{
    SendCommand("JOIN", fmt::sprintf("#%s %s", channel, key));
}

void TKEZIRCCli::LeaveChannel(const std::string& channel, const std::string& reason)
{
    SendCommand("PART", reason.empty() ? ChannelParam(channel) : fmt::sprintf("#%s :%s", channel, reason));
}

void TKEZIRCCli::SendChannelMessage(const std::string& channel, const std::string& msg)
{
    SendCommand("PRIVMSG", fmt::sprintf("#%s :%s", channel, msg));
}

void TKEZIRCCli::SendUserMessage(const std::string& user, const std::string& msg)
{
    SendCommand("PRIVMSG", fmt::sprintf("%s :%s", user, msg));
}

void TKEZIRCCli::SendChannelNotice(const std::string& channel, const std::string& notice)
{
    SendCommand("NOTICE", fmt::sprintf("#%s :%s", channel, notice));
}

void TKEZIRCCli::SendUserNotice(const std::string& user, const std::string& notice)
{
    SendCommand("NOTICE", fmt::sprintf("%s :%s", user, notice));
}

void TKEZIRCCli::SetChannelModes(const std::string& channel, const std::string& modes)
{
    SendCommand("MODE", fmt::sprintf("#%s %s", channel, modes));
}

void TKEZIRCCli::SetChannelTopic(const std::string& channel, const std::string& topic)
{
    SendCommand("TOPIC", fmt::sprintf("#%s :%s", channel, topic));
}

// ---- connection events of the TCP client (reader thread) ----

void TKEZIRCCli::HandleConnecting()
{
    FShuttingDown = false;
    FDisconnectedRaised = false;
    FWelcomed = false;
    FInputLen = 0;
    FDiscarding = false;
    FNames.clear();
    if (OnConnecting)
        OnConnecting(this);
}

void TKEZIRCCli::HandleConnect()
{
    if (!FPassword.empty())
        SendCommand("PASS", ":" + FPassword);
    SendCommand("NICK", Nickname());
    SendCommand("USER", fmt::sprintf("%s \"%s\" \"%s\" :%s", FUsername, ClientSocket()->LocalHostAddr(),
                                     ClientSocket()->RemoteHost(), FRealName));
    if (!FShuttingDown && OnConnected)
        OnConnected(this);
}

void TKEZIRCCli::HandleDisconnecting()
{
    FShuttingDown = true;
    if (OnDisconnecting)
        OnDisconnecting(this, "", Connected());
}

void TKEZIRCCli::HandleDisconnect()
{
    FInputLen = 0;
    RaiseDisconnected();
}

void TKEZIRCCli::RaiseDisconnected()
{
    if (!FDisconnectedRaised.exchange(true) && OnDisconnected)
        OnDisconnected(this);
}

// ---- reading ----

void TKEZIRCCli::HandleRead(TTcpClient* socket, bool& disconnect)
{
    constexpr size_t kChunk = 8192;
    if (FInput.size() < FInputLen + kChunk)
        FInput.resize(FInputLen + kChunk);
    const int n = socket->ReceiveBuf(FInput.data() + FInputLen, static_cast<int>(kChunk));
    if (n <= 0) {
        // Closed by the server or broken: the automatic switches decide
        // what follows.
        disconnect = true;
        return;
    }
    if (ProcessInput(nullptr, static_cast<size_t>(n))) {
        disconnect = true;
        SetAutoConnectRetry(false);
        SetAutoReconnect(false);
    }
}

size_t TKEZIRCCli::HandleLines(const char* b, size_t len, const char* hi, bool& disconnect)
{
    const char* p = b;
    const char* const end = b + len;
    while (p < end && !disconnect) {
        bool plain;
        const char* lf = FindLineEnd(p, end, plain);
        if (lf == end)
            break;
        if (FDiscarding)
            FDiscarding = false;  // the end of an overlong line
        else
            HandleLine(std::string_view(p, static_cast<size_t>(lf - p)), hi, plain, disconnect);
        p = lf + 1;
    }
    return static_cast<size_t>(p - b);
}

void TKEZIRCCli::KeepRest(const char* rest, size_t size)
{
    if (size > kMaxLineLength) {
        FDiscarding = true;
        size = 0;
    }
    if (size > 0 && rest != FInput.data()) {
        if (FInput.size() < size)
            FInput.resize(size);
        std::memmove(FInput.data(), rest, size);
    }
    FInputLen = size;
}

bool TKEZIRCCli::ProcessInput(const char* data, size_t size)
{
    bool disconnect = false;
    if (!data) {
        // Received straight behind the bytes of the unfinished line.
        FInputLen += size;
        const size_t used = HandleLines(FInput.data(), FInputLen, FInput.data() + FInput.size(), disconnect);
        KeepRest(FInput.data() + used, disconnect ? 0 : FInputLen - used);
        return disconnect;
    }
    if (FInputLen > 0) {
        // Finish the pending line first; the lines after it are handled
        // where they stand.
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', size));
        const size_t head = lf ? static_cast<size_t>(lf - data) + 1 : size;
        if (FInput.size() < FInputLen + head)
            FInput.resize(FInputLen + head);
        std::memcpy(FInput.data() + FInputLen, data, head);
        FInputLen += head;
        if (!lf) {
            KeepRest(FInput.data(), FInputLen);
            return false;
        }
        HandleLines(FInput.data(), FInputLen, FInput.data() + FInput.size(), disconnect);
        FInputLen = 0;
        data += head;
        size -= head;
    }
    const size_t used = disconnect ? size : HandleLines(data, size, data + size, disconnect);
    KeepRest(data + used, disconnect ? 0 : size - used);
    return disconnect;
}

void TKEZIRCCli::HandleLine(std::string_view line, const char* hi, bool plain, bool& disconnect)
{
    if (!plain) {
        // A NUL byte is dropped, bad UTF-8 repaired; such a line is parsed
        // from its cleaned copy.
        if (std::memchr(line.data(), 0, line.size())) {
            FCleanLine.assign(line);
            std::erase(FCleanLine, '\0');
            line = FCleanLine;
            hi = line.data() + line.size();
        }
        line = Trim(line);
        if (line.empty())
            return;
        std::string_view text = line;
        if (!IsAscii(line) && !IsValidUtf8(line)) {
            std::string clean = Utf16ToUtf8(Utf8ToUtf16(line));
            FCleanLine = std::move(clean);
            line = FCleanLine;
            text = Trim(line);
            hi = line.data() + line.size();
        }
        ParseTrimmed(text.data(), text.data(), text.data() + text.size(), hi, FMessage);
        Dispatch(FMessage, line, disconnect);
        return;
    }
    const char* p = line.data();
    const char* e = p + line.size();
    while (p < e && IsTrimChar(*p))
        ++p;
    while (e > p && IsTrimChar(e[-1]))
        --e;
    if (p == e)
        return;
    ParseTrimmed(p, p, e, hi, FMessage);
    Dispatch(FMessage, std::string_view(p, static_cast<size_t>(e - p)), disconnect);
}

void TKEZIRCCli::ServerError(int code, std::string_view text)
{
    if (!FShuttingDown && OnServerError)
        OnServerError(this, code, text);
    if (code != 0)
        return;
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    if (lower.find("closing") == std::string::npos && lower.find("shutdown") == std::string::npos)
        return;
    if (!FShuttingDown && OnDisconnecting)
        OnDisconnecting(this, "Server shutdown.", true);
    FShuttingDown = true;
    RaiseDisconnected();
}

void TKEZIRCCli::Dispatch(const TKEZIRCMessage& m, std::string_view line, bool& disconnect)
{
    const bool sd = FShuttingDown;
    const bool haveChannel = !m.Channel.empty();
    const bool haveNick = !m.Nick.empty();

    switch (m.Kind) {
    case ircNumeric: {
        const int code = m.Numeric;
        if (code == 1) {
            FWelcomed = true;
            if (!sd && OnWelcomeMessage)
                OnWelcomeMessage(this, m.Trailing);
            if (!sd && OnServerWelcome)
                OnServerWelcome(this);
        } else if (code == 332) {
            if (!sd && OnChannelTopic)
                OnChannelTopic(this, m.Channel, m.Trailing, false);
        } else if (code == 353) {
            if (!sd && OnChannelNames) {
                std::string_view t = m.Trailing;
                while (!(t = SkipBlanks(t)).empty()) {
                    const size_t e = t.find(' ');
                    FNames.emplace_back(Trim(t.substr(0, e)));
                    t = e == std::string_view::npos ? std::string_view() : t.substr(e);
                }
            }
        } else if (code == 366) {
            if (!sd && OnChannelNames) {
                // The list is handed over and emptied afterwards, keeping its
                // room for the next one.
                struct TClear {
                    std::vector<std::string>& Names;
                    ~TClear() { Names.clear(); }
                } clear{FNames};
                OnChannelNames(this, m.Channel, FNames);
            }
        } else if (code == 433) {
            if (!sd && OnNickInUse)
                OnNickInUse(this, disconnect);
        }
        if (code >= 437 && code <= 502)
            ServerError(code, m.Trailing);
        if ((code == 431 || code == 432 || code == 436 || code == 464 || code == 465) && !FShuttingDown &&
            OnRegistrationFailed)
            OnRegistrationFailed(this, code, m.Trailing, disconnect);
        break;
    }
    case ircPing:
        // Answered at once, and nothing else happens for this line.
        SendCommand("PONG", m.Rest);
        return;
    case ircPrivmsg:
        if (!sd) {
            if (haveChannel && OnChannelMessage)
                OnChannelMessage(this, m.Channel, m.Nick, m.User, m.UserHost, m.Trailing);
            else if (OnPrivateMessage && IsOwnNick(m.FirstParam()))
                OnPrivateMessage(this, m.Nick, m.User, m.UserHost, m.Trailing);
        }
        break;
    case ircNotice:
        if (haveChannel && haveNick && OnChannelNotice)
            OnChannelNotice(this, m.Channel, m.Nick, m.User, m.UserHost, m.Trailing);
        else if (haveChannel && !haveNick && OnServerChannelNotice)
            OnServerChannelNotice(this, m.Channel, m.Trailing);
        else if (!haveChannel && haveNick && OnPrivateNotice && IsOwnNick(m.FirstParam()))
            OnPrivateNotice(this, m.Nick, m.User, m.UserHost, m.Trailing, disconnect);
        else if (OnServerNotice)
            OnServerNotice(this, m.Trailing, disconnect);
        break;
    case ircJoin: {
        if (sd)
            break;
        const auto& ev = IsOwnNick(m.Nick) ? OnJoinedChannel : OnUserJoinedChannel;
        if (ev)
            ev(this, m.Channel, m.Nick, m.User, m.UserHost);
        break;
    }
    case ircPart: {
        if (sd)
            break;
        const auto& ev = IsOwnNick(m.Nick) ? OnLeftChannel : OnUserLeftChannel;
        if (ev)
            ev(this, m.Channel, m.Nick, m.User, m.UserHost, m.Trailing);
        break;
    }
    case ircQuit:
        if (OnUserQuit)
            OnUserQuit(this, m.Nick, m.User, m.UserHost, m.Trailing);
        break;
    case ircKick:
        if (OnUserKicked)
            OnUserKicked(this, m.Channel, m.Kicked, m.User, m.UserHost, m.Trailing);
        break;
    case ircTopic:
        if (!sd && OnChannelTopic)
            OnChannelTopic(this, m.Channel, m.Trailing, true);
        break;
    case ircError:
        ServerError(0, m.Trailing);
        // Refused before the welcome: the registration failed (a server
        // may send a wrong password only this way).
        if (!FWelcomed && !FShuttingDown && OnRegistrationFailed)
            OnRegistrationFailed(this, 0, m.Trailing, disconnect);
        break;
    case ircOther:
        break;
    }

    if (!FShuttingDown && OnMessage)
        OnMessage(this, line);
}

} // namespace zul
