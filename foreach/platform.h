// SPDX-License-Identifier: MIT
// What qvforeach needs of the system that differs between POSIX and
// Windows: listing a directory, and running the user's command for a file
// through the command interpreter. One implementation per platform,
// platform_*.cpp.
#pragma once

#include <string>

namespace qv {

// ---- Directory search

struct DirSearch;

// The separator between a directory and an entry name in a path.
extern const char path_separator[];

// Starts listing directory dir; null when it cannot be listed.
DirSearch* search_begin(const std::string& dir);

// Gives the next entry name, "." and ".." included where the file system
// lists them, in the file system's order; false when there are no more.
bool search_next(DirSearch* s, std::string& name);

// Releases the search; false, with errno set, when closing failed or the
// listing ended on an error rather than at its end.
bool search_end(DirSearch* s);

// ---- Command launcher

// Runs the command prefix with path as one more argument, through the
// interpreter, and waits for it to end, whatever its exit status. The path
// reaches the command byte for byte, with nothing in it expanded or run.
// False, with errno set, when the interpreter could not start.
bool launch(const std::string& prefix, const std::string& path);

}  // namespace qv
