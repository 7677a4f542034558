// SPDX-License-Identifier: MIT
// The tools under real faults: standard output that cannot be written, a
// disk that fills midway, rights taken away, a device that fails part-way
// through a read, and files that change while a tool works on them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "common/block.h"
#include "common/pieces.h"
#include "harness.h"

namespace {

constexpr std::size_t B = qv::block_size;

// Runs a shell command line; true when it succeeded.
bool shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The first line a shell command writes, without its newline.
std::string shell_line(const std::string& command)
{
    std::string line;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        if (std::fgets(buf, sizeof buf, p))
            line = buf;
        pclose(p);
    }
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// The faults here are Linux's own; the Windows programs under wine meet the
// other platform's library instead, but for a standard output on a full disk.
using LinuxFaults = Native<>;

// ---------------------------------------------------------------------------
// Standard output that cannot be written.

const std::string no_space = full_output_message();
const std::string bad_descriptor = "Error: standard output: Bad file descriptor\n";

struct OutputCase {
    std::string tool;
    std::vector<std::string> words;
    Output output;
    Result want;
    std::map<std::string, std::size_t> files = {};  // files the run must make, and their sizes
};

void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << c.tool << " output " << int(c.output);
    for (const std::string& w : c.words)
        *os << " [" << w << "]";
}

// A full disk is one for the Windows programs too; a closed descriptor and
// a broken pipe are Linux's own.
class LostOutput : public testing::TestWithParam<OutputCase> {
protected:
    void SetUp() override
    {
        if (windows_tools() && GetParam().output != Output::full)
            GTEST_SKIP() << "a closed or broken standard output is Linux's own here; the tools "
                            "under test are the Windows programs";
    }
};
using LostOutputRun = LinuxFaults;
using ChangingFiles = LinuxFaults;

// The work directory holds f (3 bytes), e (empty), b.001 and b.002.
TEST_P(LostOutput, NeverPassesForSuccess)
{
    Sandbox box;
    box.write("f", "abc");
    box.write("e", "");
    box.write("b.001", "12");
    box.write("b.002", "34");
    const OutputCase& c = GetParam();
    EXPECT_EQ(box.run(c.tool, c.words, {}, c.output), c.want);
    for (const auto& [name, size] : c.files)
        EXPECT_EQ(box.read(name).size(), size) << name;
}

INSTANTIATE_TEST_SUITE_P(SplitJoin, LostOutput, testing::Values(
    OutputCase{"qvsplit", {"-h"}, Output::full, {"", no_space, 1}},
    OutputCase{"qvsplit", {"f"}, Output::full, {"", no_space, 1}},
    OutputCase{"qvsplit", {"-v"}, Output::closed, {"", bad_descriptor, 1}},
    OutputCase{"qvsplit", {"f"}, Output::closed, {"", bad_descriptor, 1}},
    // An error message flushes the progress lines before it: that flush
    // fails, and the failure is the one reported.
    OutputCase{"qvsplit", {"f", "missing"}, Output::full, {"", "Error: Couldn't open missing\n" + no_space, 1}},
    OutputCase{"qvjoin", {"b", "c"}, Output::closed,
               {"", "Error : File c.001 does not exist\n" + bad_descriptor, 1}},
    // Nothing to say, nothing lost; a failed operand fails the run all the same.
    OutputCase{"qvsplit", {"e"}, Output::full, {"", "", 0}},
    OutputCase{"qvsplit", {"e"}, Output::closed, {"", "", 0}},
    OutputCase{"qvsplit", {"missing"}, Output::full, {"", "Error: Couldn't open missing\n", 1}},
    // A reader that went away: the quiet end by SIGPIPE.
    OutputCase{"qvsplit", {"-h"}, Output::broken_pipe, {"", "", 128 + SIGPIPE}},
    OutputCase{"qvjoin", {"-h"}, Output::full, {"", no_space, 1}},
    OutputCase{"qvjoin", {"b"}, Output::full, {"", no_space, 1}},
    OutputCase{"qvjoin", {"-v", "b"}, Output::closed, {"", bad_descriptor, 1}},
    OutputCase{"qvjoin", {}, Output::full, {"", "No arguments. Try " + program_name("qvjoin") + " --help\n", 1}},
    OutputCase{"qvjoin", {"nothing"}, Output::closed,
               {"", "Error : File nothing.001 does not exist\n", 1}},
    OutputCase{"qvjoin", {"b"}, Output::broken_pipe, {"", "", 128 + SIGPIPE}}));

INSTANTIATE_TEST_SUITE_P(CheckRandfile, LostOutput, testing::Values(
    OutputCase{"qvcheck", {"f", "missing"}, Output::full, {"", no_space, 1}},
    OutputCase{"qvcheck", {"f"}, Output::closed, {"", bad_descriptor, 1}},
    OutputCase{"qvcheck", {"--help"}, Output::closed, {"", bad_descriptor, 1}},
    OutputCase{"qvcheck", {}, Output::closed, {"", "No arguments. Try qvcheck --help\n", 0}},
    OutputCase{"qvcheck", {"f"}, Output::broken_pipe, {"", "", 128 + SIGPIPE}},
    OutputCase{"qvrandfile", {"-s", "5", "r"}, Output::full, {"", no_space, 1}, {{"r", 5}}},
    OutputCase{"qvrandfile", {"-v", "-s", "5", "r"}, Output::closed, {"", bad_descriptor, 1}},
    OutputCase{"qvrandfile", {"-s", "5", "r"}, Output::broken_pipe, {"", "", 128 + SIGPIPE}},
    OutputCase{"qvrandfile", {"-s"}, Output::closed, {"", "Error: Not enough arguments", 1}}));

