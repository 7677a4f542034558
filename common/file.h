// SPDX-License-Identifier: MIT
// A small owner for a FILE*, so that no way out of a function leaves a
// stream open. Outputs are closed with close_file, whose result counts.
#pragma once

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "common/memory.h"
#include "common/platform.h"
#include "common/report.h"

namespace qv {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a stream. One that could not be allocated ends the run as any
// allocation failure does (common/memory.h).
inline File open_file(const std::string& name, const char* mode)
{
    File f(open_stream(name, mode));
    if (!f && errno == ENOMEM)
        memory_exhausted();
    return f;
}

// Creates (or empties) an output file of the tool's, announced with
// "Writing file NAME" on standard output; without a stream buffer, so that
// each block goes straight to the file. When it cannot be created, says so
// and gives an empty owner.
inline File create_output(const std::string& name)
{
    File f = open_file(name, "wb");
    if (!f) {
        error_printf("Error: Couldn't write to file %s\n", name.c_str());
        return f;
    }
    std::setvbuf(f.get(), nullptr, _IONBF, 0);
    print(stdout, "Writing file %s\n", name.c_str());
    return f;
}

// Closes the stream now; non-zero when the last bytes could not be written,
// with errno telling why. The explicit flush comes first because not every
// run-time library's fclose reports a failure of its own final flush
// (wine's msvcrt does not). An empty owner has nothing to close.
inline int close_file(File& f)
{
    if (!f)
        return 0;
    std::FILE* p = f.release();
    int flushed = std::fflush(p);
    int err = errno;
    int closed = std::fclose(p);
    if (flushed == 0)
        return closed;
    errno = err;
    return flushed;
}

// Closes an output made by create_output; when its last bytes could not be
// written, says so and gives false.
inline bool close_output(File& f, const std::string& name)
{
    if (close_file(f) == 0)
        return true;
    report_error(name);
    return false;
}

}  // namespace qv
