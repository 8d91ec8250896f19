/*
 * Reads zip archives and extracts single entries to files. Open checks the end records and the
 * central directory, refuses archives that are damaged or exceed the count, size or ratio limits,
 * and keeps the accepted entries in FHeaders, which extraction then addresses by index. An entry's
 * bytes are pulled by a source callback over ReadAt, pass through the decoder its method selects
 * (plain copy, zlib, liblzma or the Deflate64 decoder written here), and are pushed to a sink that
 * writes the output and keeps the byte count and CRC. The output is committed after size and CRC
 * match; an earlier failure throws and removes it.
 */
#include "platform/zip.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace zul {

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr size_t kChunk = 65536;

// Assembling the value from single bytes makes the result independent of host byte order and
// alignment, so records can be read at any offset of a buffer. The bytes 50 4B 03 04 give 0x4B50
// and 0x0403, which Le32 joins to 0x04034b50, kLocalSig.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t *p) { return static_cast<uint32_t>(Le16(p)) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }
uint64_t Le64(const uint8_t *p) { return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

[[noreturn]] void Fail(const std::string &msg) { throw EZipException(msg); }

// Covers code points up to 0xFFFF, which is enough for kCp437, its one source of values above
// 0x7F. For example 0x00E9 takes two bytes: 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void AppendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Names without the UTF-8 flag are in the DOS code page 437.
constexpr std::array<uint16_t, 128> kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes below 0x80 pass through as ASCII and the rest index the table from 0x80, so byte 0x82
// reads kCp437[2] = 0x00E9. Every byte has a mapping, so this conversion cannot fail and serves as
// the last resort for names.
std::string Cp437ToUtf8(const std::string &raw)
{
    std::string out;
    for (unsigned char c : raw)
        AppendUtf8(out, c < 0x80 ? c : kCp437[c - 0x80]);
    return out;
}

bool ValidUtf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte announces: 0 for ASCII, 1 for
        // 110xxxxx, 2 for 1110xxxx, 3 for 11110xxx, and -1 for a byte that cannot start a
        // character.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // C0 and C1 could begin nothing but overlong forms of ASCII. The size test needs more than
        // n bytes left, counting the lead byte, so the loop below stays inside the string.
        if (n < 0 || (c & 0xFE) == 0xC0 || s.size() - i <= static_cast<size_t>(n))
            return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Deflate and Deflate64
// ---------------------------------------------------------------------------

class TBitReader {
public:
    explicit TBitReader(const TZipSource &source) : FSource(source) {}

    // Returns the next n bits without consuming them, lowest bit first. Input is added in whole
    // bytes above the bits already held, and since callers ask for at most 16 bits, FCount stays
    // below 24 and FBits cannot overflow. Past the end it supplies zeros, because a Huffman lookup
    // may look further ahead than the code it finally uses.
    uint32_t Peek(int n)
    {
        while (FCount < n) {
            if (FPos == FLen && !FEnd) {
                FLen = FSource(FBuf.data(), FBuf.size());
                FPos = 0;
                FEnd = FLen == 0;
            }
            if (FPos < FLen)
                FBits |= static_cast<uint64_t>(FBuf[FPos++]) << FCount;
            else
                FPadded += 8;  // past the end: zeros, noticed by Overrun
            FCount += 8;
        }
        return static_cast<uint32_t>(FBits & ((1ull << n) - 1));
    }
    // The n bits must already be buffered, so a Peek of at least n has to come first.
    void Drop(int n)
    {
        FBits >>= n;
        FCount -= n;
    }
    uint32_t Bits(int n)
    {
        if (n == 0)
            return 0;
        uint32_t v = Peek(n);
        Drop(n);
        return v;
    }
    // Refills add whole bytes, so FCount % 8 is exactly the unread rest of the current byte. Whole
    // bytes that were buffered ahead are kept for the next read.
    void AlignToByte() { Drop(FCount % 8); }
    // True once a bit beyond the end of the input has been used.
    bool Overrun() const { return FPadded > FCount; }

private:
    // Held by reference: the source must outlive the reader.
    const TZipSource &FSource;
    std::array<uint8_t, kChunk> FBuf{};
    size_t FPos = 0, FLen = 0;
    bool FEnd = false;
    uint64_t FBits = 0;
    int FCount = 0;
    int FPadded = 0;
};

// A canonical Huffman code as one lookup table indexed by the next MaxBits
// input bits; each entry is symbol << 4 | code length, 0 where no code is.
struct THuffman {
    std::vector<uint16_t> Table;
    int MaxBits = 0;

    // Takes n code lengths of 0 to 15, where 0 means the symbol is unused. Lengths {1, 2, 2} give
    // the codes 0, 10 and 11; reversed they are 0, 01 and 11, so in a table of four, symbol 0
    // fills slots 0 and 2, symbol 1 slot 1 and symbol 2 slot 3. Returns false if the lengths claim
    // more codes than exist.
    bool Build(const uint8_t *lengths, int n)
    {
        int count[16] = {};
        for (int i = 0; i < n; ++i)
            ++count[lengths[i]];
        count[0] = 0;
        // left counts the codes still free at the current length: it doubles with each extra bit
        // and loses those assigned. A surplus at the end is accepted; the unassigned slots stay 0
        // and Decode reports them if the input hits one.
        int left = 1;
        MaxBits = 0;
        for (int len = 1; len <= 15; ++len) {
            left = (left << 1) - count[len];
            if (left < 0)
                return false;  // over-subscribed
            if (count[len])
                MaxBits = len;
        }
        int next[16] = {};
        // The first code of each length follows the last one of the previous length, with a zero
        // bit appended.
        for (int len = 1, code = 0; len <= 15; ++len) {
            code = (code + count[len - 1]) << 1;
            next[len] = code;
        }
        Table.assign(size_t{1} << MaxBits, 0);
        for (int sym = 0; sym < n; ++sym) {
            int len = lengths[sym];
            if (!len)
                continue;
            uint32_t code = static_cast<uint32_t>(next[len]++);
            // Deflate sends Huffman codes from their top bit, while Peek puts the first bit
            // received lowest, so the code is mirrored to serve as an index.
            uint32_t rev = 0;
            for (int b = 0; b < len; ++b)
                rev |= ((code >> b) & 1u) << (len - 1 - b);
            // The bits above a short code belong to whatever follows, so the entry is repeated for
            // each of their values, in steps of 1 << len.
            for (size_t k = rev; k < Table.size(); k += size_t{1} << len)
                Table[k] = static_cast<uint16_t>(sym << 4 | len);
        }
        return true;
    }

    // The next symbol, or -1 where the input holds no code.
    int Decode(TBitReader &in) const
    {
        uint16_t e = Table[in.Peek(MaxBits)];
        if (!(e & 15))
            return -1;
        in.Drop(e & 15);
        return e >> 4;
    }
};

// Indexed by symbol - 257. Symbol 266 has index 9: base 13 with one extra bit, so a length of 13
// or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last two entries are for Deflate64 only; Dynamic and Codes turn them away for plain Deflate.
// Entry 31 reaches 49153 + 16383 = 65536, the full size of the window.
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

class TInflater {
public:
    TInflater(const TZipSource &source, bool deflate64, const TZipSink &sink)
        : FIn(source), FDeflate64(deflate64), FSink(sink)
    {
    }

    // Decodes block after block until one carries the last-block bit. Returns false with the
    // reason in error, and the sink may by then have received part of the output.
    bool Run(std::string &error)
    {
        bool last = false;
        while (!last) {
            last = FIn.Bits(1) != 0;
            uint32_t type = FIn.Bits(2);
            bool ok = false;
            if (type == 0)
                ok = Stored();
            else if (type == 1)
                ok = Fixed();
            else if (type == 2)
                ok = Dynamic();
            else
                FError = "invalid block type";
            // Zeros read past the end can look like any kind of bad data, so the overrun replaces
            // the block's own message. A refusal by the sink is left as it is, since it is not a
            // fault of the input.
            if (FIn.Overrun() && FError != "stopped") {
                // Whatever went wrong, reading past the end came first.
                FError = "the data ends too early";
                ok = false;
            }
            if (!ok) {
                error = FError;
                return false;
            }
        }
        // Put hands data over when the window is full, so the remaining part has to be delivered
        // here.
        if (!Flush()) {
            error = FError;
            return false;
        }
        return true;
    }

private:
    // Output collects in the window, which doubles as the history for back references. When it is
    // full it is flushed before the position wraps, so bytes are overwritten only after the sink
    // has had them.
    bool Put(uint8_t b)
    {
        FWindow[FPos++] = b;
        ++FTotal;
        if (FPos == FWindow.size()) {
            if (!Flush())
                return false;
            FPos = 0;
            FFlushed = 0;
        }
        return true;
    }
    bool Flush()
    {
        // The sink is not called for an empty range. Run compares against the exact text
        // "stopped", so the two must change together.
        if (FPos > FFlushed && !FSink(FWindow.data() + FFlushed, FPos - FFlushed)) {
            FError = "stopped";
            return false;
        }
        FFlushed = FPos;
        return true;
    }

    // The length is followed by its one's complement: 5 goes with 0xFFFA, as 5 ^ 0xFFFF = 0xFFFA.
    // Both begin on a byte boundary, hence the alignment first.
    bool Stored()
    {
        FIn.AlignToByte();
        uint32_t len = FIn.Bits(16);
        uint32_t nlen = FIn.Bits(16);
        if (FIn.Overrun() || (len ^ 0xFFFF) != nlen) {
            FError = "invalid stored block";
            return false;
        }
        for (uint32_t i = 0; i < len; ++i) {
            uint8_t b = static_cast<uint8_t>(FIn.Bits(8));
            if (FIn.Overrun()) {
                FError = "the data ends too early";
                return false;
            }
            if (!Put(b))
                return false;
        }
        return true;
    }

    bool Fixed()
    {
        // The two fixed tables are built on first use and kept for later blocks. All 32 distance
        // codes are needed to fill the 5-bit code space; Codes refuses those that the format in
        // use does not define.
        if (FFixedLit.Table.empty()) {
            uint8_t lengths[320];
            std::fill(lengths, lengths + 144, 8);
            std::fill(lengths + 144, lengths + 256, 9);
            std::fill(lengths + 256, lengths + 280, 7);
            std::fill(lengths + 280, lengths + 288, 8);
            FFixedLit.Build(lengths, 288);
            std::fill(lengths, lengths + 32, 5);
            FFixedDist.Build(lengths, 32);
        }
        return Codes(FFixedLit, FFixedDist);
    }

    // Reads a small Huffman code first, uses it to decode the lengths of the literal and distance
    // codes, builds both and decodes the block with them.
    bool Dynamic()
    {
        static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        int nlen = static_cast<int>(FIn.Bits(5)) + 257;
        int ndist = static_cast<int>(FIn.Bits(5)) + 1;
        int ncode = static_cast<int>(FIn.Bits(4)) + 4;
        // These bounds also keep the lengths array large enough: at most 286 + 32 = 318 of its 320
        // elements are filled.
        if (nlen > 286 || ndist > (FDeflate64 ? 32 : 30)) {
            FError = "invalid code lengths";
            return false;
        }
        uint8_t lengths[320] = {};
        // The lengths arrive in the order of kOrder, and positions that are not sent stay 0,
        // meaning unused.
        for (int i = 0; i < ncode; ++i)
            lengths[kOrder[i]] = static_cast<uint8_t>(FIn.Bits(3));
        THuffman lencode;
        if (!lencode.Build(lengths, 19) || lencode.MaxBits == 0) {
            FError = "invalid code lengths";
            return false;
        }
        // The array is reused for the real lengths, so the 19 used for the first code are cleared.
        std::fill(lengths, lengths + 19, 0);
        int index = 0;
        // Literal and distance lengths form one sequence, so a repeat may run from the first group
        // into the second. Symbols below 16 are lengths themselves, 16 repeats the previous length
        // 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to 138.
        while (index < nlen + ndist) {
            int sym = lencode.Decode(FIn);
            if (sym < 0 || FIn.Overrun()) {
                FError = "invalid code lengths";
                return false;
            }
            if (sym < 16) {
                lengths[index++] = static_cast<uint8_t>(sym);
                continue;
            }
            uint8_t value = 0;
            int repeat = 0;
            if (sym == 16) {
                if (index == 0) {
                    FError = "invalid code lengths";
                    return false;
                }
                value = lengths[index - 1];
                repeat = 3 + static_cast<int>(FIn.Bits(2));
            } else if (sym == 17) {
                repeat = 3 + static_cast<int>(FIn.Bits(3));
            } else {
                repeat = 11 + static_cast<int>(FIn.Bits(7));
            }
            if (index + repeat > nlen + ndist) {
                FError = "invalid code lengths";
                return false;
            }
            while (repeat--)
                lengths[index++] = value;
        }
        // Without a code for symbol 256 the block could not end.
        if (lengths[256] == 0) {
            FError = "no end-of-block code";
            return false;
        }
        THuffman lit, dist;
        if (!lit.Build(lengths, nlen) || !dist.Build(lengths + nlen, ndist)) {
            FError = "invalid code lengths";
            return false;
        }
        return Codes(lit, dist);
    }

    // Decodes symbols up to the end-of-block code: below 256 a literal byte, above it a length
    // that is followed by a distance. Returns true only at symbol 256.
    bool Codes(const THuffman &lit, const THuffman &dist)
    {
        for (;;) {
            int sym = lit.Decode(FIn);
            if (sym < 0 || FIn.Overrun()) {
                FError = sym < 0 ? "invalid code" : "the data ends too early";
                return false;
            }
            if (sym < 256) {
                if (!Put(static_cast<uint8_t>(sym)))
                    return false;
                continue;
            }
            if (sym == 256)
                return true;
            sym -= 257;
            if (sym >= 29) {
                FError = "invalid length code";
                return false;
            }
            // Symbol 285 (index 28) is where the formats differ: Deflate gives it the fixed length
            // 258, Deflate64 adds 16 extra bits to 3, for lengths up to 65538.
            uint32_t len = (sym == 28 && FDeflate64) ? 3 + FIn.Bits(16) : kLengthBase[sym] + FIn.Bits(kLengthExtra[sym]);
            int dsym = dist.Decode(FIn);
            if (dsym < 0 || dsym >= (FDeflate64 ? 32 : 30)) {
                FError = "invalid distance code";
                return false;
            }
            uint32_t d = kDistBase[dsym] + FIn.Bits(kDistExtra[dsym]);
            // FTotal counts all output so far, so a reference cannot reach before the first byte
            // into window contents that were never written.
            if (d > FTotal || FIn.Overrun()) {
                FError = "distance too far back";
                return false;
            }
            // The window size is a power of two, so the mask wraps a negative difference: FPos 2
            // and distance 5 give 65533.
            size_t src = (FPos - d) & (FWindow.size() - 1);
            // Copying byte by byte matters when the length exceeds the distance, because the copy
            // then reads bytes it has just written. Distance 1 with length 4 repeats the last byte
            // four times.
            while (len--) {
                uint8_t b = FWindow[src];
                src = (src + 1) & (FWindow.size() - 1);
                if (!Put(b))
                    return false;
            }
        }
    }

    TBitReader FIn;
    bool FDeflate64;
    const TZipSink &FSink;
    std::array<uint8_t, 65536> FWindow{};
    size_t FPos = 0, FFlushed = 0;
    uint64_t FTotal = 0;
    THuffman FFixedLit, FFixedDist;
    std::string FError;
};

// A temporary file beside the output, removed unless committed.
struct TOutputExists {};

class TTempOutput {
public:
    // direct: path itself is written, created exclusively (it lies in a
    // folder of the caller's own that nobody else writes to).
    TTempOutput(const std::string &path, bool direct)
        : FPath(path), FTemp(direct ? path : path + ".tmp-XXXXXX"), FDirect(direct)
    {
        if (direct)
            FFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        else
            FFd = ::mkstemp(FTemp.data());
        // Thrown from the constructor, so the destructor does not run and the file that already
        // exists is not unlinked.
        if (FFd < 0 && direct && errno == EEXIST)
            throw TOutputExists();
        if (FFd < 0)
            Fail("Cannot create \"" + path + "\": " + std::strerror(errno));
        if (!direct)
            ::fcntl(FFd, F_SETFD, FD_CLOEXEC);
    }
    ~TTempOutput()
    {
        if (FFd >= 0)
            ::close(FFd);
        if (!FCommitted)
            ::unlink(FTemp.c_str());
    }
    // write may take fewer bytes than asked, so the loop goes on with the rest, and an interrupted
    // call is repeated.
    void Write(const uint8_t *p, size_t n)
    {
        while (n > 0) {
            ssize_t w = ::write(FFd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                Fail("Cannot write \"" + FPath + "\": " + std::strerror(errno));
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    // Sets the mode, closes, then renames over the target unless the target was written directly.
    // On failure FCommitted stays false and the destructor unlinks the file.
    void Commit(mode_t mode)
    {
        bool ok = ::fchmod(FFd, mode) == 0;
        int fd = FFd;
        // Cleared before closing so that the destructor cannot close the same descriptor a second
        // time.
        FFd = -1;
        // close stands first in the condition so that it runs even when fchmod failed. Its result
        // counts because a delayed write error may surface only here.
        ok = ::close(fd) == 0 && ok;
        if (!ok || (!FDirect && ::rename(FTemp.c_str(), FPath.c_str()) != 0))
            Fail("Cannot write \"" + FPath + "\": " + std::strerror(errno));
        FCommitted = true;
    }

private:
    std::string FPath, FTemp;
    bool FDirect;
    int FFd = -1;
    bool FCommitted = false;
};

} // namespace

const TZipProgressEvent kNoProgress;

bool Inflate64(const TZipSource &source, bool deflate64, const TZipSink &sink, std::string &error)
{
    // The inflater holds more than 128 KiB of window and input buffer, so it is put on the heap
    // rather than the stack.
    auto inflater = std::make_unique<TInflater>(source, deflate64, sink);
    return inflater->Run(error);
}

// ---------------------------------------------------------------------------
// TZipHeader
// ---------------------------------------------------------------------------

bool TZipHeader::IsDirectory() const
{
    // Either sign is enough: a trailing slash of either kind in the name, or the DOS directory
    // attribute 0x10.
    return (!FileName.empty() && (FileName.back() == '/' || FileName.back() == '\\')) || (ExternalAttributes & 0x10);
}

bool TZipHeader::IsSymLink() const
{
    // A high byte of 3 marks an entry made on Unix, whose st_mode is in the upper 16 bits of the
    // attributes. 0xA1FF0000 gives 0xA1FF, octal 0120777, which is a symbolic link.
    return (MadeByVersion >> 8) == 3 && ((ExternalAttributes >> 16) & S_IFMT) == S_IFLNK;
}

bool TZipHeader::IsReadOnly() const
{
    // The DOS read-only bit decides first. Failing that, a Unix mode without any write bit counts,
    // such as 0444; a mode of 0 is taken as not recorded.
    if (ExternalAttributes & 0x01)
        return true;
    uint32_t mode = ExternalAttributes >> 16;
    return (MadeByVersion >> 8) == 3 && mode != 0 && (mode & 0222) == 0;
}

// ---------------------------------------------------------------------------
// TZipFile
// ---------------------------------------------------------------------------

TZipFile::TZipFile() = default;

TZipFile::~TZipFile() { Close(); }

// Can be called repeatedly, as the descriptor is reset to -1. Clearing the headers invalidates
// references obtained from FileInfo.
void TZipFile::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FFileSize = 0;
    FHeaders.clear();
}

// Reads exactly len bytes or throws. pread takes its own offset and does not move the file
// position.
void TZipFile::ReadAt(uint64_t offset, void *buf, size_t len) const
{
    // Comparing with the remaining size instead of adding offset and len avoids wrapping when a
    // damaged record supplies a huge offset.
    if (offset > FFileSize || len > FFileSize - offset)
        Fail("\"" + FFileName + "\" is damaged: a record lies beyond the end of the file");
    auto *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = ::pread(FFd, p, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("Cannot read \"" + FFileName + "\": " + (n < 0 ? std::strerror(errno) : "unexpected end"));
        p += n;
        offset += static_cast<uint64_t>(n);
        len -= static_cast<size_t>(n);
    }
}

void TZipFile::Open(const std::string &fileName)
{
    Close();
    FFileName = fileName;
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("Cannot open \"" + fileName + "\": " + std::strerror(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Fail("Cannot open \"" + fileName + "\": not a file");
    }
    FFd = fd;
    FFileSize = static_cast<uint64_t>(st.st_size);
    // FFd is set before this because ReadDirectory reads through ReadAt. If the directory is
    // refused, Close drops the headers gathered so far and the object is left closed.
    try {
        ReadDirectory();
    } catch (...) {
        Close();
        throw;
    }
}

// Finds the end record, takes the directory's position from it or from its ZIP64 counterpart, then
// turns each central record into a header and applies the limits. Sizes are checked before memory
// is allocated for them.
void TZipFile::ReadDirectory()
{
    const std::string damaged = "\"" + FFileName + "\" is damaged: ";
    // The end record sits in the last 22 bytes plus a comment of up to 64 KiB.
    size_t tail = static_cast<size_t>(std::min<uint64_t>(FFileSize, 22 + 65535));
    if (tail < 22)
        Fail("\"" + FFileName + "\" is not a zip archive");
    std::vector<uint8_t> buf(tail);
    ReadAt(FFileSize - tail, buf.data(), tail);
    size_t at = std::string::npos;
    // Searches backwards from the last place a 22-byte record fits, so the match nearest the end
    // wins. The comment length must fit in the rest of the file, which rules out many chance
    // matches of the signature.
    for (size_t i = tail - 22 + 1; i-- > 0;) {
        if (Le32(&buf[i]) == kEndSig && i + 22 + Le16(&buf[i + 20]) <= tail) {
            at = i;
            break;
        }
    }
    if (at == std::string::npos)
        Fail("\"" + FFileName + "\" is not a zip archive");
    const uint8_t *e = &buf[at];
    uint64_t endPos = FFileSize - tail + at;
    uint32_t disk = Le16(e + 4), cdDisk = Le16(e + 6);
    uint64_t count = Le16(e + 10);
    uint64_t cdSize = Le32(e + 12), cdOffset = Le32(e + 16);
    uint64_t cdEnd = endPos;
    // A field at its maximum says that the real value is in the ZIP64 end record, found through a
    // 20-byte locator directly before this record. If no locator is there, the values are taken
    // literally, so an archive of exactly 65535 entries still opens.
    if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
        uint8_t loc[20];
        if (endPos >= 20) {
            ReadAt(endPos - 20, loc, 20);
            if (Le32(loc) == kEnd64LocatorSig) {
                uint64_t off64 = Le64(loc + 8);
                uint8_t rec[56];
                ReadAt(off64, rec, 56);
                if (Le32(rec) != kEnd64Sig)
                    Fail(damaged + "bad ZIP64 end record");
                disk = Le32(rec + 16);
                cdDisk = Le32(rec + 20);
                count = Le64(rec + 32);
                cdSize = Le64(rec + 40);
                cdOffset = Le64(rec + 48);
                // The directory must end before the ZIP64 record, which itself precedes the
                // ordinary end record.
                cdEnd = off64;
            }
        }
    }
    if (disk != 0 || cdDisk != 0)
        Fail("\"" + FFileName + "\" spans several disks, which is not supported");
    // Written as a subtraction so that large 64-bit values cannot wrap. It also bounds cdSize by
    // the file size before the buffer below is allocated.
    if (cdOffset > cdEnd || cdSize > cdEnd - cdOffset)
        Fail(damaged + "the central directory lies outside the file");
    // A central record takes at least 46 bytes, so a count far beyond cdSize / 46 cannot be true.
    // The loop below still checks that each record is present.
    if (count > cdSize / 46 + 1)
        Fail(damaged + "bad entry count");
    if (count > MaxEntries)
        Fail("\"" + FFileName + "\" is refused: it holds " + std::to_string(count) + " entries, more than the limit of " +
             std::to_string(MaxEntries));

    std::vector<uint8_t> cd(static_cast<size_t>(cdSize));
    ReadAt(cdOffset, cd.data(), cd.size());
    uint64_t total = 0;
    size_t p = 0;
    for (uint64_t n = 0; n < count; ++n) {
        if (p + 46 > cd.size() || Le32(&cd[p]) != kCentralSig)
            Fail(damaged + "bad central directory record");
        const uint8_t *r = &cd[p];
        TZipHeader h;
        h.MadeByVersion = Le16(r + 4);
        h.RequiredVersion = Le16(r + 6);
        h.Flag = Le16(r + 8);
        h.CompressionMethod = Le16(r + 10);
        h.ModifiedDateTime = Le32(r + 12);
        h.CRC32 = Le32(r + 16);
        h.CompressedSize = Le32(r + 20);
        h.UncompressedSize = Le32(r + 24);
        size_t nameLen = Le16(r + 28), extraLen = Le16(r + 30), commentLen = Le16(r + 32);
        uint32_t startDisk = Le16(r + 34);
        h.ExternalAttributes = Le32(r + 38);
        h.LocalHeaderOffset = Le32(r + 42);
        if (p + 46 + nameLen + extraLen + commentLen > cd.size())
            Fail(damaged + "bad central directory record");
        std::string raw(reinterpret_cast<const char *>(r + 46), nameLen);
        const uint8_t *x = r + 46 + nameLen;
        const uint8_t *xEnd = x + extraLen;
        std::string unicodeName;
        // Extra fields are a chain of id, length and data. A field that claims more than is left
        // ends the walk without an error.
        while (x + 4 <= xEnd) {
            uint16_t id = Le16(x), len = Le16(x + 2);
            const uint8_t *d = x + 4;
            if (d + len > xEnd)
                break;
            if (id == 0x0001) {
                const uint8_t *q = d;
                // The ZIP64 field holds values only for the header fields that are saturated, in a
                // fixed order, so q advances just when one is taken. If only the compressed size
                // is 0xFFFFFFFF, the first 8 bytes are the compressed size.
                auto take64 = [&](uint64_t &field) {
                    if (field != 0xFFFFFFFF)
                        return;
                    if (q + 8 > d + len)
                        Fail(damaged + "bad ZIP64 field");
                    field = Le64(q);
                    q += 8;
                };
                take64(h.UncompressedSize);
                take64(h.CompressedSize);
                take64(h.LocalHeaderOffset);
                if (startDisk == 0xFFFF && q + 4 <= d + len)
                    startDisk = Le32(q);
            } else if (id == 0x7075 && len >= 5 && d[0] == 1) {
                // Info-ZIP's UTF-8 name, valid while it matches the stored name.
                uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(raw.data()), static_cast<uInt>(raw.size()));
                if (Le32(d + 1) == crc)
                    unicodeName.assign(reinterpret_cast<const char *>(d + 5), len - 5);
            }
            x = d + len;
        }
        if (startDisk != 0)
            Fail("\"" + FFileName + "\" spans several disks, which is not supported");
        // Unix archivers (zip, 7z, bsdtar) store the names' bytes as they
        // are, UTF-8 on any current system, mostly without the flag: such a
        // name that is valid UTF-8 is read as UTF-8, as unzip reads it.
        const bool madeByUnix = (h.MadeByVersion >> 8) == 3;
        // The stored bytes are preferred if flagged or made on Unix and valid as UTF-8, then the
        // extra field's name, then code page 437.
        if (((h.Flag & 0x0800) || madeByUnix) && ValidUtf8(raw))
            h.FileName = raw;
        else if (!unicodeName.empty() && ValidUtf8(unicodeName))
            h.FileName = unicodeName;
        else
            h.FileName = Cp437ToUtf8(raw);
        if (h.LocalHeaderOffset >= FFileSize)
            Fail(damaged + "an entry lies outside the file");

        // Directories are exempt from the limits, as ExtractEntry writes nothing for them.
        if (!h.IsDirectory()) {
            if (h.UncompressedSize > MaxEntrySize)
                Fail("\"" + FFileName + "\" is refused: entry \"" + h.FileName + "\" expands to " +
                     std::to_string(h.UncompressedSize) + " bytes, more than the limit of " +
                     std::to_string(MaxEntrySize));
            // Dividing avoids the overflow a multiplication could bring, and rounds down in the
            // entry's favour. With a MaxRatio of 100 and 102 compressed bytes, 10250 passes (102 >
            // 102 is false) and 10300 is refused, provided RatioFloor is exceeded. The max guards
            // against dividing by zero.
            if (h.UncompressedSize > RatioFloor && h.UncompressedSize / std::max<uint64_t>(MaxRatio, 1) > h.CompressedSize)
                Fail("\"" + FFileName + "\" is refused: entry \"" + h.FileName +
                     "\" expands more than " + std::to_string(MaxRatio) + " times");
            total += h.UncompressedSize;
            if (total > MaxTotalSize)
                Fail("\"" + FFileName + "\" is refused: its entries expand to more than the limit of " +
                     std::to_string(MaxTotalSize) + " bytes");
        }
        FHeaders.push_back(std::move(h));
        p += 46 + nameLen + extraLen + commentLen;
    }
    // Entries that point at the same compressed data can each pass the test above, so the sum is
    // also held against the size of the whole archive.
    if (total > RatioFloor && total / std::max<uint64_t>(MaxRatio, 1) > FFileSize)
        Fail("\"" + FFileName + "\" is refused: its entries expand more than " + std::to_string(MaxRatio) +
             " times the archive's size");
}

// The names are in header order, so a position in the result is the index that FileInfo and
// Extract take.
std::vector<std::string> TZipFile::FileNames() const
{
    std::vector<std::string> names;
    names.reserve(FHeaders.size());
    for (const TZipHeader &h : FHeaders)
        names.push_back(h.FileName);
    return names;
}

// Throws std::out_of_range, not EZipException, for a bad index. The reference points into FHeaders
// and is valid until Close or the next Open.
const TZipHeader &TZipFile::FileInfo(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= FHeaders.size())
        throw std::out_of_range("zip entry index out of range");
    return FHeaders[static_cast<size_t>(index)];
}