// The work directory holds the file f; qvforeach only speaks of trouble.
INSTANTIATE_TEST_SUITE_P(Foreach, LostOutput, testing::Values(
    OutputCase{"qvforeach", {"missing", "true"}, Output::full, {"", no_space, 1}},
    OutputCase{"qvforeach", {"f", "true"}, Output::closed, {"", bad_descriptor, 1}},
    OutputCase{"qvforeach", {"missing", "true"}, Output::broken_pipe, {"", "", 128 + SIGPIPE}},
    // A command that does nothing, in the language of each interpreter.
    OutputCase{"qvforeach", {".", windows_tools() ? "rem" : "true"}, Output::full, {"", "", 0}},
    OutputCase{"qvforeach", {"."}, Output::full, {"", "Error: no command to execute\n", 1}}));

// qvforeach flushes what it said before each command it runs. A message
// followed by a command: the flush before the command is the one that
// fails, and the failure is still the one reported at the end.
TEST_F(LostOutputRun, FailedFlushBeforeACommandIsReported)
{
    Sandbox box;
    // Of two names, the one the file system lists first becomes a directory
    // whose dangling link gives the message, the other a file.
    const fs::path t = box.path("t");
    fs::create_directories(t / "p");
    fs::create_directories(t / "q");
    auto order = [&] {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(t))
            names.push_back(e.path().filename().string());
        return names;
    };
    const std::vector<std::string> first = order();
    ASSERT_EQ(first.size(), 2u);
    fs::remove(t / first[1]);
    std::ofstream(t / first[1]) << "x";
    fs::create_symlink("nowhere", t / first[0] / "dangling");
    if (order() != first)
        GTEST_SKIP() << "the file system changed its listing order when an entry was made anew";
    for (Output output : {Output::full, Output::closed})
        EXPECT_EQ(box.run("qvforeach", {"t", "true"}, {}, output),
                  (Result{"", output == Output::full ? no_space : bad_descriptor, 1}));
    // The message is there, where the output can be written.
    EXPECT_EQ(box.run("qvforeach", {"t", "true"}),
              (Result{"Error: t/" + first[0] + "/dangling non-existent\n", "", 1}));
}

// The work is still done when its progress lines are lost, and a closed
// standard output is never taken over by a file the tool opens.
TEST_F(LostOutputRun, FilesAreStillWrittenWhole)
{
    Sandbox box;
    const std::string data = pattern(2 * B + 5);
    box.write("f", data);
    EXPECT_EQ(box.run("qvsplit", {"f"}, {}, Output::closed), (Result{"", bad_descriptor, 1}));
    EXPECT_EQ(box.read("f"), data);
    fs::remove(box.path("f"));
    EXPECT_EQ(box.run("qvjoin", {"f"}, {}, Output::closed), (Result{"", bad_descriptor, 1}));
    EXPECT_EQ(box.read("f"), data);
    fs::remove(box.path("f"));
    EXPECT_EQ(box.run("qvjoin", {"f"}, {}, Output::full), (Result{"", no_space, 1}));
    EXPECT_EQ(box.read("f"), data);
}

// With standard output closed, the first file a tool opens would get its
// descriptor, and progress lines flushed while it is open would land in it.
TEST_F(LostOutputRun, AClosedStandardOutputIsNeverAFileOfTheRun)
{
    Sandbox box;
    std::vector<std::string> words = {"-s", "10"};
    for (int i = 0; i < 300; ++i)
        words.push_back("random-file-with-a-longer-name-" + std::to_string(i));
    EXPECT_EQ(box.run("qvrandfile", words, {}, Output::closed), (Result{"", bad_descriptor, 1}));
    for (std::size_t i = 2; i < words.size(); ++i)
        EXPECT_EQ(box.read(words[i]).size(), 10u) << words[i];
}

// Progress lines fill the stream's buffer many times over, so the first
// failed write comes long before the end; it is still the one reported.
TEST_F(LostOutputRun, ManyLinesReportTheWriteError)
{
    Sandbox box;
    for (unsigned long k = 1; k <= 400; ++k)
        box.write(qv::piece_name("long-base-name-for-many-lines", k), "x");
    EXPECT_EQ(box.run("qvjoin", {"long-base-name-for-many-lines"}, {}, Output::full),
              (Result{"", no_space, 1}));
    EXPECT_EQ(box.read("long-base-name-for-many-lines"), std::string(400, 'x'));
}

