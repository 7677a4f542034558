// SPDX-License-Identifier: MIT
// qvforeach: the walk, the command line it hands over, and its messages.
// The listing order is the file system's, so no test assumes one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "harness.h"

namespace {

// The separator in the paths the tool forms.
const std::string sep = windows_tools() ? "\\" : "/";

std::string join(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += (s.empty() ? "" : sep) + p;
    return s;
}

const std::string show = show_command();

std::vector<std::string> lines(const std::string& out)
{
    std::vector<std::string> v;
    std::size_t at = 0;
    for (std::size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        v.push_back(out.substr(at, nl + 1 - at));
    if (at < out.size())
        v.push_back(out.substr(at));
    return v;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// The entry names of a directory in the order the file system lists them.
// For the Windows programs that is the order of NTFS, which wine keeps
// too: by the names in upper case.
std::vector<std::string> listing(const fs::path& dir)
{
    std::vector<std::string> v;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    if (windows_tools())
        std::stable_sort(v.begin(), v.end(),
                         [](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
    return v;
}

TEST(Foreach, MissingOrBlankCommandRunsNothing)
{
    Sandbox box;
    fs::create_directory(box.path("t"));
    // Run as a command of its own, this file would leave a mark.
    box.write("t/f", "#!/bin/sh\ntouch ran\n");
    fs::permissions(box.path("t/f"), fs::perms::owner_all);
    const std::vector<std::vector<std::string>> cases = {
        {}, {"t"}, {"t", ""}, {"t", " ", "\t", ""}, {"t", "\n"}};
    for (const auto& words : cases) {
        EXPECT_EQ(box.run("qvforeach", words), (Result{"", "Error: no command to execute\n", 1}))
            << words.size();
        EXPECT_FALSE(box.exists("ran"));
    }
}

TEST(Foreach, StartPath)
{
    Sandbox box;
    box.write("f", "x");
    fs::create_directory(box.path("empty"));
    fs::create_directory(box.path("t"));
    box.write("t/a", "x");
    fs::create_directory(box.path("-e"));
    box.write("-e/a", "x");
    struct Case {
        std::string start;
        Result expected;
    };
    const std::vector<Case> cases = {
        {"missing", {"non-existent\n", "", 1}},
        {"f", {"Error: f is not a directory\n", "", 1}},
        {"empty", {"", "", 0}},
        // The start directory is used exactly as typed.
        {"t" + sep, {shown("t" + sep + sep + "a"), "", 0}},
        {"-e", {shown(join({"-e", "a"})), "", 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.run("qvforeach", {c.start, show}), c.expected) << c.start;
}

TEST(Foreach, CommandWordsAreTheUsersShellText)
{
    Sandbox box;
    fs::create_directory(box.path("t"));
    box.write("t/a b.txt", "data");
    const std::string path = join({"t", "a b.txt"});
    struct Case {
        std::vector<std::string> words;
        std::string out;
    };
    // The same shell features in the language of each interpreter.
    const std::vector<Case> cases = windows_tools() ? std::vector<Case>{
        // cmd.exe's echo shows the rest of its line as it is, quotes included.
        {{"t", "echo", "hello"}, "hello \"" + path + "\"\n"},
        {{"t", show + " x", "-y"}, shown("x") + shown("-y") + shown(path)},
        {{"t", "type", ">>", "log"}, ""},
        {{"t", "more", "<"}, "data"},
        {{"t", "echo x|", "more", "&", "type"}, "x\ndata"},
        {{"t", "exit 7", "&"}, ""},
    } : std::vector<Case>{
        {{"t", "echo", "hello"}, "hello " + path + "\n"},
        // Words are joined by spaces, unquoted: one word may hold several.
        {{"t", show + " x", "-y"}, shown("x") + shown("-y") + shown(path)},
        {{"t", "cat", ">>", "log"}, ""},
        {{"t", "tr a A", "<"}, "dAtA"},
        {{"t", "printf 'x\\n'", "|", "cat", "-"}, "x\ndata"},
        // The path is the shell's first parameter too.
        {{"t", "cat \"$1\" #"}, "data"},
        // The command's own exit status changes nothing.
        {{"t", "false"}, ""},
        {{"t", "exit 7;"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.run("qvforeach", c.words), (Result{c.out, "", 0})) << c.words[1];
    EXPECT_EQ(box.read("log"), "data");
}

// What cmd.exe's echo shows is the command line as the runner wrote it: the
// path bare unless cmd.exe or the program needs quotes around it, as a
// user would type it. A POSIX shell's echo shows each path plain.
TEST(Foreach, PathIsQuotedOnlyWhereTheInterpreterNeedsIt)
{
    Sandbox box;
    fs::create_directories(box.path("D/sub"));
    box.write("D/a.txt", "x");
    box.write("D/sub/b.txt", "x");
    Result r = box.run("qvforeach", {"D", "echo", "hello"});
    EXPECT_EQ(sorted(lines(r.out)),
              sorted({"hello " + join({"D", "a.txt"}) + "\n", "hello " + join({"D", "sub", "b.txt"}) + "\n"}))
        << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    struct Case {
        std::string name, cmd;  // the file's name, and how cmd.exe's echo shows its path
    };
    const std::vector<Case> cases = {
        {"plain.txt", "D\\plain.txt"},
        {"-n", "D\\-n"},
        {"#1$HOME@x", "D\\#1$HOME@x"},
        {"a b", "\"D\\a b\""},
        {"x&y", "\"D\\x&y\""},
        {"(x)", "\"D\\(x)\""},
        {"a^b", "\"D\\a^b\""},
        {"a,b", "\"D\\a,b\""},
        {"a;b", "\"D\\a;b\""},
        {"a=b", "\"D\\a=b\""},
        {"it's", "\"D\\it's\""},
        {"[a]", "\"D\\[a]\""},
        {"a+b", "\"D\\a+b\""},
        {"!x!", "\"D\\!x!\""},
        // Each "%" goes outside the quotes, and the backslash before a
        // closing quote is doubled.
        {"100%", "\"D\\100\"%\"\""},
        {"%OS%", "\"D\\\\\"%\"OS\"%\"\""},
    };
    for (const Case& c : cases) {
        fs::remove_all(box.path("D"));
        fs::create_directory(box.path("D"));
        box.write("D/" + c.name, "x");
        const std::string path = join({"D", c.name});
        const std::string shows = windows_tools() ? c.cmd : path;
        EXPECT_EQ(box.run("qvforeach", {"D", "echo", "hello"}), (Result{"hello " + shows + "\n", "", 0}))
            << c.name;
        EXPECT_EQ(box.run("qvforeach", {"D", show}), (Result{shown(path), "", 0})) << c.name;
    }
}

TEST(Foreach, HostileNamesReachTheCommandAsOneArgumentEach)
{
    Sandbox box;
    // Windows names hold none of \\ / : * ? " < > | or control characters,
    // and lose trailing spaces. What cmd.exe would take as its own
    // (& ^ ( ) % !) is in them instead. Both have names in other scripts
    // beside their plain look-alikes, each of which must come once.
    std::vector<std::string> names = windows_tools() ? std::vector<std::string>{
        "a b", "two  spaces", " lead", "it's", "'", "x&mkdir pwned1", "y&&mkdir pwned2",
        "(mkdir pwned3)", "a^b", "^", "a,b;c=d", "$HOME", "[a]", "~", "#hash", "-n", "--", "!",
        "!OS!", "%PATH%", "%OS", "100%", "%%", "%%OS%%", "a%b%c", "%~", "@x", "+"}
                                                           : std::vector<std::string>{
        "a b", "two  spaces", " lead", "trail ", "tab\there", "line\nbreak", "\n",
        "it's", "'", "''", "\"dq\"", "back\\slash", "end\\", "$(touch pwned1)",
        "`touch pwned2`", "x;touch pwned3", "y|touch pwned4", "z&&touch pwned5",
        "$HOME", "${IFS}", "*", "?", "[a]", "~", "#hash", "<in", ">out", "-n", "--", "!",
        "%PATH%", "\xff\xfe"};
    names.insert(names.end(), script_names().begin(), script_names().end());
    names.insert(names.end(), look_alikes().begin(), look_alikes().end());
    names.push_back("Ελληνικά & (mkdir pwned7) %OS%.txt");
    const std::string sub = windows_tools() ? "каталог it's %OS% (mkdir pwned6) & dir"
                                            : "каталог it's $(touch pwned6) `x` dir";
    fs::create_directories(box.path("t/" + sub));
    std::vector<std::string> expected;
    for (const std::string& n : names) {
        box.write("t/" + n, "x");
        box.write("t/" + sub + "/" + n, "x");
        expected.push_back(shown(join({"t", n})));
        expected.push_back(shown(join({"t", sub, n})));
    }

    Result r = box.run("qvforeach", {"t", show, "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Each file's record is "x" and its path, each as one argument.
    std::vector<std::string> got;
    const std::string mark = shown("x");
    ASSERT_EQ(r.out.substr(0, mark.size()), mark) << r;
    for (std::size_t at = mark.size(), next; at <= r.out.size(); at = next + mark.size()) {
        next = r.out.find(mark, at);
        if (next == std::string::npos)
            next = r.out.size();
        got.push_back(r.out.substr(at, next - at));
    }
    EXPECT_EQ(sorted(got), sorted(expected)) << r;
    for (const std::string& f : listing(box.work))
        EXPECT_EQ(f.find("pwned"), std::string::npos) << f;
}

// A prefix that is not complete shell text gives the shell's own syntax
// error: the path is a parameter of the shell, never part of its text.
TEST(Foreach, MalformedPrefixNeverRunsAFileName)
{
    if (windows_tools())
        GTEST_SKIP() << "cmd.exe takes the path inside its command line; README tells what a "
                        "malformed prefix can do there";
    Sandbox box;
    fs::create_directory(box.path("t"));
    for (const char* name : {"$(touch pwned1)'x", "\"$(touch pwned2)\"", "`touch pwned3`", "x);touch pwned4;("})
        box.write(std::string("t/") + name, "x");
    for (const char* prefix : {"echo '", "echo \"", "echo `", "echo $(", "echo ${", "echo (", "if"}) {
        Result r = box.run("qvforeach", {"t", prefix});
        EXPECT_EQ(r.out, "") << prefix;
        EXPECT_NE(r.err, "") << prefix;
        EXPECT_EQ(r.status, 0) << prefix;
        for (const std::string& f : listing(box.work))
            EXPECT_EQ(f.find("pwned"), std::string::npos) << prefix << ": " << f;
    }
}

// Every file once, and each directory's files in one run where its entry
// is met, nested ones inside.
TEST(Foreach, WalkIsDepthFirst)
{
    Sandbox box;
    for (const char* d : {"t/sub1/deep", "t/sub2", "t/sub3"})
        fs::create_directories(box.path(d));
    for (const char* f : {"t/a", "t/b", "t/c", "t/.hidden", "t/sub1/x", "t/sub1/y",
                          "t/sub1/deep/z1", "t/sub1/deep/z2", "t/sub2/w", "t/sub3/v"})
        box.write(f, "x");
    fs::create_symlink("a", box.path("t/file-link"));
    fs::create_symlink("sub2", box.path("t/dir-link"));
    // A Windows file system holds no FIFO (wine finds no status for one).
    if (!windows_tools()) {
        ASSERT_EQ(mkfifo(box.path("t/fifo").c_str(), 0644), 0);
    }
    fs::create_directory(box.path("t/nothing"));

    Result r = box.run("qvforeach", {"t", show});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    std::vector<std::string> expected;
    for (const char* f : {"a", "b", "c", ".hidden", "file-link", "sub1/x", "sub1/y",
                          "sub1/deep/z1", "sub1/deep/z2", "sub2/w", "sub3/v", "dir-link/w"}) {
        std::string p = std::string("t/") + f;
        std::replace(p.begin(), p.end(), '/', sep[0]);
        expected.push_back(shown(p));
    }
    EXPECT_EQ(sorted(out), sorted(expected)) << r;

    for (const std::string& dir : {join({"t", "sub1"}), join({"t", "sub1", "deep"}),
                                   join({"t", "sub2"}), join({"t", "dir-link"})}) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i].starts_with("[" + dir + sep))
                at.push_back(i);
        ASSERT_FALSE(at.empty()) << dir;
        EXPECT_EQ(at.back() - at.front() + 1, at.size()) << dir << r;
    }
}

TEST(Foreach, LinkLoopsAreReportedAndPassedOver)
{
    Sandbox box;
    fs::create_directories(box.path("t/a"));
    fs::create_directories(box.path("t/b"));
    box.write("t/f", "x");
    box.write("t/a/g", "x");
    box.write("t/b/h", "x");
    fs::create_symlink("..", box.path("t/a/up"));
    fs::create_symlink(".", box.path("t/b/self"));
    // Not a loop: a is not on the path t, b; but a's up is.
    fs::create_symlink("../a", box.path("t/b/side"));

    const std::string loops = " loops back to a directory being walked\n";
    Result r = box.run("qvforeach", {"t", show});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sorted(lines(r.out)),
              sorted({shown(join({"t", "f"})), shown(join({"t", "a", "g"})),
                      shown(join({"t", "b", "h"})), shown(join({"t", "b", "side", "g"})),
                      "Error: " + join({"t", "a", "up"}) + loops,
                      "Error: " + join({"t", "b", "self"}) + loops,
                      "Error: " + join({"t", "b", "side", "up"}) + loops}))
        << r;
}

// The runner's messages and the commands' output share standard output,
// each where it happened in the walk.
TEST(Foreach, MessagesAndCommandOutputKeepTheirOrder)
{
    Sandbox box;
    fs::create_directory(box.path("t"));
    for (int i = 1; i <= 4; ++i) {
        std::string n = std::to_string(i);
        box.write("t/f" + n, "x");
        fs::create_directory(box.path("t/d" + n));
        fs::create_symlink("..", box.path("t/d" + n + "/up"));
    }
    std::string expected;
    for (const std::string& n : listing(box.path("t")))
        expected += n[0] == 'f'
                        ? shown(join({"t", n}))
                        : "Error: " + join({"t", n, "up"}) +
                              " loops back to a directory being walked\n";
    EXPECT_EQ(box.run("qvforeach", {"t", show}), (Result{expected, "", 1}));
}

// An entry that cannot be queried is reported on a line of its own and
// passed over; the rest of its directory is walked, and the run fails.
TEST(Foreach, EntryThatCannotBeQueriedIsPassedOver)
{
    Sandbox box;
    // wine lists no dangling link; but under a directory deep enough, an
    // entry can be listed whose path is longer than a Linux path can be
    // (4,096 bytes), on which wine's query fails.
    std::string sub = "sub";
    if (windows_tools())
        for (char c = 'a'; box.path("t/" + sub + "/" + std::string(200, c) + "/a").string().size() <= path_limit(); ++c)
            sub += "/" + std::string(200, c);
    fs::create_directories(box.path("t/" + sub));
    box.write("t/ok", "x");
    box.write("t/" + sub + "/a", "x");
    box.write("t/" + sub + "/z", "x");
    const std::string bad = windows_tools() ? std::string(255, 'n') : "dangling";
    const std::string dir = native_path("t/" + sub);
    if (windows_tools()) {
        ASSERT_GT(box.path("t/" + sub + "/" + bad).string().size(), path_limit());
        write_at(box.path("t/" + sub), bad, "x");
    } else
        fs::create_symlink("nowhere", box.path("t/sub/" + bad));
    const std::vector<std::string> listed = {shown(join({dir, "a"})), shown(join({dir, "z"})),
                                             "Error: " + join({dir, bad}) + " non-existent\n"};
    for (const std::string& start : {std::string("t"), dir}) {
        Result r = box.run("qvforeach", {start, show});
        std::vector<std::string> want = listed;
        if (start == "t")
            want.push_back(shown(join({"t", "ok"})));
        EXPECT_EQ(sorted(lines(r.out)), sorted(want)) << r;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
    }
}

// A command that removes an entry not yet listed: the walk meets it,
// reports it and goes on.
TEST(Foreach, CommandThatDeletesALaterEntry)
{
    Sandbox box;
    for (const std::string& start : {std::string("t"), join({"t", "sub"})}) {
        fs::create_directories(box.path("t/sub"));
        box.write("t/sub/x", "x");
        box.write("t/sub/y", "x");
        const std::string x = join({"t", "sub", "x"}), y = join({"t", "sub", "y"});
        const std::string rm = windows_tools() ? "del " + x + " " + y + " &" : "rm -f " + x + " " + y + ";";
        Result r = box.run("qvforeach", {start, rm, show});
        EXPECT_TRUE(r == (Result{shown(x) + "Error: " + y + " non-existent\n", "", 1}) ||
                    r == (Result{shown(y) + "Error: " + x + " non-existent\n", "", 1}))
            << start << r;
    }
}

TEST(Foreach, DirectoryThatCannotBeListed)
{
    // wine lists a directory through its wineserver, which runs as the
    // user who runs the tests.
    if (windows_tools() && geteuid() == 0)
        GTEST_SKIP() << "root lists any directory, and wine will not run as another user in this prefix";
    Sandbox box;
    fs::create_directories(box.path("t/locked"));
    box.write("t/locked/f", "x");
    box.write("t/ok", "x");
    fs::permissions(box.path("t/locked"), fs::perms::none);
    const std::vector<std::string> prefix = windows_tools() ? std::vector<std::string>{} : unprivileged();
    const std::string ok = shown(join({"t", "ok"}));
    const std::string msg = join({"t", "locked"}) + ": Error invalid file spec\n";
    Result r = box.run("qvforeach", {"t", show}, prefix);
    EXPECT_TRUE(r == (Result{ok + msg, "", 1}) || r == (Result{msg + ok, "", 1})) << r;
    EXPECT_EQ(box.run("qvforeach", {join({"t", "locked"}), show}, prefix), (Result{msg, "", 1}));
}

// Far beyond 260 characters, and beyond what the system takes as a path
// (for the Windows programs under wine, a Linux path of 4,096 bytes).
TEST(Foreach, PathsOfAnyLength)
{
    Sandbox box;
    std::string dir = "t";
    std::vector<std::string> expected;
    for (char c = 'a';; ++c) {
        fs::create_directories(box.path(dir));
        box.write(dir + "/f", "x");
        expected.push_back(shown(native_path(dir + "/f")));
        if (box.path(dir + "/" + std::string(200, c) + "/f").string().size() > path_limit())
            break;
        dir += "/" + std::string(200, c);
    }
    // dir and its "." and ".." can be queried; this name makes a path the
    // system refuses, which only a descriptor of dir can reach.
    const std::string name(255, 'z');
    ASSERT_GT(box.path(dir + "/" + name).string().size(), path_limit());
    write_at(box.path(dir), name, "x");

    Result r = box.run("qvforeach", {"t", show});
    const std::string msg = "Error: " + native_path(dir + "/" + name) + " non-existent\n";
    std::size_t at = r.out.find(msg);
    ASSERT_NE(at, std::string::npos) << r;
    r.out.erase(at, msg.size());
    EXPECT_EQ(sorted(lines(r.out)), sorted(expected)) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST(Foreach, InterpreterThatCannotStartIsReported)
{
    if (windows_tools())
        GTEST_SKIP() << "Windows takes one command line of at most 32767 characters for the "
                        "runner and the interpreter alike: a line too long for the interpreter "
                        "does not let the runner start";
    Sandbox box;
    fs::create_directory(box.path("t"));
    box.write("t/f", "x");
    // Longer than the system takes as one argument of /bin/sh.
    const std::string word(100000, 'x');
    EXPECT_EQ(box.run("qvforeach", {"t", "true", word, word}),
              (Result{"", "Error: " + join({"t", "f"}) + ": Argument list too long\n", 1}));
}

}  // namespace
