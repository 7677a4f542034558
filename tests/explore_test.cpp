// SPDX-License-Identifier: MIT
// Every failure a run can meet, one at a time. Each program works through a
// small scenario of its own, first without a fault, then once for every
// system call it makes after main begins, with that one call failed as the
// system fails it (strace's fault injection), and once for every allocation
// it makes, with that one refused (a preloaded allocator). Whatever fails,
// no run ends by a signal, the inputs stay as they were, a run that succeeds
// leaves exactly what the run without a fault left, and a run that fails
// says why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "common/block.h"
#include "harness.h"

namespace {

constexpr std::size_t B = qv::block_size;

// What a run leaves in a folder: every entry by its path below it, a file
// as its bytes, a folder as "<folder>", a symbolic link as "-> TARGET".
using Tree = std::map<std::string, std::string>;

// A link into the away folder is written with "away" for its path, the same
// in every run.
void take(Tree& tree, const std::string& label, const fs::path& top, const fs::path& away)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string key = label + "/" + it->path().lexically_relative(top).string();
        if (it->is_symlink()) {
            fs::path target = fs::read_symlink(it->path());
            fs::path inside = target.lexically_relative(away);
            tree[key] = "-> " + (inside.empty() || *inside.begin() == ".." ? target : "away" / inside).string();
        }
        else if (it->is_directory())
            tree[key] = "<folder>";
        else {
            std::ifstream in(it->path(), std::ios::binary);
            tree[key] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
    }
}

// A run's folders: the work folder of a sandbox, and "away", a folder on
// another file system where there is one (/dev/shm, a tmpfs), so that no
// copy between the two can stay inside the system.
struct Stage {
    Sandbox box;
    fs::path away;

    Stage()
    {
        away = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") / box.root.filename()
                                            : box.root / "away";
        fs::create_directory(away);
    }
    ~Stage()
    {
        std::error_code ec;
        fs::remove_all(away, ec);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    Tree tree() const
    {
        Tree t;
        take(t, "work", box.work, away);
        take(t, "away", away, away);
        return t;
    }
};

// The stream of qvrandfile for a seed, written out plainly.
std::string random_stream(std::uint32_t seed, std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 214013u + 2531011u;
        s[i] = char(((seed >> 16) & 0x7FFF) % 255);
    }
    return s;
}

struct Scenario {
    const char* name;
    const char* tool;
    std::vector<std::string> words;
    // Makes the inputs, and any output that exists before the run.
    std::function<void(const Stage&)> make;
    // The entries the run may write; all others are inputs.
    std::set<std::string> outputs;
    // What the program says when memory runs out.
    std::vector<std::string> memory_messages;
};

void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

std::string scenario_name(const testing::TestParamInfo<Scenario>& p)
{
    return p.param.name;
}

const std::string no_memory = "Couldn't allocate memory\n";

// Links name in the work folder to a file of the given bytes in the away folder.
void away_file(const Stage& s, const std::string& name, const std::string& bytes)
{
    std::ofstream(s.away / name, std::ios::binary) << bytes;
    fs::create_symlink(s.away / name, s.box.path(name));
}

