// SPDX-License-Identifier: MIT
// What the suite needs of the system that differs between POSIX and
// Windows: the start of a run, opening a file by its name, the file-status
// query, text output, faster block I/O, and reads that go to the drive.
// Names are UTF-8 throughout; on Windows only these files see them as the
// system's UTF-16. One implementation per platform, platform_*.cpp.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qv {

// ---- Start of a run

// Called first thing in main. Occupies each of standard input, output and
// error that was closed when the run began with a descriptor on which
// every transfer fails, so that no file the tool opens takes its place and
// receives the stream's bytes. On Windows it also puts the command line's
// words in place of argv in UTF-8, as the system has them (the run-time
// library's own argv holds them in the ANSI code page, a letter outside it
// replaced by "?" or by a look-alike).
void start(int& argc, char**& argv);

// ---- Names

// Opens the file name with a mode of fopen's.
std::FILE* open_stream(const std::string& name, const char* mode);

// ---- File status

struct Status {
    bool directory = false;
    bool regular = false;
    std::uint64_t size = 0;
    // Identity of the file behind the name, the same for every link to it.
    bool has_id = false;
    std::uint64_t device = 0, index = 0;
};

// Both follow symbolic links; false when the file cannot be examined.
bool status_of(const std::string& path, Status& st);
bool status_of(std::FILE* f, Status& st);

// False only when nothing at all has this name: a symbolic link that leads
// nowhere exists, and so does a name the system will not let us examine.
bool exists(const std::string& path);

inline bool same_file(const Status& a, const Status& b)
{
    return a.has_id && b.has_id && a.device == b.device && a.index == b.index;
}

// ---- Text output

// printf to f, standard output or error, where the text holds names: a
// console shows their characters, a file or pipe receives the UTF-8 bytes.
void vprint(std::FILE* f, const char* format, std::va_list ap);

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline void print(std::FILE* f, const char* format, ...)
{
    std::va_list ap;
    va_start(ap, format);
    vprint(f, format, ap);
    va_end(ap);
}

// ---- Block I/O: a read-ahead hint, and a copy that stays inside the
// system. Each may do nothing at all.

// Tells the system that f will be read once, from its start to its end.
void advise_sequential(std::FILE* f);

// Copies the rest of in to out inside the system, from the current position
// of each, when both are files it can copy between; in may hold no buffered
// bytes, and what out holds is flushed first. True when the end of in was
// reached. False when the caller is to copy the rest with its own reads and
// writes: out has already failed, or the platform has no such copy, or not
// for these files, or it met an error, which the caller's reads and writes
// then meet and report in their usual way.
bool copy_rest(std::FILE* in, std::FILE* out);

// ---- Reading from the drive: what a read check asks, which the system's
// copy of a file in memory would answer in the drive's place.

// Has the system write out what it still holds of f that its drive has not
// got yet. False when that failed for want of the drive (an I/O error, or
// no room for the bytes): the drive does not hold them. True where the file
// system has nothing to write out or no such thing (a file system in memory,
// a read-only mount, one that refuses).
bool write_out(std::FILE* f);

// Drops the system's copy of the pages of f, so that the next reads of them
// go to the drive. Pages that another program has mapped stay. May do
// nothing, where the platform reads past its cache in read_through instead.
void drop_pages(std::FILE* f);

// Reads up to n bytes of the file name, open as in, from its start, without
// handing them out, past the system's cache where the platform can; in is at
// its start and holds no buffered bytes, and is left after the bytes read.
// Returns the count read, less than n when the platform cannot do this (or
// not for this file) or met the end of the file or an error: the caller's
// own reads go on from there and meet whatever stopped it.
std::uint64_t read_through(const std::string& name, std::FILE* in, std::uint64_t n);

}  // namespace qv