uint64_t TZipFile::DataOffset(const TZipHeader &h) const
{
    uint8_t lh[30];
    ReadAt(h.LocalHeaderOffset, lh, 30);
    if (Le32(lh) != kLocalSig)
        Fail("\"" + FFileName + "\" is damaged: bad local header of \"" + h.FileName + "\"");
    // The name and extra lengths come from the local header, since its extra field may differ in
    // length from the one in the central directory. 30 is the size of the fixed part.
    uint64_t data = h.LocalHeaderOffset + 30 + Le16(lh + 26) + Le16(lh + 28);
    if (data > FFileSize || h.CompressedSize > FFileSize - data)
        Fail("\"" + FFileName + "\" is damaged: the data of \"" + h.FileName + "\" is cut short");
    return data;
}

void TZipFile::Extract(int index, const std::string &outputPath)
{
    ExtractEntry(index, outputPath, false);
}

// Returns false if the output path already exists and leaves what is there untouched. Directories
// and symbolic links return true although nothing is written.
bool TZipFile::ExtractNew(int index, const std::string &outputPath)
{
    try {
        ExtractEntry(index, outputPath, true);
    } catch (const TOutputExists &) {
        return false;
    }
    return true;
}

// Everything that can be refused from the headers is checked before the output is created. From
// then on out owns the file, so any exception, including one from the progress handler, removes
// it.
void TZipFile::ExtractEntry(int index, const std::string &outputPath, bool direct)
{
    if (!IsOpen())
        Fail("The archive is not open");
    const TZipHeader &h = FileInfo(index);
    if (h.IsDirectory() || h.IsSymLink())
        return;
    const std::string what = "\"" + h.FileName + "\" in \"" + FFileName + "\"";
    if (h.Flag & 0x0001)
        Fail(what + " is encrypted, which is not supported");
    if (h.CompressionMethod != zcStored && h.CompressionMethod != zcDeflate && h.CompressionMethod != zcDeflate64 &&
        h.CompressionMethod != zcLZMA)
        Fail(what + " uses compression method " + std::to_string(h.CompressionMethod) + ", which is not supported");
    uint64_t dataPos = DataOffset(h);

    // Input: the entry's compressed bytes.
    uint64_t inPos = dataPos, inLeft = h.CompressedSize;
    TZipSource source = [&](uint8_t *buf, size_t cap) -> size_t {
        // Limiting each read to inLeft keeps a decoder from running into the next entry; a return
        // of 0 tells it that the input is over.
        size_t n = static_cast<size_t>(std::min<uint64_t>(cap, inLeft));
        if (n) {
            ReadAt(inPos, buf, n);
            inPos += n;
            inLeft -= n;
        }
        return n;
    };

    // Output: the temporary file, never more than the declared size.
    TTempOutput out(outputPath, direct);
    // Direct extraction reports no progress, whatever OnProgress is set to.
    const TZipProgressEvent &onProgress = direct ? kNoProgress : OnProgress;
    uint64_t written = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    bool tooLarge = false;
    TZipSink sink = [&](const uint8_t *data, size_t len) -> bool {
        // written never exceeds the declared size, so the subtraction cannot wrap. The flag lets
        // the code after the decoder tell this refusal from damaged data.
        if (len > h.UncompressedSize - written) {
            tooLarge = true;
            return false;
        }
        out.Write(data, len);
        crc = crc32(crc, data, static_cast<uInt>(len));
        written += len;
        // The step that completes the size is not reported here. That report follows Commit, so a
        // handler sees the full size once the file is in place.
        if (onProgress && written < h.UncompressedSize)
            onProgress(*this, outputPath, h, written);
        return true;
    };
    auto failLarge = [&] { Fail(what + " is damaged: it holds more data than it declares"); };

    std::vector<uint8_t> inBuf(kChunk), outBuf(kChunk);
    switch (h.CompressionMethod) {
    case zcStored: {
        if (h.CompressedSize != h.UncompressedSize)
            Fail(what + " is damaged: its stored size does not match");
        // The sizes were found equal, so the sink cannot refuse and its result is not needed.
        while (size_t n = source(inBuf.data(), inBuf.size()))
            sink(inBuf.data(), n);
        break;
    }
    case zcDeflate: {
        z_stream zs{};
        // Negative window bits select raw deflate, as zip entries carry no zlib header or trailer.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            Fail(what + ": the decoder could not start");
        int ret = Z_OK;
        // source, sink and Fail can throw, and the zlib state has to be released on that path too.
        try {
            while (ret != Z_STREAM_END) {
                if (zs.avail_in == 0) {
                    zs.avail_in = static_cast<uInt>(source(inBuf.data(), inBuf.size()));
                    zs.next_in = inBuf.data();
                }
                zs.next_out = outBuf.data();
                zs.avail_out = static_cast<uInt>(outBuf.size());
                // Taken before the call, because inflate may use up the input it was given. A
                // round that began without input and produced nothing cannot progress, so it ends
                // the loop instead of repeating forever.
                bool noInput = zs.avail_in == 0;
                ret = inflate(&zs, Z_NO_FLUSH);
                size_t produced = outBuf.size() - zs.avail_out;
                if (produced && !sink(outBuf.data(), produced))
                    break;
                if (ret == Z_STREAM_END)
                    break;
                if (ret == Z_BUF_ERROR)
                    Fail(what + " is damaged: the data ends too early");
                if (ret != Z_OK)
                    Fail(what + " is damaged: " + (zs.msg ? zs.msg : "bad deflate data"));
                if (noInput && produced == 0)
                    Fail(what + " is damaged: the data ends too early");
            }
        } catch (...) {
            inflateEnd(&zs);
            throw;
        }
        inflateEnd(&zs);
        break;
    }
    case zcDeflate64: {
        std::string error;
        // When the sink refused the data, the error is only "stopped"; the clearer message comes
        // from the tooLarge check below.
        if (!Inflate64(source, true, sink, error) && !tooLarge)
            Fail(what + " is damaged: " + error);
        break;
    }
    case zcLZMA: {
        // Zip's LZMA header: version (2 bytes), properties size (2), properties (5).
        uint8_t head[9];
        // The two reads rely on running left to right, since each advances the input: version and
        // size first, then the properties. Checking the compressed size first ensures 9 bytes are
        // there.
        if (h.CompressedSize < 9 || source(head, 4) != 4 || Le16(head + 2) != 5 || source(head + 4, 5) != 5)
            Fail(what + " is damaged: bad LZMA header");
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, head + 4, 5) != LZMA_OK)
            Fail(what + " is damaged: bad LZMA properties");
        auto *opts = static_cast<lzma_options_lzma *>(filters[0].options);
        // No distance can reach beyond the entry's own data, so a larger
        // dictionary than that is never needed.
        opts->dict_size = static_cast<uint32_t>(
            std::clamp<uint64_t>(h.UncompressedSize, LZMA_DICT_SIZE_MIN, opts->dict_size));
        lzma_stream zs = LZMA_STREAM_INIT;
        lzma_ret started = lzma_raw_decoder(&zs, filters);
        // lzma_properties_decode allocated the options with malloc, as no allocator was passed, so
        // they are released here whether or not the decoder started.
        free(filters[0].options);
        if (started != LZMA_OK)
            Fail(what + ": the decoder could not start");
        try {
            // Stops at the declared size because the stream may lack an end marker. An empty entry
            // therefore skips the loop entirely.
            while (written < h.UncompressedSize) {
                if (zs.avail_in == 0) {
                    zs.avail_in = source(inBuf.data(), inBuf.size());
                    zs.next_in = inBuf.data();
                }
                bool noInput = zs.avail_in == 0;
                zs.next_out = outBuf.data();
                // Capping the space at what is still due means the decoder cannot produce more
                // than was declared.
                zs.avail_out = static_cast<size_t>(std::min<uint64_t>(outBuf.size(), h.UncompressedSize - written));
                // LZMA_FINISH tells the decoder that no input will follow. It is used once the
                // source is empty, while output may still be pending.
                lzma_ret ret = lzma_code(&zs, noInput ? LZMA_FINISH : LZMA_RUN);
                size_t produced = static_cast<size_t>(zs.next_out - outBuf.data());
                if (produced && !sink(outBuf.data(), produced))
                    break;
                if (ret == LZMA_STREAM_END)
                    break;
                if (ret != LZMA_OK || (noInput && produced == 0))
                    Fail(what + " is damaged: " + (noInput ? "the data ends too early" : "bad LZMA data"));
            }
        } catch (...) {
            lzma_end(&zs);
            throw;
        }
        lzma_end(&zs);
        break;
    }
    default:
        break;
    }
    // Checked first, because a refused write also leaves written short and would otherwise be
    // reported as too little data.
    if (tooLarge)
        failLarge();
    if (written != h.UncompressedSize)
        Fail(what + " is damaged: it holds less data than it declares");
    if (static_cast<uint32_t>(crc) != h.CRC32)
        Fail(what + " is damaged: its CRC-32 does not match");
    // From here on the file is kept. Of the entry's permissions only the read-only state is
    // carried over.
    out.Commit(h.IsReadOnly() ? 0444 : 0644);
    if (onProgress)
        onProgress(*this, outputPath, h, written);
}

} // namespace zul
