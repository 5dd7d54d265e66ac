// Writes the first 65536 values of GaussianNoise(1) to standard output as
// little-endian IEEE 754 doubles, 512 KiB in all, for the SHA-256 that
// tests/noise.sha256 holds:  noise-dump | sha256sum -c tests/noise.sha256
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "noise.h"

int main()
{
#ifdef _WIN32
    // Bytes, not text: no CR before each 0x0A.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    GaussianNoise noise(1);
    unsigned char bytes[8 * 1024];
    bool written = true;
    for (int block = 0; block < 64 && written; ++block) {
        for (int i = 0; i < 1024; ++i) {
            const double value = noise.next();
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            for (int b = 0; b < 8; ++b)
                bytes[8 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
        }
        written = std::fwrite(bytes, 1, sizeof bytes, stdout) == sizeof bytes;
    }
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::fprintf(stderr, "noise-dump: cannot write: %s\n",
                     error != 0 ? std::strerror(error) : "I/O error");
        return 1;
    }
    return 0;
}
