// One analysis, for every front end that chooses its own input (spectrum-lab,
// the page): tones synthesised over the program's 1024 samples, weighted by a
// window, padded with zeros to a length, transformed with the twiddles of a
// chosen pi, and reported in the program's format.
//
//   const Tone tones[] = {{1000.0f, 1000.0f}, {1002.5f, 500.0f}};
//   const Analysis analysis{tones, 2, Window::hann, 4096, Pi::exact};
//   analyse(analysis, bins, nullptr);     // bins[0 ... 4095], the transform
//   write_analysis_report(stdout, analysis, bins, magnitudes);   // magnitudes[0 ... 2047]
//
// The limits below are the analysis's own: the front ends refuse what lies
// outside them, each with its own messages.
#ifndef SPECTRUM_ANALYSIS_H
#define SPECTRUM_ANALYSIS_H

#include <cstdio>

#include "fft.h"
#include "synthesis.h"
#include "window.h"

// At most 8 tones, each of peak amplitude at most 6000 (either sign): the
// report's columns then keep their widths whatever the tones, the window and
// the padding.  A tone of amplitude A at c cycles over the samples gives, at
// v bins, X(v) = (A / 2i) (W(v - c) - W(v + c)), W the window's transform:
// so no bin exceeds 8 * 6000 * M, M the largest |W| at any frequency.  For
// rect, hann, hamming and blackman, whose weights are all >= 0, M is W(0) =
// S, the sum of the weights (<= 1024): |Real| and |Image| stay within
// 49152000 (14 characters with the sign, of %15.4f) and the printed amplitude
// 2 |X[k]| / S within 96000 (10 characters, of %10.4f).  Flat-top's weights
// dip below zero, and its flat main lobe rises above its centre: M is
// 1.000269 S, 0.27 bins off, so its amplitude stays within 96025.82 and its
// |X| within 10.6e6, the same widths.  (The sum of its weights' magnitudes,
// 1.166 S, would bound it only by 111969, an eleventh character.)  6000 is
// the round amplitude below 6248.3, where 16 * A * M / S would reach 100000
// for flat-top (6250 for the others).  Only the product of the two bounds
// counts: 8 tones is the room that the lab and the page keep for them.  The
// worst cases reach less, since a sine cannot keep one sign and its full
// size over all the samples: eight equal tones of 6000 a little over half a
// cycle in the 1024 samples print at bin 0, with 1024 points or any
// padding: at 1.856 Hz, 69528.7109 with Real 35598700.5935 (rect); at 2.207
// Hz through hann, 83099.9297 and 21273581.5615; at 2.151 Hz through hamming,
// 80758.7188 and 22328169.6606; at 2.268 Hz through blackman, 85602.1875 and
// 18407894.0147; at 2.492 Hz through flattop, 95893.1719 and 10584345.4372.
constexpr int most_tones = 8;
constexpr double largest_amplitude = 6000.0;

// The highest frequency that 5120 samples a second can show, 2560 Hz.
constexpr double highest_frequency = static_cast<double>(sample_rate) / 2;

// The transform's length: a power of two from the 1024 samples to 2^20
// points.  2^20 puts 1024 bins between two of the unpadded transform's, far
// more than the padding can show; the bound keeps the memory (16 MiB of bins
// and 2 MiB of amplitudes) and the report (524289 lines, 34493062 bytes) in
// reach.
constexpr int shortest_length = program_sample_count;
constexpr int longest_length = 1 << 20;

// The pi of the transform's twiddles: the program's 3.14159 in single
// precision, as fft has it, or pi to double precision (double_pi, pi.h).
// The synthesis is the program's either way.
enum class Pi { program, exact };

struct Analysis {
    const Tone* tones;  // tones[0 ... tone_count - 1], added in that order
    int tone_count;     // 0 ... most_tones
    Window window;      // over the 1024 samples; the padding stays zero
    int length;         // the transform's: a power of two, shortest_length ... longest_length
    Pi pi;
};

// Fills bins[0 ... length - 1]: the tones synthesised over the program's 1024
// samples, weighted by the window, then zeros, transformed in place.  When
// windowed is not null, windowed[0 ... 1023] gets the samples as transformed
// (after the window, before the transform).  Returns false, writing nothing,
// for a tone count or a length outside its bounds.  The tones' values are
// not checked: past the bounds above the report's fields grow wider.
bool analyse(const Analysis& analysis, Complex* bins, Complex* windowed);

// The report of bins that analyse filled, as write_report writes it with the
// window's sum of weights: a tone on a bin shows its own amplitude.  Stores
// the amplitudes in magnitudes[0 ... length / 2 - 1] and returns as
// write_report does.
int write_analysis_report(std::FILE* out, const Analysis& analysis, const Complex* bins,
                          float* magnitudes);

#endif
