// Prints the samples SampleReader reads from FILE ("-": standard input), one
// a line as the 16 hexadecimal digits of its IEEE 754 bits (the same in any
// locale, unlike %a), for comparing with another reader's values:
//   sample-dump FILE [CHANNEL]
#include <cerrno>
#include <cinttypes>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sample_reader.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sample-dump FILE [CHANNEL]\n");
        return 2;
    }
    // The user's locale, as a front end sets it: the reader must not mind.
    std::setlocale(LC_ALL, "");
    const bool standard_input = std::strcmp(argv[1], "-") == 0;
    std::FILE* file = standard_input ? stdin : std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "sample-dump: cannot open the file: %s\n", std::strerror(errno));
        return 1;
    }
    const unsigned long channel = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 1;
    SampleReader reader(file, argv[1], static_cast<unsigned>(channel));
    double chunk[512];
    bool written = true;
    while (std::size_t n = reader.read(chunk, 512)) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t bits;
            std::memcpy(&bits, &chunk[i], sizeof bits);
            written = std::printf("%016" PRIx64 "\n", bits) > 0 && written;
        }
    }
    if (!standard_input) std::fclose(file);
    if (reader.failed()) {
        std::fprintf(stderr, "sample-dump: %s\n", reader.error().message().c_str());
        return 1;
    }
    if (!written || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "sample-dump: cannot write the samples\n");
        return 1;
    }
    return 0;
}