// With SIGPIPE ignored the write fails with EPIPE instead: still quiet.
TEST_F(LostOutputRun, BrokenPipeWithSigpipeIgnoredIsQuiet)
{
    Sandbox box;
    box.write("b.001", "1");
    const std::vector<std::string> ignoring = {"sh", "-c", "trap '' PIPE; exec \"$0\" \"$@\""};
    EXPECT_EQ(box.run("qvsplit", {"-h"}, ignoring, Output::broken_pipe), (Result{"", "", 1}));
    EXPECT_EQ(box.run("qvjoin", {"b"}, ignoring, Output::broken_pipe), (Result{"", "", 1}));
    EXPECT_EQ(box.read("b"), "1");
}

// ---------------------------------------------------------------------------
// A disk that fills midway: the folder "disk" of the work directory becomes
// a tmpfs of 2 MiB in a private mount namespace for one run. setup runs
// there before the tool; what the disk holds afterwards is copied to "saved".

class FullDisk : public LinuxFaults {
protected:
    void SetUp() override
    {
        LinuxFaults::SetUp();
        if (IsSkipped())
            return;
        fs::create_directory(box.path("saved"));
        if (!can_mount_disk(box))
            GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace (unshare -m needs root)";
    }
    Sandbox box;
};

TEST_F(FullDisk, SplitKeepsEarlierPiecesWholeAndGoesOn)
{
    const std::string data = pattern(3 * B + 7);
    box.write("big", data);
    box.write("other", "next operand");
    EXPECT_EQ(box.run("qvsplit", {"disk/big", "other"}, small_disk("2m", "ln -s ../big disk/big")),
              (Result{"Writing file disk/big.001\nWriting file disk/big.002\nWriting file other.001\n",
                      "Error: disk/big.002: No space left on device\n", 1}));
    EXPECT_TRUE(box.read("saved/big.001") == data.substr(0, B));
    const std::string partial = box.read("saved/big.002");
    EXPECT_LT(partial.size(), B);
    EXPECT_TRUE(partial == data.substr(B, partial.size()));
    EXPECT_FALSE(box.exists("saved/big.003"));
    EXPECT_EQ(box.read("big"), data);
    EXPECT_EQ(box.read("other.001"), "next operand");
}

// Every later piece that yields bytes meets the full disk again and says so.
TEST_F(FullDisk, JoinKeepsWhatFitAndGoesOn)
{
    const std::string data = pattern(3 * B, 3);
    for (unsigned long k = 1; k <= 3; ++k)
        box.write(qv::piece_name("j", k), data.substr((k - 1) * B, B));
    box.write("k.001", "next operand");
    EXPECT_EQ(box.run("qvjoin", {"disk/j", "k"},
                      small_disk("2m", "for k in 001 002 003; do ln -s ../j.$k disk/j.$k; done")),
              (Result{"Joining disk/j.001\nJoining disk/j.002\nJoining disk/j.003\nJoining k.001\n",
                      "Error: disk/j: No space left on device\nError: disk/j: No space left on device\n", 1}));
    const std::string joined = box.read("saved/j");
    EXPECT_GE(joined.size(), B);
    EXPECT_LT(joined.size(), 2 * B);
    EXPECT_TRUE(joined == data.substr(0, joined.size()));
    EXPECT_EQ(box.read("k"), "next operand");
}

// A disk already full when the join starts: the pieces (elsewhere) go to
// the base's stream buffer, and the failure shows only in the flush before
// the empty last piece. It is reported all the same.
TEST_F(FullDisk, JoinReportsAFailureThatShowsBeforeAnEmptyPiece)
{
    const std::string data = pattern(2000, 4);
    box.write("b.001", data);
    box.write("b.002", "");
    EXPECT_EQ(box.run("qvjoin", {"disk/b"},
                      small_disk("1m", "ln -s ../b.001 ../b.002 disk/ && "
                                       "{ cat /dev/zero >disk/fill 2>/dev/null || true; }")),
              (Result{"Joining disk/b.001\nJoining disk/b.002\n", "Error: disk/b: No space left on device\n", 1}));
    const std::string joined = box.read("saved/b");
    EXPECT_LT(joined.size(), data.size());
    EXPECT_TRUE(joined == data.substr(0, joined.size()));
}

TEST_F(FullDisk, RandomFileKeepsWhatFitAndGoesOn)
{
    EXPECT_EQ(box.run("qvrandfile", {"-s", "3000000", "disk/r", "-s", "5", "other"}, small_disk("2m", "true")),
              (Result{"Writing file disk/r\nWriting file other\n", "Error: disk/r: No space left on device\n", 1}));
    const std::size_t kept = box.read("saved/r").size();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 3000000u);
    EXPECT_EQ(box.read("other").size(), 5u);
}

// ---------------------------------------------------------------------------
// Limits a shell sets before the tool starts.

