// SPDX-License-Identifier: MIT
// Every arrangement of links, directories and old files among the names a
// split writes and a join reads. Whatever the arrangement, the file being
// split and the pieces being joined never change, a run succeeds exactly
// when the arrangement allows a whole result and then gives it, a failure
// always says why, and no run ends by a signal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include "common/block.h"
#include "common/pieces.h"
#include "harness.h"

namespace {

constexpr std::size_t B = qv::block_size;

// What one name is made before a run: nothing, a file holding to, a
// directory, or a symbolic or hard link to the name to.
struct Name {
    std::string name, kind, to;
};

std::string describe(const std::vector<Name>& names)
{
    std::string s;
    for (const Name& n : names)
        s += n.name + " " + n.kind + (n.kind == "sym" || n.kind == "hard" ? " " + n.to : "") + "; ";
    return s;
}

// Makes the names in box; false when a hard link has no regular file to
// link to, and the arrangement is not one to try. Hard links come last,
// each once the file it links to is there.
bool arrange(const Sandbox& box, const std::vector<Name>& names)
{
    std::vector<const Name*> hard;
    for (const Name& n : names) {
        if (n.kind == "file")
            box.write(n.name, n.to);
        else if (n.kind == "dir")
            fs::create_directory(box.path(n.name));
        else if (n.kind == "sym")
            fs::create_symlink(n.to, box.path(n.name));
        else if (n.kind == "hard")
            hard.push_back(&n);
    }
    for (bool progress = true; progress;) {
        progress = false;
        for (const Name*& h : hard) {
            std::error_code ec;
            if (h && fs::is_regular_file(fs::symlink_status(box.path(h->to), ec))) {
                fs::create_hard_link(box.path(h->to), box.path(h->name));
                h = nullptr;
                progress = true;
            }
        }
    }
    for (const Name* h : hard)
        if (h)
            return false;
    return true;
}

// What a name is, through its links, and what it holds: the same before
// and after a run when the run left it alone.
std::string snapshot(const Sandbox& box, const std::string& name)
{
    std::error_code ec;
    const fs::path p = box.path(name);
    const fs::file_status ls = fs::symlink_status(p, ec);
    if (!fs::exists(ls))
        return "absent";
    std::string s = fs::is_symlink(ls) ? "link to " + fs::read_symlink(p, ec).string() + ", " : "";
    const fs::file_status st = fs::status(p, ec);
    if (fs::is_directory(st))
        return s + "directory";
    if (!fs::is_regular_file(st))
        return s + "leading nowhere";
    const std::string bytes = box.read(name);
    return s + "file of " + std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>()(bytes));
}

// Where a write to name ends, through its links: "file D:I" or "dir D:I"
// for what exists, "new PATH" for a file it would create, "loop".
std::string destination(const Sandbox& box, const std::string& name)
{
    fs::path p = box.path(name);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        const fs::file_status ls = fs::symlink_status(p, ec);
        if (fs::is_symlink(ls)) {
            p = p.parent_path() / fs::read_symlink(p, ec);
            continue;
        }
        struct stat s;
        if (stat(p.c_str(), &s) != 0)
            return "new " + fs::weakly_canonical(p).string();
        return std::string(S_ISDIR(s.st_mode) ? "dir " : "file ") + std::to_string(s.st_dev) + ":" +
               std::to_string(s.st_ino);
    }
    return "loop";
}

std::string lines(const std::string& word, const std::string& base, unsigned long from, unsigned long to)
{
    std::string s;
    for (unsigned long k = from; k <= to; ++k)
        s += word + qv::piece_name(base, k) + "\n";
    return s;
}

// The ways name may be made: absent, an old file, a directory, a link that
// leads nowhere, and a symbolic and a hard link to each of targets.
std::vector<Name> ways(const std::string& name, const std::vector<std::string>& targets)
{
    std::vector<Name> r = {{name, "absent", ""}, {name, "file", "old " + name}, {name, "dir", ""},
                           {name, "sym", "nowhere-" + name}};
    for (const std::string& t : targets)
        if (t != name) {
            r.push_back({name, "sym", t});
            r.push_back({name, "hard", t});
        }
    return r;
}

// Whether the tools under test find name at all: the Windows programs
// under wine see nothing of a POSIX link that leads nowhere.
bool seen(const Sandbox& box, const std::string& name)
{
    std::error_code ec;
    return windows_tools() ? fs::exists(fs::status(box.path(name), ec)) : box.exists(name);
}

// qvsplit's arrangements are Linux's own: under wine each of its 600-odd
// runs takes a start of the Windows program, minutes in all.
using JoinArrangements = testing::Test;
using SplitArrangements = Native<>;

