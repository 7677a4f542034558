// SPDX-License-Identifier: MIT
// Runs a built tool in a fresh temporary directory and captures standard
// output, standard error and the exit status as exact bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct Result {
    std::string out, err;
    int status = -1;  // exit status, or 128 + signal number
};

std::ostream& operator<<(std::ostream& os, const Result& r);
bool operator==(const Result& a, const Result& b);

// Where a run's standard output goes: the file Result.out is read from, or
// a fault: /dev/full, a closed descriptor, or a pipe whose reader is gone
// (with SIGPIPE at its default action).
enum class Output { file, full, closed, broken_pipe };

// A scratch directory, removed with everything in it at the end.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Runs tool (a name such as "qvsplit") with words, in the work directory.
    // prefix comes before the tool: setpriv, unshare and the like.
    Result run(const std::string& tool, const std::vector<std::string>& words,
               const std::vector<std::string>& prefix = {}, Output output = Output::file) const;

    fs::path path(const std::string& name) const { return work / name; }
    void write(const std::string& name, const std::string& bytes) const;
    // Makes the folder name, which everybody may read and enter and nobody
    // but root may write.
    void make_read_only_dir(const std::string& name) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

    fs::path root, work;
};

// Writes the file name in the folder dir through a descriptor of dir: a
// path too long for the system to take whole can be made so.
void write_at(const fs::path& dir, const std::string& name, const std::string& bytes);

// The longest absolute path, in bytes, by which the tools under test reach
// a file: Linux's 4,095. wine reaches Z:\PATH through the folder of its
// drive, WINEPREFIX/dosdevices/z:/PATH, which takes from that.
std::size_t path_limit();

// A file removed at the end of the test, wherever it is.
struct Away {
    fs::path path;
    explicit Away(fs::path p) : path(std::move(p)) {}
    ~Away()
    {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

// A sparse file of size bytes for a test in box, removed with the Away: on
// tmpfs where there is one, where a hole reads fast and takes no memory
// (elsewhere the holes may fill the page cache with zeros).
fs::path sparse_file(const Sandbox& box, std::uint64_t size);

// Why a test that writes bytes to the scratch folder's file system cannot
// run there: empty when the file system has that many bytes free for it.
std::string lacks_space(const Sandbox& box, std::uint64_t bytes);

// True when the files a and b hold the same bytes.
bool same_bytes(const fs::path& a, const fs::path& b);

// The file of a tool under test.
std::string tool_path(const std::string& tool);

// The program name a tool sees as argument zero when run by the harness.
std::string program_name(const std::string& tool);

// The help text a tool writes, with the program name it is run with.
std::string help_text(const std::string& tool);

// True when the tools under test are the Windows programs (QV_EXE_SUFFIX
// ".exe"), run under wine. Their console output is normalised to "\n" line
// ends by run().
bool windows_tools();

// A path written with "/", as the tools under test write it: with "\\" for
// the Windows programs.
std::string native_path(std::string path);

// The path by which the Windows programs reach a helper program of the
// tests (tests/helpers), such as "qvshowargs".
std::string helper_program(const std::string& name);

// File names in other scripts than Latin (Cyrillic, CJK, Greek, an emoji
// beyond the Basic Multilingual Plane) and with Latin letters outside
// Windows' code page 1252 (ā, ł), which a conversion to that code page
// turns into "?" or into a plain look-alike.
const std::vector<std::string>& script_names();

// Those look-alikes: a.txt and l.txt.
const std::vector<std::string>& look_alikes();

// Shell text of a command that prints each argument it receives on a line
// of its own: for cmd.exe, which has no such command, the helper program
// qvshowargs.
std::string show_command();

// What that command prints for one argument. The helper follows the text
// with the UTF-16 code units it received, so that each letter is seen as
// the program had it.
std::string shown(const std::string& argument);

// The UTF-16 code units of a UTF-8 text.
std::u16string utf16(const std::string& text);

// n bytes of a fixed pattern that differs from block to block.
std::string pattern(std::size_t n, unsigned seed = 1);

// A count of an I/O accounting file such as /proc/self/io ("rchar:",
// "wchar:"), which takes in the reads and writes of every child once it is
// reaped, so a run's I/O can be measured. False where the kernel keeps no
// such count.
bool io_count(const std::string& key, std::uint64_t& value, const fs::path& file = "/proc/self/io");

// A test of what is Linux's own (its names, limits and faults): skipped
// when the tools under test are the Windows programs.
template <class Base = testing::Test>
class Native : public Base {
protected:
    void SetUp() override
    {
        if (windows_tools())
            GTEST_SKIP() << "Linux's own names, limits or faults; the tools under test are the "
                            "Windows programs";
    }
};

// The words before a tool that run it as the unprivileged user nobody when
// the tests run as root; none otherwise. setpriv keeps root's rights until
// it starts the tool, so the tool is found even in a build tree that nobody
// may enter; what the tool reads, writes or starts itself must be open to
// nobody (the sandbox is).
std::vector<std::string> unprivileged();

// Makes the folder "disk" of the work directory; true when a tmpfs can be
// mounted on it in a private mount namespace (which needs root).
bool can_mount_disk(const Sandbox& box);

// The words before a tool that run it with "disk" a tmpfs of the given size
// ("2m") in a private mount namespace of its own. setup runs there before
// the tool; what the disk holds afterwards is copied to the folder "saved",
// which the caller makes.
std::vector<std::string> small_disk(const std::string& size, const std::string& setup);

// What a tool says at the end when its standard output is /dev/full. The
// Windows programs under wine write to a device unbuffered: the failed write's
// reason is not kept to the end of the run, which reports a plain I/O error.
std::string full_output_message();
