// fft_bits: fft's bins, bit for bit, for inputs given bit for bit, so that a
// test can compare every bit of them, signs of zero included, with a model.
//
//   fft_bits INPUT...
//
// Each INPUT is one transform's input of n points, 2 <= n <= 64 and a power of
// two: its 2n values re[0],im[0],re[1],im[1],... as the 16 hexadecimal digits
// of each double's bits, separated by commas.  Each prints one line: the 2n
// values of its bins in the same form, separated by spaces.  Bits, not
// decimal or %a, so that no printf or strtod can round or drop a sign.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fft.h"

namespace {

constexpr int largest_length = 64;

// The values of one INPUT, or an empty vector where it is not one.
std::vector<Complex> parse(const char* text)
{
    std::vector<double> values;
    const char* at = text;
    while (values.size() <= 2 * largest_length) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long bits = std::strtoull(at, &end, 16);
        if (end - at != 16 || errno != 0) {
            return {};
        }
        const std::uint64_t held = bits;
        double value = 0;
        std::memcpy(&value, &held, sizeof value);
        values.push_back(value);
        if (*end == '\0') {
            break;
        }
        if (*end != ',') {
            return {};
        }
        at = end + 1;
    }
    const std::size_t n = values.size() / 2;
    if (values.size() % 2 != 0 || n < 2 || n > largest_length || (n & (n - 1)) != 0) {
        return {};
    }
    std::vector<Complex> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = {values[2 * i], values[2 * i + 1]};
    }
    return x;
}

void print_bits(double value, const char* after)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::printf("%016llx%s", static_cast<unsigned long long>(bits), after);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int input = 1; input < argc; ++input) {
        std::vector<Complex> x = parse(argv[input]);
        if (x.empty()) {
            std::fprintf(stderr,
                         "fft_bits: input %d is not 2n doubles' bits (16 hexadecimal digits each, "
                         "comma-separated) for a power of two n from 2 to %d\n",
                         input, largest_length);
            return 2;
        }
        const int n = static_cast<int>(x.size());
        fft(x.data(), n);
        for (int k = 0; k < n; ++k) {
            print_bits(x[static_cast<std::size_t>(k)].re, " ");
            print_bits(x[static_cast<std::size_t>(k)].im, k == n - 1 ? "\n" : " ");
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "fft_bits: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