// A file-size limit of 512 bytes, with SIGXFSZ ignored so that a write past
// it fails with "File too large". The failure of the base is reported for
// the piece before whose bytes it shows, even an empty one, again for each
// later piece that yields bytes, and at the close when no piece showed it.
TEST_F(LostOutputRun, JoinUnderAFileSizeLimit)
{
    const std::vector<std::string> limit = {"sh", "-c", "trap '' XFSZ; ulimit -f 1 && exec \"$0\" \"$@\""};
    struct Case {
        std::vector<std::size_t> sizes;  // of b.001, b.002, ...
        int reports;
    };
    for (const Case& c : {Case{{2000, 0}, 1}, Case{{2000, 0, 0}, 1}, Case{{2000}, 1}, Case{{2000, 1}, 1},
                          Case{{2000, 0, 1}, 2}, Case{{100, 2000, 0}, 1}, Case{{B + 5, 0}, 1}}) {
        Sandbox box;
        std::string all, out, err;
        for (std::size_t k = 1; k <= c.sizes.size(); ++k) {
            const std::string name = qv::piece_name("b", k), bytes = pattern(c.sizes[k - 1], unsigned(k));
            box.write(name, bytes);
            all += bytes;
            out += "Joining " + name + "\n";
        }
        for (int i = 0; i < c.reports; ++i)
            err += "Error: b: File too large\n";
        EXPECT_EQ(box.run("qvjoin", {"b"}, limit), (Result{out, err, 1})) << testing::PrintToString(c.sizes);
        EXPECT_TRUE(box.read("b") == all.substr(0, 512)) << testing::PrintToString(c.sizes);
    }
}

// With no descriptor left for the base once the first piece is open, the
// base is left as it was. (The dynamic loader needs the descriptor the
// first piece takes: a lower limit stops the program before it starts.)
TEST_F(LostOutputRun, JoinUnderADescriptorLimitKeepsTheBase)
{
    Sandbox box;
    box.write("b", "precious");
    box.write("b.001", "1");
    box.write("b.002", "2");
    auto limit = [](int n) {
        return std::vector<std::string>{"sh", "-c", "ulimit -n " + std::to_string(n) + " && exec \"$0\" \"$@\""};
    };
    EXPECT_EQ(box.run("qvjoin", {"b"}, limit(4)), (Result{"", "Error: Couldn't open b\n", 1}));
    EXPECT_EQ(box.read("b"), "precious");
    EXPECT_EQ(box.run("qvjoin", {"b"}, limit(5)), (Result{"Joining b.001\nJoining b.002\n", "", 0}));
    EXPECT_EQ(box.read("b"), "12");
}

// The words before a tool that make the when-th call of the kind call
// (a system call or a class of them, such as "%%stat") on the file name of
// box's work directory fail with error, by name or by descriptor. strace's
// own notes go to the null device, the tool's standard error to the test.
// LeakSanitizer, in a sanitizer build, cannot work under a tracer.
std::vector<std::string> failing_call(const Sandbox& box, const std::string& name, const std::string& call,
                                      const std::string& error, int when)
{
    return {"sh", "-c",
            "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" && exec 3>&2 && exec strace -qqq -o /dev/null -P " + name + " -P " + box.path(name).string() +
                " -e trace=" + call + " -e inject=" + call + ":error=" + error + ":when=" + std::to_string(when) +
                " sh -c 'exec 2>&3 3>&- && exec \"$0\" \"$@\"' \"$0\" \"$@\" 2>/dev/null"};
}

bool can_trace()
{
    return shell("strace -o /dev/null true");
}

