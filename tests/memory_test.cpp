// SPDX-License-Identifier: MIT
// The programs under a real limit of memory (ulimit -v): at every limit
// from where the system can just start them up to where they do their work,
// a run either does the whole work or says that memory ran out and exits
// 1. None ends by a signal, however little memory is left.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "common/block.h"
#include "harness.h"

namespace {

constexpr std::size_t B = qv::block_size;

struct LimitCase {
    const char* name;
    const char* tool;
    std::vector<std::string> words;
    std::function<void(const Sandbox&)> make;
    std::string message;  // what the program says when memory runs out
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string case_name(const testing::TestParamInfo<LimitCase>& p)
{
    return p.param.name;
}

// The words before a tool that run it with at most kib KiB of memory.
std::vector<std::string> limited(unsigned kib)
{
    return {"sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\""};
}

// The system's loader could not map the program or its libraries: the
// program never began.
bool not_started(const Result& r)
{
    return r.status == 127 && (r.err.find("error while loading shared libraries") != r.err.npos ||
                                r.err.find("cannot allocate TLS data structures") != r.err.npos);
}

class MemoryLimit : public Native<testing::TestWithParam<LimitCase>> {
protected:
    void SetUp() override
    {
        Native::SetUp();
#ifdef QV_SANITIZED
        if (!IsSkipped())
            GTEST_SKIP() << "a sanitizer's run-time library reserves far more address space than a "
                            "limit of a few megabytes";
#endif
    }
};

// The limit where the whole work is first done is found by halving; from
// there down, two pages at a time, every run either does the whole work or says
// that memory ran out, until the loader can no longer start the program.
TEST_P(MemoryLimit, RunsOutWithAMessageAndStatusOne)
{
    const LimitCase& c = GetParam();
    Sandbox box;
    c.make(box);
    std::set<fs::path> inputs(fs::directory_iterator(box.work), fs::directory_iterator());
    // Each run from the same inputs: what a run made is removed after it.
    auto run = [&](unsigned kib) {
        Result r = box.run(c.tool, c.words, limited(kib));
        for (const fs::directory_entry& e : fs::directory_iterator(box.work))
            if (!inputs.count(e.path()))
                fs::remove(e.path());
        return r;
    };
    const Result done = run(1 << 20);
    ASSERT_EQ(done.status, 0) << done;
    unsigned low = 1024, high = 1 << 20;
    ASSERT_NE(run(low), done) << "the work is done with " << low << " KiB";
    while (high - low > 4) {
        unsigned mid = (low + high) / 2;
        (run(mid) == done ? high : low) = mid;
    }
    unsigned said = 0, runs = 0;
    for (unsigned kib = high; kib > 1024; kib -= 8) {
        Result r = run(kib);
        ++runs;
        if (not_started(r))
            break;
        if (r == done)
            continue;
        EXPECT_EQ(r.err, c.message) << "with " << kib << " KiB" << r;
        EXPECT_EQ(r.status, 1) << "with " << kib << " KiB" << r;
        if (r.err != c.message || r.status != 1)
            break;
        ++said;
    }
    EXPECT_GT(said, 0u) << "no limit from " << high << " KiB down gave the message";
    std::printf("%s: the whole work from %u KiB; the message at %u of %u limits below\n", c.name, high,
                said, runs);
}

const std::string no_memory = "Couldn't allocate memory\n";

INSTANTIATE_TEST_SUITE_P(Programs, MemoryLimit, testing::Values(
    LimitCase{"RandomFile", "qvrandfile", {"-s", "3000000", "r"}, [](const Sandbox&) {}, no_memory},
    LimitCase{"Split", "qvsplit", {"f"}, [](const Sandbox& b) { b.write("f", pattern(B + 5)); },
              no_memory},
    LimitCase{"Join", "qvjoin", {"b"},
              [](const Sandbox& b) {
                  b.write("b.001", pattern(3000));
                  b.write("b.002", pattern(5, 2));
              },
              "Memory allocation error : abort"},
    LimitCase{"Check", "qvcheck", {"f", "g"},
              [](const Sandbox& b) {
                  b.write("f", pattern(B + 5));
                  b.write("g", "");
              },
              no_memory}),
    case_name);

}  // namespace
