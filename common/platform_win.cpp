// SPDX-License-Identifier: MIT
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "common/platform.h"
#include "common/platform_win.h"

// The run-time library's own start-up parse of the command line, in its
// wide form: the same words, by the same rules, as the argv it hands main.
struct StartupInfo {
    int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int wildcard, StartupInfo* info);
// Whether the start-up expands wildcards in the words (mingw-w64's setting).
extern "C" int _dowildcard;

namespace qv {
namespace {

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
    wchar_t root[MAX_PATH];
    DWORD per_cluster, sector, free, total;
    if (!GetVolumePathNameW(system_path(name).c_str(), root, MAX_PATH) ||
        !GetDiskFreeSpaceW(root, &per_cluster, &sector, &free, &total))
        return 0;
    return sector;
}

void fill_type(DWORD attributes, DWORD size_high, DWORD size_low, Status& st)
{
    st.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    st.regular = !st.directory;
    st.size = (std::uint64_t(size_high) << 32) | size_low;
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

bool starts_with(const std::wstring& s, const wchar_t* prefix)
{
    return s.compare(0, std::wcslen(prefix), prefix) == 0;
}

}  // namespace

std::wstring to_wide(std::string_view s)
{
    std::wstring w;
    w.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // No overlong form, nothing beyond U+10FFFF.
        ok = ok && (len != 3 || cp >= 0x800) && (len != 4 || (cp >= 0x10000 && cp <= 0x10FFFF));
        if (!ok) {
            w += wchar_t(0xFFFD);
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            w += wchar_t(0xD800 + (cp >> 10));
            w += wchar_t(0xDC00 + (cp & 0x3FF));
        } else
            w += wchar_t(cp);
    }
    return w;
}

std::string to_utf8(std::wstring_view w)
{
    std::string s;
    s.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[++i] - 0xDC00u);
        if (cp < 0x80)
            s += char(cp);
        else if (cp < 0x800) {
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }
    return s;
}

std::wstring system_path(const std::string& name)
{
    std::wstring w = to_wide(name);
    if (w.empty() || starts_with(w, L"\\\\?\\"))
        return w;
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return w;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size())
        return w;
    full.resize(n);
    if (starts_with(full, L"\\\\.\\"))
        return full;
    if (starts_with(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

void start(int& argc, char**& argv)
{
    hold_standard_streams();
    int n = 0;
    wchar_t** words = nullptr;
    wchar_t** env = nullptr;
    StartupInfo info = {0};
    __wgetmainargs(&n, &words, &env, _dowildcard, &info);
    if (!words)
        return;
    // Kept for the whole run, as argv is.
    static std::vector<std::string> utf8;
    static std::vector<char*> vector;
    for (int i = 0; i < n; ++i)
        utf8.push_back(to_utf8(words[i]));
    for (std::string& word : utf8)
        vector.push_back(word.data());
    vector.push_back(nullptr);
    argc = n;
    argv = vector.data();
}

std::FILE* open_stream(const std::string& name, const char* mode)
{
    const std::wstring wide_mode(mode, mode + std::strlen(mode));
    return _wfopen(system_path(name).c_str(), wide_mode.c_str());
}

// The system's own query rather than the run-time library's stat, whose
// names are limited to MAX_PATH and which takes the "?" of the \\?\ form
// for a wildcard. It follows links, as stat does.
bool exists(const std::string& path)
{
    // The attributes are those of a symbolic link itself, not of its target.
    if (GetFileAttributesW(system_path(path).c_str()) != INVALID_FILE_ATTRIBUTES)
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

bool status_of(const std::string& path, Status& st)
{
    const std::wstring name = system_path(path);
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        // A device (NUL, CON, a pipe) exists and is neither type.
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)) {
            fill_type(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, st);
            fill_id(h, st);
        }
        CloseHandle(h);
    } else {
        // A file the system keeps from everyone (a paging file) can still
        // be examined, without its identity.
        DWORD err = GetLastError();
        WIN32_FILE_ATTRIBUTE_DATA a;
        if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) ||
            !GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &a))
            return false;
        fill_type(a.dwFileAttributes, a.nFileSizeHigh, a.nFileSizeLow, st);
    }
    // A name written with a trailing separator stands for a directory.
    const char last = path.empty() ? '\0' : path.back();
    return st.directory || (last != '\\' && last != '/');
}

bool status_of(std::FILE* f, Status& st)
{
    struct _stat64 s;
    if (_fstat64(_fileno(f), &s) != 0)
        return false;
    st.directory = (s.st_mode & _S_IFMT) == _S_IFDIR;
    st.regular = (s.st_mode & _S_IFMT) == _S_IFREG;
    st.size = std::uint64_t(s.st_size);
    fill_id(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))), st);
    return true;
}

// To a console the text goes as characters, through WriteConsoleW, once
// what the stream holds has gone before it; with "\r\n" line ends, as the
// run-time library's text mode writes them. No code page of the console is
// changed: it belongs to whoever runs the program.
void vprint(std::FILE* f, const char* format, std::va_list ap)
{
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    DWORD mode;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) {
        std::vfprintf(f, format, ap);
        return;
    }
    std::va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (n < 0)
        return;
    std::string text(std::size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, ap);
    text.resize(std::size_t(n));
    std::wstring wide;
    for (wchar_t c : to_wide(text)) {
        if (c == L'\n')
            wide += L'\r';
        wide += c;
    }
    std::fflush(f);
    for (std::size_t at = 0; at < wide.size();) {
        DWORD done = 0;
        // In parts the console surely takes, a surrogate pair never split.
        DWORD chunk = DWORD(std::min<std::size_t>(wide.size() - at, 8192));
        if (chunk > 1 && at + chunk < wide.size() && wide[at + chunk - 1] >= 0xD800 && wide[at + chunk - 1] < 0xDC00)
            --chunk;
        if (!WriteConsoleW(h, wide.data() + at, chunk, &done, nullptr) || done == 0) {
            // What the console refused goes to the stream, whose error
            // indicator then says so.
            if (at == 0)
                std::fwrite(text.data(), 1, text.size(), f);
            return;
        }
        at += done;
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
    HANDLE h = CreateFileW(system_path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
