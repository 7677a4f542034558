// SPDX-License-Identifier: MIT
// qvcheck: tell for each file whether all of its bytes can be read.
#include <algorithm>
#include <cstdio>

#include "common/block.h"
#include "common/file.h"
#include "common/front.h"
#include "common/memory.h"
#include "common/platform.h"
#include "common/report.h"

namespace {

const qv::Profile profile = {
    .banner = "qvcheck (QV fileutils) 0.1",
    .description = "Checks that files can be read.\n",
};

// Reads size bytes of in: the system reads what it can without handing the
// bytes out, and the block loop reads the rest, if any, and meets whatever
// stopped it. False at a short read or an error.
bool read_all(const std::string& name, std::FILE* in, std::uint64_t size, char* block)
{
    for (std::uint64_t left = size - qv::read_through(name, in, size); left != 0;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, qv::block_size));
        if (std::fread(block, 1, n, in) != n || std::ferror(in))
            return false;
        left -= n;
    }
    return true;
}

// The size is taken once, before reading: a file grown since is read up to
// its old size and passes, a file shrunk since gives a short read and fails.
//
// The verdict is the drive's. What the system still holds of the file is
// written out first (the drive holds no bytes that could not be written),
// and its copy in memory is dropped before the reads, which then ask the
// drive, and again after them: a check leaves none of the file's pages in
// memory, neither those it read nor those held before. But for a file
// whose write-out failed: its pages are the only copy of its bytes.
const char* verdict(const std::string& name, char* block)
{
    qv::Status st;
    if (!qv::status_of(name, st))
        return "non-existent";
    if (!st.regular)
        return "non-regular file";
    qv::File in = qv::open_file(name, "rb");
    if (!in)
        return "non-existent";
    // Every block comes from the file in one read, straight into the buffer.
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    if (!qv::write_out(in.get()))
        return "fail";
    qv::drop_pages(in.get());
    qv::advise_sequential(in.get());
    bool read = read_all(name, in.get(), st.size, block);
    qv::drop_pages(in.get());
    return read ? "ok" : "fail";
}

// One verdict line. The verdict is the whole answer: no file changes the
// run's status.
bool check(const std::string& name, char* block)
{
    qv::print(stdout, "%s ", name.c_str());
    std::printf("%s\n", verdict(name, block));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qv::on_memory_exhausted("Couldn't allocate memory\n");
    qv::start(argc, argv);
    std::unique_ptr<char[]> block = qv::new_block();
    return qv::finish(qv::scan(argc, argv, profile, [&](const std::string& name, std::int64_t) {
        return check(name, block.get());
    }));
}