// A call on one name that fails. The set is looked over first, so
// an open of a piece that fails there keeps the base; one at the open that
// joins the piece ends the join there. A base that cannot be examined
// (here a hard link to b.002) is not emptied unseen.
TEST_F(LostOutputRun, JoinWhenACallOnANameFails)
{
    if (!can_trace())
        GTEST_SKIP() << "strace cannot trace here (install strace; ptrace must be permitted)";
    struct Case {
        std::string name, call, error;
        int when;
        Result want;
        std::string base;
    };
    const Case cases[] = {
        {"b.001", "openat", "EACCES", 1, {"", "Error: b.001: Permission denied\n", 1}, "precious"},
        {"b.002", "openat", "EIO", 1, {"", "Error: b.002: Input/output error\n", 1}, "precious"},
        {"b.002", "openat", "EMFILE", 1, {"", "Error: b.002: Too many open files\n", 1}, "precious"},
        {"b.001", "openat", "EIO", 2, {"", "Error: b.001: Input/output error\n", 1}, "precious"},
        {"b.002", "openat", "EIO", 2, {"Joining b.001\n", "Error: b.002: Input/output error\n", 1}, "1"},
        {"b", "%%stat", "EIO", 1, {"", "Error: b: Input/output error\n", 1}, "2"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.write("b.001", "1");
        box.write("b.002", "2");
        box.write("b.003", "3");
        if (c.name == "b")
            fs::create_hard_link(box.path("b.002"), box.path("b"));
        else
            box.write("b", "precious");
        const std::string what = c.name + " " + c.call + " " + c.error + " " + std::to_string(c.when);
        EXPECT_EQ(box.run("qvjoin", {"b"}, failing_call(box, c.name, c.call, c.error, c.when)), c.want) << what;
        EXPECT_EQ(box.read("b"), c.base) << what;
        EXPECT_EQ(box.read("b.002"), "2") << what;
    }
}

// A piece name, the input or a piece just created that cannot be examined
// could be a link to the input or to an earlier piece: qvsplit gives up
// rather than empty it unseen. The piece linked to is given as the name
// whose status fails.
TEST_F(LostOutputRun, SplitWhenAStatusFails)
{
    if (!can_trace())
        GTEST_SKIP() << "strace cannot trace here (install strace; ptrace must be permitted)";
    struct Case {
        std::string link;  // f.002 is a hard link to it
        std::string name;  // whose when-th status fails
        int when;
        Result want;
    };
    const std::string one = "Writing file f.001\n";
    const Case cases[] = {
        {"f", "f.002", 1, {one, "Error: f.002: Input/output error\n", 1}},
        {"f", "f", 1, {one, "Error: f: Input/output error\n", 1}},
        {"f.001", "f.001", 1, {"", "Error: f.001: Input/output error\n", 1}},
        // The status of the piece just created.
        {"f.001", "f.001", 2, {one, "Error: f.001: Input/output error\n", 1}},
    };
    const std::string data = pattern(2 * B + 1);
    for (const Case& c : cases) {
        Sandbox box;
        box.write("f", data);
        if (c.link != "f")
            box.write(c.link, "old");
        fs::create_hard_link(box.path(c.link), box.path("f.002"));
        const std::string what = c.name + " " + std::to_string(c.when);
        EXPECT_EQ(box.run("qvsplit", {"f"}, failing_call(box, c.name, "%%stat", "EIO", c.when)), c.want) << what;
        EXPECT_TRUE(box.read("f") == data) << what;
        if (c.link == "f") {
            EXPECT_TRUE(box.read("f.001") == data.substr(0, B)) << what;
        }
        EXPECT_FALSE(box.exists("f.003")) << what;
    }
}

// ---------------------------------------------------------------------------
// Rights taken away: the tools run as an unprivileged user (nobody, when the
// tests run as root), for whom the rights below hold.

class LostRights : public LinuxFaults {
protected:
    void SetUp() override
    {
        LinuxFaults::SetUp();
        if (IsSkipped())
            return;
        if (box.run("qvsplit", {"-v"}, unprivileged()).status != 0)
            GTEST_SKIP() << "an unprivileged user cannot run the tools here "
                            "(needs setpriv as root and a build others may execute)";
    }
    Sandbox box;
};

TEST_F(LostRights, SplitReportsWhatItCannotReadOrCreate)
{
    box.write("secret", "x");
    fs::permissions(box.path("secret"), fs::perms::none);
    fs::create_directory(box.path("ro"));
    box.write("ro/f", "data");
    box.make_read_only_dir("ro");
    box.write("ok", "1");
    EXPECT_EQ(box.run("qvsplit", {"secret", "ro/f", "ok"}, unprivileged()),
              (Result{"Writing file ok.001\n",
                      "Error: Couldn't open secret\nError: Couldn't write to file ro/f.001\n", 1}));
    EXPECT_FALSE(box.exists("ro/f.001"));
    EXPECT_EQ(box.read("ok.001"), "1");
}

// A piece that may not be read fails the join of its base before the base
// is opened; a first piece that may not be read is reported as such, not
// as missing.
TEST_F(LostRights, JoinReportsWhatItCannotReadOrCreate)
{
    fs::create_directory(box.path("ro"));
    box.write("ro/b.001", "1");
    box.make_read_only_dir("ro");
    box.write("c.001", "1");
    box.write("c.002", "2");
    fs::permissions(box.path("c.002"), fs::perms::none);
    box.write("c.003", "3");
    box.write("d", "precious");
    box.write("d.001", "1");
    fs::permissions(box.path("d.001"), fs::perms::none);
    box.write("e.001", "e");
    EXPECT_EQ(box.run("qvjoin", {"ro/b", "c", "d", "e"}, unprivileged()),
              (Result{"Joining e.001\n",
                      "Error: Couldn't open ro/b\nError: c.002: Permission denied\n"
                      "Error: d.001: Permission denied\n", 1}));
    EXPECT_FALSE(box.exists("ro/b"));
    EXPECT_FALSE(box.exists("c"));
    EXPECT_EQ(box.read("d"), "precious");
    EXPECT_EQ(box.read("e"), "e");
}

TEST_F(LostRights, RandomFileInADirectoryThatMayNotBeWritten)
{
    box.make_read_only_dir("ro");
    EXPECT_EQ(box.run("qvrandfile", {"-s", "4", "ro/r", "ok"}, unprivileged()),
              (Result{"Writing file ok\n", "Error: Couldn't write to file ro/r\n", 1}));
    EXPECT_FALSE(box.exists("ro/r"));
    EXPECT_EQ(box.read("ok").size(), 4u);
}

// A file behind a directory that may not be searched cannot even be examined.
TEST_F(LostRights, CheckBehindADirectoryThatMayNotBeSearched)
{
    fs::create_directory(box.path("closed"));
    box.write("closed/f", "x");
    fs::permissions(box.path("closed"), fs::perms::owner_all);
    box.write("open", "y");
    EXPECT_EQ(box.run("qvcheck", {"closed/f", "closed", "open"}, unprivileged()),
              (Result{"closed/f non-existent\nclosed non-regular file\nopen ok\n", "", 0}));
}

// ---------------------------------------------------------------------------
// A device that delivers bytes and then fails: a loop device whose backing
// file was cut short after it was set up answers reads past the new end
// with EIO.

class FailingDevice : public LinuxFaults {
protected:
    void SetUp() override
    {
        LinuxFaults::SetUp();
        if (IsSkipped())
            return;
        image = box.root / "image";
        data = pattern(4 << 20, 9);
        std::ofstream(image, std::ios::binary) << data;
        device = shell_line("losetup -f --show " + image.string() + " 2>/dev/null");
        if (device.empty())
            GTEST_SKIP() << "cannot set up a loop device (losetup needs root and /dev/loop*)";
        fs::resize_file(image, 2 << 20);
    }
    void TearDown() override
    {
        if (!device.empty())
            shell("losetup -d " + device);
    }
    Sandbox box;
    fs::path image;
    std::string data, device;
};

TEST_F(FailingDevice, JoinReportsTheFailedPieceOnceAndGoesOn)
{
    box.write("a.001", "first");
    fs::create_symlink(device, box.path("a.002"));
    box.write("a.003", "third");
    box.write("z.001", "z");
    EXPECT_EQ(box.run("qvjoin", {"a", "z"}),
              (Result{"Joining a.001\nJoining a.002\nJoining a.003\nJoining z.001\n",
                      "Error: a.002: Input/output error\n", 1}));
    // What the piece delivered before the fault is kept, in its place.
    const std::string joined = box.read("a");
    ASSERT_GE(joined.size(), 10 + B);
    EXPECT_EQ(joined.substr(0, 5), "first");
    EXPECT_TRUE(joined.substr(5, joined.size() - 10) == data.substr(0, joined.size() - 10));
    EXPECT_EQ(joined.substr(joined.size() - 5), "third");
    EXPECT_EQ(box.read("z"), "z");
}

// The block whose read failed is written nowhere; earlier pieces stay.
TEST_F(FailingDevice, SplitStopsAtTheFailedRead)
{
    fs::create_symlink(device, box.path("dev"));
    box.write("other", "o");
    EXPECT_EQ(box.run("qvsplit", {"dev", "other"}),
              (Result{"Writing file dev.001\nWriting file other.001\n", "Error: dev: Input/output error\n", 1}));
    EXPECT_TRUE(box.read("dev.001") == data.substr(0, B));
    EXPECT_FALSE(box.exists("dev.002"));
    EXPECT_EQ(box.read("other.001"), "o");
}

// A file system whose device fails: an ext2 image is mounted from a loop
// device, then the image is cut short: to its first MiB, where the data of
// the file f cannot all lie, or right before the second block of the
// directory d, which holds many entries.
class FailingFileSystem : public LinuxFaults {
protected:
    void SetUp() override
    {
        LinuxFaults::SetUp();
        if (IsSkipped())
            return;
        if (!shell("command -v mkfs.ext2 debugfs") || !shell("losetup -f") || !can_mount_disk(box))
            GTEST_SKIP() << "needs mkfs.ext2 and debugfs, a free loop device and mounts in a private "
                            "namespace (root)";
        box.write("src", pattern(3 << 20, 5));
        std::ofstream(box.path("image")).close();
        fs::resize_file(box.path("image"), 8 << 20);
        ASSERT_TRUE(shell("mkfs.ext2 -q -F " + box.path("image").string()));
    }
    const std::vector<std::string> failing = {
        "unshare", "-m", "sh", "-c",
        "mount -o loop image disk && cp src disk/f && umount disk && "
        "l=$(losetup -f --show image) && mount -o ro $l disk && truncate -s 1M image && "
        "{ \"$0\" \"$@\"; s=$?; umount disk; losetup -d $l; exit $s; }"};
    const std::vector<std::string> failing_listing = {
        "unshare", "-m", "sh", "-c",
        "mount -o loop image disk && mkdir disk/d && "
        "for i in $(seq 400); do : >disk/d/entry$i; done && umount disk && "
        "size=$(dumpe2fs -h image 2>/dev/null | awk '/^Block size:/ { print $3 }') && "
        "second=$(debugfs -R 'blocks /d' image 2>/dev/null | awk '{ print $2 }') && [ -n \"$second\" ] && "
        "l=$(losetup -f --show image) && mount -o ro $l disk && truncate -s $((second * size)) image && "
        "{ \"$0\" \"$@\"; s=$?; umount disk; losetup -d $l; exit $s; }"};
    Sandbox box;
};

TEST_F(FailingFileSystem, CheckFailsOnAReadError)
{
    box.write("ok", "fine");
    EXPECT_EQ(box.run("qvcheck", {"disk/f", "ok"}, failing), (Result{"disk/f fail\nok ok\n", "", 0}));
}

// The device fails under a file that the system holds whole in memory,
// read just before the cut: the check asks the device, and fails.
TEST_F(FailingFileSystem, CheckFailsOnAReadErrorBehindACachedCopy)
{
    std::vector<std::string> cached = failing;
    const std::size_t cut = cached.back().find("truncate");
    ASSERT_NE(cut, std::string::npos);
    cached.back().insert(cut, "cat disk/f >/dev/null && ");
    box.write("ok", "fine");
    EXPECT_EQ(box.run("qvcheck", {"disk/f", "ok"}, cached), (Result{"disk/f fail\nok ok\n", "", 0}));
}

// The system holds a file's bytes that it cannot write out: the image of
// the file system lies on a tmpfs with too little room for them, so the
// loop device fails the writes. The bytes are in memory, not on the drive.
TEST_F(FailingFileSystem, CheckFailsWhenTheFileCannotBeWrittenOut)
{
    const std::vector<std::string> unwritable = {
        "unshare", "-m", "sh", "-c",
        "mkdir small && mount -t tmpfs -o size=2m tmpfs small && truncate -s 8M small/image && "
        "mkfs.ext2 -q -F small/image && mount -o loop small/image disk && cp src disk/f && "
        "{ \"$0\" \"$@\"; s=$?; umount disk; umount small; exit $s; }"};
    box.write("ok", "fine");
    EXPECT_EQ(box.run("qvcheck", {"disk/f", "ok"}, unwritable), (Result{"disk/f fail\nok ok\n", "", 0}));
}

// The verdict is the drive's: whatever the system holds of the file in
// memory, pages read before or written and not yet on the drive, the check
// has the kernel read every byte of it from the device; also when the file
// is another user's, which the one who checks may read but not write.
// Counted in the read_bytes of the shell that runs and reaps qvcheck,
// written to "count".
TEST_F(FailingFileSystem, CheckReadsTheDriveNotTheMemory)
{
    std::uint64_t unused;
    if (!io_count("read_bytes:", unused))
        GTEST_SKIP() << "no I/O accounting in /proc/self/io: the bytes read from a device are not counted";
    const std::uint64_t size = fs::file_size(box.path("src"));
    const std::string cached = "cp src disk/f && umount disk && mount -o loop image disk && cat disk/f >/dev/null";
    struct Case {
        std::string held, setup, as;
    };
    for (const Case& c : {
             Case{"read before", cached, ""},
             Case{"written, not yet on the drive", "cp src disk/f", ""},
             Case{"read before, checked by another user", cached, "setpriv --reuid=65534 --regid=65534 --clear-groups "},
         }) {
        SCOPED_TRACE(c.held);
        const std::vector<std::string> counting = {
            "unshare", "-m", "sh", "-c",
            "io() { while read k v; do case $k in read_bytes:) echo $v; esac; done </proc/$$/io; }; "
            "mount -o loop image disk && " + c.setup + " && before=$(io) && "
            "{ " + c.as + "\"$0\" \"$@\"; s=$?; echo $(($(io) - before)) >count; umount disk; exit $s; }"};
        fs::remove(box.path("count"));
        EXPECT_EQ(box.run("qvcheck", {"disk/f"}, counting), (Result{"disk/f ok\n", "", 0}));
        std::uint64_t count = 0;
        EXPECT_TRUE(std::ifstream(box.path("count")) >> count);
        EXPECT_GE(count, size);
    }
}

// Where there is nothing to write out or no such thing (a tmpfs, which is
// memory itself; a read-only mount is above), the check goes on as it would.
TEST_F(FailingFileSystem, CheckOnATmpfs)
{
    fs::create_directory(box.path("saved"));
    EXPECT_EQ(box.run("qvcheck", {"disk/f"}, small_disk("4m", "cp src disk/f")), (Result{"disk/f ok\n", "", 0}));
    EXPECT_TRUE(same_bytes(box.path("saved/f"), box.path("src")));
}

// Each answer a write-out may give, made by strace in place of the system's.
// Only those that leave the drive without the bytes fail the check: an I/O
// error, no room found for them when they were placed (a file system that
// allocates late), a quota met then. The others say the file system has no
// such thing (EINVAL, EROFS), refuses it (ENOSYS, EPERM, as a FUSE file system
// may), or syncs only what one may write to (EBADF): the reads go on.
TEST_F(LinuxFaults, CheckFailsOnlyWhenTheWriteOutLosesTheBytes)
{
    if (!shell("strace -f -o /dev/null -e trace=none true"))
        GTEST_SKIP() << "needs strace, and ptrace permitted here";
    Sandbox box;
    box.write("f", pattern(B + 7));
    const std::map<std::string, std::string> verdicts = {
        {"EIO", "fail"},  {"ENOSPC", "fail"}, {"EDQUOT", "fail"}, {"EINVAL", "ok"},
        {"EROFS", "ok"},  {"ENOSYS", "ok"},   {"EPERM", "ok"},    {"EBADF", "ok"},
    };
    // LeakSanitizer cannot work under ptrace: off for these runs of a
    // sanitized build, its other options kept.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    for (const auto& [error, verdict] : verdicts) {
        SCOPED_TRACE(error);
        const std::vector<std::string> failed = {"env", "ASAN_OPTIONS=" + options, "strace", "-f", "-qq", "-o",
                                                 "/dev/null", "-e", "trace=fdatasync", "-e",
                                                 "inject=fdatasync:error=" + error};
        EXPECT_EQ(box.run("qvcheck", {"f", "f"}, failed), (Result{"f " + verdict + "\nf " + verdict + "\n", "", 0}));
    }
}

