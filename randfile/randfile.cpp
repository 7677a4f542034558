// SPDX-License-Identifier: MIT
// qvrandfile: write files of pseudo-random bytes, 1,440,000 of them unless
// "-s N" before the name says otherwise.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "common/block.h"
#include "common/file.h"
#include "common/front.h"
#include "common/memory.h"
#include "common/platform.h"
#include "common/report.h"
#include "randfile/generator.h"

namespace {

// The banner is the splitter's, word for word.
const qv::Profile profile = {
    .banner = "qvsplit (QV fileutils) 0.1",
    .synopsis = "Usage: %s [OPTION] ... [FILE]\n",
    .description = "Creates a file of random bytes.\n",
    .extra_options = "-s, --size     Number of bytes to write.\n",
    .stop_after_info = false,
    .size_option = true,
};

// The bytes are a function of the creation second and the size alone:
// files made within the same second share their content. False once a
// failure has been reported.
bool create(const std::string& name, std::int64_t size, unsigned char* block)
{
    qv::Generator g;
    qv::seed(g, static_cast<std::uint32_t>(std::time(nullptr)));
    qv::File out = qv::create_output(name);
    if (!out)
        return false;
    for (std::int64_t left = size; left > 0;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, qv::block_size));
        qv::fill_block(g, block, n);
        if (std::fwrite(block, 1, n, out.get()) != n || std::ferror(out.get())) {
            qv::report_error(name);
            return false;
        }
        left -= static_cast<std::int64_t>(n);
    }
    return qv::close_output(out, name);
}

}  // namespace

int main(int argc, char** argv)
{
    qv::on_memory_exhausted("Couldn't allocate memory\n");
    qv::start(argc, argv);
    // Static, as are the generator's tables: the block needs no allocation.
    static unsigned char block[qv::block_size];
    return qv::finish(qv::scan(argc, argv, profile, [&](const std::string& name, std::int64_t size) {
        return create(name, size, block);
    }));
}
