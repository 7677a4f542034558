// SPDX-License-Identifier: MIT
// qvjoin: rebuild each BASE from its pieces BASE.001, BASE.002, ...
#include <cerrno>
#include <cstdio>

#include "common/block.h"
#include "common/file.h"
#include "common/front.h"
#include "common/memory.h"
#include "common/pieces.h"
#include "common/platform.h"
#include "common/report.h"

namespace {

const qv::Profile profile = {
    .banner = "qvjoin (QV fileutils) 0.1",
    .synopsis = "Usage: %s [OPTION] ... [BASE] ...\n",
    .description = "Joins  short files into a long file.\n"
                   "BASE is base name of file\n"
                   "E.g. if the following files exist: myfile.001, myfile.002, myfile.003\n"
                   "Then: '%s myfile' concatenates them to create myfile\n",
    .stop_after_info = false,
};

// The base being written, and why a write to it first failed: the stream's
// error indicator stays set, and every later report for the base gives
// that reason.
struct Output {
    std::FILE* f;
    const std::string& name;
    int err = 0;
};

// Right after a write or flush of out: keeps the reason of its first failure.
void note_failure(Output& out)
{
    if (out.err == 0 && std::ferror(out.f))
        out.err = errno;
}

// Appends one piece to out, through the block buffer where the system
// cannot copy it itself. A write error is reported for the base, a read
// error for the piece, each once; either ends this piece only, and the
// result is false.
bool copy_piece(std::FILE* piece, const std::string& name, Output& out, char* block)
{
    qv::advise_sequential(piece);
    if (qv::copy_rest(piece, out.f))
        return true;
    note_failure(out);
    // Blocks are read straight into the block buffer, not through a stream buffer.
    std::setvbuf(piece, nullptr, _IONBF, 0);
    std::size_t n;
    while ((n = std::fread(block, 1, qv::block_size, piece)) > 0) {
        int read_error = std::ferror(piece) ? errno : 0;
        std::fwrite(block, 1, n, out.f);
        note_failure(out);
        if (std::ferror(out.f)) {
            qv::report_error(out.name, out.err);
            return false;
        }
        if (read_error) {
            qv::report_error(name, read_error);
            return false;
        }
    }
    if (std::ferror(piece)) {
        qv::report_error(name);
        return false;
    }
    return true;
}

// The first piece of base's set that is base itself, through any link, or
// "" when there is none: opening base for writing would empty that piece
// before it is read.
std::string piece_that_is_base(const std::string& base)
{
    qv::Status out, st;
    if (!qv::status_of(base, out))
        return "";
    for (unsigned long k = 1;; ++k) {
        std::string name = qv::piece_name(base, k);
        if (!qv::status_of(name, st))
            return "";
        if (qv::same_file(st, out))
            return name;
    }
}

// Rebuilds base from its pieces; false once a failure has been reported.
bool join(const std::string& base, char* block)
{
    std::string name = qv::piece_name(base, 1);
    qv::File piece = qv::open_file(name, "rb");
    // Without a first piece the base is left as it is, not emptied.
    if (!piece) {
        qv::error_printf("Error : File %s does not exist\n", name.c_str());
        return false;
    }
    if (std::string same = piece_that_is_base(base); !same.empty()) {
        qv::report_same_file(same, base);
        return false;
    }
    qv::File f = qv::open_file(base, "wb");
    if (!f) {
        qv::error_printf("Error: Couldn't open %s\n", base.c_str());
        return false;
    }
    Output out = {f.get(), base};
    // The base is the same file all along: its status is taken once.
    qv::Status out_st, st;
    bool out_known = qv::status_of(out.f, out_st);
    bool ok = true;
    for (unsigned long k = 1; piece;) {
        // A link that led nowhere before the base was created leads to it now.
        if (out_known && qv::status_of(piece.get(), st) && qv::same_file(st, out_st)) {
            qv::report_same_file(name, base);
            ok = false;
        } else {
            std::printf("Joining %s\n", name.c_str());
            ok = copy_piece(piece.get(), name, out, block) && ok;
        }
        // One piece open at a time: the next is opened once this one is closed.
        piece.reset();
        piece = qv::open_file(name = qv::piece_name(base, ++k), "rb");
    }
    // A write error already reported stays set on the stream: report once.
    bool reported = std::ferror(out.f);
    if (qv::close_file(f) != 0 && !reported) {
        qv::report_error(base);
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    qv::hold_standard_streams();
    qv::on_memory_exhausted("Memory allocation error : abort");
    // An empty command line ends the run before anything is allocated.
    if (argc < 2) {
        qv::no_arguments(argc > 0 && argv[0] ? argv[0] : "");
        return qv::finish(1);
    }
    std::unique_ptr<char[]> block = qv::new_block();
    return qv::finish(qv::scan(argc, argv, profile, [&](const std::string& base, std::int64_t) {
        return join(base, block.get());
    }));
}
