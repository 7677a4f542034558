// SPDX-License-Identifier: MIT
// What the suite needs of the system that differs between POSIX and
// Windows: the file-status query, the standard streams at start, faster
// block I/O, and reads that go to the drive. One implementation per
// platform, platform_*.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qv {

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

// ---- Standard streams

// Occupies each of standard input, output and error that was closed when
// the run began with a descriptor on which every transfer fails, so that no
// file the tool opens takes its place and receives the stream's bytes.
// Called first thing in main.
void hold_standard_streams();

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
