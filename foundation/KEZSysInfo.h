// A fixed-layout text report about the computer, its firmware, its system
// folders and its operating system, 80 columns wide, for the System
// Information dialog and bug reports.
//
// The facts come from uname, /etc/os-release, /proc/cpuinfo, /proc/meminfo,
// the firmware's tables under /sys and the environment. The report keeps
// the rows of the Windows build; a fact Linux has no counterpart for, or
// that cannot be read (the firmware's serial number without root, say),
// reads as the empty text, 0 or False.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zul {

class TKEZSysInfo {
public:
    TKEZSysInfo() = default;

    // Appends the report's lines to memo (a text view's lines); when memo
    // already holds text, the report starts after an empty line.
    void DisplayInMemo(std::vector<std::string> &memo);
    // The report, built afresh, each line ending with a line feed.
    std::string AsString();

    // The folder the system's files are read below; "" is "/" (tests point
    // it at a copy).
    std::string RootDir;

    // A 16-bit firmware version as "$0302 (v3.2)"; "Unknown or error" for 0.
    static std::string FirmwareVersionText(uint16_t version);

private:
    void Build();
    void Add(const std::string &line);
    void Head(const std::string &title);
    void ThinRule();
    void ThickRule();
    void Row(const std::string &label, const std::string &value);
    void RowBool(const std::string &label, bool value);
    void RowInt(const std::string &label, int64_t value);
    std::string ReadLine(const std::string &path) const;

    std::vector<std::string> *FMemo = nullptr;
    std::string FString;
    bool FWritten = false;
};

} // namespace zul
