// The spectrum report: report_header, then one line for each bin k < n / 2
// in REPORT_LINE_FORMAT, with k, its frequency k * 5120 / n in hertz
// (truncated to an integer), the single-sided amplitude 2 * |X[k]| / n, and the real and imaginary parts of
// X[k] = bins[k].  Each amplitude is stored in magnitudes[k], in single
// precision, and printed from there.
#ifndef SPECTRUM_REPORT_H
#define SPECTRUM_REPORT_H

#include <cstdio>

#include "fft.h"

// The header line, printed once.  Its spacing does not line up with the
// comma-separated fields; it is printed as it always has been.
constexpr char report_header[] = "No. Freq      Power           Real            Image  \n";

// One line for each bin: number, frequency, amplitude, real and imaginary
// parts.  A macro, so that printf's format check sees a literal.
#define REPORT_LINE_FORMAT "%4d,%4d,%10.4f,%15.4f,%15.4f\n"

// Writes the report to out and flushes it.  Returns 0 when every write
// succeeded, otherwise the errno of the first one that failed (EIO where the
// library gave none); the rest of the report is still written.
int write_report(std::FILE* out, const Complex* bins, int n, float* magnitudes);

#endif
