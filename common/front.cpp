// SPDX-License-Identifier: MIT
#include "common/front.h"

#include <cstdio>
#include <limits>

#include "common/block.h"
#include "common/platform.h"
#include "common/report.h"

namespace qv {
namespace {

// Writes text; an empty view may have no data at all.
void put(std::string_view text)
{
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), stdout);
}

// Writes text with every "%s" replaced by the program name.
void put_with_name(std::string_view text, const char* prog)
{
    // Each "%s" found writes the text before it and then the name, and the text is cut past it;
    // "Usage: %s [OPTION]" gives "Usage: ", the name, then " [OPTION]" at the end.
    for (std::size_t at; (at = text.find("%s")) != text.npos; text.remove_prefix(at + 2)) {
        put(text.substr(0, at));
        // Through "%s", so a program name holding a percent sign is printed as it stands.
        print(stdout, "%s", prog);
    }
    put(text);
}

void print_help(const Profile& p, const char* prog)
{
    put_with_name(p.synopsis, prog);
    put_with_name(p.description, prog);
    std::fputs("\n", stdout);
    put(p.extra_options);
    std::fputs("-h, --help     Display this help\n"
               "-v, --version  Version information\n", stdout);
}

void print_version(const Profile& p)
{
    put(p.banner);
    std::fputs("\n", stdout);
}

}  // namespace

void no_arguments(const char* prog)
{
    print(stderr, "No arguments. Try %s --help\n", prog);
}

std::int64_t parse_size(const char* s)
{
    // Skips the same characters isspace takes in the C locale: space, and tab through carriage
    // return.
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // The magnitude of INT64_MIN is one more than INT64_MAX.
    const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + negative;
    std::uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        unsigned digit = unsigned(*s - '0');
        // Holds v * 10 + digit <= limit without overflowing; past it the value saturates, so
        // "99999999999999999999" gives INT64_MAX.
        if (v > (limit - digit) / 10) {
            v = limit;
            break;
        }
        v = v * 10 + digit;
    }
    // Negating in unsigned arithmetic lets a magnitude of 2^63 become INT64_MIN.
    return negative ? std::int64_t(0 - v) : std::int64_t(v);
}

int scan(int argc, char** argv, const Profile& p, const Action& act)
{
    const char* prog = argc > 0 && argv[0] ? argv[0] : "";
    if (argc < 2) {
        no_arguments(prog);
        return 0;
    }
    // An operand takes the size of the last -s before it, or the block size when none came before
    // it.
    std::int64_t size = block_size;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view w = argv[i];
        if (w == "-h" || w == "--help") {
            print_help(p, prog);
            // Stopping here skips every later operand, and the status reflects only the earlier
            // ones.
            if (p.stop_after_info)
                break;
        } else if (w == "-v" || w == "--version") {
            print_version(p);
            if (p.stop_after_info)
                break;
        } else if (p.size_option && (w == "-s" || w == "--size")) {
            // The next word is the value, whatever it looks like.
            if (++i == argc) {
                error_printf("Error: Not enough arguments");
                return 1;
            }
            size = parse_size(argv[i]);
        } else {
            // A failed operand does not stop the scan; it only makes the status 1.
            if (!act(argv[i], size))
                status = 1;
        }
    }
    return status;
}

}  // namespace qv
