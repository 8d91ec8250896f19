#include "foundation/KEZZipFile.h"

#include "foundation/KEZUtils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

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
// of realBase; raises when a folder cannot be created.
bool MakeFolders(const std::string &base, const std::string &realBase, const std::string &rel)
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
            if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST)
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

} // namespace

TKEZZipFile::TKEZZipFile()
{
    OnProgress = [this](TZipFile &, const std::string &fileName, const TZipHeader &header, uint64_t position) {
        if (position == header.UncompressedSize && fileName.find('/') != std::string::npos)
            FExtractedFiles.push_back(fileName);
    };
}

TKEZZipFile::~TKEZZipFile() = default;

const std::vector<std::string> &TKEZZipFile::FileNames()
{
    FFilenames = TZipFile::FileNames();
    return FFilenames;
}

std::string TKEZZipFile::ExtractPath(const std::string &base, const TZipHeader &header) const
{
    if (header.IsSymLink())
        return {};
    std::string path = SafeJoinPathIgnoreCase(base, header.FileName);
    if (path.size() <= base.size())
        return {};
    return path;
}

const std::vector<std::string> &TKEZZipFile::TargetFileNames()
{
    FTargetFilenames.clear();
    std::string base = NormalizePath(FTargetDirectory, true);
    for (int i = 0; i < FileCount(); ++i) {
        const TZipHeader &h = FileInfo(i);
        std::string path = ExtractPath(base, h);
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
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    std::string realBase = RealPath(base);
    if (realBase.empty() || !IsDirectory(realBase))
        throw EZipException("Cannot create the folder \"" + base + "\"");

    for (int i = 0; i < FileCount(); ++i) {
        const TZipHeader &h = FileInfo(i);
        std::string path = ExtractPath(base, h);
        if (path.empty())
            continue;
        std::string rel = path.substr(base.size());
        size_t slash = rel.rfind('/');
        std::string folders = h.IsDirectory() ? rel : (slash == std::string::npos ? "" : rel.substr(0, slash));
        if (!MakeFolders(base, realBase, folders))
            continue;
        if (!h.IsDirectory())
            Extract(i, path);
    }

    if (removeReadOnly) {
        for (const std::string &file : FExtractedFiles) {
            struct stat st{};
            if (::stat(file.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR))
                ::chmod(file.c_str(), (st.st_mode & 07777) | S_IWUSR);
        }
    }
}

} // namespace zul
