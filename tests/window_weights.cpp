// window_weights: a window's weights, bit for bit, so that a test can hold
// each of them against scipy.signal.get_window.
//
//   window_weights NAME N...
//
// NAME is scipy's name of the window (boxcar, hann, hamming, blackman,
// flattop); each N, from 2 to 65536, prints one line: window_weight(w, i, N)
// for i = 0 ... N - 1, each as the 16 hexadecimal digits of the double's
// bits, separated by spaces.  Bits, not decimal, so that no printf or strtod
// can round them.  A bad argument is one line on standard error and status 2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "window.h"
#include "window_names.h"

namespace {

constexpr long longest = 65536;

}  // namespace

int main(int argc, char** argv)
{
    const NamedWindow* chosen = nullptr;
    for (const NamedWindow& named : scipy_windows) {
        if (argc > 1 && std::strcmp(argv[1], named.name) == 0) {
            chosen = &named;
        }
    }
    if (chosen == nullptr) {
        std::fputs("usage: window_weights boxcar|hann|hamming|blackman|flattop N...\n", stderr);
        return 2;
    }
    for (int a = 2; a < argc; ++a) {
        char* end = nullptr;
        const long n = std::strtol(argv[a], &end, 10);
        if (end == argv[a] || *end != '\0' || n < 2 || n > longest) {
            std::fprintf(stderr, "window_weights: %s is not a length from 2 to %ld\n", argv[a],
                         longest);
            return 2;
        }
        for (int i = 0; i < n; ++i) {
            const double weight = window_weight(chosen->window, i, static_cast<int>(n));
            std::uint64_t bits = 0;
            std::memcpy(&bits, &weight, sizeof bits);
            std::printf("%s%016llx", i == 0 ? "" : " ", static_cast<unsigned long long>(bits));
        }
        std::putchar('\n');
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("window_weights: write error\n", stderr);
        return 1;
    }
    return 0;
}
