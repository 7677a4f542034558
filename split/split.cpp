// SPDX-License-Identifier: MIT
// qvsplit: cut each file into pieces of 1,440,000 bytes, FILE.001, FILE.002, ...
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/block.h"
#include "common/file.h"
#include "common/front.h"
#include "common/memory.h"
#include "common/pieces.h"
#include "common/platform.h"
#include "common/report.h"

namespace {

const qv::Profile profile = {
    .banner = "qvsplit (QV fileutils) 0.1",
    .description = "Splits a long file into several shorter ones.\n",
};

// A block is written in slices: here one write of a whole block costs the
// system far more than slices once gigabytes are being written (2 GiB in
// bench/run --sweep), and the bytes and reports are those of one write.
constexpr std::size_t write_slice = 128 * 1024;

// A piece already written, by the identity of the file it went to.
struct Written {
    std::string name;
    qv::Status st;
};

// Writes one piece of the n bytes at block and notes it in written; false
// once a failure has been reported.
bool write_piece(const std::string& name, const char* block, std::size_t n, std::vector<Written>& written)
{
    qv::File piece = qv::create_output(name);
    if (!piece)
        return false;
    // Only a regular file holds what was written to it: the null device
    // may take every piece. One that cannot be examined could not be
    // told apart from a later piece linked to it.
    qv::Status st;
    if (!qv::status_of(piece.get(), st)) {
        qv::report_error(name);
        return false;
    }
    if (st.regular)
        written.push_back({name, st});
    for (std::size_t at = 0; at < n; at += write_slice) {
        std::size_t m = std::min(write_slice, n - at);
        if (std::fwrite(block + at, 1, m, piece.get()) != m || std::ferror(piece.get())) {
            qv::report_error(name);
            return false;
        }
    }
    return qv::close_output(piece, name);
}

// True when name may be opened as a piece: it is neither the input nor a
// piece already written, through any link. Otherwise says why; a name
// that is there but cannot be examined is not emptied unseen.
bool may_write(const std::string& name, std::FILE* in, const std::string& in_name,
               const std::vector<Written>& written)
{
    qv::Status st, in_st;
    if (!qv::status_of(name, st)) {
        // Nothing there, or a link that leads nowhere: opening creates a file.
        if (int err = errno; err != ENOENT && qv::exists(name)) {
            qv::report_error(name, err);
            return false;
        }
        return true;
    }
    if (!qv::status_of(in, in_st)) {
        qv::report_error(in_name);
        return false;
    }
    std::string earlier = qv::same_file(st, in_st) ? in_name : "";
    for (const Written& w : written)
        if (earlier.empty() && qv::same_file(st, w.st))
            earlier = w.name;
    if (earlier.empty())
        return true;
    qv::report_same_file(name, earlier);
    return false;
}

// Cuts one file into its pieces, through the block buffer; false once a
// failure has been reported.
bool split(const std::string& name, char* block)
{
    qv::File in = qv::open_file(name, "rb");
    if (!in) {
        qv::error_printf("Error: Couldn't open %s\n", name.c_str());
        return false;
    }
    // Each block is read straight into the block buffer.
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    qv::advise_sequential(in.get());
    std::vector<Written> written;
    for (unsigned long k = 1;; ++k) {
        std::size_t n = std::fread(block, 1, qv::block_size, in.get());
        // A failed read loses the bytes it delivered: no short piece is made.
        if (std::ferror(in.get())) {
            qv::report_error(name);
            return false;
        }
        if (n == 0)
            return true;
        std::string piece = qv::piece_name(name, k);
        // Opening a piece truncates it: never when it is the input itself
        // or a piece already written.
        if (!may_write(piece, in.get(), name, written) || !write_piece(piece, block, n, written))
            return false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qv::on_memory_exhausted("Couldn't allocate memory\n");
    qv::start(argc, argv);
    std::unique_ptr<char[]> block = qv::new_block();
    return qv::finish(qv::scan(argc, argv, profile, [&](const std::string& name, std::int64_t) {
        return split(name, block.get());
    }));
}
