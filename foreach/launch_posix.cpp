#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "foreach/launch.h"

extern char** environ;

namespace qv {

// /bin/sh -c 'PREFIX "$1"' sh PATH, started with posix_spawn (far cheaper
// per file than a fork of this process). The path is the shell's first
// parameter, never part of its text: a prefix that is not valid shell text
// gives the shell's syntax error, and no file name is ever parsed.
bool launch(const std::string& prefix, const std::string& path)
{
    std::string text = prefix + " \"$1\"";
    char sh[] = "sh", c[] = "-c";
    char* argv[] = {sh, c, text.data(), sh, const_cast<char*>(path.c_str()), nullptr};
    pid_t pid;
    int err = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
    if (err != 0) {
        errno = err;
        return false;
    }
    int ws;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace qv
