// SPDX-License-Identifier: MIT
// What qvforeach needs of the system that differs between POSIX and
// Windows: listing a directory, and running the user's command for a file
// through the command interpreter (or, where the interpreter would only
// split words, starting the program itself). One implementation per
// platform, platform_*.cpp.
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

// What the interpreter's grammar makes of the path put after the command
// words prefix.
struct Ending {
    enum Kind {
        argument,    // an argument of the command, as it should be
        separator,   // the words end in an operator that ends the command:
                     // the path would be a command of its own
        escape,      // the words end in an escape: the path would be joined
                     // to the text before it
        no_command,  // the last command has no name: the path would be it
    } kind;
    std::string text;  // the ending as a message shows it: "';'", "a newline"
};
Ending command_ending(const std::string& prefix);

// Runs the command prefix with path as one more argument and waits for it
// to end, whatever its exit status: as the interpreter would run it, with
// the same output, messages and files made. The path reaches the command
// byte for byte, with nothing in it expanded or run. False, with errno
// set, when neither the command nor the interpreter could start.
bool launch(const std::string& prefix, const std::string& path);

}  // namespace qv
