// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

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

namespace {

// ---- The shell's grammar, as far as the end of the command words needs it

// A word or an operator of shell text.
struct Token {
    std::string text;
    bool op = false;
    bool quoted = false;  // a word with a quote, an escape or a substitution in it
};

enum class Scan {
    complete,
    open,       // the text ends inside a quote, a substitution or a comment
    backslash,  // the text ends in a backslash that escapes what follows
};

// From text[i], the opening of $( ), ${ } or ` `, to just past its close;
// false when it does not close.
bool skip_substitution(const std::string& text, std::size_t& i)
{
    if (text[i] == '`') {
        for (++i; i < text.size(); ++i) {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '`') {
                ++i;
                return true;
            }
        }
        return false;
    }
    const char open = text[i + 1], close = open == '(' ? ')' : '}';
    int depth = 0;
    for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
        } else if (c == '\'') {
            i = text.find('\'', i + 1);
            if (i == std::string::npos)
                return false;
        } else if (c == open) {
            ++depth;
        } else if (c == close && --depth == 0) {
            ++i;
            return true;
        }
    }
    return false;
}

bool is_name(const std::string& s)
{
    return !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0])) &&
           std::all_of(s.begin(), s.end(), [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); });
}

// The tokens of shell text, with the shell's quoting, escapes,
// substitutions and comments taken into account.
Scan tokenize(const std::string& text, std::vector<Token>& tokens)
{
    static const char* const pairs[] = {"&&", "||", ";;", ";&", "|&", ">>", "<<", "<&", ">&", "<>", ">|"};
    Token word;
    bool in_word = false;
    auto end_word = [&] {
        if (in_word)
            tokens.push_back(word);
        word = {};
        in_word = false;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        std::size_t end = i + 1;
        if (c == '\\') {
            if (i + 1 == text.size())
                return Scan::backslash;
            end = i + 2;
            if (text[i + 1] == '\n') {  // a line continuation: nothing at all
                i = end;
                continue;
            }
        } else if (c == '\'') {
            end = text.find('\'', i + 1);
            if (end++ == std::string::npos)
                return Scan::open;
        } else if (c == '"') {
            while (end < text.size() && text[end] != '"')
                end += text[end] == '\\' ? 2 : 1;
            if (end++ >= text.size())
                return Scan::open;
        } else if (c == '`' || (c == '$' && i + 1 < text.size() && (text[i + 1] == '(' || text[i + 1] == '{'))) {
            end = i;
            if (!skip_substitution(text, end))
                return Scan::open;
        } else if (c == '#' && !in_word) {
            // A comment runs to the end of its line; without one it takes
            // in the path, as a user may mean it to.
            i = text.find('\n', i);
            if (i == std::string::npos)
                return Scan::open;
            continue;
        } else if (c == ' ' || c == '\t') {
            end_word();
            i = end;
            continue;
        } else if (c == '\n' || std::strchr(";&|<>()", c)) {
            // Digits right before a redirection name the descriptor it is of.
            if ((c == '<' || c == '>') && in_word && !word.quoted &&
                word.text.find_first_not_of("0123456789") == std::string::npos) {
                word = {};
                in_word = false;
            }
            end_word();
            Token op{std::string(1, c), true};
            for (const char* p : pairs)
                if (text.compare(i, 2, p) == 0)
                    op.text = p;
            if (op.text == "<<" && text.compare(i, 3, "<<-") == 0)
                op.text = "<<-";
            tokens.push_back(op);
            i += op.text.size();
            continue;
        } else {
            word.text += c;
            in_word = true;
            i = end;
            continue;
        }
        word.text += text.substr(i, end - i);
        word.quoted = in_word = true;
        i = end;
    }
    end_word();
    return Scan::complete;
}

// An operator after which a new command begins.
bool ends_command(const Token& t)
{
    static const std::set<std::string> ops = {";", "&", "|", "&&", "||", ";;", ";&", "|&", "\n"};
    return t.op && ops.count(t.text) != 0;
}

// ---- The direct start

// The reserved words and builtins of POSIX sh, dash and bash: a command
// that begins with one of them is the shell's own.
const std::set<std::string> shell_words = {
    "!", ".", ":", "[", "[[", "]]", "alias", "bg", "bind", "break", "builtin", "caller", "case",
    "cd", "chdir", "command", "compgen", "complete", "compopt", "continue", "coproc", "declare",
    "dirs", "disown", "do", "done", "echo", "elif", "else", "enable", "esac", "eval", "exec",
    "exit", "export", "false", "fc", "fg", "fi", "for", "function", "getopts", "hash", "help",
    "history", "if", "in", "jobs", "kill", "let", "local", "login", "logout", "mapfile", "newgrp",
    "popd", "printf", "pushd", "pwd", "read", "readarray", "readonly", "return", "select", "set",
    "shift", "shopt", "source", "suspend", "test", "then", "time", "times", "trap", "true",
    "type", "typeset", "ulimit", "umask", "unalias", "unset", "until", "wait", "while", "{", "}",
};

