// SPDX-License-Identifier: MIT
#include "harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace {

// A variable that is set but empty is returned as the empty string; only an unset one falls back.
std::string env_or(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

// Splits on white space only, with no quoting, so a word cannot hold a space; a blank string gives
// no words.
std::vector<std::string> split_words(const std::string& s)
{
    std::istringstream in(s);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Reads the file as raw bytes; a missing or unreadable file gives the empty string, which run()
// relies on when stdout was not sent to a file.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text-mode console of the Windows run-time library writes "\r\n".
void strip_cr(std::string& s)
{
    // Only a "\r" directly before "\n" is dropped: "a\r\r\n" becomes "a\r\n", and a lone or final
    // "\r" stays.
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            r += s[i];
    s = r;
}

// Makes failure output readable: each newline shows as "\n" and still breaks the line, and any
// byte outside printable ASCII shows as \xNN. UTF-8 therefore shows byte by byte, so "é" prints as
// "\xc3\xa9".
std::string escaped(const std::string& s)
{
    std::string r;
    for (unsigned char c : s) {
        if (c == '\n')
            r += "\\n\n";
        else if (c == '\\')
            r += "\\\\";
        else if (c < 32 || c > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            r += buf;
        } else
            r += char(c);
    }
    return r;
}

}  // namespace

// Google Test prints a Result with this when an EXPECT_EQ on two Results fails.
std::ostream& operator<<(std::ostream& os, const Result& r)
{
    return os << "\n--- status " << r.status << "\n--- stdout\n" << escaped(r.out)
              << "\n--- stderr\n" << escaped(r.err) << "\n---";
}

bool operator==(const Result& a, const Result& b)
{
    return a.status == b.status && a.out == b.out && a.err == b.err;
}

// QV_TOOLS and QV_EXE_SUFFIX override the build defaults. With the suffix ".exe", "qvsplit"
// becomes "<dir>/qvsplit.exe".
std::string tool_path(const std::string& tool)
{
    return env_or("QV_TOOLS", QV_TOOLS_DIR) + "/" + tool + env_or("QV_EXE_SUFFIX", QV_EXE_SUFFIX_DEFAULT);
}

// Only the exact suffix ".exe" selects the Windows programs.
bool windows_tools()
{
    return env_or("QV_EXE_SUFFIX", QV_EXE_SUFFIX_DEFAULT) == ".exe";
}

std::string native_path(std::string path)
{
    if (windows_tools())
        for (char& c : path)
            if (c == '/')
                c = '\\';
    return path;
}

std::string program_name(const std::string& tool)
{
    if (!windows_tools())
        return tool;
    // wine hands the program its own path, on the drive Z: that maps "/".
    return "Z:" + native_path(tool_path(tool));
}

// Always gives the drive Z: form with ".exe"; only the Windows branch of show_command uses it.
std::string helper_program(const std::string& name)
{
    return "Z:" + native_path(std::string(QV_HELPERS_DIR) + "/" + name + ".exe");
}

const std::vector<std::string>& script_names()
{
    static const std::vector<std::string> names = {"Привет.txt", "日本語.txt", "Ελληνικά.txt", "😀.txt",
                                                   "ā.txt", "ł.txt"};
    return names;
}

const std::vector<std::string>& look_alikes()
{
    static const std::vector<std::string> names = {"a.txt", "l.txt"};
    return names;
}

// printf reuses its format for each further argument, so each argument prints as "[arg]" on its
// own line, which matches shown().
std::string show_command()
{
    if (!windows_tools())
        return "printf '[%s]\\n'";
    std::string quoted = "\"";
    quoted += helper_program("qvshowargs");
    quoted += '"';
    return quoted;
}

// The hex units follow only for the Windows programs. "😀" gives "[😀] d83d de00".
std::string shown(const std::string& argument)
{
    std::string line = "[" + argument + "]";
    if (windows_tools())
        for (char16_t unit : utf16(argument)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " %04x", unsigned(unit));
            line += hex;
        }
    return line + "\n";
}

