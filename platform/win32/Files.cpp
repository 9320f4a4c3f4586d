// File search over stat and fnmatch.
//
// Wildcards ('*' and '?') are allowed in the last path component only and
// match without regard to ASCII case, as on Windows; "*.*" matches every
// name. Matches come in name order (byte order of the UTF-8 names), so the
// first match does not depend on the file system's directory order; "." and
// ".." are listed like any entry, as Windows lists them in a subdirectory.
//
// Attributes: a directory carries FILE_ATTRIBUTE_DIRECTORY; anything else
// carries FILE_ATTRIBUTE_ARCHIVE (Linux keeps no archive bit, and every file
// counts as changed since its last backup), plus FILE_ATTRIBUTE_READONLY when
// its owner may not write it. Linux records no creation time, so
// ftCreationTime is the last write time.
#include "KernelObject.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

POMREL_LAYER_NAMESPACE_BEGIN

namespace {

// A search handle; the layer has no FindNextFileW, so it holds nothing.
class FindObject : public KernelObject {};

FILETIME FileTimeFrom(const struct timespec& ts) {
    // 100 ns units since 1601-01-01.
    const int64_t kEpochDifference = 116444736000000000LL;
    int64_t t = static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + kEpochDifference;
    if (t < 0) t = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) >> 32);
    return ft;
}

DWORD AttributesFrom(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    DWORD dwAttributes = FILE_ATTRIBUTE_ARCHIVE;
    if ((st.st_mode & S_IWUSR) == 0) dwAttributes |= FILE_ATTRIBUTE_READONLY;
    return dwAttributes;
}

// stat, falling back to the link itself for a dangling symbolic link.
bool StatEntry(const std::string& path, struct stat* pStat) {
    return stat(path.c_str(), pStat) == 0 || lstat(path.c_str(), pStat) == 0;
}

void Fill(const std::string& name, const struct stat& st, LPWIN32_FIND_DATAW pData) {
    memset(pData, 0, sizeof(*pData));
    pData->dwFileAttributes = AttributesFrom(st);
    pData->ftLastWriteTime = FileTimeFrom(st.st_mtim);
    pData->ftLastAccessTime = FileTimeFrom(st.st_atim);
    pData->ftCreationTime = pData->ftLastWriteTime;
    if (!S_ISDIR(st.st_mode)) {
        uint64_t cb = static_cast<uint64_t>(st.st_size);
        pData->nFileSizeHigh = static_cast<DWORD>(cb >> 32);
        pData->nFileSizeLow = static_cast<DWORD>(cb);
    }
    std::u16string wide = WideFromUtf8(name);
    size_t cch = std::min(wide.size(), static_cast<size_t>(MAX_PATH - 1));
    wide.copy(pData->cFileName, cch);
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The Windows pattern as an fnmatch pattern: only '*' and '?' are special.
std::string FnmatchPattern(const std::string& pattern) {
    if (pattern == "*.*") return "*";
    std::string out;
    for (char c : pattern) {
        if (c == '[' || c == ']' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

bool DirectoryExists(const std::string& dir) {
    struct stat st;
    return stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

POMREL_LAYER_NAMESPACE_END

using namespace pomrel_win32;

extern "C" {

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    if (lpFileName == nullptr || lpFindFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = PathFromWide(lpFileName);
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash == 0) dir = "/";
    if (HasWildcard(dir)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    if (leaf.empty()) {  // "" or a path ending in a separator names no entry
        SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string prefix = dir.empty() ? std::string() : (dir == "/" ? dir : dir + "/");

    std::vector<std::string> matches;
    if (HasWildcard(leaf)) {
        DIR* pDir = opendir(dir.empty() ? "." : dir.c_str());
        if (pDir == nullptr) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        std::string pattern = FnmatchPattern(leaf);
        while (dirent* pEntry = readdir(pDir))
            if (fnmatch(pattern.c_str(), pEntry->d_name, FNM_CASEFOLD) == 0)
                matches.push_back(pEntry->d_name);
        closedir(pDir);
        std::sort(matches.begin(), matches.end());
    } else {
        matches.push_back(leaf);
    }

    for (size_t i = 0; i < matches.size(); ++i) {
        struct stat st;
        if (!StatEntry(prefix + matches[i], &st)) continue;
        HANDLE hFind = InsertHandle(new (std::nothrow) FindObject, ObjectKind::Find, false, false, false);
        if (hFind == NULL) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return INVALID_HANDLE_VALUE;
        }
        Fill(matches[i], st, lpFindFileData);
        return hFind;
    }
    SetLastError(DirectoryExists(dir) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) { return RemoveHandle(hFindFile, ObjectKind::Find) ? TRUE : FALSE; }

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
    std::string path = PathFromWide(lpFileName);
    struct stat st;
    if (path.empty() || !StatEntry(path, &st)) {
        size_t slash = path.rfind('/');
        bool bDir = DirectoryExists(slash == std::string::npos ? std::string() : path.substr(0, slash));
        SetLastError(bDir ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesFrom(st);
}

}  // extern "C"
