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
        {{"t", "exit 7"}, ""},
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
        {{"t", "exit 7"}, ""},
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

// What a run leaves in the work directory: each path under it, with the
// bytes of each file ("/" for a directory, "@" and its target for a link).
std::map<std::string, std::string> snapshot(const Sandbox& box)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(box.work)) {
        const std::string name = fs::relative(e.path(), box.work).string();
        files[name] = e.is_symlink() ? "@" + fs::read_symlink(e.path()).string()
                      : e.is_directory() ? "/"
                                         : box.read(name);
    }
    return files;
}

// A file that, run as a program, says so and leaves a mark.
void plant_payload(const Sandbox& box, const std::string& name)
{
    box.write(name, windows_tools() ? "@echo PAYLOAD RAN\r\n@mkdir payload-ran\r\n"
                                    : "#!/bin/sh\necho PAYLOAD RAN as \"$0\"\n: > payload-ran\n");
    fs::permissions(box.path(name), fs::perms::owner_all);
}

// Command words after which the path would not be an argument of the
// command are refused before the walk: whatever the path held would run,
// or the path would change.
TEST(Foreach, CommandWordsThatWouldNotTakeThePathAreRefused)
{
    Sandbox box;
    fs::create_directory(box.path("t"));
    plant_payload(box, windows_tools() ? "t/run.bat" : "t/run.sh");
    const std::string separator = ": each path would be run as a command of its own\n";
    const std::string joined = ": each path would be joined to the text before it\n";
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    std::vector<Case> cases;
    // Each ending the interpreter takes as the end of a command, with no
    // blank, a space, or blanks after it; as part of a word and as a word.
    const std::vector<std::pair<std::string, std::string>> endings =
        windows_tools() ? std::vector<std::pair<std::string, std::string>>{
                              {"&", "'&'"}, {"|", "'|'"}, {"&&", "'&&'"}, {"||", "'||'"}}
                        : std::vector<std::pair<std::string, std::string>>{
                              {";", "';'"}, {"&", "'&'"}, {"|", "'|'"}, {"&&", "'&&'"},
                              {"||", "'||'"}, {";;", "';;'"}, {"\n", "a newline"}};
    for (const auto& [ending, shown] : endings)
        for (const std::string blanks : {"", " ", " \t "}) {
            const std::string err = "Error: the command words end in " + shown + separator;
            cases.push_back({{"t", "echo checking" + ending + blanks}, err});
            cases.push_back({{"t", "echo", "checking", ending + blanks}, err});
        }
    if (windows_tools()) {
        cases.push_back({{"t", "echo checking ^"}, "Error: the command words end in '^'" + joined});
        cases.push_back({{"t", "echo", "x&&echo", "y", "&"}, "Error: the command words end in '&'" + separator});
    } else {
        const std::string none = "Error: the command words name no command to give each path to\n";
        cases.insert(cases.end(), {
            {{"t", "echo checking \\"}, "Error: the command words end in a backslash" + joined},
            {{"t", "echo\\"}, "Error: the command words end in a backslash" + joined},
            // An escaped backslash is a character; the separator after it is not.
            {{"t", "echo \\\\;"}, "Error: the command words end in ';'" + separator},
            {{"t", "echo 'a;b' \"c|d\" ;"}, "Error: the command words end in ';'" + separator},
            {{"t", "echo $(echo x; echo y) &"}, "Error: the command words end in '&'" + separator},
            {{"t", "echo x # a comment ends at its line\n"}, "Error: the command words end in a newline" + separator},
            // No command name for the path to follow: it would be the command.
            {{"t", "LC_ALL=C"}, none},
            {{"t", "!"}, none},
            {{"t", "2>/dev/null"}, none},
            {{"t", "echo x; A=1 B=\"2 3\" >log"}, none},
            {{"t", ">"}, none},
        });
    }
    for (const Case& c : cases) {
        EXPECT_EQ(box.run("qvforeach", c.words), (Result{"", c.err, 1})) << c.words.back();
        EXPECT_FALSE(box.exists("payload-ran")) << c.words.back();
    }
}

