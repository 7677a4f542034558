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

// The base being written, why a write to it first failed (the stream's
// error indicator stays set, and every later report for the base gives that
// reason), and whether that failure has been reported yet.
struct Output {
    std::FILE* f;
    const std::string& name;
    int err = 0;
    bool reported = false;
};

// Right after a write or flush of out: keeps the reason of its first failure.
void note_failure(Output& out)
{
    if (out.err == 0 && std::ferror(out.f))
        out.err = errno;
}

void report_output(Output& out)
{
    qv::report_error(out.name, out.err);
    out.reported = true;
}

// Appends one piece to out, through the block buffer where the system
// cannot copy it itself. A write error is reported for the base: for the
// piece before whose bytes it first shows, even one that yields none, and
// again for each later piece that yields bytes. A read error is reported
// for the piece. Either ends this piece only, and the result is false.
bool copy_piece(std::FILE* piece, const std::string& name, Output& out, char* block)
{
    qv::advise_sequential(piece);
    bool failed_before = out.err != 0;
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
        if (out.err != 0) {
            report_output(out);
            return false;
        }
        if (read_error) {
            qv::report_error(name, read_error);
            return false;
        }
    }
    int read_error = std::ferror(piece) ? errno : 0;
    // Shown by the flush before this piece, which gave no write to show it.
    if (out.err != 0 && !failed_before)
        report_output(out);
    if (read_error)
        qv::report_error(name, read_error);
    return out.err == 0 && read_error == 0;
}

// Opens a piece for reading; without it, errno says why. A directory is
// no piece, whether or not the system opens it.
qv::File open_piece(const std::string& name)
{
    qv::File f = qv::open_file(name, "rb");
    int err = errno;
    qv::Status st;
    if (f ? qv::status_of(f.get(), st) && st.directory : qv::status_of(name, st) && st.directory) {
        f.reset();
        err = EISDIR;
    }
    errno = err;
    return f;
}

// Looks over base's set, up to the first number whose name does not exist
// at all, before base is opened for writing, which would empty it. Each
// piece must be a file that can be opened for reading and not base itself,
// through any link; the first that is not is reported and the result is 0.
// Otherwise the number of pieces. A pipe or device is not opened here:
// opening one may be an event for whatever is at its other end.
unsigned long readable_set(const std::string& base)
{
    qv::Status out, st;
    bool out_exists = qv::status_of(base, out);
    // A base that is there but cannot be examined cannot be told apart
    // from the pieces, so it is not emptied unseen.
    if (int err = errno; !out_exists && err != ENOENT && qv::exists(base)) {
        qv::report_error(base, err);
        return 0;
    }
    unsigned long k = 1;
    for (std::string name; qv::exists(name = qv::piece_name(base, k)); ++k) {
        // Without a status (a link that leads nowhere, among others) the
        // open says why.
        bool known = qv::status_of(name, st);
        if (known && out_exists && qv::same_file(st, out)) {
            qv::report_same_file(name, base);
            return 0;
        }
        if (known && !st.directory && !st.regular)
            continue;
        if (!open_piece(name)) {
            qv::report_error(name);
            return 0;
        }
    }
    return k - 1;
}

// Rebuilds base from its pieces; false once a failure has been reported.
bool join(const std::string& base, char* block)
{
    std::string name = qv::piece_name(base, 1);
    // Without a first piece the base is left as it is, not emptied.
    if (!qv::exists(name)) {
        qv::error_printf("Error : File %s does not exist\n", name.c_str());
        return false;
    }
    // The base is emptied only for a set that can be read whole, so that an
    // unreadable piece never costs the user both the old base and the join.
    unsigned long pieces = readable_set(base);
    if (pieces == 0)
        return false;
    // The first piece is opened before the base, so that a failure to open
    // it leaves the base as it is.
    qv::File piece = open_piece(name);
    if (!piece) {
        qv::report_error(name);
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
    for (unsigned long k = 1;;) {
        // Changed since it was looked over: it leads to the base now.
        if (out_known && qv::status_of(piece.get(), st) && qv::same_file(st, out_st)) {
            qv::report_same_file(name, base);
            ok = false;
        } else {
            qv::print(stdout, "Joining %s\n", name.c_str());
            ok = copy_piece(piece.get(), name, out, block) && ok;
        }
        // One piece open at a time: the next is opened once this one is closed.
        piece.reset();
        // The set is the one looked over; a piece gone since ends it early.
        if (++k > pieces || !qv::exists(name = qv::piece_name(base, k)))
            break;
        piece = open_piece(name);
        if (!piece) {
            qv::report_error(name);
            ok = false;
            break;
        }
    }
    // A failure that showed only now, or never yet found a piece to report
    // it, is reported here.
    if (qv::close_file(f) != 0 && out.err == 0)
        out.err = errno != 0 ? errno : EIO;
    if (out.err != 0 && !out.reported)
        report_output(out);
    return ok && out.err == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qv::on_memory_exhausted("Memory allocation error : abort");
    qv::start(argc, argv);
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