// Every name is longer than a string holds without an allocation of its
// own, so that each name a program makes is an allocation to refuse.
const Scenario scenarios[] = {
    {"SplitOfThreePieces", "qvsplit", {"the-file-to-split"},
     [](const Stage& s) { s.box.write("the-file-to-split", pattern(2 * B + 1000)); },
     {"work/the-file-to-split.001", "work/the-file-to-split.002", "work/the-file-to-split.003"},
     {no_memory}},
    // The pieces on another file system: every byte goes through the program.
    {"JoinAcrossFileSystemsWithAnEmptyLastPiece", "qvjoin", {"the-file-to-join"},
     [](const Stage& s) {
         away_file(s, "the-file-to-join.001", pattern(B + 10, 2));
         away_file(s, "the-file-to-join.002", pattern(1000, 3));
         away_file(s, "the-file-to-join.003", "");
     },
     {"work/the-file-to-join"}, {"Memory allocation error : abort"}},
    {"JoinOverAnExistingBase", "qvjoin", {"the-file-to-join"},
     [](const Stage& s) {
         s.box.write("the-file-to-join", pattern(5000, 4));
         s.box.write("the-file-to-join.001", pattern(200000, 5));
         s.box.write("the-file-to-join.002", pattern(3000, 6));
     },
     {"work/the-file-to-join"}, {"Memory allocation error : abort"}},
    {"CheckOfSeveralFiles", "qvcheck",
     {"a-file-of-two-megabytes", "a-file-of-1000-bytes", "an-empty-file-here", "a-folder-not-a-file",
      "no-file-of-this-name"},
     [](const Stage& s) {
         s.box.write("a-file-of-two-megabytes", pattern(2000000, 7));
         s.box.write("a-file-of-1000-bytes", pattern(1000, 8));
         s.box.write("an-empty-file-here", "");
         fs::create_directory(s.box.path("a-folder-not-a-file"));
     },
     {}, {no_memory}},
    {"RandomFileOfThreeMegabytes", "qvrandfile", {"-s", "3000000", "the-random-file"}, [](const Stage&) {},
     {"work/the-random-file"}, {no_memory}},
    {"WalkOfASmallTree", "qvforeach", {"the-tree-to-walk", "echo", "a-file-of-the-tree:"},
     [](const Stage& s) {
         fs::create_directories(s.box.path("the-tree-to-walk/a-folder-below"));
         fs::create_directories(s.box.path("the-tree-to-walk/an-empty-folder"));
         s.box.write("the-tree-to-walk/the-first-file", "a");
         s.box.write("the-tree-to-walk/a-folder-below/the-second-file", "b");
         s.box.write("the-tree-to-walk/a-folder-below/the-third-file", "c");
     },
     {}, {"Memory allocation failure trying to construct command\n", "Memory allocation failure\n"}},
};

// One run of a scenario: what the program said, and what it left.
struct Outcome {
    Result result;
    Tree tree;
};

// Runs the scenario afresh with prefix before the program. The bytes of a
// random file are put as the stream of a second of the run when they are.
Outcome run(const Scenario& sc, const std::vector<std::string>& prefix, Tree* before = nullptr)
{
    Stage stage;
    sc.make(stage);
    if (before)
        *before = stage.tree();
    std::time_t from = std::time(nullptr);
    Outcome o{stage.box.run(sc.tool, sc.words, prefix), stage.tree()};
    // The precise clock: the coarse one of time() may still give the last second.
    std::time_t to = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    if (sc.tool == std::string("qvrandfile"))
        for (auto& [name, bytes] : o.tree)
            for (std::time_t t = from; t <= to; ++t)
                if (sc.outputs.count(name) && bytes == random_stream(std::uint32_t(t), bytes.size())) {
                    bytes = "<the stream of a second of the run, " + std::to_string(bytes.size()) + " bytes>";
                    break;
                }
    return o;
}

// qvcheck's verdict lines as name and verdict.
std::vector<std::pair<std::string, std::string>> verdicts(const std::string& out)
{
    std::vector<std::pair<std::string, std::string>> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::size_t sp = line.find(' ');
        v.emplace_back(line.substr(0, sp), sp == line.npos ? "" : line.substr(sp + 1));
    }
    return v;
}

// qvforeach reports what goes wrong in its walk on standard output, among
// the commands' own lines: true when out has a line that the run without a
// fault did not write.
bool walk_message(const Scenario& sc, const std::string& clean, const std::string& out)
{
    if (sc.tool != std::string("qvforeach"))
        return false;
    std::set<std::string> lines;
    std::istringstream a(clean), b(out);
    for (std::string line; std::getline(a, line);)
        lines.insert(line);
    for (std::string line; std::getline(b, line);)
        if (!lines.count(line))
            return true;
    return false;
}

// Why the faulty run got breaks a rule, or "" when it keeps them all.
// concerned: the files of the scenario the failed call was about; advisory:
// the failed call could leave a file's reading whole (a hint, a copy inside
// the system that reading does again, the close of a file only read).
std::string broken_rule(const Scenario& sc, const Outcome& clean, const Tree& inputs, const Outcome& got,
                        const std::set<std::string>& concerned = {}, bool advisory = false)
{
    const Result& r = got.result;
    if (r.status != 0 && r.status != 1)
        return "ended with status " + std::to_string(r.status) + " (by a signal, or not by itself)";
    for (const auto& [name, bytes] : inputs) {
        auto it = got.tree.find(name);
        if (it == got.tree.end())
            return "input " + name + " is gone";
        if (it->second != bytes)
            return "input " + name + " changed";
    }
    if (r.status == 1)
        return r.err.empty() && !walk_message(sc, clean.result.out, r.out) ? "failed without a message" : "";
    if (r.err != clean.result.err)
        return "succeeded with a message on standard error";
    if (got.tree != clean.tree)
        return "succeeded, but the files differ from those of the run without a fault";
    if (sc.tool != std::string("qvcheck"))
        return r.out == clean.result.out ? "" : "succeeded, but standard output differs";
    // A verdict may turn to fail or non-existent, only that of a file the
    // failed call was about, and that file stays ok only after a call that
    // could leave its reading whole.
    auto want = verdicts(clean.result.out), have = verdicts(r.out);
    if (want.size() != have.size())
        return "succeeded, but with another number of verdicts";
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& [name, verdict] = have[i];
        if (name != want[i].first)
            return "succeeded, but the verdicts are not in order";
        bool about = concerned.count(name) != 0;
        if (verdict == want[i].second && (!about || verdict != "ok" || advisory))
            continue;
        if (about && (verdict == "fail" || verdict == "non-existent"))
            continue;
        return "verdict \"" + verdict + "\" for " + name;
    }
    return "";
}

