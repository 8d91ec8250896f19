#include "foundation/KEZZipFile.h"

#include "foundation/KEZUtils.h"

#include <cerrno>
#include <dirent.h>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace zul {

namespace {

std::string RealPath(const std::string &path)
{
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf))
        return {};
    return buf;
}

bool InsideFolder(const std::string &realBase, const std::string &realPath)
{
    if (realPath == realBase)
        return true;
    std::string prefix = realBase.back() == '/' ? realBase : realBase + '/';
    return realPath.compare(0, prefix.size(), prefix) == 0;
}

// Creates the folders of rel (components joined by "/") below base, which
// ends with "/". False when a component already there is a link leading out
// of realBase; raises when a folder cannot be created. The folders it
// creates are appended to made.
bool MakeFolders(const std::string &base, const std::string &realBase, const std::string &rel,
                 std::vector<std::string> &made)
{
    std::string cur = base;
    size_t start = 0;
    while (start < rel.size()) {
        size_t slash = rel.find('/', start);
        std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? rel.size() : slash + 1;
        cur += part;
        struct stat st{};
        if (::lstat(cur.c_str(), &st) != 0) {
            if (::mkdir(cur.c_str(), 0755) == 0)
                made.push_back(cur);
            else if (errno != EEXIST)
                throw EZipException("Cannot create the folder \"" + cur + "\": " + std::strerror(errno));
        } else if (S_ISLNK(st.st_mode)) {
            std::string real = RealPath(cur);
            if (real.empty() || !InsideFolder(realBase, real))
                return false;
            if (!IsDirectory(real))
                throw EZipException("Cannot create the folder \"" + cur + "\": a file is in the way");
        } else if (!S_ISDIR(st.st_mode)) {
            throw EZipException("Cannot create the folder \"" + cur + "\": a file is in the way");
        }
        cur += '/';
    }
    return true;
}


std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Removes a folder and what is in it; errors are ignored.
void RemoveTree(const std::string &path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

} // namespace

// The folders one extraction looks names up in, each read once: for each
// folder, its entries by their lower-case spelling (the first in byte order
// among several), with the names the extraction itself will create added
// as it plans them.
class TKEZZipFile::TFolderCache {
public:
    // base (ending with "/") joined with the checked name; components that
    // exist, or were planned, in another case take that spelling (an exact
    // match wins). "" when the name is refused.
    std::string Resolve(const std::string &base, std::string_view name)
    {
        std::string checked = SafeJoinPath(base, name);
        if (checked.size() <= base.size())
            return {};
        std::string out = base;
        size_t start = base.size();
        while (start < checked.size()) {
            size_t slash = checked.find('/', start);
            const bool last = slash == std::string::npos;
            std::string part = checked.substr(start, last ? std::string::npos : slash - start);
            start = last ? checked.size() : slash + 1;
            TListing &listing = Listing(out);
            auto exact = listing.Exact.find(part);
            if (exact == listing.Exact.end()) {
                auto folded = listing.Folded.find(LowerAscii(part));
                if (folded != listing.Folded.end())
                    part = folded->second;
                else
                    listing.Add(part); // to be created by this extraction
            }
            out += part;
            if (!last)
                out += '/';
        }
        return out;
    }

private:
    struct TListing {
        std::unordered_set<std::string> Exact;
        std::unordered_map<std::string, std::string> Folded;
        void Add(const std::string &name)
        {
            Exact.insert(name);
            auto [it, added] = Folded.emplace(LowerAscii(name), name);
            if (!added && name < it->second)
                it->second = name;
        }
    };
    TListing &Listing(const std::string &folder)
    {
        auto [it, added] = FFolders.try_emplace(folder);
        if (added) {
            if (DIR *dir = ::opendir(folder.c_str())) {
                while (const dirent *e = ::readdir(dir)) {
                    std::string name = e->d_name;
                    if (name != "." && name != "..")
                        it->second.Add(name);
                }
                ::closedir(dir);
            }
        }
        return it->second;
    }

    std::unordered_map<std::string, TListing> FFolders;
};

TKEZZipFile::TKEZZipFile() = default;

TKEZZipFile::~TKEZZipFile() = default;

const std::vector<std::string> &TKEZZipFile::FileNames()
{
    FFilenames = TZipFile::FileNames();
    return FFilenames;
}

std::string TKEZZipFile::ExtractPath(const std::string &base, const TZipHeader &header, TFolderCache &cache) const
{
    if (header.IsSymLink())
        return {};
    return cache.Resolve(base, header.FileName);
}

const std::vector<std::string> &TKEZZipFile::TargetFileNames()
{
    FTargetFilenames.clear();
    std::string base = NormalizePath(FTargetDirectory, true);
    TFolderCache cache;
    for (int i = 0; i < FileCount(); ++i) {
        const TZipHeader &h = FileInfo(i);
        std::string path = ExtractPath(base, h, cache);
        if (path.empty())
            continue;
        if (h.IsDirectory())
            path += '/';
        FTargetFilenames.push_back(std::move(path));
    }
    return FTargetFilenames;
}

