// The spectrum report: report_header, then one line for each bin k < n / 2
// in REPORT_LINE_FORMAT, with k, its frequency k * 5120 / n in hertz, the
// single-sided amplitude 2 * |X[k]| / weight_sum, and the real and imaginary
// parts of X[k] = bins[k].  Each amplitude is stored in magnitudes[k], in
// single precision, and printed from there.
#ifndef SPECTRUM_REPORT_H
#define SPECTRUM_REPORT_H

#include <cstdio>

#include "fft.h"

// The header line, printed once.  Its spacing does not line up with the
// comma-separated fields; it stays so, since the report's bytes depend on it.
constexpr char report_header[] = "No. Freq      Power           Real            Image  \n";

// One line for each bin: number, frequency, amplitude, real and imaginary
// parts.  A macro, so that printf's format check sees a literal.
#define REPORT_LINE_FORMAT "%4d,%4d,%10.4f,%15.4f,%15.4f\n"

// The line where bins are not whole hertz apart (padded spectra): the
// frequency as a field of 5 + d characters with d decimals, where the bin
// width 5120 / n needs them.
#define REPORT_LINE_FORMAT_FRACTIONAL_HZ "%4d,%*.*f,%10.4f,%15.4f,%15.4f\n"

// Writes the report of the n bins, n a power of two, to out and flushes it.
// The samples were weighted by a window whose weights add up to weight_sum (n
// for the program's own, unweighted and unpadded), then padded with zeros to n
// points: the amplitude is 2 * |X[k]| / weight_sum, so that a tone on a bin
// shows its own amplitude, whatever the window and the padding.  The
// frequency k * 5120 / n is printed exactly: as REPORT_LINE_FORMAT where it is
// whole hertz (n <= 1024), otherwise as REPORT_LINE_FORMAT_FRACTIONAL_HZ with
// the decimals that 5120 / n needs (d = log2(n / 1024): 1.25 Hz apart at 4096
// points).  Returns 0 when every write succeeded, otherwise the errno of the
// first one that failed (EIO where the library gave none); the rest of the
// report is still written.
int write_report(std::FILE* out, const Complex* bins, int n, double weight_sum, float* magnitudes);

// The pieces of write_report, for the lab's reports of any rate and scale.
//
// Keeps in first_error the errno of the first failed write (EIO where the
// library gave none), given the result of a call made with errno cleared.
void note_write(std::FILE* out, int result, int& first_error);

// The decimals that k * rate / n needs, n a power of two: none while the
// bins are whole hertz apart, one more for each halving below that.
int frequency_decimals(long rate, long n);

// 2 |bin| / weight_sum, the report's single-sided amplitude, in single
// precision as the report prints it.
float report_amplitude(Complex bin, double weight_sum);

// |bin|^2 as report_amplitude computes it, and the amplitude of such a
// power (or of a mean of them): report_amplitude(bin, s) is
// report_amplitude_of_power(report_power(bin), s).
double report_power(Complex bin);
float report_amplitude_of_power(double power, double weight_sum);

// Prints bin k of n at rate hertz: the line of REPORT_LINE_FORMAT where
// decimals (frequency_decimals) is 0, otherwise of
// REPORT_LINE_FORMAT_FRACTIONAL_HZ; value fills the third column.  Returns
// fprintf's result.
int print_report_line(std::FILE* out, long k, long rate, long n, int decimals, double value,
                      Complex bin);

#endif
