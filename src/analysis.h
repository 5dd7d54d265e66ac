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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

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

// ---- The lab's analysis: any rate and length, a learner's own samples, ----
// ---- three scales, Welch's average and a table for pandas or numpy     ----
//
//   Recording recording{};                 // the program's tones at 5120 Hz
//   recording.input = &reader;             // or samples of a file (sample_reader.h)
//   Spectrum spectrum{};                   // one spectrum of the whole record
//   spectrum.scale = Scale::psd;
//   const Outcome outcome = analyse_recording(stdout, recording, spectrum);
//
// Nothing is written to out before every sample has been read and analysed,
// so an input that fails late leaves out untouched.  A front end that wants
// the numbers, not the text (the page's live view), passes a null out.

// The lab's bounds.  2^24 samples or points: 256 MiB of bins, the most one
// spectrum takes; a longer recording is averaged in segments, whose memory
// does not grow with its length.  384000 Hz, the highest rate that audio
// interfaces offer.  Noise of a standard deviation up to the largest
// amplitude.
constexpr long most_samples = 1L << 24;
constexpr long highest_rate = 384000;
constexpr double largest_noise = largest_amplitude;
constexpr double largest_phase = 360.0;

class SampleReader;  // sample_reader.h

enum class Scale { amplitude, power, psd };
enum class Layout { report, csv };

// The signal: tones, then offset, then noise, summed per sample in that
// order, at rate hertz; or, where input is not null, the samples it reads
// (rate then comes from the caller: the WAV header's or the text's given);
// or, where given is not null, given[0 ... samples - 1], samples in memory
// (the page's microphone), taken as they are.
//
// seen, where not null, is called with the samples in order as they are
// read or synthesised, chunk by chunk, each sample once, before they are
// analysed: every sample read, those past the last whole segment too.  A
// front end draws its own views from them in the same pass over the input.
struct Recording {
    const Tone* tones = program_tones;  // tones[0 ... tone_count - 1]
    const double* phases = nullptr;     // degrees, one for each tone; null: all 0
    int tone_count = program_tone_count;
    long rate = 5120;     // 1 ... highest_rate
    long samples = 1024;  // synthesised; for input, the first ones (0: all of them)
    double offset = 0.0;
    double noise = 0.0;  // sigma of GaussianNoise(seed), 0: none
    std::uint64_t seed = 1;
    SampleReader* input = nullptr;
    const double* given = nullptr;
    void (*seen)(void* context, const double* samples, std::size_t count) = nullptr;
    void* seen_context = nullptr;
};

struct Spectrum {
    Window window = Window::rectangular;
    Pi pi = Pi::program;
    Scale scale = Scale::amplitude;
    Layout layout = Layout::report;
    long length =
        0;  // one spectrum's transform: 0 for the next power of two at or above the samples
    long segment = 0;  // Welch's segments' length, a power of two; 0: one spectrum
    long overlap = 0;  // samples shared by two segments, 0 ... segment - 1
    // One spectrum of an input takes at most this many samples, at most
    // most_samples (a front end with less memory keeps a lower bound).
    long most_once = most_samples;
    // Where not null, asked once for room for the count values of the
    // spectrum's third column, which it then holds as the text has them
    // (the report's amplitudes in single precision, widened; the CSV's and
    // the other scales' doubles, which %.17g prints exactly).  A null room
    // is no_memory.
    double* (*keep_values)(void* context, std::size_t count) = nullptr;
    void* keep_context = nullptr;
    // Where not null, called with each whole segment's transform, bins 0 ...
    // segment / 2 of the weighted samples, in the order of the segments: a
    // front end draws a spectrogram from the transforms the average takes.
    void (*segment_seen)(void* context, const Complex* bins, std::size_t count) = nullptr;
    void* segment_context = nullptr;
};

// What analyse_recording (or the opening of its input) did.  For
// input_fault, the reader's error(); for no_memory, what could not be
// allocated; for write_failed and cannot_open, errno.
struct Outcome {
    enum Kind {
        written,
        write_failed,
        no_memory,
        cannot_open,  // the input's file could not be opened
        input_fault,
        rate_too_high,     // a WAV header's rate above highest_rate
        too_many_samples,  // more than most_once for one spectrum
        too_few_samples,   // fewer than samples, or than one segment
        length_too_short,  // length below the number of samples
    } kind = written;
    int error = 0;
    const char* what = "";  // no_memory: "points of the transform", ...
    long count = 0;  // written: the values; no_memory: how many; too_*: the samples there were
    std::size_t bytes = 0;
    unsigned long rate = 0;  // rate_too_high: the header's
};

// Reads or synthesises the recording, analyses it and writes the spectrum
// to out: one spectrum of the samples (weighted by the window over them,
// zero-padded to length) or, with a segment length, the mean over the
// segments at 0, segment - overlap, ... that fit whole.  The values:
//   amplitude  2 |X[k]| / S, S the window's sum (window_weight_sum) over the
//              record or the segment, bins 0 ... N/2 - 1; for segments the
//              square root of the mean |X[k]|^2, scaled so;
//   power      |X[k]|^2 / S^2, doubled for 0 < k < N/2, bins 0 ... N/2;
//   psd        |X[k]|^2 / (rate * sum of w^2), doubled likewise.
// Real and imag are X[k] unscaled, for segments their mean.  Each is then
// written in the report's format or as CSV.
Outcome analyse_recording(std::FILE* out, const Recording& recording, const Spectrum& spectrum);

// What spectrum-lab checks of an input it has opened before reading its
// samples: the reader's fault in the header (input_fault) and a WAV header's
// rate above highest_rate (rate_too_high); written where neither.
Outcome check_input(const SampleReader& reader);

// ---- What the lab says ----

// spectrum-lab's exit statuses, as its man page lists them.
constexpr int status_write_error = 1;
constexpr int status_bad_arguments = 2;
constexpr int status_no_memory = 3;
constexpr int status_bad_input = 4;

// Text as a refusal shows it: between double quotes, so that an empty or
// blank one shows; printable ASCII as it is, with " and \ escaped; every
// other byte, controls and UTF-8 alike, as \xNN, so that nothing given can
// move the cursor or reorder the line; cut after 40 bytes, with "..." after
// the quotes.
struct Quoted {
    static constexpr std::size_t longest = 40;
    // Each byte takes at most 4 characters: 2 quotes, "..." and the end.
    char text[4 * longest + 6];
};

Quoted quoted(std::string_view given);

// The one line that spectrum-lab prints after "spectrum-lab: " for an
// outcome other than written, and its exit status.  name is the input as the
// line names it (null where the samples are synthesised); recording and
// spectrum are those the outcome came from (recording.input the reader, for
// input_fault).  Refusing allocates nothing: the line is cut to fit.
struct Refusal {
    int status;
    char text[768];
};

Refusal refusal(const Outcome& outcome, const Recording& recording, const Spectrum& spectrum,
                const char* name);

#endif