void TKEZZipFile::ExtractAll(const std::string &targetDirectory, bool removeReadOnly)
{
    FExtractedFiles.clear();
    std::string base = NormalizePath(targetDirectory, true);
    if (base.empty())
        throw EZipException("No folder to extract \"" + FileName() + "\" into");
    // A target folder made here goes again when the extraction fails.
    const bool madeBase = !IsDirectory(base);
    auto removeMadeBase = [&] {
        if (madeBase)
            ::rmdir(base.c_str());
    };
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    std::string realBase = RealPath(base);
    if (realBase.empty() || !IsDirectory(realBase))
        throw EZipException("Cannot create the folder \"" + base + "\"");

    // The declared sizes must fit the disk (they are bounded by the reader
    // already, and checked again while decoding).
    uint64_t total = 0, files = 0;
    for (int i = 0; i < FileCount(); ++i)
        if (!FileInfo(i).IsDirectory()) {
            total += FileInfo(i).UncompressedSize;
            ++files;
        }
    struct statvfs vfs{};
    if (::statvfs(base.c_str(), &vfs) == 0) {
        const uint64_t freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        if (total > freeBytes || (vfs.f_files != 0 && files + FileCount() > vfs.f_favail)) {
            removeMadeBase();
            throw EZipException("Not enough free space to extract \"" + FileName() + "\" into \"" + base +
                                "\": it needs " + std::to_string(total) + " bytes, " + std::to_string(freeBytes) +
                                " are free");
        }
    }

    // All or nothing: the entries are written in place, and what was
    // written is tracked; a file that was there before is first moved to a
    // backup folder. On any failure the new files and folders are removed
    // and the backups moved back.
    std::string backupFolder;
    struct TBackupGuard {
        std::string &Path;
        ~TBackupGuard()
        {
            if (!Path.empty())
                RemoveTree(Path);
        }
    } guard{backupFolder};
    int backups = 0;
    auto backUp = [&](const std::string &path) {
        if (backupFolder.empty()) {
            std::string folder = base + ".zul-extract-XXXXXX";
            if (!::mkdtemp(folder.data()))
                throw EZipException("Cannot write \"" + path + "\": " + std::strerror(errno));
            backupFolder = folder + "/";
        }
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw EZipException("Cannot write \"" + path + "\": a folder is in the way");
        std::string backup = backupFolder + std::to_string(backups++);
        if (::rename(path.c_str(), backup.c_str()) != 0)
            throw EZipException("Cannot write \"" + path + "\": " + std::strerror(errno));
        return backup;
    };

    struct TMoved {
        std::string Path;
        std::string Backup; // what was there before
    };
    std::vector<TMoved> moved;
    std::vector<std::string> madeFolders;
    std::unordered_set<std::string> readyFolders;
    TFolderCache cache;
    try {
        for (int i = 0; i < FileCount(); ++i) {
            const TZipHeader &h = FileInfo(i);
            std::string path = ExtractPath(base, h, cache);
            if (path.empty())
                continue;
            std::string rel = path.substr(base.size());
            size_t slash = rel.rfind('/');
            std::string folders = h.IsDirectory() ? rel : (slash == std::string::npos ? "" : rel.substr(0, slash));
            if (!folders.empty() && !readyFolders.count(folders)) {
                if (!MakeFolders(base, realBase, folders, madeFolders))
                    continue; // a link out of the target is in the way
                readyFolders.insert(folders);
            }
            if (h.IsDirectory())
                continue;
            TMoved m{std::move(path), {}};
            if (!ExtractNew(i, m.Path)) {
                m.Backup = backUp(m.Path);
                moved.push_back(m); // the backup goes back should the entry fail
                if (!ExtractNew(i, m.Path))
                    throw EZipException("Cannot write \"" + m.Path + "\": it came back while being replaced");
                continue;
            }
            moved.push_back(std::move(m));
        }
    } catch (...) {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            ::unlink(it->Path.c_str());
            if (!it->Backup.empty())
                ::rename(it->Backup.c_str(), it->Path.c_str());
        }
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
            ::rmdir(it->c_str());
        if (!backupFolder.empty()) {
            RemoveTree(backupFolder);
            backupFolder.clear();
        }
        removeMadeBase();
        throw;
    }

    for (const TMoved &m : moved) {
        FExtractedFiles.push_back(m.Path);
        if (removeReadOnly) {
            struct stat st{};
            if (::stat(m.Path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR))
                ::chmod(m.Path.c_str(), (st.st_mode & 07777) | S_IWUSR);
        }
    }
}

} // namespace zul