TEST_F(FailingFileSystem, ForeachReportsAListingThatFailsPartWay)
{
    Result r = box.run("qvforeach", {"disk", "true"}, failing_listing);
    EXPECT_EQ(r.out, "") << r;
    EXPECT_EQ(r.err, "Error: disk/d: Input/output error\n") << r;
    EXPECT_EQ(r.status, 1);
}

// ---------------------------------------------------------------------------
// Files that change under the tool.

// Opens the FIFO for writing as soon as a reader has it open (or gives up
// after 60 s), runs change, then writes bytes and closes it.
std::thread feed_fifo(const fs::path& fifo, std::function<void()> change, std::string bytes)
{
    return std::thread([=] {
        int fd = -1;
        for (int i = 0; i < 6000 && fd < 0; ++i) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                usleep(10000);
        }
        if (fd < 0)
            return;
        change();
        fcntl(fd, F_SETFL, 0);
        if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            ADD_FAILURE() << "short write to " << fifo;
        close(fd);
    });
}

// Piece 3 goes away while piece 2 is being read: the set ends there.
TEST_F(ChangingFiles, JoinOfASetThatLosesAPiece)
{
    Sandbox box;
    box.write("a.001", "1");
    ASSERT_EQ(mkfifo(box.path("a.002").c_str(), 0644), 0);
    box.write("a.003", "3");
    box.write("a.004", "4");
    std::thread writer = feed_fifo(box.path("a.002"), [&] { fs::remove(box.path("a.003")); }, "2");
    EXPECT_EQ(box.run("qvjoin", {"a"}), (Result{"Joining a.001\nJoining a.002\n", "", 0}));
    writer.join();
    EXPECT_EQ(box.read("a"), "12");
}