// qvsplit of a file of three pieces, each of f.001 to f.003 absent, an old
// file, a link of either kind to f or to another piece, a directory, or a
// link that leads nowhere: every combination.
TEST_F(SplitArrangements, EveryCombination)
{
    const std::vector<std::string> set = {"f.001", "f.002", "f.003"};
    const std::string data = pattern(2 * B + 100, 3);
    std::vector<std::vector<Name>> per_name;
    for (const std::string& name : set) {
        std::vector<std::string> targets = set;
        targets.insert(targets.begin(), "f");
        per_name.push_back(ways(name, targets));
    }
    // One work directory for all: f is written once (and again should a
    // run change it), the other names are removed after each run. Files
    // beside it hold what f and each piece must hold, to be compared with
    // in large blocks.
    Sandbox box;
    box.write("f", data);
    const fs::path orig = box.root / "orig";
    fs::copy_file(box.path("f"), orig);
    for (unsigned long k = 1; k <= set.size(); ++k)
        std::ofstream(box.root / ("block" + std::to_string(k)), std::ios::binary) << data.substr((k - 1) * B, B);
    int tried = 0, succeeded = 0;
    for (const Name& a : per_name[0])
        for (const Name& b : per_name[1])
            for (const Name& c : per_name[2]) {
                const std::vector<Name> names = {a, b, c};
                for (const fs::directory_entry& e : fs::directory_iterator(box.work))
                    if (e.path().filename() != "f")
                        fs::remove_all(e.path());
                if (!arrange(box, names))
                    continue;
                ++tried;
                const std::string what = describe(names);
                // A whole split needs three distinct files, none of them f,
                // a directory, or a loop of links.
                const std::string input = destination(box, "f");
                std::vector<std::string> dest;
                bool whole = true;
                for (const std::string& name : set) {
                    const std::string d = destination(box, name);
                    whole = whole && d != input && d.rfind("dir ", 0) != 0 && d != "loop" &&
                            std::find(dest.begin(), dest.end(), d) == dest.end();
                    dest.push_back(d);
                }

                const Result r = box.run("qvsplit", {"f"});
                EXPECT_TRUE(r.status == 0 || r.status == 1) << what << r;
                std::error_code ec;
                if (!fs::is_regular_file(fs::symlink_status(box.path("f"), ec)) || !same_bytes(box.path("f"), orig)) {
                    ADD_FAILURE() << "f changed: " << what;
                    fs::remove_all(box.path("f"));
                    box.write("f", data);
                }
                EXPECT_EQ(r.status, whole ? 0 : 1) << what << r;
                if (r.status == 0) {
                    ++succeeded;
                    EXPECT_EQ(r, (Result{lines("Writing file ", "f", 1, 3), "", 0})) << what;
                } else {
                    EXPECT_NE(r.err, "") << what << r;
                }
                // Every piece announced holds its block, also after a failure.
                const auto announced = static_cast<unsigned long>(std::count(r.out.begin(), r.out.end(), '\n'));
                EXPECT_EQ(r.out, lines("Writing file ", "f", 1, announced)) << what << r;
                for (unsigned long k = 1; k <= announced; ++k)
                    EXPECT_TRUE(same_bytes(box.path(set[k - 1]), box.root / ("block" + std::to_string(k))))
                        << what << " piece " << k;
                EXPECT_FALSE(box.exists("f.004")) << what;
            }
    std::printf("qvsplit: %d arrangements tried, %d of them split whole\n", tried, succeeded);
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(tried, succeeded);
}

// qvjoin of b.001 to b.003, with b absent, holding old content, a link of
// either kind to one of the pieces, a directory, or a link that leads
// nowhere; and with none or one of the pieces made in the same ways (or a
// link to b): every combination.
TEST_F(JoinArrangements, EveryCombination)
{
    const std::vector<std::string> set = {"b.001", "b.002", "b.003"};
    const std::vector<Name> bases = ways("b", set);
    // None, or one piece made otherwise than as a file of its own.
    std::vector<std::vector<Name>> replaced = {{}};
    for (const std::string& name : set) {
        std::vector<std::string> targets = set;
        targets.insert(targets.begin(), "b");
        for (const Name& n : ways(name, targets))
            if (n.kind != "file")
                replaced.push_back({n});
    }

    int tried = 0, succeeded = 0;
    for (const Name& base : bases)
        for (const std::vector<Name>& change : replaced) {
            std::vector<Name> names = {base};
            for (unsigned long k = 1; k <= set.size(); ++k) {
                const std::string& name = set[k - 1];
                if (!change.empty() && change[0].name == name)
                    names.push_back(change[0]);
                else
                    names.push_back({name, "file", pattern(1000 + k, unsigned(k))});
            }
            Sandbox box;
            if (!arrange(box, names))
                continue;
            ++tried;
            const std::string what = describe(names);
            std::vector<std::string> before = {snapshot(box, "b")};
            for (const std::string& name : set)
                before.push_back(snapshot(box, name));
            // The set ends at the first name that does not exist at all.
            // A whole join needs every piece of it a file that is not b,
            // and b no directory.
            unsigned long n = 0;
            while (n < set.size() && seen(box, set[n]))
                ++n;
            const std::string out = destination(box, "b");
            bool whole = n > 0 && out.rfind("dir ", 0) != 0 && out != "loop";
            std::string joined;
            for (unsigned long k = 1; k <= n; ++k) {
                const std::string d = destination(box, set[k - 1]);
                whole = whole && d.rfind("file ", 0) == 0 && d != out;
                if (d.rfind("file ", 0) == 0)
                    joined += box.read(set[k - 1]);
            }

            const Result r = box.run("qvjoin", {"b"});
            EXPECT_TRUE(r.status == 0 || r.status == 1) << what << r;
            // The pieces of the set never change; a name past its end is
            // no piece of it, and b may lead there.
            for (unsigned long k = 1; k <= n; ++k)
                EXPECT_EQ(snapshot(box, set[k - 1]), before[k]) << what;
            EXPECT_EQ(r.status, whole ? 0 : 1) << what << r;
            if (r.status == 0) {
                ++succeeded;
                EXPECT_EQ(r, (Result{lines("Joining ", "b", 1, n), "", 0})) << what;
                EXPECT_TRUE(box.read("b") == joined) << what;
            } else {
                EXPECT_NE(r.err, "") << what << r;
                // A join that never began leaves b as it was.
                if (r.out.empty()) {
                    EXPECT_EQ(snapshot(box, "b"), before[0]) << what << r;
                }
            }
        }
    std::printf("qvjoin: %d arrangements tried, %d of them joined whole\n", tried, succeeded);
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(tried, succeeded);
}

}  // namespace
