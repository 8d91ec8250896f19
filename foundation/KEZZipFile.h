// The zip reader for add-on archives: lists the entries, the paths they
// will have once extracted, and the paths actually written; extraction can
// clear the read-only attribute of what it wrote.
//
// Entry names come from outside. Each one goes through the checked join
// (foundation/KEZUtils.h), with "\" as a separator and folder names matched
// without regard to case, as they would be on Windows. An entry whose name
// is absolute, has a drive letter or climbs out with "..", or whose folder
// leads out of the target through a link, is not extracted; link entries
// are not extracted either.
#pragma once

#include "platform/zip.h"

#include <string>
#include <vector>

namespace zul {

class TKEZZipFile : public TZipFile {
public:
    TKEZZipFile();
    ~TKEZZipFile() override;

    // Open(fileName), inherited, raises EZipException for a missing or
    // malformed archive.

    // The entry names as stored, in archive order; refilled on every call.
    const std::vector<std::string> &FileNames();
    // For each entry in archive order, TargetDirectory joined with the
    // entry's name (spelt as stored, "\" turned into "/"; a folder entry
    // keeps its trailing "/"). Entries that would not be extracted are left
    // out. Refilled on every call.
    const std::vector<std::string> &TargetFileNames();
    const std::string &TargetDirectory() const { return FTargetDirectory; }
    void SetTargetDirectory(const std::string &value) { FTargetDirectory = value; }

    // Empties ExtractedFiles, extracts every entry below targetDirectory
    // (created when missing), creating subfolders, and records each file
    // written. With removeReadOnly each recorded file then gets its owner's
    // write permission back (a failure there is ignored).
    //
    // All or nothing: what it writes is tracked, and a file it replaces is
    // first moved aside into a backup folder inside the target. Raises
    // EZipException when the declared sizes do not fit the disk, on a
    // damaged entry or on a write error; then nothing of the archive is left
    // (files it replaced are put back, folders it made are removed) and
    // ExtractedFiles is empty. Each folder is read once per extraction to
    // match names without regard to case.
    void ExtractAll(const std::string &targetDirectory, bool removeReadOnly);
    // Full paths written by the last ExtractAll.
    const std::vector<std::string> &ExtractedFiles() const { return FExtractedFiles; }

private:
    class TFolderCache;
    // Where the entry goes below base (ending with "/"); "" for an entry
    // that is not extracted.
    std::string ExtractPath(const std::string &base, const TZipHeader &header, TFolderCache &cache) const;

    std::vector<std::string> FExtractedFiles;
    std::string FTargetDirectory;
    std::vector<std::string> FTargetFilenames;
    std::vector<std::string> FFilenames;
};

} // namespace zul
