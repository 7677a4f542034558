// SPDX-License-Identifier: MIT
// Hostile names: every tool takes them as any other name, or fails on them
// through its ordinary error path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/block.h"
#include "harness.h"

namespace {

// A name, and the label the test goes by where the name itself would make
// the test's name too long to read.
struct NameCase {
    std::string name;
    std::string label = "";
};

void PrintTo(const NameCase& n, std::ostream* os)
{
    *os << (n.label.empty() ? testing::PrintToString(n.name) : n.label);
}

const NameCase odd_names[] = {
    {"-f"}, {"--"}, {"-"}, {"--help=x"}, {"line\nbreak"}, {"\n"}, {"tab\there"}, {" lead and trail "},
    {"\xff\xfe\x80"}, {"%s%n%d"}, {"back\\slash"}, {"'quote\""}, {std::string(250, 'n'), "250 times n"},
};

// POSIX names and name limits.
using OddName = Native<testing::TestWithParam<NameCase>>;
using LongNames = Native<>;

// Splits name, which holds data of two pieces, removes it and joins it back
// from its pieces, each program naming every piece as it goes.
void split_and_join(const Sandbox& box, const std::string& name, const std::string& data)
{
    EXPECT_EQ(box.run("qvsplit", {name}),
              (Result{"Writing file " + name + ".001\nWriting file " + name + ".002\n", "", 0}));
    fs::remove(box.path(name));
    EXPECT_EQ(box.run("qvjoin", {name}),
              (Result{"Joining " + name + ".001\nJoining " + name + ".002\n", "", 0}));
    EXPECT_TRUE(box.read(name) == data);
}

TEST_P(OddName, SplitsAndJoinsLikeAnyOtherName)
{
    Sandbox box;
    const std::string& name = GetParam().name;
    const std::string data = pattern(qv::block_size + 3);
    box.write(name, data);
    split_and_join(box, name, data);
    EXPECT_EQ(box.run("qvcheck", {name}), (Result{name + " ok\n", "", 0}));
    fs::remove(box.path(name));
    EXPECT_EQ(box.run("qvrandfile", {"-s", "7", name}), (Result{"Writing file " + name + "\n", "", 0}));
    EXPECT_EQ(box.read(name).size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Names, OddName, testing::ValuesIn(odd_names));

// Names in any script, on both systems: the Windows programs take them as
// the system has them (UTF-16), never converted to the ANSI code page, and
// give them out in UTF-8. A look-alike that such a conversion would give
// (ā.txt to a.txt) lies beside them and must stay untouched throughout.
using ScriptName = testing::TestWithParam<std::string>;

// The look-alikes, each with content of its own.
void write_look_alikes(const Sandbox& box, const std::string& dir = "")
{
    for (const std::string& n : look_alikes())
        box.write(dir + n, "look-alike " + n);
}

void expect_look_alikes_untouched(const Sandbox& box, const std::string& dir = "")
{
    for (const std::string& n : look_alikes()) {
        EXPECT_EQ(box.read(dir + n), "look-alike " + n);
        EXPECT_FALSE(box.exists(dir + n + ".001")) << n;
    }
}

std::vector<std::string> folder(const fs::path& dir)
{
    std::vector<std::string> v;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// The lines of an output, each with its newline, in sorted order.
std::vector<std::string> sorted_lines(const std::string& out)
{
    std::vector<std::string> v;
    for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        v.push_back(out.substr(at, nl + 1 - at));
    std::sort(v.begin(), v.end());
    return v;
}

TEST_P(ScriptName, EveryToolTakesItAsItIs)
{
    Sandbox box;
    const std::string& name = GetParam();
    write_look_alikes(box);
    const std::string data = pattern(qv::block_size + 3);
    box.write(name, data);

    // Command-line words, piece names, progress lines.
    split_and_join(box, name, data);
    EXPECT_EQ(box.run("qvcheck", {name, name + ".002"}),
              (Result{name + " ok\n" + name + ".002 ok\n", "", 0}));
    // Written over by name: the look-alike would lose its content.
    EXPECT_EQ(box.run("qvrandfile", {"-s", "7", name}), (Result{"Writing file " + name + "\n", "", 0}));
    EXPECT_EQ(box.read(name).size(), 7u);

    // Messages.
    const std::string missing = "missing " + name, nowhere = native_path(name + "/" + name);
    EXPECT_EQ(box.run("qvsplit", {missing}), (Result{"", "Error: Couldn't open " + missing + "\n", 1}));
    EXPECT_EQ(box.run("qvjoin", {missing}),
              (Result{"", "Error : File " + missing + ".001 does not exist\n", 1}));
    EXPECT_EQ(box.run("qvcheck", {missing}), (Result{missing + " non-existent\n", "", 0}));
    EXPECT_EQ(box.run("qvrandfile", {nowhere}),
              (Result{"", "Error: Couldn't write to file " + nowhere + "\n", 1}));
    EXPECT_EQ(box.run("qvforeach", {name, "echo"}), (Result{"Error: " + name + " is not a directory\n", "", 1}));

    expect_look_alikes_untouched(box);
    std::vector<std::string> want = {name, name + ".001", name + ".002"};
    want.insert(want.end(), look_alikes().begin(), look_alikes().end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(folder(box.work), want);
}

INSTANTIATE_TEST_SUITE_P(Names, ScriptName, testing::ValuesIn(script_names()));

// All of them at once, as words, as a listing, and as the argument a
// command receives; then the program's own name in another script.
TEST(ScriptNames, ListedAndHandedOnAsTheyAre)
{
    Sandbox box;
    fs::create_directory(box.path("D"));
    write_look_alikes(box, "D/");
    std::vector<std::string> words, shown_paths;
    std::string verdicts;
    for (const std::string& n : script_names()) {
        box.write("D/" + n, n);
        words.push_back(native_path("D/" + n));
        verdicts += native_path("D/" + n) + " ok\n";
    }
    EXPECT_EQ(box.run("qvcheck", words), (Result{verdicts, "", 0}));

    for (const std::string& n : script_names())
        shown_paths.push_back(shown(native_path("D/" + n)));
    for (const std::string& n : look_alikes())
        shown_paths.push_back(shown(native_path("D/" + n)));
    Result r = box.run("qvforeach", {"D", show_command()});
    std::sort(shown_paths.begin(), shown_paths.end());
    EXPECT_EQ(sorted_lines(r.out), shown_paths) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    expect_look_alikes_untouched(box, "D/");

    // Argument zero: the program run from a folder named in another script.
    const fs::path bin = box.path("Программы 日本");
    fs::create_directory(bin);
    const fs::path tool = tool_path("qvcheck");
    fs::copy_file(tool, bin / tool.filename());
    const char* before = std::getenv("QV_TOOLS");
    const std::string saved = before ? before : "";
    setenv("QV_TOOLS", bin.c_str(), 1);
    EXPECT_EQ(box.run("qvcheck", {"-h"}), (Result{help_text("qvcheck"), "", 0}));
    if (before)
        setenv("QV_TOOLS", saved.c_str(), 1);
    else
        unsetenv("QV_TOOLS");
}

// Text as a terminal shows it: without the control sequences that move the
// cursor or change the colours, and without carriage returns.
std::string screen_text(const std::string& raw)
{
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~'))
                ++i;
        } else if (raw[i] != '\r')
            text += raw[i];
    }
    return text;
}

// Standard output on a terminal (a pseudo-terminal made by script): the
// Windows programs under wine then write to wine's console, which must show
// the names' characters, not the bytes of their UTF-8 read in the
// console's code page.
TEST(ScriptNames, ReachAConsoleAsCharacters)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script (util-linux) to give the programs a terminal";
    Sandbox box;
    for (const std::string& n : script_names())
        box.write(n, "x");
    // script runs the command through $SHELL, which must read bash's quoting
    // of the words ($'...' for bytes that are not printable in the locale):
    // an ordinary user's login shell may be dash.
    const std::vector<std::string> terminal = {"bash", "-c", "SHELL=/bin/bash exec script -qec \"${*@Q}\" /dev/null",
                                               "bash"};
    Result r = box.run("qvcheck", script_names(), terminal);
    EXPECT_EQ(r.status, 0) << r;
    // wine's console draws its screen with control sequences.
    if (windows_tools() && r.out.find('\x1b') == std::string::npos)
        GTEST_SKIP() << "wine gave the program no console on the terminal: " << r;
    const std::string text = screen_text(r.out);
    for (const std::string& n : script_names()) {
        // wine's console keeps one UTF-16 unit a cell, and shows each half
        // of a surrogate pair as a replacement character.
        const bool shown_whole = text.find(n + " ok\n") != std::string::npos || text.find(n + "ok\n") != std::string::npos;
        const bool wine_halves = windows_tools() && n == "😀.txt" &&
                                 text.find("\uFFFD\uFFFD.txtok\n") != std::string::npos;
        EXPECT_TRUE(shown_whole || wine_halves) << n << r;
    }
    // Standard error too, after what standard output held.
    const std::string missing = "нет " + script_names()[0];
    r = box.run("qvjoin", {script_names()[1], missing}, terminal);
    EXPECT_NE(screen_text(r.out).find("Error : File " + missing + ".001 does not exist\n"), std::string::npos) << r;
}

// A path of more than 260 characters, as typed (relative, with either
// separator, through . and ..), through split, join, check and the walk;
// every message names it as typed.
TEST(LongPath, SplitJoinCheckAndWalk)
{
    Sandbox box;
    const std::string dir = "long/" + std::string(100, 'a') + "/Привет " + std::string(100, 'b') + "/" +
                            std::string(100, 'c');
    fs::create_directories(box.path(dir));
    const std::string data = pattern(2 * qv::block_size + 5);
    const std::vector<std::string> typed = {
        native_path(dir + "/file.bin"),
        dir + "/./file.bin",
        native_path("long/../" + dir + "/../" + std::string(100, 'c') + "/file.bin"),
    };
    for (const std::string& name : typed) {
        ASSERT_GT(name.size(), 260u);
        box.write(dir + "/file.bin", data);
        EXPECT_EQ(box.run("qvsplit", {name}),
                  (Result{"Writing file " + name + ".001\nWriting file " + name + ".002\nWriting file " + name +
                              ".003\n",
                          "", 0}))
            << name;
        fs::remove(box.path(dir + "/file.bin"));
        EXPECT_EQ(box.run("qvjoin", {name}),
                  (Result{"Joining " + name + ".001\nJoining " + name + ".002\nJoining " + name + ".003\n", "",
                          0}))
            << name;
        EXPECT_TRUE(box.read(dir + "/file.bin") == data) << name;
        EXPECT_EQ(box.run("qvcheck", {name, name + ".003"}), (Result{name + " ok\n" + name + ".003 ok\n", "", 0}));
    }
    std::vector<std::string> want;
    for (const char* f : {"file.bin", "file.bin.001", "file.bin.002", "file.bin.003"})
        want.push_back(shown(native_path(dir + "/" + f)));
    Result r = box.run("qvforeach", {"long", show_command()});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted_lines(r.out), want) << r;
    EXPECT_EQ(r.status, 0);
}

