// fft_bits: fft's bins, bit for bit, for inputs given bit for bit, so that a
// test can compare every bit of them, signs of zero included, with a model.
//
//   fft_bits INPUT...
//   fft_bits --cos-sin ANGLE...
//
// Each INPUT is one transform's input of n points, 2 <= n <= 64 and a power of
// two: its 2n values re[0],im[0],re[1],im[1],... as the 16 hexadecimal digits
// of each double's bits, separated by commas.  Each prints one line: the 2n
// values of its bins in the same form, separated by spaces.  Bits, not
// decimal or %a, so that no printf or strtod can round or drop a sign.
//
// With --cos-sin, each ANGLE (the bits of one double) prints std::cos and
// std::sin of it: this target's maths library, which the model's twiddles
// must use, as fft's do.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fft.h"

namespace {

constexpr int largest_length = 64;

// The double whose bits the 16 hexadecimal digits at text give; end is set
// after them.  False where there are no such 16 digits.
bool read_bits(const char* text, const char*& end, double& value)
{
    char* after = nullptr;
    errno = 0;
    const unsigned long long bits = std::strtoull(text, &after, 16);
    if (after - text != 16 || errno != 0) {
        return false;
    }
    const std::uint64_t held = bits;
    std::memcpy(&value, &held, sizeof value);
    end = after;
    return true;
}

// The values of one INPUT, or an empty vector where it is not one.
std::vector<Complex> parse(const char* text)
{
    std::vector<double> values;
    const char* at = text;
    while (values.size() <= 2 * largest_length) {
        const char* end = nullptr;
        double value = 0;
        if (!read_bits(at, end, value)) {
            return {};
        }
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

int print_cos_sin(int argc, char** argv)
{
    for (int angle_index = 2; angle_index < argc; ++angle_index) {
        const char* end = nullptr;
        double angle = 0;
        if (!read_bits(argv[angle_index], end, angle) || *end != '\0') {
            std::fprintf(stderr,
                         "fft_bits: angle %d is not a double's bits (16 hexadecimal digits)\n",
                         angle_index - 1);
            return 2;
        }
        print_bits(std::cos(angle), " ");
        print_bits(std::sin(angle), "\n");
    }
    return 0;
}

int print_transforms(int argc, char** argv)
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
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool cos_sin = argc > 1 && std::strcmp(argv[1], "--cos-sin") == 0;
    const int status = cos_sin ? print_cos_sin(argc, argv) : print_transforms(argc, argv);
    if (status != 0) {
        return status;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "fft_bits: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