// ---------------------------------------------------------------------------
// Every system call failed in turn.

// True when strace runs here and can fail a call of the program it runs.
bool strace_injects()
{
    return std::system("strace -qq -o /dev/null -e inject=chdir:error=EACCES sh -c 'cd /' "
                       ">/dev/null 2>&1") != 0 &&
           std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

// The errors each call is failed with, as the system gives them for the
// files and memory of these runs.
const std::map<std::string, std::vector<std::string>> errors_of = {
    {"openat", {"EACCES", "EMFILE"}}, {"open", {"EACCES", "EMFILE"}},
    {"read", {"EIO"}},                {"pread64", {"EIO"}},
    {"write", {"ENOSPC", "EIO"}},     {"pwrite64", {"ENOSPC", "EIO"}},
    {"close", {"EIO", "EINTR"}},      {"copy_file_range", {"EXDEV", "EIO", "ENOSPC"}},
    {"sendfile", {"EIO"}},            {"fadvise64", {"EINVAL"}},
    {"fsync", {"EIO"}},               {"fdatasync", {"EIO"}},
    {"newfstatat", {"EIO"}},          {"fstat", {"EIO"}},
    {"stat", {"EIO"}},                {"lstat", {"EIO"}},
    {"statx", {"EIO"}},               {"lseek", {"EINVAL"}},
    {"getdents64", {"EIO"}},          {"mmap", {"ENOMEM"}},
    {"munmap", {"ENOMEM"}},           {"mremap", {"ENOMEM"}},
    {"mprotect", {"ENOMEM"}},         {"fcntl", {"EMFILE"}},
    {"dup2", {"EBUSY"}},              {"dup3", {"EBUSY"}},
    {"ioctl", {"ENOTTY"}},            {"clone", {"EAGAIN"}},
    {"clone3", {"EAGAIN"}},           {"vfork", {"EAGAIN"}},
    {"wait4", {"EINTR"}},             {"rt_sigprocmask", {"EINVAL"}},
    {"rt_sigaction", {"EINVAL"}},
};
// Calls that cannot fail.
const std::set<std::string> cannot_fail = {"exit",   "exit_group", "getpid", "gettid", "getppid",
                                           "getuid", "geteuid",    "getgid", "getegid"};
// Calls whose failure may leave a file's reading whole.
const std::set<std::string> advisory_calls = {"fadvise64", "sendfile", "close"};

// One call of a run: its name, its number among the run's calls of that
// name from the start of the process, and its line in the trace.
struct Call {
    std::string name;
    unsigned long nth;
    std::string line;
    std::string brk_before;  // for brk: the break when it was called
};

// The ways call c is failed: strace's injections after "NAME:".
std::vector<std::string> failures_of(const Call& c)
{
    // The flags of a descriptor that is open: the query cannot fail.
    if (cannot_fail.count(c.name) || (c.name == "fcntl" && c.line.find("F_GETFD") != c.line.npos))
        return {};
    // brk that cannot move the break gives back the break as it was.
    if (c.name == "brk")
        return c.brk_before.empty() ? std::vector<std::string>{} : std::vector{"retval=" + c.brk_before};
    auto it = errors_of.find(c.name);
    std::vector<std::string> failures;
    for (const std::string& err : it != errors_of.end() ? it->second : std::vector<std::string>{"EIO"})
        failures.push_back("error=" + err);
    return failures;
}

// The calls of a trace made from the start of main on: main's first call
// is the query of standard input in hold_standard_streams.
std::vector<Call> calls_of_main(const fs::path& trace)
{
    std::vector<Call> calls;
    std::map<std::string, unsigned long> seen;
    std::string brk;
    bool in_main = false;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::size_t paren = line.find('(');
        if (paren == line.npos || line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != paren)
            continue;
        std::string name = line.substr(0, paren);
        unsigned long nth = ++seen[name];
        if (!in_main && line.rfind("fcntl(0", 0) == 0 && line.find("F_GETFD") != line.npos)
            in_main = true;
        if (in_main)
            calls.push_back({name, nth, line, brk});
        if (name == "brk" && line.find(" = 0x") != line.npos)
            brk = line.substr(line.find(" = 0x") + 3);
    }
    return calls;
}

