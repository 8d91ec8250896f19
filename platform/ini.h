// INI files as the program edits them: the settings file, DOSBox
// configuration files, the wrapper marker files, and INI text received from
// the network.
//
// The file is kept as its lines. Reading and editing never reorders it:
// comments (";" or "#"), blank lines, lines before the first section and
// lines that are neither a header nor "key=value" stay exactly as they were;
// writing a key replaces the value of its first occurrence in place, adds a
// missing key after the last key of its section and a missing section at the
// end. Section and key names are compared without regard to (ASCII) case and
// trimmed; values are trimmed. When a section name occurs more than once,
// lookups use the first one; EraseSection removes them all.
//
// Booleans are read as integers (any non-zero number is true; text that is
// not a number reads as the default) and written "1" and "0". Integers are
// decimal ("$1F" and "0x1F" are read as hexadecimal too). Floats are written
// with "." and the shortest text that reads back to the same value, whatever
// the process locale; "," is accepted as the decimal separator on reading.
//
// Text is read as UTF-8 bytes; a leading UTF-8 byte-order mark is skipped
// and written back. The file's line ending (LF or CR LF, from its first line)
// is kept; a new file uses LF.
//
// Names or values holding a line break or NUL, section names holding "]",
// and key names holding "=" or starting with "[", ";" or "#" are refused
// (the write returns False), so no value can add lines of its own.
//
// Every write to disk goes through a temporary file and a rename. A file that
// exists but could not be read is never overwritten.
//
// Not thread-safe: one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zul {

using TIniValueList = std::vector<std::pair<std::string, std::string>>;

// An INI file held in memory: edits change the memory copy, UpdateFile
// writes it out.
class TMemIniFile {
public:
    // An empty file with no name (for text from memory: SetText).
    TMemIniFile();
    // Loads fileName when it exists; a missing file starts empty.
    explicit TMemIniFile(const std::string &fileName);
    virtual ~TMemIniFile();

    TMemIniFile(const TMemIniFile &) = delete;
    TMemIniFile &operator=(const TMemIniFile &) = delete;

    const std::string &FileName() const { return FFileName; }
    // The mode of a newly created file (an existing file keeps its own).
    mode_t FileMode = 0644;
    // Why the last load or write failed; empty after a success.
    const std::string &LastError() const { return FLastError; }

    // Replaces the contents by the given INI text.
    void SetText(std::string_view text);
    // The whole file as text, as UpdateFile would write it.
    std::string GetText() const;
    // Forgets every line.
    void Clear();
    // Reads the file again, dropping unsaved edits. A missing file gives an
    // empty one; False when it exists but cannot be read.
    bool Reload();
    // Writes the contents to FileName (temporary file and rename). False
    // with LastError when it fails, when there is no file name, or when the
    // file was there but could not be read when loaded.
    bool UpdateFile();

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    int64_t ReadInt64(std::string_view section, std::string_view key, int64_t def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    double ReadFloat(std::string_view section, std::string_view key, double def) const;

    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int value);
    bool WriteInt64(std::string_view section, std::string_view key, int64_t value);
    bool WriteBool(std::string_view section, std::string_view key, bool value);
    bool WriteFloat(std::string_view section, std::string_view key, double value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names in file order, each once, as first spelled in the file.
    std::vector<std::string> ReadSections() const;
    // Key names of a section in file order, each once.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // Key and value of each key of a section in file order (first
    // occurrence of a repeated key).
    TIniValueList ReadSectionValues(std::string_view section) const;
    // The lines of a section after its header, exactly as they stand
    // (comments and blank lines included); for sections of free text such
    // as DOSBox's [autoexec].
    std::vector<std::string> ReadSectionLines(std::string_view section) const;
    // Replaces the lines of a section (adding the section at the end when
    // missing). False, changing nothing, when a line holds a line break or
    // NUL or would read as a section header.
    bool WriteSectionLines(std::string_view section, const std::vector<std::string> &lines);

    // Removes every section of that name with its lines. True also when
    // there was none (and nothing to write).
    bool EraseSection(std::string_view section);
    // Removes every line of the key in the section.
    bool DeleteKey(std::string_view section, std::string_view key);

protected:
    // Hooks for a file that is kept in step with the disk.
    virtual void BeforeAccess() const {}
    virtual bool AfterChange() { return true; }

    bool LoadFile();

    std::string FFileName;
    mutable std::string FLastError;
    bool FUnreadable = false;  // the file exists but could not be read

private:
    struct TLine {
        std::string raw;    // the line as written, without its line ending
        std::string key;    // trimmed key of a "key=value" line, else empty
        std::string value;  // trimmed value of a "key=value" line
        bool isKey = false;
    };
    struct TSection {
        std::string name;   // trimmed, as spelled; empty for the lines before the first header
        bool hasHeader = false;
        std::string header; // the header line as written
        std::vector<TLine> lines;
    };

    static TLine ParseLine(std::string_view raw);
    std::string BuildText() const;
    const TSection *FindSection(std::string_view section) const;
    TSection *FindSection(std::string_view section);
    TSection &AddSection(std::string_view section);
    bool FindKey(std::string_view section, std::string_view key, std::string &value) const;
    bool SetValue(std::string_view section, std::string_view key, std::string_view value);

    std::vector<TSection> FSections;  // FSections[0] holds the lines before the first header
    bool FBom = false;
    bool FCrLf = false;
};

// An INI file kept in step with the disk, like the system's profile
// functions: each read first reloads the file when another writer replaced
// it, and each change is written to disk at once (the write returns False
// when that fails, and the next access reads the file again). UpdateFile
// writes again; Reload is rarely needed.
class TIniFile : public TMemIniFile {
public:
    explicit TIniFile(const std::string &fileName);

protected:
    void BeforeAccess() const override;
    bool AfterChange() override;

private:
    void Remember() const;
    bool ChangedOnDisk() const;

    struct TStamp {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const TStamp &) const = default;
    };
    static TStamp Stamp(const std::string &fileName);
    mutable TStamp FStamp;
    mutable bool FStale = false;
    mutable bool FRecent = false;     // written so lately that its time may not tell a change
    mutable size_t FDiskHash = 0;     // of the file's text then
};

} // namespace zul
