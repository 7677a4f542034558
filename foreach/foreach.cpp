// SPDX-License-Identifier: MIT
// qvforeach: run a command once for every regular file in a directory tree.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/platform.h"
#include "common/report.h"
#include "foreach/platform.h"

namespace {

std::string prefix;

// A directory of the walk path: its entries, read whole and the listing
// closed before any of them is taken in hand, so that the walk holds no
// open directory while it descends; the next entry to take; and the error
// that ended the listing, reported when the directory's walk is over.
struct Level {
    std::string dir;
    qv::Status st;
    std::vector<std::string> names;
    std::size_t next = 0;
    int err = 0;
};

// Runs the command for one file, the path as one argument of its own. The
// command's own exit status is of no concern here; false when it could
// not be started.
bool run(const std::string& path)
{
    // The command writes to the same output: what was said so far goes first.
    qv::flush_output();
    if (qv::launch(prefix, path))
        return true;
    qv::report_error(path);
    return false;
}

// Lists directory dir, st being its status, onto the walk path; false,
// said on standard output, when it is on the path already (a link loop)
// or cannot be listed.
bool enter(std::vector<Level>& path, const std::string& dir, const qv::Status& st)
{
    for (const Level& l : path) {
        if (qv::same_file(l.st, st)) {
            qv::print(stdout, "Error: %s loops back to a directory being walked\n", dir.c_str());
            return false;
        }
    }
    Level l{dir, st, {}};
    errno = 0;
    qv::DirSearch* s = qv::search_begin(dir);
    if (!s && errno == ENOMEM)
        qv::memory_exhausted();
    if (!s) {
        qv::print(stdout, "%s: Error invalid file spec\n", dir.c_str());
        return false;
    }
    std::string name;
    while (qv::search_next(s, name))
        l.names.push_back(name);
    if (!qv::search_end(s))
        l.err = errno;
    path.push_back(std::move(l));
    return true;
}

// Runs the command for each regular file under dir, st being its status:
// depth-first in listing order, a subdirectory walked when its entry is
// met. The walk path is a stack of its own, so neither the depth of the
// tree nor the descriptor limit bounds the walk. Whatever fails is
// reported and passed over, and the walk goes on; the result is 1 when
// anything failed, at any depth, else 0.
int walk(const std::string& dir, const qv::Status& st)
{
    std::vector<Level> path;
    if (!enter(path, dir, st))
        return 1;
    int result = 0;
    while (!path.empty()) {
        Level& l = path.back();
        if (l.next == l.names.size()) {
            if (l.err != 0) {
                qv::report_error(l.dir, l.err);
                result = 1;
            }
            path.pop_back();
            continue;
        }
        const std::string name = l.names[l.next++];
        // Every entry is classified by the status of its full path, so that
        // links are followed; "." and ".." are queried like the rest.
        const std::string entry = l.dir + qv::path_separator + name;
        qv::Status est;
        if (!qv::status_of(entry, est)) {
            if (errno == ENOMEM)
                qv::memory_exhausted();
            qv::print(stdout, "Error: %s non-existent\n", entry.c_str());
            result = 1;
        } else if (est.directory) {
            if (name != "." && name != ".." && !enter(path, entry, est))
                result = 1;
        } else if (est.regular && !run(entry))
            result = 1;
    }
    return result;
}

// The start directory: 1 when it does not exist or is no directory, else
// the result of its walk.
int visit(const std::string& path)
{
    qv::Status st;
    if (!qv::status_of(path, st)) {
        if (errno == ENOMEM)
            qv::memory_exhausted();
        qv::print(stdout, "non-existent\n");
        return 1;
    }
    if (!st.directory) {
        qv::print(stdout, "Error: %s is not a directory\n", path.c_str());
        return 1;
    }
    return walk(path, st);
}

// The refusal of command words after which the path would not be an
// argument of the command; false, said on standard error, for those.
bool path_is_argument()
{
    const qv::Ending e = qv::command_ending(prefix);
    switch (e.kind) {
    case qv::Ending::argument:
        return true;
    case qv::Ending::separator:
        qv::error_printf("Error: the command words end in %s: each path would be run as a command of "
                         "its own\n", e.text.c_str());
        break;
    case qv::Ending::escape:
        qv::error_printf("Error: the command words end in %s: each path would be joined to the text "
                         "before it\n", e.text.c_str());
        break;
    case qv::Ending::no_command:
        qv::error_printf("Error: the command words name no command to give each path to\n");
        break;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    qv::on_memory_exhausted("Memory allocation failure trying to construct command\n");
    qv::start(argc, argv);
    // The command words joined as they are: they are the user's own shell
    // text, pipes, redirections and quotes included. All blank, they would
    // leave the bare paths to be run as commands.
    for (int i = 2; i < argc; ++i)
        prefix += std::string(i > 2 ? " " : "") + argv[i];
    if (prefix.find_first_not_of(" \t\n\v\f\r") == std::string::npos) {
        qv::error_printf("Error: no command to execute\n");
        return 1;
    }
    if (!path_is_argument())
        return 1;
    // From here what is allocated is for the walk and each file's command line.
    qv::on_memory_exhausted("Memory allocation failure\n");
    return qv::finish(visit(argv[1]));
}