// Holds the first open of a file by another process inside open() until
// change has run: a fanotify permission event stops the opener until it
// is answered. ready is false where fanotify is not permitted.
class OnOpen {
public:
    OnOpen(const fs::path& file, std::function<void()> change)
    {
        fan = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        ready = fan >= 0 && fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) == 0;
        if (ready)
            listener = std::thread([this, change] { answer(change); });
    }
    ~OnOpen()
    {
        stop = true;
        if (listener.joinable())
            listener.join();
        if (fan >= 0)
            close(fan);
    }
    bool ready = false;

private:
    void answer(const std::function<void()>& change)
    {
        bool changed = false;
        while (!stop) {
            pollfd p = {fan, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            alignas(fanotify_event_metadata) char buf[4096];
            ssize_t n = read(fan, buf, sizeof buf);
            auto* m = reinterpret_cast<fanotify_event_metadata*>(buf);
            for (; n > 0 && FAN_EVENT_OK(m, n); m = FAN_EVENT_NEXT(m, n)) {
                if (!changed && m->pid != getpid()) {
                    change();
                    changed = true;
                }
                fanotify_response r = {m->fd, FAN_ALLOW};
                if (write(fan, &r, sizeof r) != sizeof r)
                    ADD_FAILURE() << "fanotify response failed";
                close(m->fd);
            }
        }
    }
    int fan = -1;
    std::atomic<bool> stop{false};
    std::thread listener;
};

