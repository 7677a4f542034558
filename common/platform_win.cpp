// SPDX-License-Identifier: MIT
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "common/platform.h"

namespace qv {
namespace {

void fill(const struct _stat64& s, Status& st)
{
    st.directory = (s.st_mode & _S_IFMT) == _S_IFDIR;
    st.regular = (s.st_mode & _S_IFMT) == _S_IFREG;
    st.size = std::uint64_t(s.st_size);
}

// The volume serial number and file index name a file whatever the path.
void fill_id(HANDLE h, Status& st)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
        return;
    st.has_id = true;
    st.device = info.dwVolumeSerialNumber;
    st.index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// The size of a sector of the volume that holds name; 0 when unknown.
DWORD sector_size(const std::string& name)
{
    char root[MAX_PATH];
    DWORD per_cluster, sector, free, total;
    if (!GetVolumePathNameA(name.c_str(), root, MAX_PATH) ||
        !GetDiskFreeSpaceA(root, &per_cluster, &sector, &free, &total))
        return 0;
    return sector;
}

}  // namespace

bool status_of(const std::string& path, Status& st)
{
    // The run-time library's stat fails for a directory written with a
    // trailing separator (but a root, C:\ or \ alone): query it without
    // them, and take the answer only for a directory, as POSIX does.
    std::string name = path;
    while (name.size() > 1 && (name.back() == '\\' || name.back() == '/') &&
           name[name.size() - 2] != ':')
        name.pop_back();
    struct _stat64 s;
    if (_stat64(name.c_str(), &s) != 0)
        return false;
    fill(s, st);
    if (name.size() != path.size() && !st.directory)
        return false;
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    fill_id(h, st);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return true;
}

bool status_of(std::FILE* f, Status& st)
{
    struct _stat64 s;
    if (_fstat64(_fileno(f), &s) != 0)
        return false;
    fill(s, st);
    fill_id(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))), st);
    return true;
}

bool exists(const std::string& path)
{
    // The wide query, as the run-time library's own fopen makes it: the
    // narrow one refuses names longer than MAX_PATH that fopen takes. The
    // attributes are those of a symbolic link itself, not of its target.
    UINT page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    int n = MultiByteToWideChar(page, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? std::size_t(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(page, 0, path.c_str(), -1, wide.data(), n);
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return false;
    default:
        return true;
    }
}

void hold_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        struct _stat64 st;
        if (_fstat64(fd, &st) == 0)
            continue;
        // The mode is the wrong one, so that whatever the stream is used
        // for fails, and says so.
        int held = _open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
        if (held >= 0 && held != fd) {
            _dup2(held, fd);
            _close(held);
        }
    }
}

// The run-time library's streams are all there is: the callers' own block
// reads and writes do the work.
void advise_sequential(std::FILE*) {}

bool copy_rest(std::FILE*, std::FILE*)
{
    return false;
}

// A read past the cache (read_through) meets what the system still holds of
// the file on its way: the file system writes it out first, and a failure
// fails the read. There is nothing to do here, nor pages to drop.
bool write_out(std::FILE*)
{
    return true;
}

void drop_pages(std::FILE*) {}

// Reads up to n bytes of name past the system cache, through a handle of its
// own opened with FILE_FLAG_NO_BUFFERING: whole sectors, from the start,
// into a buffer that VirtualAlloc aligns to 64 KiB (past any sector size),
// the last sector whole too, of which the bytes up to the file's true end
// count.
// Returns the count read, and leaves in there; 0 where the volume does not
// allow such reads, or on the first read's failure, when the caller's own
// reads do the whole work. The sequential hint serves where the flag is
// not honoured (wine reads through Linux's cache).
std::uint64_t read_through(const std::string& name, std::FILE* in, std::uint64_t n)
{
    // A volume whose sector size is not told is taken to have the largest
    // in common use: a multiple of each smaller one. Were it larger still,
    // the last read would fail, and the caller's reads would do the rest.
    const DWORD chunk = 1 << 20;
    DWORD sector = sector_size(name);
    if (sector == 0)
        sector = 4096;
    if (n == 0 || chunk % sector != 0)
        return 0;
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    void* buffer = VirtualAlloc(nullptr, chunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    std::uint64_t done = 0;
    while (buffer && done < n) {
        std::uint64_t left = n - done;
        DWORD want = left < chunk ? DWORD((left + sector - 1) / sector * sector) : chunk;
        DWORD got = 0;
        if (!ReadFile(h, buffer, want, &got, nullptr) || got == 0)
            break;
        done += got < left ? got : left;
        if (got < want)
            break;
    }
    if (buffer)
        VirtualFree(buffer, 0, MEM_RELEASE);
    CloseHandle(h);
    // The caller's reads go on where these stopped.
    if (done != 0 && _fseeki64(in, std::int64_t(done), SEEK_SET) != 0)
        return 0;
    return done;
}

}  // namespace qv