std::u16string utf16(const std::string& text)
{
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte alone sets the length, with no validation: a stray continuation byte (0x80
        // to 0xBF) counts as the start of a two-byte sequence.
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
        // A sequence cut off at the end of the text takes fewer bytes; i still moves past the end,
        // which ends the outer loop.
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        i += len;
        // Code points past the BMP become surrogate pairs. For U+1F600, 0x1F600 - 0x10000 =
        // 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low one is 0xDC00 + 0x200 =
        // 0xDE00.
        if (cp >= 0x10000) {
            units += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            units += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else
            units += char16_t(cp);
    }
    return units;
}

// Any name other than these three gets the random-file text.
std::string help_text(const std::string& tool)
{
    const std::string name = program_name(tool);
    const std::string common = "\n-h, --help     Display this help\n-v, --version  Version information\n";
    if (tool == "qvsplit")
        return "Usage: " + name + " [OPTION] ... [FILE] ...\nSplits a long file into several shorter ones.\n" + common;
    if (tool == "qvcheck")
        return "Usage: " + name + " [OPTION] ... [FILE] ...\nChecks that files can be read.\n" + common;
    if (tool == "qvjoin")
        return "Usage: " + name + " [OPTION] ... [BASE] ...\n"
               "Joins  short files into a long file.\n"
               "BASE is base name of file\n"
               "E.g. if the following files exist: myfile.001, myfile.002, myfile.003\n"
               "Then: '" + name + " myfile' concatenates them to create myfile\n" + common;
    // The "-s" line takes the place of common's leading blank line, so all option lines form one
    // block.
    return "Usage: " + name + " [OPTION] ... [FILE]\nCreates a file of random bytes.\n\n"
           "-s, --size     Number of bytes to write.\n" + common.substr(1);
}

Sandbox::Sandbox()
{
    std::string templ = (fs::temp_directory_path() / "qvtest.XXXXXX").string();
    // mkdtemp fills in the X's of templ in place, so templ then holds the directory it created.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    root = templ;
    work = root / "work";
    fs::create_directory(work);
    // Others (the unprivileged user of some tests) may enter the directory.
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(work, fs::perms::all);
}

Sandbox::~Sandbox()
{
    // Errors go to ec and are ignored, so the destructor never throws.
    std::error_code ec;
    // Restore rights a test took away, so that everything can be removed.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
}

Result Sandbox::run(const std::string& tool, const std::vector<std::string>& words,
                    const std::vector<std::string>& prefix, Output output) const
{
    std::string exe = tool_path(tool);

    std::vector<std::string> args = prefix;
    for (const std::string& w : split_words(env_or("QV_LAUNCHER", QV_LAUNCHER_DEFAULT)))
        args.push_back(w);
    // Argument zero is the plain tool name, so that help texts are predictable.
    bool launched = args.size() > 0;
    // When a prefix or a launcher comes first, the tool is named by its full path and execvp finds
    // the first word on PATH. Otherwise execv runs exe itself with the predictable argument zero.
    args.push_back(launched ? exe : program_name(tool));
    args.insert(args.end(), words.begin(), words.end());

    // Both capture files sit in root, outside work, so a tool that lists or changes its working
    // directory never meets them.
    fs::path out = root / "stdout", err = root / "stderr";
    std::error_code ec;
    // stdout is removed first so that a run whose output goes elsewhere reads back as empty.
    // stderr is always truncated by the child.
    fs::remove(out, ec);
    // A pipe with no reader left: the tool's first write to it fails.
    int broken[2] = {-1, -1};
    if (output == Output::broken_pipe && (pipe(broken) != 0 || close(broken[0]) != 0))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        // An ignored SIGPIPE would be inherited across exec, so the default is restored: the tool
        // then dies of the signal, and its status is 128 + 13 = 141.
        signal(SIGPIPE, SIG_DFL);
        int in = open("/dev/null", O_RDONLY);
        // Output::closed takes descriptor 1 too, so the dup2 below is harmless; it is closed only
        // after the redirections.
        int o = output == Output::file ? open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
              : output == Output::full ? open("/dev/full", O_WRONLY)
              : output == Output::broken_pipe ? broken[1] : 1;
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 marks a failure to set up the child and 127 a failed exec, apart from the tool's own
        // statuses.
        if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
            chdir(work.c_str()) != 0)
            _exit(126);
        if (output == Output::closed)
            close(1);
        // Nothing but the three standard descriptors reaches the tool, not
        // even what the test runner left open.
        close_range(3, ~0u, 0);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (launched)
            execvp(argv[0], argv.data());
        else
            execv(exe.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops its copy of the write end so the descriptor does not outlive the run.
    if (broken[1] >= 0)
        close(broken[1]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    Result r;
    r.out = slurp(out);
    r.err = slurp(err);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    if (windows_tools()) {
        strip_cr(r.out);
        strip_cr(r.err);
    }
    return r;
}

void Sandbox::write(const std::string& name, const std::string& bytes) const
{
    // Binary mode writes the bytes untranslated and replaces any earlier content.
    std::ofstream(path(name), std::ios::binary) << bytes;
}

void Sandbox::make_read_only_dir(const std::string& name) const
{
    fs::create_directory(path(name));
    // Mode 0555: with no write bit anywhere, only root can add entries.
    fs::permissions(path(name), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

void write_at(const fs::path& dir, const std::string& name, const std::string& bytes)
{
    // Only name is resolved relative to the descriptor of dir, so the length of the whole path
    // never reaches the system. Any failed step, or a short write, throws.
    int d = open(dir.c_str(), O_DIRECTORY | O_RDONLY);
    int fd = d < 0 ? -1 : openat(d, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (fd >= 0)
        close(fd);
    if (d >= 0)
        close(d);
    if (!written)
        throw std::runtime_error("cannot write " + name + " in " + dir.string());
}

std::size_t path_limit()
{
    const std::size_t linux_limit = 4095;
    if (!windows_tools())
        return linux_limit;
    // The launcher's prefix lies beside it (cmake/windows.cmake).
    const std::vector<std::string> launcher = split_words(env_or("QV_LAUNCHER", QV_LAUNCHER_DEFAULT));
    // With no launcher the path is relative, so only the 24 bytes of "wineprefix/dosdevices/z:"
    // are taken off.
    const fs::path drive = fs::path(launcher.empty() ? "" : launcher.back()).parent_path() / "wineprefix/dosdevices/z:";
    return linux_limit - drive.string().size();
}

std::string Sandbox::read(const std::string& name) const
{
    return slurp(path(name));
}

bool Sandbox::exists(const std::string& name) const
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink counts as existing.
    return fs::exists(fs::symlink_status(path(name), ec));
}

std::string pattern(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    // The same n and seed always give the same bytes. Each byte is the top 8 bits of the
    // generator's state, because the low bits of a power-of-two generator repeat quickly.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = char(x >> 24);
    }
    return s;
}

bool io_count(const std::string& key, std::uint64_t& value, const fs::path& file)
{
    std::ifstream io(file);
    std::string k;
    std::uint64_t v;
    // The file holds "key value" pairs, and the key keeps its colon ("rchar:"). Reading stops at
    // the first pair that does not parse, and a missing file returns false.
    while (io >> k >> v)
        if (k == key) {
            value = v;
            return true;
        }
    return false;
}

std::string full_output_message()
{
    return std::string("Error: standard output: ") +
           (windows_tools() ? "Input/output error" : "No space left on device") + "\n";
}

std::vector<std::string> unprivileged()
{
    // Only root can switch users, so other users run tools as they are.
    if (geteuid() != 0)
        return {};
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

bool can_mount_disk(const Sandbox& box)
{
    fs::create_directory(box.path("disk"));
    // The mount lives only in the namespace of unshare and ends with it, so nothing stays mounted.
    // system() gives 0 only when the mount succeeded.
    return std::system(("unshare -m mount -t tmpfs -o size=64k qvprobe " + box.path("disk").string() +
                        " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> small_disk(const std::string& size, const std::string& setup)
{
    // run() puts the tool and its words after this script, where they become $0 and $@. "disk" and
    // "saved" resolve against the work directory the child entered. If cp fails, the script exits
    // with cp's status instead of the tool's.
    return {"unshare", "-m", "sh", "-c",
            "mount -t tmpfs -o size=" + size + " qvdisk disk && " + setup +
                " && \"$0\" \"$@\"; s=$?; cp -a disk/. saved/ && exit $s"};
}

fs::path sparse_file(const Sandbox& box, std::uint64_t size)
{
    // On /dev/shm the file takes the unique name of the sandbox root, so sandboxes running side by
    // side do not collide. It lies outside root, which is why the caller needs an Away.
    fs::path p = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") / box.root.filename() : box.root / "sparse";
    std::ofstream(p).close();
    // Extending an empty file leaves a hole, so no data blocks are written.
    fs::resize_file(p, size);
    return p;
}

std::string lacks_space(const Sandbox& box, std::uint64_t bytes)
{
    std::error_code ec;
    const fs::space_info space = fs::space(box.root, ec);
    if (!ec && space.available >= bytes)
        return "";
    auto gib = [](std::uint64_t n) {
        char text[32];
        // For 3221225472 bytes this gives "3.0 GiB".
        std::snprintf(text, sizeof text, "%.1f GiB", double(n) / double(1 << 30));
        return std::string(text);
    };
    return "needs " + gib(bytes) + " free in " + box.root.parent_path().string() + " for its files, which has " +
           (ec ? "no free space to tell (" + ec.message() + ")" : gib(space.available));
}

bool same_bytes(const fs::path& a, const fs::path& b)
{
    std::error_code ea, eb;
    // A size error in either file gives false.
    if (fs::file_size(a, ea) != fs::file_size(b, eb) || ea || eb)
        return false;
    std::ifstream ia(a, std::ios::binary), ib(b, std::ios::binary);
    std::vector<char> ba(1 << 22), bb(1 << 22);
    while (ia && ib) {
        ia.read(ba.data(), std::streamsize(ba.size()));
        ib.read(bb.data(), std::streamsize(bb.size()));
        // The reads go in 4 MiB blocks. Comparing gcount catches a final block that differs in
        // length, and equal sizes end both streams on the same block.
        if (ia.gcount() != ib.gcount() || std::memcmp(ba.data(), bb.data(), std::size_t(ia.gcount())) != 0)
            return false;
    }
    return !ia.bad() && !ib.bad() && ia.eof() && ib.eof();
}
