// SPDX-License-Identifier: MIT
// qvjoin on hand-made piece sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "common/block.h"
#include "common/pieces.h"
#include "harness.h"

namespace {

constexpr std::size_t B = qv::block_size;

TEST(Join, ConcatenatesPiecesOfAnySize)
{
    Sandbox box;
    const std::string one = pattern(B, 1), two = pattern(10, 2);
    box.write("a.001", one);
    box.write("a.002", two);
    box.write("b.001", "x");
    box.write("b.002", "");  // an empty piece adds nothing and the set goes on
    box.write("b.003", "yz");
    EXPECT_EQ(box.run("qvjoin", {"a", "b"}),
              (Result{"Joining a.001\nJoining a.002\nJoining b.001\nJoining b.002\nJoining b.003\n", "", 0}));
    EXPECT_EQ(box.read("a"), one + two);
    EXPECT_EQ(box.read("b"), "xyz");
}

TEST(Join, AGapEndsTheSet)
{
    Sandbox box;
    box.write("a.001", "1");
    box.write("a.003", "3");
    EXPECT_EQ(box.run("qvjoin", {"a"}), (Result{"Joining a.001\n", "", 0}));
    EXPECT_EQ(box.read("a"), "1");
}

TEST(Join, PieceNumbersGrowPastThreeDigits)
{
    Sandbox box;
    std::string want, out;
    for (unsigned long k = 1; k <= 1001; ++k) {
        std::string name = qv::piece_name("a", k);
        box.write(name, std::to_string(k) + ",");
        want += std::to_string(k) + ",";
        out += "Joining " + name + "\n";
    }
    EXPECT_EQ(box.run("qvjoin", {"a"}), (Result{out, "", 0}));
    EXPECT_EQ(box.read("a"), want);
}

TEST(Join, WithoutAFirstPieceTheBaseIsLeftAlone)
{
    Sandbox box;
    box.write("a", "keep me");
    box.write("a.002", "2");
    EXPECT_EQ(box.run("qvjoin", {"a", "b"}),
              (Result{"", "Error : File a.001 does not exist\nError : File b.001 does not exist\n", 1}));
    EXPECT_EQ(box.read("a"), "keep me");
    EXPECT_FALSE(box.exists("b"));
}

TEST(Join, BaseThatCannotBeOpenedIsReported)
{
    Sandbox box;
    fs::create_directory(box.path("a"));
    box.write("a.001", "1");
    box.write("b.001", "2");
    EXPECT_EQ(box.run("qvjoin", {"a", "b"}), (Result{"Joining b.001\n", "Error: Couldn't open a\n", 1}));
    EXPECT_EQ(box.read("b"), "2");
}

// The failed output stays failed: it is reported for the piece before
// whose bytes it first shows (even one that yields none: the flush before
// it fails), again for every later piece that yields bytes, and at the
// close when no piece showed it.
TEST(Join, WriteErrorOnTheBase)
{
    Sandbox box;
    fs::create_symlink("/dev/full", box.path("a"));
    box.write("a.001", pattern(B + 1));
    box.write("a.002", "");
    box.write("a.003", "3");
    fs::create_symlink("/dev/full", box.path("b"));
    box.write("b.001", "small");
    box.write("b.002", "pieces");
    fs::create_symlink("/dev/full", box.path("c"));
    box.write("c.001", "small");
    box.write("c.002", "");
    fs::create_symlink("/dev/full", box.path("d"));
    box.write("d.001", "small");
    auto report = [](const std::string& base) { return "Error: " + base + ": No space left on device\n"; };
    EXPECT_EQ(box.run("qvjoin", {"a", "b", "c", "d"}),
              (Result{"Joining a.001\nJoining a.002\nJoining a.003\nJoining b.001\nJoining b.002\n"
                      "Joining c.001\nJoining c.002\nJoining d.001\n",
                      report("a") + report("a") + report("b") + report("c") + report("d"), 1}));
}

// A piece that exists but cannot be read as a file (a directory, a link
// that leads nowhere) fails the join of its base before the base is
// opened: an existing base keeps its content, and none is created. A first
// piece that is no file is reported as any other, not as missing.
TEST(Join, APieceThatCannotBeReadFailsTheJoinAndKeepsTheBase)
{
    struct Case {
        unsigned long k;
        bool directory;  // else a link that leads nowhere
        bool base;       // the base exists, holding "precious"
    };
    for (const Case c : {Case{1, true, true}, Case{2, true, true}, Case{2, true, false}, Case{1, false, true},
                         Case{3, false, true}, Case{1, false, false}}) {
        // wine shows nothing of a POSIX link that leads nowhere: for the
        // Windows programs under test it is a name that does not exist.
        if (!c.directory && windows_tools())
            continue;
        Sandbox box;
        const std::string bad = qv::piece_name("a", c.k);
        for (unsigned long k = 1; k <= 3; ++k)
            if (k != c.k)
                box.write(qv::piece_name("a", k), std::to_string(k));
        if (c.directory)
            fs::create_directory(box.path(bad));
        else
            fs::create_symlink("nowhere", box.path(bad));
        if (c.base)
            box.write("a", "precious");
        box.write("z.001", "z");
        const std::string why = c.directory ? "Is a directory" : "No such file or directory";
        EXPECT_EQ(box.run("qvjoin", {"a", "z"}),
                  (Result{"Joining z.001\n", "Error: " + bad + ": " + why + "\n", 1}))
            << bad << (c.directory ? " directory" : " dangling") << (c.base ? ", base" : "");
        EXPECT_EQ(box.exists("a"), c.base);
        if (c.base) {
            EXPECT_EQ(box.read("a"), "precious");
        }
        EXPECT_FALSE(box.exists("nowhere"));
        EXPECT_EQ(box.read("z"), "z");
    }
}

// A base that is one of its own pieces, through any link, is refused
// before it is opened for writing, which would empty that piece: every
// file stays as it was.
TEST(Join, NeverWritesOverAPiece)
{
    Sandbox box;
    box.write("b", "intact");
    fs::create_hard_link(box.path("b"), box.path("b.001"));
    box.write("b.002", "2");
    box.write("c", "c data");
    box.write("c.001", "1");
    fs::create_hard_link(box.path("c"), box.path("c.002"));
    box.write("c.003", "3");
    box.write("d.001", "1");
    box.write("d.002", "d data");
    fs::create_symlink("d.002", box.path("d"));
    box.write("f.001", "f");
    EXPECT_EQ(box.run("qvjoin", {"b", "c", "d", "f"}),
              (Result{"Joining f.001\n",
                      "Error: b.001 is the same file as b\nError: c.002 is the same file as c\n"
                      "Error: d.002 is the same file as d\n", 1}));
    const std::map<std::string, std::string> files = {
        {"b", "intact"}, {"b.002", "2"}, {"c", "c data"}, {"c.001", "1"}, {"c.003", "3"},
        {"d.001", "1"}, {"d.002", "d data"}, {"f", "f"}};
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(box.read(name), bytes) << name;
}

// A piece that is a link to the base is never read, whether the base
// exists (then it is the same file) or not yet (then the link leads nowhere
// when the set is looked over): the base is not opened.
TEST(Join, NeverReadsItsOwnOutput)
{
    for (bool base : {false, true}) {
        // wine shows nothing of a POSIX link that leads nowhere.
        if (!base && windows_tools())
            continue;
        Sandbox box;
        box.write("a.001", "1");
        fs::create_symlink("a", box.path("a.002"));
        box.write("a.003", "3");
        if (base)
            box.write("a", "old");
        const std::string why =
            base ? "Error: a.002 is the same file as a\n" : "Error: a.002: No such file or directory\n";
        EXPECT_EQ(box.run("qvjoin", {"a"}), (Result{"", why, 1})) << base;
        EXPECT_EQ(box.exists("a"), base);
        if (base) {
            EXPECT_EQ(box.read("a"), "old");
        }
    }
}

// Each piece is closed before the next is opened: with room for the three
// standard streams, the base and one piece, the whole set is joined.
TEST(Join, OnePieceOpenAtATime)
{
    if (windows_tools())
        GTEST_SKIP() << "wine needs descriptors of its own beyond a low limit";
    Sandbox box;
    box.write("b.001", "A");
    box.write("b.002", "B");
    box.write("b.003", "C");
    const std::vector<std::string> few_descriptors = {"sh", "-c", "ulimit -n 5 && exec \"$0\" \"$@\""};
    EXPECT_EQ(box.run("qvjoin", {"b"}, few_descriptors),
              (Result{"Joining b.001\nJoining b.002\nJoining b.003\n", "", 0}));
    EXPECT_EQ(box.read("b"), "ABC");
}

// Pieces the system copies itself and pieces it cannot (one on another file
// system, one that is a device) go to the base in order, whichever way the
// ones before them went.
TEST(Join, PiecesCopiedInsideTheSystemOrNotJoinInOrder)
{
    const fs::path shm = "/dev/shm";
    if (!fs::is_directory(shm))
        GTEST_SKIP() << "no /dev/shm for a piece on another file system";
    Sandbox box;
    const fs::path elsewhere = shm / ("qvjoin_test." + std::to_string(getpid()));
    const std::string one = pattern(B + 5, 1), two = pattern(B + 7, 2), four = pattern(9, 4);
    std::ofstream(elsewhere, std::ios::binary) << two;
    box.write("a.001", one);
    fs::create_symlink(elsewhere, box.path("a.002"));
    fs::create_symlink("/dev/null", box.path("a.003"));
    box.write("a.004", four);
    EXPECT_EQ(box.run("qvjoin", {"a"}),
              (Result{"Joining a.001\nJoining a.002\nJoining a.003\nJoining a.004\n", "", 0}));
    EXPECT_TRUE(box.read("a") == one + two + four);
    fs::remove(elsewhere);
}

// Pieces and base on one small disk, where the system copies the pieces
// itself: the full disk is reported as a write through the stream would
// report it, for every piece that yields bytes.
TEST(Join, FullDiskMetByTheSystemsOwnCopy)
{
    if (windows_tools())
        GTEST_SKIP() << "the Windows programs have no in-kernel copy, and wine its own view of the disk";
    Sandbox box;
    fs::create_directory(box.path("saved"));
    if (!can_mount_disk(box))
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace (unshare -m needs root)";
    const std::string data = pattern(2400000, 5);
    for (unsigned long k = 1; k <= 3; ++k)
        box.write(qv::piece_name("j", k), data.substr((k - 1) * 800000, 800000));
    box.write("k.001", "next operand");
    const std::string full = "Error: disk/j: No space left on device\n";
    EXPECT_EQ(box.run("qvjoin", {"disk/j", "k"}, small_disk("3m", "cp j.001 j.002 j.003 disk/")),
              (Result{"Joining disk/j.001\nJoining disk/j.002\nJoining disk/j.003\nJoining k.001\n",
                      full + full + full, 1}));
    const std::string joined = box.read("saved/j");
    EXPECT_GT(joined.size(), 0u);
    EXPECT_LT(joined.size(), 800000u);
    EXPECT_TRUE(joined == data.substr(0, joined.size()));
    EXPECT_EQ(box.read("k"), "next operand");
}

}  // namespace
