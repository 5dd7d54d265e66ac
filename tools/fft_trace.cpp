// fft-trace: runs fft on an input and prints, as fft runs, every butterfly
// (its span, position j, pair, twiddle and the two values it wrote) and every
// exchange of the reordering, with the input before and the bins after.
//
//   fft-trace signal          the program's own 1024 samples
//   fft-trace impulse N T     N samples, 1 at time T, 0 elsewhere (2 <= N <= 1024)
//   fft-trace values N RE,IM ...
//                             N samples given one by one, each as its real and
//                             imaginary parts (decimal or C hex floats)
//
// Every number is a C hex float (%a), exact, so that a reader gets the same
// bits back.  Lines, one record each:
//   rate R                    sample rate (signal only)
//   tone F A                  frequency and amplitude of each tone (signal only)
//   first-tone T RE           the first tone alone, by the same synthesis (signal only)
//   input T RE IM             the samples, before fft
//   butterfly SPAN J K P WRE WIM KRE KIM PRE PIM
//   exchange I J
//   output K RE IM            bin K, after fft
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fft.h"
#include "fft_trace_hooks.h"
#include "synthesis.h"

namespace {

constexpr int largest_impulse = program_sample_count;

Complex values[program_sample_count];

void print_values(const char* name, const Complex* x, int n, bool with_imaginary = true)
{
    for (int i = 0; i < n; ++i) {
        if (with_imaginary) {
            std::printf("%s %d %a %a\n", name, i, x[i].re, x[i].im);
        } else {
            std::printf("%s %d %a\n", name, i, x[i].re);
        }
    }
}

int usage_error(const char* message)
{
    std::fprintf(stderr,
                 "fft-trace: %s\n"
                 "usage: fft-trace signal | fft-trace impulse N T | fft-trace values N RE,IM ...\n"
                 "       (N: 2, 4, ... %d; 0 <= T < N)\n",
                 message, largest_impulse);
    return 2;
}

// A whole decimal number in [low, high], or false.
bool read_int(const char* text, long low, long high, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long read = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || read < low || read > high) {
        return false;
    }
    value = static_cast<int>(read);
    return true;
}

// "RE,IM", two finite numbers as strtod reads them (decimal or hex floats), or
// false.  The program never sets a locale, so the decimal point is '.'.
bool read_complex(const char* text, Complex& value)
{
    char* end = nullptr;
    errno = 0;
    const double re = std::strtod(text, &end);
    if (end == text || *end != ',' || errno != 0 || !std::isfinite(re)) {
        return false;
    }
    const char* imaginary = end + 1;
    const double im = std::strtod(imaginary, &end);
    if (end == imaginary || *end != '\0' || errno != 0 || !std::isfinite(im)) {
        return false;
    }
    value = {re, im};
    return true;
}

bool is_power_of_two(int n)
{
    return (n & (n - 1)) == 0;
}

}  // namespace

void trace_butterfly(int span, int j, int k, int p, Complex twiddle, const Complex* x)
{
    std::printf("butterfly %d %d %d %d %a %a %a %a %a %a\n", span, j, k, p, twiddle.re, twiddle.im,
                x[k].re, x[k].im, x[p].re, x[p].im);
}

void trace_exchange(int i, int j)
{
    std::printf("exchange %d %d\n", i, j);
}

int main(int argc, char** argv)
{
    int n = 0;
    if (argc == 2 && std::strcmp(argv[1], "signal") == 0) {
        n = program_sample_count;
        std::printf("rate %a\n", static_cast<double>(sample_rate));
        for (const Tone& tone : program_tones) {
            std::printf("tone %a %a\n", static_cast<double>(tone.frequency),
                        static_cast<double>(tone.amplitude));
        }
        synthesise(program_tones, 1, values, n);
        print_values("first-tone", values, n, false);
        synthesise(program_tones, program_tone_count, values, n);
    } else if (argc == 4 && std::strcmp(argv[1], "impulse") == 0) {
        int t = 0;
        if (!read_int(argv[2], 2, largest_impulse, n) || !is_power_of_two(n)) {
            return usage_error("N must be a power of two from 2 to 1024");
        }
        if (!read_int(argv[3], 0, n - 1, t)) {
            return usage_error("T must be a whole number from 0 to N - 1");
        }
        values[t].re = 1.0;
    } else if (argc >= 3 && std::strcmp(argv[1], "values") == 0) {
        if (!read_int(argv[2], 2, largest_impulse, n) || !is_power_of_two(n)) {
            return usage_error("N must be a power of two from 2 to 1024");
        }
        if (argc - 3 != n) {
            return usage_error("expected N values RE,IM after N");
        }
        for (int t = 0; t < n; ++t) {
            if (!read_complex(argv[3 + t], values[t])) {
                return usage_error("a value is not RE,IM (two finite numbers)");
            }
        }
    } else {
        return usage_error("expected 'signal', 'impulse N T' or 'values N RE,IM ...'");
    }
    print_values("input", values, n);
    fft(values, n);
    print_values("output", values, n);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "fft-trace: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