// Reads a file by a path relative to the work directory that is too long
// to be given whole with the work directory in front of it.
std::string read_at(const Sandbox& box, const std::string& name)
{
    int dir = open(box.work.c_str(), O_DIRECTORY | O_RDONLY);
    int fd = openat(dir, name.c_str(), O_RDONLY);
    char buf[64];
    ssize_t n = fd < 0 ? 0 : read(fd, buf, sizeof buf);
    close(fd);
    close(dir);
    return std::string(buf, std::size_t(n > 0 ? n : 0));
}

// A file whose own name fits the system's limits but whose piece names do
// not: a last component of 252 or more bytes, a path of 4,093 bytes.
TEST_F(LongNames, PieceNamesBeyondTheSystemLimitsFailAsUsual)
{
    Sandbox box;
    std::string deep;
    for (int i = 0; i < 20; ++i)
        deep += std::string(200, char('a' + i)) + "/";
    fs::create_directories(box.path(deep));
    for (const std::string& name : {std::string(252, 'x'), std::string(255, 'y'), deep + std::string(73, 'z')}) {
        write_at(box.work, name, "data");
        ASSERT_EQ(read_at(box, name), "data") << name.size();
        EXPECT_EQ(box.run("qvsplit", {name}), (Result{"", "Error: Couldn't write to file " + name + ".001\n", 1}))
            << name.size();
        EXPECT_EQ(box.run("qvjoin", {name}), (Result{"", "Error : File " + name + ".001 does not exist\n", 1}))
            << name.size();
        EXPECT_EQ(read_at(box, name), "data");
    }
}

// Names longer than any path the system takes.
TEST_F(LongNames, BeyondAnyPathAreOrdinaryFailures)
{
    Sandbox box;
    for (std::size_t n : {std::size_t(1001), std::size_t(4097), std::size_t(100000)}) {
        const std::string name(n, 'q');
        EXPECT_EQ(box.run("qvsplit", {name}), (Result{"", "Error: Couldn't open " + name + "\n", 1})) << n;
        EXPECT_EQ(box.run("qvjoin", {name}), (Result{"", "Error : File " + name + ".001 does not exist\n", 1}))
            << n;
        EXPECT_EQ(box.run("qvcheck", {name}), (Result{name + " non-existent\n", "", 0})) << n;
        EXPECT_EQ(box.run("qvrandfile", {name}), (Result{"", "Error: Couldn't write to file " + name + "\n", 1}))
            << n;
    }
}

}  // namespace