// The same endings quoted, escaped, inside a substitution or a comment are
// words of the command, and so is a redirection's file: the path follows
// them as an argument (or, after a comment, as part of it, on purpose).
TEST(Foreach, SeparatorsThatAreWordsAreKept)
{
    Sandbox box;
    fs::create_directory(box.path("t"));
    plant_payload(box, windows_tools() ? "t/run.bat" : "t/run.sh");
    const std::string path = join({"t", windows_tools() ? "run.bat" : "run.sh"});
    struct Case {
        std::string words, out;
    };
    const std::vector<Case> cases = windows_tools() ? std::vector<Case>{
        {"echo \"&\"", "\"&\" " + path + "\n"},
        {"echo x^&", "x& " + path + "\n"},
        {"echo x^|", "x| " + path + "\n"},
        {"echo x^^", "x^ " + path + "\n"},
        {"echo x ^ ", "x   " + path + "\n"},
    } : std::vector<Case>{
        {"echo \\;", "; " + path + "\n"},
        {"echo ';'", "; " + path + "\n"},
        {"echo \";\" '&&'", "; && " + path + "\n"},
        {"echo \\&\\&", "&& " + path + "\n"},
        {"echo x\\|", "x| " + path + "\n"},
        {"echo $(echo x;)", "x " + path + "\n"},
        {"echo `echo y;`", "y " + path + "\n"},
        {"echo x # not run;", "x\n"},
        {"echo x \\ ", "x   " + path + "\n"},
        {"echo x \\\n", "x " + path + "\n"},
        {"tr a-z A-Z <", "#!/BIN/SH\nECHO PAYLOAD RAN AS \"$0\"\n: > PAYLOAD-RAN\n"},
        {"A=1 B=2 printf '[%s]\\n'", shown(path)},
        {"! printf '[%s]\\n'", shown(path)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(box.run("qvforeach", {"t", c.words}), (Result{c.out, "", 0})) << c.words;
        EXPECT_FALSE(box.exists("payload-ran")) << c.words;
    }
}

using ForeachPosix = Native<>;

// The shell, run by the harness in place of a tool: /bin/sh -c 'WORDS "$1"'
// sh PATH, with env (such as {"env", "PATH="}) before it. The harness puts
// the tool's path after these words, the shell's "$2", which no text here
// names.
Result through_shell(const Sandbox& box, const std::vector<std::string>& env, const std::string& words,
                     const std::string& path)
{
    std::vector<std::string> prefix = env;
    prefix.insert(prefix.end(), {"/bin/sh", "-c", words + " \"$1\"", "sh", path});
    return box.run("qvforeach", {}, prefix);
}

// What qvforeach does for a file is what the shell does with the command
// words and the path: the same output, messages and files made, whether
// qvforeach starts the program itself or the shell. The tree holds one
// file, so each row runs the command once.
TEST_F(ForeachPosix, EachCommandRunsAsTheShellRunsIt)
{
    std::string abs_wc;
    for (const char* p : {"/usr/bin/wc", "/bin/wc"})
        if (abs_wc.empty() && access(p, X_OK) == 0)
            abs_wc = p;
    ASSERT_FALSE(abs_wc.empty()) << "no wc in /usr/bin or /bin";
    struct Case {
        std::vector<std::string> env;
        std::string words;
    };
    const std::vector<std::string> no_path = {"env", "PATH="}, unset_path = {"env", "-u", "PATH"};
    const std::vector<Case> cases = {
        // Programs by name, with options, by relative and absolute path,
        // with every character that means nothing to the shell.
        {{}, "wc -c"},
        {{}, "wc  -l   -c "},
        {{}, "head -c 3"},
        {{}, "od -An -tx1"},
        {{}, "ls -l"},
        {{}, "./prog a,b x=y @1 %2 +3 ^4 :5 -_./"},
        {{}, "bin/prog"},
        {{}, abs_wc + " -c"},
        // The shell's own: builtins and reserved words.
        {{}, "echo -e"},
        {{}, "echo -n"},
        {{}, "cd"},
        {{}, "type"},
        {{}, "command -v"},
        {{}, "test -f"},
        {{}, "["},
        {{}, "pwd"},
        {{}, "true"},
        {{}, "printf %s:"},
        {{}, "kill -0"},
        {{}, "exec wc -c"},
        {{}, "eval"},
        {{}, "umask"},
        {{}, "set --"},
        // Not found, no permission, a directory, no executable format.
        {{}, "nosuch -x"},
        {{}, "./noexec"},
        {{}, "./adir"},
        {{}, "./nohash one"},
        // Each character that makes the words the shell's.
        {{}, "wc -c 'D/f'"},
        {{}, "wc -c \"D/f\""},
        {{}, "wc -c D\\/f"},
        {{}, "wc -c ${1}"},
        {{}, "wc -c `echo D/f`"},
        {{}, "wc -c $(echo D/f)"},
        {{}, "wc -c <"},
        {{}, "wc -c >out"},
        {{}, "cat | wc -c"},
        {{}, "true; wc -c"},
        {{}, "true & wc -c"},
        {{}, "(wc -c)"},
        {{}, "wc -c D/*"},
        {{}, "wc -c D/?"},
        {{}, "wc -c D/[f]"},
        {{}, "wc -c ]"},
        {{}, "wc -c {D/f,x}"},
        {{}, "wc -c ~/no-such-file"},
        {{}, "wc -c # the path is in the comment"},
        {{}, "wc -c\n./prog"},
        {{}, "wc\t-c"},
        {{}, "X=1 ./prog"},
        {{}, "wc -c !x"},
        {{}, "wc -c \xc3\xa9"},
        // PATH empty (the current directory), unset (the shell's own
        // list), with an empty entry, relative.
        {no_path, "prog"},
        {no_path, "wc -c"},
        {unset_path, "wc -c"},
        {unset_path, "prog"},
        {{"env", "PATH=:/nonexistent"}, "prog"},
        {{"env", "PATH=bin"}, "prog"},
        {{"env", "PATH=bin:."}, "nohash"},
        // The environment the command gets, which the shell sets in part.
        {{"env", "-u", "PWD"}, "printenv PWD"},
        {{"env", "PWD=/"}, "printenv PWD"},
        {{"env", "PWD=."}, "printenv PWD"},
        {{"env", "IFS=x"}, "printenv IFS"},
        {{"env", "OPTIND=5"}, "printenv OPTIND"},
        {{"env", "A-B=1"}, "printenv A-B"},
        // Ends other than a plain exit: a failure, and each signal.
        {{}, "./exit3"},
        {{}, "ls no-such-file"},
        {{}, "./killself TERM"},
        {{}, "./killself KILL"},
        {{}, "./killself USR1"},
        {{}, "./killself INT"},
        {{}, "./killself PIPE"},
    };
    Sandbox box;
    // The same fixture before each run: D/f, the scripts, bin/prog.
    auto prepare = [&box] {
        for (const fs::directory_entry& e : fs::directory_iterator(box.work))
            fs::remove_all(e.path());
        fs::create_directories(box.path("D"));
        fs::create_directories(box.path("bin"));
        fs::create_directories(box.path("adir"));
        box.write("D/f", "data\n");
        const std::string prog = "#!/bin/sh\necho \"$0 got $# arguments: $*\"\necho \"$*\" > \"made-by-$(basename \"$0\")\"\n";
        const std::vector<std::pair<std::string, std::string>> scripts = {
            {"prog", prog},
            {"bin/prog", prog},
            {"nohash", "echo \"no #! line, run by the shell: $*\"\n"},
            {"exit3", "#!/bin/sh\necho failing >&2\nexit 3\n"},
            {"killself", "#!/bin/sh\nkill -$1 $$\n"},
            {"noexec", "#!/bin/sh\necho ran\n"},
        };
        for (const auto& [name, text] : scripts) {
            box.write(name, text);
            fs::permissions(box.path(name), name == "noexec" ? fs::perms::owner_read | fs::perms::owner_write
                                                             : fs::perms::owner_all);
        }
    };
    for (const Case& c : cases) {
        prepare();
        std::vector<std::string> prefix = c.env;
        Result ours = box.run("qvforeach", {"D", c.words}, prefix);
        const auto ours_files = snapshot(box);
        prepare();
        Result shell = through_shell(box, c.env, c.words, "D/f");
        const auto shell_files = snapshot(box);
        EXPECT_EQ(ours.out, shell.out) << c.words << ours << shell;
        EXPECT_EQ(ours.err, shell.err) << c.words << ours << shell;
        EXPECT_EQ(ours.status, 0) << c.words << ours;
        EXPECT_EQ(ours_files, shell_files) << c.words;
    }
}

// The words before a tool that run it under strace with options. In a
// sanitizer build the leak check, which cannot work under ptrace, is off.
std::vector<std::string> traced(const std::vector<std::string>& options)
{
    std::vector<std::string> words = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq"};
    words.insert(words.end(), options.begin(), options.end());
    return words;
}

// Plain words start the program itself, with no shell between: what the
// shell would do with them (split them at spaces, find the program on
// PATH) is done here. Anything else, and a start that fails, goes through
// the shell. strace shows what was started.
TEST_F(ForeachPosix, PlainWordsStartTheProgramItself)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed (Debian package strace)";
    Sandbox box;
    fs::create_directory(box.path("D"));
    box.write("D/f", "data\n");
    box.write("nohash", "echo no hash\n");
    fs::permissions(box.path("nohash"), fs::perms::owner_all);
    struct Case {
        std::vector<std::string> env;
        std::string words, out;
        bool shell;
    };
    const std::vector<Case> cases = {
        {{}, "wc -c", "5 D/f\n", false},
        {{}, "wc -c ", "5 D/f\n", false},
        {{}, "wc -c >/dev/stdout", "5 D/f\n", true},
        {{}, "wc\t-c", "5 D/f\n", true},
        {{}, "echo", "D/f\n", true},
        {{}, "LC_ALL=C wc -c", "5 D/f\n", true},
        // Found, but not a program: the shell runs it as a script.
        {{}, "./nohash", "no hash\n", true},
        // The shell would search a PATH of its own, or set IFS anew; but
        // a PWD that is missing or names another directory is set here as
        // the shell sets it.
        {{"env", "-u", "PATH"}, "wc -c", "5 D/f\n", true},
        {{"env", "IFS=:"}, "wc -c", "5 D/f\n", true},
        {{"env", "-u", "PWD"}, "wc -c", "5 D/f\n", false},
        {{"env", "PWD=/"}, "wc -c", "5 D/f\n", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> prefix = c.env;
        for (const std::string& w : traced({"-f", "-e", "trace=execve", "-o", box.path("trace").string()}))
            prefix.push_back(w);
        EXPECT_EQ(box.run("qvforeach", {"D", c.words}, prefix), (Result{c.out, "", 0})) << c.words;
        const std::string trace = box.read("trace");
        EXPECT_EQ(trace.find("execve(\"/bin/sh\"") != std::string::npos, c.shell) << c.words << "\n" << trace;
    }
}

// The system finding no memory for a directory it is asked to list or an
// entry it is asked about ends the run, as any allocation that fails does:
// it is no fault of that directory or entry. strace makes the call fail.
TEST_F(ForeachPosix, MemoryThatRunsOutInTheSystemEndsTheWalk)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed (Debian package strace)";
    Sandbox box;
    fs::create_directories(box.path("t/sub"));
    box.write("t/sub/f", "x");
    struct Case {
        std::string path, calls;
    };
    const std::vector<Case> cases = {
        {"t", "%%stat"}, {"t", "open,openat"}, {"t/sub", "open,openat"}, {"t/sub/f", "%%stat"}};
    for (const Case& c : cases) {
        // strace matches the path as the program gives it, relative to
        // the work directory, and says on standard error where that is.
        Result r = box.run("qvforeach", {"t", "printf '[%s]\\n'"},
                           traced({"-o", "/dev/null", "-P", c.path, "-e", "trace=" + c.calls, "-e",
                                   "inject=" + c.calls + ":error=ENOMEM"}));
        if (r.err.starts_with("strace: Requested path"))
            r.err.erase(0, r.err.find('\n') + 1);
        EXPECT_EQ(r, (Result{"", "Memory allocation failure\n", 1})) << c.path << " " << c.calls;
    }
}

