#include "report.h"

#include <cerrno>
#include <cmath>

#include "synthesis.h"
#include "wide.h"

namespace {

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

}  // namespace

int write_report(std::FILE* out, const Complex* bins, int n, float* magnitudes)
{
    int first_error = 0;
    errno = 0;
    note_write(out, std::fputs(report_header, out),
               first_error);
    for (int i = 0; i < n / 2; ++i) {
        // The sum of the two squares is rounded to double once.
        const double power = narrow(wide(std::pow(bins[i].re, 2.0)) + std::pow(bins[i].im, 2.0));
        // Single-sided amplitude, stored in single precision: the printed value
        // carries that rounding (bin 500 prints 1999.9998, not 1999.9997).
        magnitudes[i] = static_cast<float>(std::sqrt(power) * 2.0 / n);
        const int frequency = static_cast<int>(i * static_cast<double>(sample_rate) / n);
        errno = 0;
        note_write(out,
                   std::fprintf(out, REPORT_LINE_FORMAT, i, frequency,
                                static_cast<double>(magnitudes[i]), bins[i].re, bins[i].im),
                   first_error);
    }
    errno = 0;
    note_write(out, std::fflush(out), first_error);
    return first_error;
}
