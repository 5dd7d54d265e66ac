// The page's entry point: the program's own synthesis, transform and report
// for tones that the page chooses, exported from a WASI reactor module.
//
//   Tone* tones = page_tones();           // room for page_max_tones tones
//   tones[0] = {1000.0f, 1000.0f};
//   int length = page_compute(1, 0, 0);   // 0: fft's pi, 1: pi to double precision;
//                                         // then 0: no window, 1: the Hann window
//   // page_report()[0 ... length - 1] is the report, page_signal() the samples
//   // as transformed (windowed), page_magnitudes() the amplitudes that the
//   // report prints and page_phases() each bin's phase in degrees.
//
// Nothing here computes but the phase: every other value comes from
// synthesise, apply_window, fft (or fft_with_pi) and write_spectrum_report,
// which writes what write_report writes when there is no window.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fft.h"
#include "report.h"
#include "synthesis.h"
#include "window.h"

// The page's script reads a Tone as two floats and a Complex as two doubles.
static_assert(sizeof(Tone) == 2 * sizeof(float), "Tone is not two floats");
static_assert(sizeof(Complex) == 2 * sizeof(double), "Complex is not two doubles");

namespace {

constexpr int max_tones = 8;

// The report's lines keep their widths for every state the page's script
// accepts, 54 bytes of header and 53 for each of the 512 lines: 27190 bytes.
// At most 8 tones of amplitude at most 6000: |X[k]| <= sum of w[i] |x[i]| <=
// (sum of w) * 48000, so |Real| and |Image| stay at most 1024 * 48000 =
// 49152000, which "%15.4f" holds, and the printed amplitude 2 |X| / (sum of
// w) at most 96000, which "%10.4f" holds, for the rectangular and the Hann
// window alike.  Measured, the largest is 83099.9297 (Hann, 2.207 Hz, bin
// 0).  Larger amplitudes widen the fields; a report longer than this is
// refused.
constexpr int report_capacity = 32768;

Tone tones[max_tones];
Complex signal[program_sample_count];
Complex bins[program_sample_count];
float magnitudes[program_sample_count];
double phases[program_sample_count / 2];
char report[report_capacity];

}  // namespace

#define PAGE_EXPORT(name) extern "C" __attribute__((export_name(#name)))

PAGE_EXPORT(page_max_tones) int page_max_tones()
{
    return max_tones;
}

PAGE_EXPORT(page_sample_rate) double page_sample_rate()
{
    return static_cast<double>(sample_rate);
}

PAGE_EXPORT(page_sample_count) int page_sample_count()
{
    return program_sample_count;
}

PAGE_EXPORT(page_program_tone_count) int page_program_tone_count()
{
    return program_tone_count;
}

PAGE_EXPORT(page_program_tones) const Tone* page_program_tones()
{
    return program_tones;
}

PAGE_EXPORT(page_tones) Tone* page_tones()
{
    return tones;
}

PAGE_EXPORT(page_signal) const Complex* page_signal()
{
    return signal;
}

PAGE_EXPORT(page_magnitudes) const float* page_magnitudes()
{
    return magnitudes;
}

PAGE_EXPORT(page_phases) const double* page_phases()
{
    return phases;
}

PAGE_EXPORT(page_report) const char* page_report()
{
    return report;
}

// Returns the report's length in bytes, or -1 for a tone count outside
// 0 ... page_max_tones or a report longer than report_capacity, which leaves
// page_report() as it was.
PAGE_EXPORT(page_compute) int page_compute(int tone_count, int exact_pi, int hann_window)
{
    if (tone_count < 0 || tone_count > max_tones) {
        return -1;
    }
    synthesise(tones, tone_count, signal, program_sample_count);
    const Window window = hann_window != 0 ? Window::hann : Window::rectangular;
    apply_window(window, signal, program_sample_count);
    for (int i = 0; i < program_sample_count; ++i) {
        bins[i] = signal[i];
    }
    if (exact_pi != 0) {
        fft_with_pi(bins, program_sample_count, M_PI);
    } else {
        fft(bins, program_sample_count);
    }
    for (int k = 0; k < program_sample_count / 2; ++k) {
        phases[k] = std::atan2(bins[k].im, bins[k].re) * (180.0 / M_PI);
    }
    // Written where it has room whatever its length, then copied if it fits.
    // An fmemopen over the report would not always tell: wasi-libc's stops at
    // the end without an error, and glibc's accepts a report that just fills
    // it; both then put a NUL in place of the last byte.
    char* written = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&written, &length);
    if (out == nullptr) {
        return -1;
    }
    const int write_error =
        write_spectrum_report(out, bins, program_sample_count,
                              window_weight_sum(window, program_sample_count), magnitudes);
    const bool closed = std::fclose(out) == 0;
    const bool fits = write_error == 0 && closed && length <= sizeof report;
    if (fits) {
        std::memcpy(report, written, length);
    }
    std::free(written);
    return fits ? static_cast<int>(length) : -1;
}
