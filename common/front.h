// SPDX-License-Identifier: MIT
// The command-line front shared by qvsplit, qvjoin, qvcheck and qvrandfile:
// one scan that runs the tool's action on every operand, interleaved with
// the options, and the help and version texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// What the tools differ in; each tool gives what differs from the defaults.
// In synopsis and description, "%s" stands for the program name; every
// line there carries its own newline.
struct Profile {
    std::string_view banner = {};         // the version line, without its newline
    std::string_view synopsis = "Usage: %s [OPTION] ... [FILE] ...\n";
    std::string_view description = {};    // the lines before the empty line
    std::string_view extra_options = {};  // option lines before -h and -v
    bool stop_after_info = true;          // help or version ends the scan
    bool size_option = false;             // "-s"/"--size" sets the size handed on
};

// The per-operand action: the operand as typed and the current size;
// false when the work on it failed (and was reported).
using Action = std::function<bool(const std::string& operand, std::int64_t size)>;

// Runs the action on each operand in order; on an empty command line it
// says so and runs nothing. Returns the exit status: 1 when a size option
// has no value or an action failed, else 0.
int scan(int argc, char** argv, const Profile& p, const Action& act);

// "No arguments. Try %s --help\n" on standard error.
void no_arguments(const char* prog);

// Reads a size as atol does (white space, one sign, digits up to the first
// other character, no digits give 0), saturating at the 64-bit range.
std::int64_t parse_size(const char* s);

}  // namespace qv
