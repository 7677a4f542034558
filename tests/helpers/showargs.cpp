// SPDX-License-Identifier: MIT
// Prints each argument it is given on a line of its own: the argument in
// brackets, in UTF-8, then the UTF-16 code units it reached the program
// as, in hex. It shows how a command line handed to the interpreter came
// through in the end, each letter as the system had it. A Windows program
// (wmain, linked with -municode): the run-time library's narrow argv would
// show a letter outside the ANSI code page as "?" or a look-alike.
#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* w)
{
    std::string s;
    for (; *w; ++w) {
        unsigned long c = *w;
        if (c >= 0xD800 && c < 0xDC00 && w[1] >= 0xDC00 && w[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (unsigned long)(*++w - 0xDC00);
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::printf("[%s]", utf8(argv[i]).c_str());
        for (const wchar_t* w = argv[i]; *w; ++w)
            std::printf(" %04x", unsigned(*w));
        std::printf("\n");
    }
    return 0;
}
