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

// Reads the file through the block buffer. The size is taken once, before
// reading: a file grown since is read up to its old size and passes, a
// file shrunk since gives a short read and fails.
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
    qv::advise_sequential(in.get());
    // The system reads what it can without handing the bytes out; the block
    // loop reads the rest, if any, and meets whatever stopped it.
    for (std::uint64_t left = st.size - qv::read_through(in.get(), st.size); left != 0;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, qv::block_size));
        if (std::fread(block, 1, n, in.get()) != n || std::ferror(in.get()))
            return "fail";
        left -= n;
    }
    return "ok";
}

// One verdict line. The verdict is the whole answer: no file changes the
// run's status.
bool check(const std::string& name, char* block)
{
    std::printf("%s ", name.c_str());
    std::printf("%s\n", verdict(name, block));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qv::hold_standard_streams();
    qv::on_memory_exhausted("Couldn't allocate memory\n");
    std::unique_ptr<char[]> block = qv::new_block();
    return qv::finish(qv::scan(argc, argv, profile, [&](const std::string& name, std::int64_t) {
        return check(name, block.get());
    }));
}
