// SPDX-License-Identifier: MIT
#include "common/memory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/report.h"

namespace qv {
namespace {

const char* memory_message = "";

}  // namespace

void on_memory_exhausted(const char* message)
{
    memory_message = message;
    // operator new calls this in place of throwing; so does the nothrow
    // form, which would otherwise throw and catch inside.
    std::set_new_handler(memory_exhausted);
}

void memory_exhausted()
{
    // Writing the message needs no memory on POSIX: standard error has no
    // buffer, and standard output already has its own or writes unbuffered.
    // A console on Windows takes the text in UTF-16, made on the heap: when
    // that fails too, the message goes out as it is.
    static bool ending = false;
    if (ending) {
        std::fputs(memory_message, stderr);
        std::exit(1);
    }
    ending = true;
    error_printf("%s", memory_message);
    // exit, not _Exit: the outputs still open are flushed and closed, as on
    // any other failure that ends a run.
    std::exit(1);
}

}  // namespace qv
