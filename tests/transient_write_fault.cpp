// Preloaded into spectrum (LD_PRELOAD) by program_test: replaces standard
// output by a stream whose second write fails with EAGAIN, as a full
// non-blocking pipe does, while every other write goes through to descriptor 1.
// glibc's stdio writes do not pass through an interposable write(), so the
// fault sits in the stream itself: the program sees a real stdio write error,
// with the error flag set, that has cleared by the final flush.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr int failing_write = 2;

int writes = 0;

ssize_t write_with_one_fault(void*, const char* buffer, std::size_t size)
{
    if (++writes == failing_write) {
        errno = EAGAIN;
        return -1;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = write(STDOUT_FILENO, buffer + done, size - done);
        if (written < 0) {
            return -1;
        }
        done += static_cast<std::size_t>(written);
    }
    return static_cast<ssize_t>(size);
}

__attribute__((constructor)) void replace_stdout()
{
    const cookie_io_functions_t functions = {nullptr, write_with_one_fault, nullptr, nullptr};
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream != nullptr) {
        setvbuf(stream, nullptr, _IOFBF, 4096);
        stdout = stream;
    }
}

}  // namespace
