// Preloaded into spectrum (LD_PRELOAD) by program_test: replaces standard
// output by a stream that fails chosen writes and passes every other one
// through to descriptor 1.  glibc's stdio writes do not pass through an
// interposable write(), so the faults sit in the stream itself: the program
// sees real stdio write errors, error flag included.
//
//   STDOUT_FAULTS="OFFSET:ERRNO[,OFFSET:ERRNO...]"  the write that would carry
//       byte OFFSET of the output fails once with ERRNO (a number), or with
//       errno left as it was where ERRNO is "-"; offsets count every byte
//       offered to the stream, failed writes included
//   STDOUT_BUFFERING="full" (glibc's size for a cookie stream, 8192 bytes),
//       "none", or a buffer size in bytes
//   STDOUT_ERRNO_AT_START=ERRNO  errno holds ERRNO when main starts, as a
//       value left over from start-up
//   STDOUT_ERRNO_AFTER_WRITES=ERRNO  errno holds ERRNO after every write that
//       succeeds, as a write() retried after EINTR leaves it
//   STDOUT_ORIENTATION="wide"  standard output stays the process's own, made
//       wide-oriented (glibc's cookie streams cannot be), so that every
//       byte-oriented write to it fails; the other settings are ignored
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// A fault's reason that leaves errno as it is.
constexpr int errno_untouched = -1;

struct Fault {
    long offset;
    int reason;
    bool done;
};

Fault faults[8];
int fault_count = 0;
long offered = 0;
int errno_after_writes = 0;

ssize_t write_with_faults(void*, const char* buffer, std::size_t size)
{
    const long start = offered;
    offered += static_cast<long>(size);
    for (int f = 0; f < fault_count; ++f) {
        if (!faults[f].done && faults[f].offset >= start && faults[f].offset < offered) {
            faults[f].done = true;
            if (faults[f].reason != errno_untouched) {
                errno = faults[f].reason;
            }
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
    if (errno_after_writes != 0) {
        errno = errno_after_writes;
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
        long reason = errno_untouched;
        if (end[1] == '-') {
            end += 2;
        } else {
            reason = std::strtol(end + 1, &end, 10);
        }
        faults[fault_count++] = {offset, static_cast<int>(reason), false};
        text = *end == ',' ? end + 1 : nullptr;
    }
}

__attribute__((constructor)) void replace_stdout()
{
    const char* orientation = std::getenv("STDOUT_ORIENTATION");
    if (orientation != nullptr && std::strcmp(orientation, "wide") == 0) {
        fwide(stdout, 1);
        return;
    }
    read_faults(std::getenv("STDOUT_FAULTS"));
    const char* buffering = std::getenv("STDOUT_BUFFERING");
    const bool unbuffered = buffering != nullptr && std::strcmp(buffering, "none") == 0;
    // glibc's setvbuf takes a size only together with a buffer, which stays
    // the stream's for good.
    const long buffer_size = buffering != nullptr ? std::strtol(buffering, nullptr, 10) : 0;
    char* buffer = nullptr;
    if (buffer_size > 0) {
        buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(buffer_size)));
    }
    const cookie_io_functions_t functions = {nullptr, write_with_faults, nullptr, nullptr};
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream != nullptr) {
        setvbuf(stream, buffer, unbuffered ? _IONBF : _IOFBF,
                buffer != nullptr ? static_cast<std::size_t>(buffer_size) : 0);
        stdout = stream;
    }
    const char* after_writes = std::getenv("STDOUT_ERRNO_AFTER_WRITES");
    if (after_writes != nullptr) {
        errno_after_writes = static_cast<int>(std::strtol(after_writes, nullptr, 10));
    }
    // Last, so that nothing here sets errno after it.
    const char* at_start = std::getenv("STDOUT_ERRNO_AT_START");
    if (at_start != nullptr) {
        errno = static_cast<int>(std::strtol(at_start, nullptr, 10));
    }
}

}  // namespace
