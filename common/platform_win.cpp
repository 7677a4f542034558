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

std::uint64_t read_through(std::FILE*, std::uint64_t)
{
    return 0;
}

}  // namespace qv