// The scenario's files a call of the trace (made with -y) is about.
std::set<std::string> files_of(const Scenario& sc, const std::string& line)
{
    std::set<std::string> files;
    for (const std::string& w : sc.words)
        if (line.find("\"" + w + "\"") != line.npos || line.find("/work/" + w + ">") != line.npos)
            files.insert(w);
    return files;
}

class EveryCallFailed : public Native<testing::TestWithParam<Scenario>> {
protected:
    void SetUp() override
    {
        Native::SetUp();
        if (IsSkipped())
            return;
#ifdef QV_SANITIZED
        GTEST_SKIP() << "the sanitizer's run-time library makes calls and mappings of its own";
#endif
        if (!strace_injects())
            GTEST_SKIP() << "strace is missing or cannot fail a call here (apt-get install strace; "
                            "it needs ptrace)";
    }
};

// The words that run a program with the addresses of its memory the same
// in every run, so that a break that brk gives back is known beforehand;
// none where that cannot be had.
std::vector<std::string> same_addresses()
{
    if (std::system("setarch -R true >/dev/null 2>&1") == 0)
        return {"setarch", "-R"};
    return {};
}

TEST_P(EveryCallFailed, NoFailurePassesForSuccess)
{
    const Scenario& sc = GetParam();
    const fs::path trace = fs::temp_directory_path() / ("qvtrace." + std::to_string(getpid()));
    Away away_trace(trace);
    const std::vector<std::string> fixed = same_addresses();
    auto strace = [&](std::vector<std::string> words) {
        words.insert(words.begin(), fixed.begin(), fixed.end());
        return words;
    };
    Tree before;
    Outcome clean = run(sc, strace({"strace", "-qq", "-y", "-o", trace.string()}), &before);
    ASSERT_EQ(clean.result.status, 0) << clean.result;
    ASSERT_EQ(clean.result.err, "");
    Tree inputs;
    for (const auto& [name, bytes] : before)
        if (!sc.outputs.count(name))
            inputs[name] = bytes;
    ASSERT_EQ(broken_rule(sc, clean, inputs, clean), "");
    std::vector<Call> calls = calls_of_main(trace);
    ASSERT_FALSE(calls.empty()) << "no call of main in the trace: main's first call is the query of "
                                   "standard input (hold_standard_streams)";
    unsigned runs = 0, failed = 0;
    for (Call& c : calls) {
        if (fixed.empty())
            c.brk_before.clear();
        for (const std::string& failure : failures_of(c)) {
            std::string fault = "inject=" + c.name + ":" + failure + ":when=" + std::to_string(c.nth);
            Outcome got = run(sc, strace({"strace", "-qq", "-o", "/dev/null", "-e", fault}));
            ++runs;
            // strace's own warning that a break would not fit a 32-bit process.
            if (got.result.err.rfind("strace: Injected return value", 0) == 0)
                got.result.err.erase(0, got.result.err.find('\n') + 1);
            std::string why = broken_rule(sc, clean, inputs, got, files_of(sc, c.line),
                                          advisory_calls.count(c.name) != 0);
            if (!why.empty() && ++failed <= 20)
                ADD_FAILURE() << why << "\nwith " << fault << ", the call " << c.line << got.result;
        }
    }
    std::printf("%s: %u runs with a failed call, from %zu calls of main\n", sc.name, runs, calls.size());
    RecordProperty("runs", int(runs));
    EXPECT_EQ(failed, 0u) << "of " << runs << " runs";
}

INSTANTIATE_TEST_SUITE_P(Programs, EveryCallFailed, testing::ValuesIn(scenarios),
                         scenario_name);

// ---------------------------------------------------------------------------
// Every allocation refused in turn.

