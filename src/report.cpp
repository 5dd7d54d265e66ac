#include "report.h"

#include <cerrno>
#include <cmath>

#include "synthesis.h"
#include "wide.h"

// Call with errno cleared just before the call whose result is given.  The
// error flag counts as much as the result: on an unbuffered stream glibc's
// printf returns success for a write that failed and only sets the flag.  The
// first failure is the one kept: a write error can clear before the end (a
// non-blocking pipe that was full for a moment), and a later one may have
// another reason.
void note_write(std::FILE* out, int result, int& first_error)
{
    if (first_error == 0 && (result < 0 || std::ferror(out) != 0)) {
        first_error = errno != 0 ? errno : EIO;
    }
}

// Decimals that k * rate / n needs for n a power of two: rate = odd * 2^a
// gives multiples of odd / 2^(log2 n - a), which that many decimals show
// exactly (5120 = 5 * 2^10: none up to 1024 points, 2 at 4096).
int frequency_decimals(long rate, long n)
{
    int decimals = 0;
    for (long long whole_hertz_length = rate & -rate; whole_hertz_length < n;
         whole_hertz_length *= 2) {
        ++decimals;
    }
    return decimals;
}

double report_power(Complex bin)
{
    // The sum of the two squares is rounded to double once.
    return narrow(wide(std::pow(bin.re, 2.0)) + std::pow(bin.im, 2.0));
}

float report_amplitude(Complex bin, double weight_sum)
{
    return report_amplitude_of_power(report_power(bin), weight_sum);
}

float report_amplitude_of_power(double power, double weight_sum)
{
    // Single-sided amplitude, stored in single precision: the printed value
    // carries that rounding (bin 500 prints 1999.9998, not 1999.9997).
    return static_cast<float>(std::sqrt(power) * 2.0 / weight_sum);
}

int print_report_line(std::FILE* out, long k, long rate, long n, int decimals, double value,
                      Complex bin)
{
    const double exact_frequency =
        static_cast<double>(k) * static_cast<double>(rate) / static_cast<double>(n);
    const int number = static_cast<int>(k);
    if (decimals == 0) {
        // Whole hertz: the cast drops nothing.
        const int frequency = static_cast<int>(exact_frequency);
        return std::fprintf(out, REPORT_LINE_FORMAT, number, frequency, value, bin.re, bin.im);
    }
    return std::fprintf(out, REPORT_LINE_FORMAT_FRACTIONAL_HZ, number, 5 + decimals, decimals,
                        exact_frequency, value, bin.re, bin.im);
}

int write_report(std::FILE* out, const Complex* bins, int n, double weight_sum, float* magnitudes)
{
    const long rate = static_cast<long>(sample_rate);
    const int decimals = frequency_decimals(rate, n);
    int first_error = 0;
    errno = 0;
    note_write(out, std::fputs(report_header, out), first_error);
    for (int i = 0; i < n / 2; ++i) {
        magnitudes[i] = report_amplitude(bins[i], weight_sum);
        errno = 0;
        note_write(out,
                   print_report_line(out, i, rate, n, decimals, static_cast<double>(magnitudes[i]),
                                     bins[i]),
                   first_error);
    }
    errno = 0;
    note_write(out, std::fflush(out), first_error);
    return first_error;
}
