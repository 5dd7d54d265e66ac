// Preloaded into spectrum (LD_PRELOAD) by program_test: replaces standard
// output by a stream that fails chosen writes and passes every other one
// through to descriptor 1.  glibc's stdio writes do not pass through an
// interposable write(), so the faults sit in the stream itself: the program
// sees real stdio write errors, error flag included.
//
//   STDOUT_FAULTS="OFFSET:ERRNO[,OFFSET:ERRNO...]"  the write that would carry
//       byte OFFSET of the output fails once with ERRNO (a number); offsets
//       count every byte offered to the stream, failed writes included
//   STDOUT_BUFFERING="full" (4096 bytes) or "none"
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Fault {
    long offset;
    int reason;
    bool done;
};

Fault faults[8];
int fault_count = 0;
long offered = 0;

ssize_t write_with_faults(void*, const char* buffer, std::size_t size)
{
    const long start = offered;
    offered += static_cast<long>(size);
    for (int f = 0; f < fault_count; ++f) {
        if (!faults[f].done && faults[f].offset >= start && faults[f].offset < offered) {
            faults[f].done = true;
            errno = faults[f].reason;
            return -1;
        }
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

void read_faults(const char* text)
{
    while (text != nullptr && *text != '\0' && fault_count < 8) {
        char* end = nullptr;
        const long offset = std::strtol(text, &end, 10);
        if (*end != ':') {
            break;
        }
        const long reason = std::strtol(end + 1, &end, 10);
        faults[fault_count++] = {offset, static_cast<int>(reason), false};
        text = *end == ',' ? end + 1 : nullptr;
    }
}

__attribute__((constructor)) void replace_stdout()
{
    read_faults(std::getenv("STDOUT_FAULTS"));
    const char* buffering = std::getenv("STDOUT_BUFFERING");
    const bool unbuffered = buffering != nullptr && std::strcmp(buffering, "none") == 0;
    const cookie_io_functions_t functions = {nullptr, write_with_faults, nullptr, nullptr};
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream != nullptr) {
        setvbuf(stream, nullptr, unbuffered ? _IONBF : _IOFBF, unbuffered ? 0 : 4096);
        stdout = stream;
    }
}

}  // namespace