template <class Base = testing::Test>
class Preloaded : public Native<Base> {
protected:
    void SetUp() override
    {
        Native<Base>::SetUp();
        if (this->IsSkipped())
            return;
#ifndef QV_REFUSE_ALLOC_LIB
        GTEST_SKIP() << "no preloaded allocator in this build: a sanitizer's run-time library owns "
                        "the allocator";
#endif
    }
};

using EveryAllocationRefused = Preloaded<testing::TestWithParam<Scenario>>;
using PreloadedAllocator = Preloaded<>;

#ifdef QV_REFUSE_ALLOC_LIB
// The words before a program that preload the allocator at lib, refusing
// the k-th allocation of main (none for 0) and counting them into the file
// count.
std::vector<std::string> refusing(const fs::path& lib, unsigned long k, const fs::path& count)
{
    return {"env", "LD_PRELOAD=" + lib.string(), "QV_REFUSE_ALLOC=" + std::to_string(k),
            "QV_ALLOC_COUNT=" + count.string()};
}
#endif

TEST_P(EveryAllocationRefused, SaysSoAndEndsWithStatusOne)
{
#ifdef QV_REFUSE_ALLOC_LIB
    const Scenario& sc = GetParam();
    const std::string tag = std::to_string(getpid());
    const fs::path count = fs::temp_directory_path() / ("qvallocs." + tag);
    Away away_count(count);
    // LD_PRELOAD parts its list at blanks and colons: a build folder whose
    // path has one is reached through a copy of the library.
    fs::path lib = QV_REFUSE_ALLOC_LIB;
    Away away_lib(fs::temp_directory_path() / ("qvrefusealloc." + tag + ".so"));
    if (lib.string().find_first_of(" \t:") != std::string::npos) {
        fs::copy_file(lib, away_lib.path, fs::copy_options::overwrite_existing);
        lib = away_lib.path;
    }
    Tree before;
    Outcome clean = run(sc, refusing(lib, 0, count), &before);
    ASSERT_EQ(clean.result.status, 0) << clean.result;
    unsigned long n = 0;
    std::ifstream(count) >> n;
    // The block, a stream, a directory listing, a command line: every
    // program allocates something, or the allocator was never called.
    ASSERT_GT(n, 0u) << "the preloaded allocator saw no allocation of main";
    Tree inputs;
    for (const auto& [name, bytes] : before)
        if (!sc.outputs.count(name))
            inputs[name] = bytes;
    unsigned failed = 0, said = 0;
    for (unsigned long k = 1; k <= n; ++k) {
        Outcome got = run(sc, refusing(lib, k, count));
        said += got.result.status == 1;
        std::string why = broken_rule(sc, clean, inputs, got);
        if (why.empty() && got.result.status == 1) {
            why = "failed with another message than that of memory running out";
            for (const std::string& m : sc.memory_messages)
                if (got.result.err.size() >= m.size() &&
                    got.result.err.compare(got.result.err.size() - m.size(), m.size(), m) == 0)
                    why = "";
        }
        if (!why.empty() && ++failed <= 20)
            ADD_FAILURE() << why << "\nwith allocation " << k << " of " << n << " refused" << got.result;
    }
    std::printf("%s: %lu runs with a refused allocation, %u of them ended by it\n", sc.name, n, said);
    RecordProperty("runs", int(n));
    EXPECT_EQ(failed, 0u) << "of " << n << " runs";
    // Some allocation is needed: a refusal that never shows is one that never happened.
    EXPECT_GT(said, 0u) << "no refused allocation ended a run";
#endif
}

// The programs carry the C++ run-time library inside: its operator new must
// come to the preloaded allocator too. qvcheck's first allocation is its
// block, made with new.
TEST_F(PreloadedAllocator, ReachesOperatorNew)
{
#ifdef QV_REFUSE_ALLOC_LIB
    Sandbox box;
    box.write("f", "abc");
    const fs::path count = box.root / "count";
    EXPECT_EQ(box.run("qvcheck", {"f"}, refusing(QV_REFUSE_ALLOC_LIB, 1, count)),
              (Result{"", no_memory, 1}));
    EXPECT_EQ(box.run("qvcheck", {"f"}, refusing(QV_REFUSE_ALLOC_LIB, 0, count)), (Result{"f ok\n", "", 0}));
#endif
}

INSTANTIATE_TEST_SUITE_P(Programs, EveryAllocationRefused, testing::ValuesIn(scenarios),
                         scenario_name);

}  // namespace
