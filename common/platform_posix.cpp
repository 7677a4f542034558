// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/platform.h"

namespace qv {
namespace {

void fill(const struct stat& s, Status& st)
{
    st.directory = S_ISDIR(s.st_mode);
    st.regular = S_ISREG(s.st_mode);
    st.size = std::uint64_t(s.st_size);
    st.has_id = true;
    st.device = std::uint64_t(s.st_dev);
    st.index = std::uint64_t(s.st_ino);
}

// The null device, on a descriptor above the standard three, so that it
// never stands in for a standard stream that was closed at the start.
int null_device()
{
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || fd > 2)
        return fd;
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return high;
}

}  // namespace

bool status_of(const std::string& path, Status& st)
{
    struct stat s;
    if (stat(path.c_str(), &s) != 0)
        return false;
    fill(s, st);
    return true;
}

bool status_of(std::FILE* f, Status& st)
{
    struct stat s;
    if (fstat(fileno(f), &s) != 0)
        return false;
    fill(s, st);
    return true;
}

bool exists(const std::string& path)
{
    struct stat s;
    if (lstat(path.c_str(), &s) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG;
}

void hold_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is fd itself. The mode is the wrong
        // one, so that whatever the stream is used for fails, and says so.
        int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

void advise_sequential(std::FILE* f)
{
    posix_fadvise(fileno(f), 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool copy_rest(std::FILE* in, std::FILE* out)
{
    if (std::ferror(out) || std::fflush(out) != 0)
        return false;
    // An in-kernel copy between two files of one file system. A file whose
    // first copy yields nothing may still have bytes to read (files of the
    // kernel's own file systems report no size): the caller reads it.
    for (bool first = true;; first = false) {
        ssize_t n = copy_file_range(fileno(in), nullptr, fileno(out), nullptr, 1 << 30, 0);
        if (n < 0 || (n == 0 && first))
            return false;
        if (n == 0)
            return true;
    }
}

bool write_out(std::FILE* f)
{
    if (fdatasync(fileno(f)) == 0)
        return true;
    // Only a write that failed, or a file system that found no room for the
    // bytes when it came to place them, leaves the drive without them. Any
    // other answer says there is no such thing here: nothing kept in memory
    // (EINVAL), a read-only mount (EROFS), a file system that refuses
    // (ENOSYS, EPERM...), a system that syncs only what one may write to
    // (EBADF). The reads then go on as they would.
    return errno != EIO && errno != ENOSPC && errno != EDQUOT;
}

void drop_pages(std::FILE* f)
{
    posix_fadvise(fileno(f), 0, 0, POSIX_FADV_DONTNEED);
}

std::uint64_t read_through(const std::string&, std::FILE* in, std::uint64_t n)
{
    // Sent to the null device, the file's pages are read as read would read
    // them, but nothing is copied out of the kernel.
    static const int null = null_device();
    std::uint64_t done = 0;
    while (null >= 0 && done < n) {
        ssize_t got = sendfile(null, fileno(in), nullptr, std::min<std::uint64_t>(n - done, 1 << 30));
        if (got <= 0)
            break;
        done += std::uint64_t(got);
    }
    return done;
}

}  // namespace qv