// The command words as the program's own arguments, when all the shell
// would do with them is split them at spaces and find the program: plain
// words (letters, digits and characters that mean nothing to the shell),
// the first neither an assignment nor one of the shell's own words.
bool plain_words(const std::string& prefix, std::vector<std::string>& words)
{
    static const char plain[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./,:@%+=^ ";
    if (prefix.find_first_not_of(plain) != std::string::npos)
        return false;
    for (std::size_t at = 0, end; at < prefix.size(); at = end + 1) {
        end = std::min(prefix.find(' ', at), prefix.size());
        if (end > at)
            words.push_back(prefix.substr(at, end - at));
    }
    return !words.empty() && words[0].find('=') == std::string::npos && shell_words.count(words[0]) == 0;
}

// The environment a shell started here would give its commands, but for
// the order of the entries; null when that is more than this process's
// own with PWD set. The shell sets PWD to the current directory when it
// does not name it (a program that changed directory seldom says so);
// every other entry must be a variable whose name the shell takes, each
// name once, none of IFS, OPTIND and PPID (which the shell sets anew), and
// PATH set, with no "%" (the shell's own marks) in it, so that posix_spawnp
// searches it as the shell does. Made once: nothing here changes the
// environment or the current directory.
char* const* shell_environment()
{
    static std::vector<std::string> entries;
    static std::vector<char*> env;
    static const bool same = [] {
        std::set<std::string> names;
        struct stat here, there;
        if (stat(".", &here) != 0)
            return false;
        for (char** e = environ; *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (!eq)
                return false;
            const std::string name(*e, std::size_t(eq - *e));
            if (!is_name(name) || !names.insert(name).second || name == "IFS" || name == "OPTIND" ||
                name == "PPID" || (name == "PATH" && std::strchr(eq, '%')))
                return false;
            if (name == "PWD" && (eq[1] != '/' || stat(eq + 1, &there) != 0 || there.st_dev != here.st_dev ||
                                  there.st_ino != here.st_ino))
                continue;
            entries.push_back(*e);
        }
        if (!names.count("PATH"))
            return false;
        if (entries.size() == names.size() && names.count("PWD")) {
            env.assign(environ, environ + entries.size() + 1);
            return true;
        }
        // PWD, as the shell sets it: the physical path of the directory.
        std::vector<char> cwd(4096);
        while (!getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE)
                return false;
            cwd.resize(cwd.size() * 2);
        }
        entries.push_back(std::string("PWD=") + cwd.data());
        for (std::string& e : entries)
            env.push_back(e.data());
        env.push_back(nullptr);
        return true;
    }();
    return same ? env.data() : nullptr;
}

// Starts argv[0] (found on PATH unless it holds a slash) with argv, with
// no signal blocked, as the shell starts a command.
int start(pid_t& pid, const char* file, char* const argv[], char* const env[])
{
    posix_spawnattr_t attr;
    int err = posix_spawnattr_init(&attr);
    if (err != 0)
        return err;
    sigset_t none;
    sigemptyset(&none);
    err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    if (err == 0)
        err = posix_spawnattr_setsigmask(&attr, &none);
    if (err == 0)
        err = posix_spawnp(&pid, file, nullptr, &attr, argv, env);
    posix_spawnattr_destroy(&attr);
    return err;
}

int wait_for(pid_t pid)
{
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    return ws;
}

}  // namespace

Ending command_ending(const std::string& prefix)
{
    std::vector<Token> tokens;
    switch (tokenize(prefix, tokens)) {
    case Scan::backslash:
        return {Ending::escape, "a backslash"};
    case Scan::open:
        // The shell reports what does not close; a comment takes in the path.
        return {Ending::argument, ""};
    case Scan::complete:
        break;
    }
    if (tokens.empty())
        return {Ending::argument, ""};
    if (ends_command(tokens.back()))
        return {Ending::separator, tokens.back().text == "\n" ? "a newline" : "'" + tokens.back().text + "'"};
    // The last command: what follows the last operator that ends one or
    // opens or closes a subshell.
    std::size_t first = tokens.size();
    while (first > 0 && !ends_command(tokens[first - 1]) && tokens[first - 1].text != "(" &&
           tokens[first - 1].text != ")")
        --first;
    if (first == tokens.size())
        return {Ending::argument, ""};  // after a parenthesis the shell reports a syntax error
    bool assigned = false;
    for (std::size_t i = first; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.op)
            ++i;  // a redirection and its file
        else if (t.text == "!" && !assigned)
            continue;
        else if (t.text.find('=') != std::string::npos && is_name(t.text.substr(0, t.text.find('='))))
            assigned = true;
        else
            return {Ending::argument, ""};
    }
    return {Ending::no_command, ""};
}

// Where the shell would only split the command words at spaces and find
// the program, the program is started directly (posix_spawnp, which
// searches PATH as the shell does), the words and the path its arguments:
// far cheaper per file than a shell. Otherwise, or when that start fails
// (not found, no permission, not an executable format such as a script
// without "#!"), /bin/sh -c 'PREFIX "$1"' sh PATH, which tries the same
// by its own rules and says what it says. The path is then the shell's
// first parameter, never part of its text: a prefix that is not valid
// shell text gives the shell's syntax error, and no file name is ever
// parsed.
bool launch(const std::string& prefix, const std::string& path)
{
    pid_t pid;
    std::vector<std::string> words;
    char* const* env = shell_environment();
    if (env && plain_words(prefix, words)) {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(const_cast<char*>(path.c_str()));
        argv.push_back(nullptr);
        if (start(pid, argv[0], argv.data(), env) == 0) {
            const int ws = wait_for(pid);
            // The shell's word on a command that a signal ended, but for
            // an interrupt and a broken pipe, which it leaves unsaid.
            if (WIFSIGNALED(ws) && WTERMSIG(ws) != SIGINT && WTERMSIG(ws) != SIGPIPE)
                std::fprintf(stderr, "%s%s\n", strsignal(WTERMSIG(ws)), WCOREDUMP(ws) ? " (core dumped)" : "");
            return true;
        }
    }
    std::string text = prefix + " \"$1\"";
    char sh[] = "sh", c[] = "-c";
    char* argv[] = {sh, c, text.data(), sh, const_cast<char*>(path.c_str()), nullptr};
    // Not posix_spawnp: the shell is /bin/sh whatever PATH holds.
    int err = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
    if (err != 0) {
        errno = err;
        return false;
    }
    wait_for(pid);
    return true;
}

}  // namespace qv