// An interrupt (as from the terminal: to the whole process group) ends
// the walk, whether the program was started directly or by the shell.
TEST_F(ForeachPosix, AnInterruptEndsTheWalk)
{
    Sandbox box;
    fs::create_directory(box.path("t"));
    for (const char* f : {"a", "b", "c"})
        box.write(std::string("t/") + f, "x");
    box.write("interrupt", "#!/bin/sh\necho \"$1\" >> log\nkill -INT 0\nsleep 1\necho not reached\n");
    fs::permissions(box.path("interrupt"), fs::perms::owner_all);
    for (const std::string words : {"./interrupt", "X=1 ./interrupt"}) {
        fs::remove(box.path("log"));
        // A process group of its own, which the command interrupts.
        EXPECT_EQ(box.run("qvforeach", {"t", words}, {"setsid", "--wait"}), (Result{"", "", 130})) << words;
        EXPECT_EQ(lines(box.read("log")).size(), 1u) << words;
    }
}

// A tree as deep as the paths the walk forms can go: under PATH_MAX (4,096
// bytes with the terminating null on Linux), which stat and opendir take.
// With one-letter names that is 2,047 levels below "t"; the walk holds
// neither a stack frame nor a descriptor per level, so a small stack and
// few descriptors do not bound it.
TEST_F(ForeachPosix, TreesOfAnyDepth)
{
    Sandbox box;
    struct Case {
        int depth;
        std::string limits;
    };
    const std::vector<Case> cases = {{2000, "ulimit -s 256"}, {100, "ulimit -n 16"}};
    for (const Case& c : cases) {
        // Made level by level through a descriptor of the level above, so
        // that no path of the test's own is long.
        std::vector<std::string> expected;
        int dir = open(box.work.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir, 0);
        std::string path = "t";
        for (int level = 0; level <= c.depth; ++level) {
            const char* name = level == 0 ? "t" : "a";
            if (level > 0)
                path += "/a";
            ASSERT_EQ(mkdirat(dir, name, 0755), 0) << level;
            int sub = openat(dir, name, O_RDONLY | O_DIRECTORY);
            close(dir);
            ASSERT_GE(sub, 0) << level;
            dir = sub;
            // A file at every hundredth level and at the bottom, before
            // and after the directory in the listing.
            if (level % 100 == 0 || level == c.depth) {
                for (const char* f : {"0", "z"}) {
                    int fd = openat(dir, f, O_WRONLY | O_CREAT, 0644);
                    ASSERT_GE(fd, 0);
                    close(fd);
                    expected.push_back(shown(path + "/" + f));
                }
            }
        }
        close(dir);
        Result r = box.run("qvforeach", {"t", "printf '[%s]\\n'"},
                           {"sh", "-c", c.limits + " && exec \"$0\" \"$@\""});
        EXPECT_EQ(r.err, "") << c.limits;
        EXPECT_EQ(r.status, 0) << c.limits;
        EXPECT_EQ(sorted(lines(r.out)), sorted(expected)) << c.limits;
        // Depth-first: the files at each level and below it come in one
        // run, wherever the listing puts the subdirectory among the files.
        const std::vector<std::string> out = lines(r.out);
        for (int level = 0; level <= c.depth; level += 100) {
            std::vector<std::size_t> at;
            for (std::size_t i = 0; i < out.size(); ++i)
                if (std::count(out[i].begin(), out[i].end(), '/') > level)
                    at.push_back(i);
            ASSERT_FALSE(at.empty()) << level;
            EXPECT_EQ(at.back() - at.front() + 1, at.size()) << c.limits << " level " << level;
        }
        // Removed level by level from the bottom, by paths relative to
        // the work directory, each under PATH_MAX.
        int work = open(box.work.c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = c.depth; level >= 0; --level) {
            std::string p = "t";
            for (int i = 0; i < level; ++i)
                p += "/a";
            for (const char* f : {"/0", "/z"})
                unlinkat(work, (p + f).c_str(), 0);
            ASSERT_EQ(unlinkat(work, p.c_str(), AT_REMOVEDIR), 0) << level;
        }
        close(work);
    }
}

}  // namespace
