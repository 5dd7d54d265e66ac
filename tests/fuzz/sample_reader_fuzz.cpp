// Arbitrary bytes through SampleReader as a file, read to the end in chunks of
// a size taken from the input's length, on each channel from 0 to 3: it must neither read
// out of bounds nor hand out more than asked, whatever the header claims.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sample_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t chunk = 1 + size % 61;
    std::vector<unsigned char> bytes(data, data + size);
    bytes.push_back(0);  // fmemopen wants at least one byte; only bytes.size() - 1 are shown
    for (unsigned channel = 0; channel <= 3; ++channel) {
        std::FILE* file =
            fmemopen(bytes.data(), bytes.size() - 1 == 0 ? 1 : bytes.size() - 1, "rb");
        if (file == nullptr) return 0;
        if (bytes.size() == 1) std::fgetc(file);
        SampleReader reader(file, "fuzz", channel);
        std::vector<double> out(chunk + 1, -7.0);
        std::size_t total = 0;
        while (std::size_t n = reader.read(out.data(), chunk)) {
            if (n > chunk || out[chunk] != -7.0) __builtin_trap();
            total += n;
        }
        if (!reader.failed() && total == 0) __builtin_trap();  // no samples is an error
        if (reader.failed() && reader.error().what.empty()) __builtin_trap();
        std::fclose(file);
    }
    return 0;
}
