// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "foreach/platform.h"

extern char** environ;

namespace qv {

const char path_separator[] = "/";

struct DirSearch {
    DIR* dir;
    int err;
};

DirSearch* search_begin(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    return d ? new DirSearch{d, 0} : nullptr;
}

bool search_next(DirSearch* s, std::string& name)
{
    // readdir gives null both at the end and on an error; only errno tells.
    errno = 0;
    const dirent* e = readdir(s->dir);
    if (!e) {
        s->err = errno;
        return false;
    }
    name = e->d_name;
    return true;
}

bool search_end(DirSearch* s)
{
    int err = s->err;
    if (closedir(s->dir) != 0 && err == 0)
        err = errno;
    delete s;
    errno = err;
    return err == 0;
}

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