// The set is looked over before the base is opened; a piece that changes
// in between (here while the base is being opened) is met when its turn
// comes: one that became a directory ends the join there, one that became a
// link to the base is not read.
TEST_F(ChangingFiles, JoinOfASetThatChangesOnceLookedOver)
{
    struct Case {
        std::function<void(const fs::path&)> change;
        Result want;
        std::string joined;
    };
    const Case cases[] = {
        {[](const fs::path& p) { fs::create_directory(p); },
         {"Joining a.001\n", "Error: a.002: Is a directory\n", 1}, "1"},
        {[](const fs::path& p) { fs::create_symlink("a", p); },
         {"Joining a.001\nJoining a.003\n", "Error: a.002 is the same file as a\n", 1}, "13"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.write("a", "old");
        box.write("a.001", "1");
        box.write("a.002", "2");
        box.write("a.003", "3");
        const fs::path piece = box.path("a.002");
        OnOpen at_base(box.path("a"), [&] {
            fs::remove(piece);
            c.change(piece);
        });
        if (!at_base.ready)
            GTEST_SKIP() << "fanotify permission events are not permitted here (they need root)";
        EXPECT_EQ(box.run("qvjoin", {"a"}), c.want);
        EXPECT_EQ(box.read("a"), c.joined);
    }
}

// qvcheck takes the size before it opens the file; the change comes while
// the open is held. A file that shrank fails, one that grew passes.
TEST_F(ChangingFiles, CheckOfAFileThatShrinksOrGrows)
{
    Sandbox box;
    box.write("shrinks", pattern(B + 100));
    box.write("grows", pattern(B + 100));
    OnOpen shrink(box.path("shrinks"), [&] { fs::resize_file(box.path("shrinks"), B); });
    OnOpen grow(box.path("grows"), [&] { fs::resize_file(box.path("grows"), 3 * B); });
    if (!shrink.ready || !grow.ready)
        GTEST_SKIP() << "fanotify permission events are not permitted here (they need root)";
    EXPECT_EQ(box.run("qvcheck", {"shrinks", "grows"}), (Result{"shrinks fail\ngrows ok\n", "", 0}));
}

}  // namespace
