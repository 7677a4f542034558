// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "common/platform_win.h"
#include "foreach/platform.h"

namespace qv {

const char path_separator[] = "\\";

struct DirSearch {
    HANDLE handle;
    WIN32_FIND_DATAW data;
    bool pending;  // data holds an entry not yet given out
    DWORD err;
};

// The pattern is "D\*.*" with D as the system takes it (of any length).
DirSearch* search_begin(const std::string& dir)
{
    DirSearch* s = new DirSearch{};
    std::wstring pattern = system_path(dir);
    if (!pattern.empty() && pattern.back() != L'\\')
        pattern += L'\\';
    s->handle = FindFirstFileW((pattern + L"*.*").c_str(), &s->data);
    if (s->handle != INVALID_HANDLE_VALUE) {
        s->pending = true;
        return s;
    }
    // A drive's root has no "." and "..": when empty it matches nothing,
    // which is an empty listing, not a failure.
    if (GetLastError() == ERROR_FILE_NOT_FOUND)
        return s;
    delete s;
    return nullptr;
}

bool search_next(DirSearch* s, std::string& name)
{
    if (s->handle == INVALID_HANDLE_VALUE)
        return false;
    if (!s->pending) {
        if (!FindNextFileW(s->handle, &s->data)) {
            DWORD e = GetLastError();
            if (e != ERROR_NO_MORE_FILES)
                s->err = e;
            return false;
        }
    }
    s->pending = false;
    name = to_utf8(s->data.cFileName);
    return true;
}

bool search_end(DirSearch* s)
{
    bool ok = s->err == 0;
    if (s->handle != INVALID_HANDLE_VALUE && !FindClose(s->handle))
        ok = false;
    delete s;
    if (!ok)
        errno = EIO;
    return ok;
}

// A path goes to cmd.exe as it is unless it holds a space, a tab, one of the
// characters that cmd.exe's own help says need quotes, one that cmd.exe
// takes as an operator, or "%": then it goes between double quotes, where
// cmd.exe takes & | < > ^ ( ) , ; = and spaces as they are and the program
// gets the path as one argument. A Windows file name holds no double quote.
// A "%" is the exception: cmd.exe expands %NAME% even between quotes. Each
// one is written between a closing and an opening quote, "%", so that the
// text between two of them always begins and ends with a quote: no variable
// has such a name, and cmd.exe leaves the reference to an undefined variable
// as it is. Backslashes right before a closing quote are doubled, so the
// quote is not taken as escaped by the program's argument parsing.
static std::string quoted_path(const std::string& path)
{
    if (path.find_first_of(" \t&()[]{}^=;!'+,`~|<>%\"") == std::string::npos)
        return path;
    std::string q = "\"";
    std::size_t slashes = 0;
    auto close = [&] {
        q.append(slashes, '\\');
        q += '"';
    };
    for (char c : path) {
        if (c == '%') {
            close();
            q += "%\"";
        } else
            q += c;
        slashes = c == '\\' ? slashes + 1 : 0;
    }
    close();
    return q;
}

// _wsystem runs COMSPEC (or cmd.exe) with /c and the line, in UTF-16 as
// the names are. cmd.exe drops the first and the last quote of a line that
// begins with one, so the line goes inside one more pair of quotes to come
// through whole.
bool launch(const std::string& prefix, const std::string& path)
{
    std::string line = "\"" + prefix + " " + quoted_path(path) + "\"";
    errno = 0;
    return _wsystem(to_wide(line).c_str()) != -1 || errno == 0;
}

}  // namespace qv

namespace qv {

// cmd.exe's grammar at the end of the command words: outside double
// quotes "^" escapes the character after it, and "&", "|", "&&" and "||"
// end a command, so the path after them would be a command of its own; a
// "^" at the very end would escape the space before the path.
Ending command_ending(const std::string& prefix)
{
    bool quoted = false;
    // The last two characters that are not plain blanks: each one's value,
    // 0 when it was quoted or escaped.
    char last = 0, before = 0;
    bool any = false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = prefix[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '^' && !quoted && i + 1 < prefix.size()) {
            ++i;
            c = 0;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            continue;
        }
        before = last;
        last = quoted ? 0 : c;
        any = true;
    }
    if (quoted || !any)
        return {Ending::argument, ""};
    if (last == '^')
        return {Ending::escape, "'^'"};
    if (last != '&' && last != '|')
        return {Ending::argument, ""};
    if (before == last)
        return {Ending::separator, last == '&' ? "'&&'" : "'||'"};
    return {Ending::separator, last == '&' ? "'&'" : "'|'"};
}

}  // namespace qv
