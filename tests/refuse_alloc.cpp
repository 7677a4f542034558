// SPDX-License-Identifier: MIT
// An allocator preloaded into a program under test (LD_PRELOAD): it counts
// the allocations made from the start of main on, refuses the one whose
// number QV_REFUSE_ALLOC gives (counted from 1) as an allocator out of
// memory does, and writes the count to the file QV_ALLOC_COUNT when the
// program exits. The C library's own allocator does the rest, and takes
// the allocations before main (the loader's, the run-time libraries').
// The programs carry the C++ run-time library inside but call the shared
// C library's malloc, so that operator new comes here too.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

bool counting = false;
unsigned long count = 0, refuse = 0;
char count_file[4096];

// Counts an allocation; true when it is the one to refuse.
bool refused()
{
    if (!counting || ++count != refuse)
        return false;
    errno = ENOMEM;
    return true;
}

void write_count()
{
    counting = false;
    if (count_file[0] == '\0')
        return;
    char text[32];
    int n = std::snprintf(text, sizeof text, "%lu\n", count);
    int fd = open(count_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, text, size_t(n)) != n)
            std::fputs("refuse_alloc: count not written\n", stderr);
        close(fd);
    }
}

using Main = int (*)(int, char**, char**);
Main program_main;

int counted_main(int argc, char** argv, char** envp)
{
    if (const char* k = std::getenv("QV_REFUSE_ALLOC"))
        refuse = std::strtoul(k, nullptr, 10);
    if (const char* f = std::getenv("QV_ALLOC_COUNT"))
        std::snprintf(count_file, sizeof count_file, "%s", f);
    // The commands a program starts are not counted: they go without it.
    unsetenv("LD_PRELOAD");
    std::atexit(write_count);
    counting = true;
    return program_main(argc, argv, envp);
}

}  // namespace

extern "C" {

// The C library calls main from here: main is wrapped so that the count
// starts with it.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end)
{
    using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
    auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
    program_main = main;
    return start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

void* malloc(size_t size) noexcept
{
    return refused() ? nullptr : __libc_malloc(size);
}

void* calloc(size_t n, size_t size) noexcept
{
    return refused() ? nullptr : __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) noexcept
{
    return refused() ? nullptr : __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) noexcept
{
    return refused() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    return refused() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** p, size_t alignment, size_t size) noexcept
{
    if (refused())
        return ENOMEM;
    void* q = __libc_memalign(alignment, size);
    if (!q)
        return ENOMEM;
    *p = q;
    return 0;
}

}  // extern "C"
