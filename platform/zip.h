// A small zip reader: the central directory and local headers (ZIP64
// sizes and offsets included), with the methods stored (0), deflate (8),
// Deflate64 (9) and LZMA (14). Every extracted entry's CRC-32 is checked.
//
// Archives come from outside, so sizes are bounded: an entry's declared
// size, the sum over the archive, and how far the data expands, so a zip
// bomb is refused at Open with a clear error instead of filling the disk.
// An entry that decodes to more or less than it declares is an error too.
//
// The reader never turns an entry name into a path: Extract takes the full
// output path, which the caller has checked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zul {

// Raised by Open and Extract for a missing, malformed, refused or
// unwritable archive or entry.
class EZipException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TZipCompression : uint16_t {
    zcStored = 0,
    zcDeflate = 8,
    zcDeflate64 = 9,
    zcLZMA = 14,
};

// One entry, as its central directory record describes it.
struct TZipHeader {
    uint16_t MadeByVersion = 0;
    uint16_t RequiredVersion = 0;
    uint16_t Flag = 0;
    uint16_t CompressionMethod = 0;
    uint32_t ModifiedDateTime = 0;  // DOS date (high word) and time
    uint32_t CRC32 = 0;
    uint64_t CompressedSize = 0;
    uint64_t UncompressedSize = 0;
    uint32_t ExternalAttributes = 0;
    uint64_t LocalHeaderOffset = 0;
    std::string FileName;  // UTF-8; "/" or "\" as stored

    // A folder entry: its name ends with a separator, or it carries the
    // folder attribute.
    bool IsDirectory() const;
    // A symbolic link stored by a Unix archiver.
    bool IsSymLink() const;
    // The read-only attribute, or a Unix mode without any write permission.
    bool IsReadOnly() const;
};

class TZipFile;

// Progress of Extract: the output path and the bytes written so far. The
// last call, with position equal to the entry's uncompressed size, comes
// after the file is complete, checked and in place.
using TZipProgressEvent =
    std::function<void(TZipFile &sender, const std::string &fileName, const TZipHeader &header, uint64_t position)>;

class TZipFile {
public:
    TZipFile();
    virtual ~TZipFile();
    TZipFile(const TZipFile &) = delete;
    TZipFile &operator=(const TZipFile &) = delete;

    // Opens the archive for reading and reads its directory. Raises
    // EZipException when the file cannot be read, is not a zip archive, is
    // damaged, spans several disks, or exceeds the size bounds below.
    void Open(const std::string &fileName);
    void Close();
    bool IsOpen() const { return FFd >= 0; }
    const std::string &FileName() const { return FFileName; }

    int FileCount() const { return static_cast<int>(FHeaders.size()); }
    // The entry names as stored, in archive order.
    std::vector<std::string> FileNames() const;
    // Raises std::out_of_range for a bad index.
    const TZipHeader &FileInfo(int index) const;

    // Decodes the entry into outputPath through a temporary file beside
    // it, checks its size and CRC-32, and renames it into place, replacing
    // a file of that name. The folder must exist. A folder or link entry
    // writes nothing. On any error the temporary file is removed, nothing
    // is left at outputPath that was not there before, and EZipException
    // is raised. A read-only entry is created without write permission.
    void Extract(int index, const std::string &outputPath);

protected:
    // Extract without the temporary file, for callers that keep track of
    // what they write: the entry is written straight to outputPath, which
    // is created exclusively, and removed again on any error. False, with
    // nothing written, when outputPath already exists. No progress is
    // reported.
    bool ExtractNew(int index, const std::string &outputPath);

public:

    TZipProgressEvent OnProgress;

    // Size bounds, checked at Open against the declared sizes (and, while
    // decoding, against the bytes actually produced). Deflate expands at
    // most about 1,030 times, under any useful ratio bound, so the absolute
    // bounds are what stop a deflate bomb: they are set well above any
    // add-on (a CD image is under 1 GiB) and far below a full disk.
    // The largest entry.
    uint64_t MaxEntrySize = 1ull << 30;
    // The largest sum of all entries.
    uint64_t MaxTotalSize = 2ull << 30;
    // The most entries, folders included (each costs a file or folder).
    uint64_t MaxEntries = 200000;
    // The largest expansion, of one entry over its compressed size and of
    // the whole archive over the archive file's size, once the expanded
    // size passes RatioFloor.
    uint64_t MaxRatio = 2000;
    uint64_t RatioFloor = 64ull << 20;

private:
    void ExtractEntry(int index, const std::string &outputPath, bool direct);
    void ReadDirectory();
    void ReadAt(uint64_t offset, void *buf, size_t len) const;
    uint64_t DataOffset(const TZipHeader &h) const;

    std::string FFileName;
    int FFd = -1;
    uint64_t FFileSize = 0;
    std::vector<TZipHeader> FHeaders;
};

// Deflate (deflate64 false) and Deflate64 decoding of a raw stream. source
// fills its buffer with up to cap bytes of input and returns how many (0 at
// the end); each run of output goes to sink, which returns false to stop.
// False, with error set, for a damaged or cut-short stream or a stop.
using TZipSource = std::function<size_t(uint8_t *buf, size_t cap)>;
using TZipSink = std::function<bool(const uint8_t *data, size_t len)>;
bool Inflate64(const TZipSource &source, bool deflate64, const TZipSink &sink, std::string &error);

} // namespace zul
