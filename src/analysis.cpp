/*
 * Computes spectra along two routes and turns their failures into messages. analyse fills a
 * caller's array with a fixed number of synthesised samples, windows, zero-pads and transforms
 * them, and write_analysis_report then prints that array. analyse_recording instead draws samples
 * through Source, as one whole record or as overlapping segments to average; either way the result
 * goes as a Bins to write_spectrum, which scales the bins and prints them. This second route
 * describes trouble in an Outcome, which refusal turns into a line of text and an exit status,
 * with quoted making names printable. check_input makes the same kind of Outcome from the state of
 * a reader.
 */
#include "analysis.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fft_plan.h"
#include "noise.h"
#include "pi.h"
#include "report.h"
#include "sample_reader.h"
#include "wide.h"

namespace {

// The bit test keeps powers of two, which have a single bit set: 1024 & 1023 is 0, while 1536 &
// 1535 is 1024. A tone count of 0 passes.
bool in_bounds(const Analysis& analysis)
{
    const int n = analysis.length;
    return analysis.tone_count >= 0 && analysis.tone_count <= most_tones && n >= shortest_length &&
           n <= longest_length && (n & (n - 1)) == 0;
}

}  // namespace

// False leaves both arrays untouched. Otherwise bins needs room for analysis.length points, and
// for program_sample_count if that is more; windowed, unless null, receives the
// program_sample_count samples as they stand after the window and before the transform overwrites
// them in place.
bool analyse(const Analysis& analysis, Complex* bins, Complex* windowed)
{
    if (!in_bounds(analysis)) {
        return false;
    }
    synthesise(analysis.tones, analysis.tone_count, bins, program_sample_count);
    // The window spans the samples and not the padding, so it comes before the zeros are appended;
    // write_analysis_report sums its weights over the same count.
    apply_window(analysis.window, bins, program_sample_count);
    if (windowed != nullptr) {
        for (int i = 0; i < program_sample_count; ++i) {
            windowed[i] = bins[i];
        }
    }
    // The transform reads all analysis.length points, so whatever the caller's array held past the
    // samples has to be cleared.
    for (int i = program_sample_count; i < analysis.length; ++i) {
        bins[i] = {0.0, 0.0};
    }
    if (analysis.pi == Pi::exact) {
        fft_with_pi(bins, analysis.length, double_pi);
    } else {
        fft(bins, analysis.length);
    }
    return true;
}

int write_analysis_report(std::FILE* out, const Analysis& analysis, const Complex* bins,
                          float* magnitudes)
{
    // The weight sum is taken over the samples, not over analysis.length: padding adds points but
    // no weight, and counting it would shrink the amplitudes.
    return write_report(out, bins, analysis.length,
                        window_weight_sum(analysis.window, program_sample_count), magnitudes);
}

// ---- The lab's analysis ----

namespace {

// The program's 2 pi and its single-precision store, as synthesis.cpp has
// them: a tone of phase 0 at 5120 Hz is the program's samples, bit for bit
// (the lab's tests compare the two paths' reports byte for byte).
constexpr double synthesis_two_pi = 6.28318530717959;

// The volatile store forces rounding to single precision even where the compiler keeps float
// expressions in wider registers; without it the ratios could differ in their last bits between
// platforms.
float stored_single(float value)
{
    volatile float stored = value;
    return stored;
}

// Gives back what malloc allocated.
struct Freed {
    void operator()(void* allocated) const { std::free(allocated); }
};

// Failure is a null pointer to test, not an exception, and the elements start uninitialised.
// Because the block comes from malloc, analyse_once may also pass it to realloc.
template <typename T>
std::unique_ptr<T[], Freed> allocate(std::size_t count)
{
    return std::unique_ptr<T[], Freed>(static_cast<T*>(std::malloc(count * sizeof(T))));
}

// The bytes are the size of the failed request: 4096 elements of 16 bytes give 65536. refusal
// prints them after the count and what.
Outcome no_memory(const char* what, std::size_t count, std::size_t size)
{
    Outcome outcome;
    outcome.kind = Outcome::no_memory;
    outcome.what = what;
    outcome.count = static_cast<long>(count);
    outcome.bytes = count * size;
    return outcome;
}

// The count is the number of samples found, which refusal sets against the number that was needed.
Outcome samples_outcome(Outcome::Kind kind, long count)
{
    Outcome outcome;
    outcome.kind = kind;
    outcome.count = count;
    return outcome;
}

// The recording's samples in order, in chunks: read, or synthesised from
// the tones (each sample's tones added in their order, in the program's
// arithmetic), then the offset, then the noise.
class Source {
public:
    // Keeps a reference, so the recording must outlive the Source, and its tone_count may not
    // exceed most_tones, the size of both arrays. A ratio is cycles per sample, rounded to single
    // precision: 50 Hz at 5120 Hz gives 0.009765625. Phases arrive in degrees and are kept in
    // radians; a null array means 0 for each tone.
    explicit Source(const Recording& recording) : recording_(recording), noise_(recording.seed)
    {
        for (int t = 0; t < recording.tone_count; ++t) {
            ratios_[t] =
                stored_single(recording.tones[t].frequency / static_cast<float>(recording.rate));
            phases_[t] =
                recording.phases != nullptr ? recording.phases[t] * (double_pi / 180.0) : 0.0;
        }
    }

    // Up to max samples; fewer only at the end of the input.  Each chunk is
    // shown to the recording's observer.
    std::size_t read(double* out, std::size_t max)
    {
        const std::size_t got = produce(out, max);
        show(out, got);
        return got;
    }

    // Public because analyse_once, when it lets synthesise make the tones, bypasses read and has
    // to show the chunks itself. The observer is not called for an empty chunk, and what it sees
    // has not been windowed yet.
    void show(const double* samples, std::size_t n) const
    {
        if (recording_.seen != nullptr && n != 0) {
            recording_.seen(recording_.seen_context, samples, n);
        }
    }

    // The offset and then the noise, to samples already holding the tones.
    void add_offset_and_noise(double* samples, std::size_t n)
    {
        for (std::size_t j = 0; j < n; ++j) {
            // Added only when given: -0 + 0 would turn a silent sample's -0
            // into +0.
            if (recording_.offset != 0.0) {
                samples[j] += recording_.offset;
            }
            // The generator's state carries over from call to call and is asked once per sample,
            // so samples must pass through here once and in order; the size of the chunks then
            // does not matter.
            if (recording_.noise != 0.0) {
                samples[j] += recording_.noise * noise_.next();
            }
        }
    }

    // Only a reader can fail. Its read reports a fault and the end of the input alike, as a short
    // count, so callers ask here once reading has stopped.
    bool failed() const { return recording_.input != nullptr && recording_.input->failed(); }

private:
    // Given samples take precedence over a reader, and a reader over the tones. The offset and
    // noise are added to the tones alone. The tones never run out, so there the caller has to
    // limit max to the samples it wants.
    std::size_t produce(double* out, std::size_t max)
    {
        if (recording_.given != nullptr) {
            const auto left = static_cast<std::size_t>(recording_.samples - next_);
            const std::size_t n = std::min(max, left);
            std::memcpy(out, recording_.given + next_, n * sizeof(double));
            next_ += static_cast<long>(n);
            return n;
        }
        if (recording_.input != nullptr) {
            std::size_t got = 0;
            // One read may return less than asked, so this repeats until the chunk is full; 0 ends
            // it. A caller can therefore take a short chunk as the end of the input.
            while (got < max) {
                const std::size_t n = recording_.input->read(out + got, max - got);
                if (n == 0) {
                    break;
                }
                got += n;
            }
            return got;
        }
        for (std::size_t j = 0; j < max; ++j, ++next_) {
            // Adding -0 leaves a number unchanged, even a -0, whereas a start of +0 would turn a
            // first tone's -0 into +0.
            double sample = -0.0;
            for (int t = 0; t < recording_.tone_count; ++t) {
                // Turns so far times 2 pi: at 5120 Hz, sample 128 of a 50 Hz tone is 128 *
                // 0.009765625 = 1.25 turns in, at the sine's peak.
                double phase =
                    static_cast<double>(next_) * static_cast<double>(ratios_[t]) * synthesis_two_pi;
                // Skipped for a phase of 0, so that the argument of the sine stays exactly the
                // product above, down to the sign of a zero.
                if (phases_[t] != 0.0) {
                    phase += phases_[t];
                }
                sample = narrow(wide(std::sin(phase)) * recording_.tones[t].amplitude + sample);
            }
            out[j] = sample;
        }
        add_offset_and_noise(out, max);
        return max;
    }

    const Recording& recording_;
    GaussianNoise noise_;
    float ratios_[most_tones] = {};
    double phases_[most_tones] = {};
    // Index of the next sample, for given samples and tones; a reader keeps its own place.
    long next_ = 0;
};

// True where synthesise can make the tones itself: no other source, the program's rate, and phases
// that are absent or all 0. Offset and noise do not count against it, since analyse_once adds them
// afterwards.
bool is_program_synthesis(const Recording& recording)
{
    if (recording.input != nullptr || recording.given != nullptr ||
        recording.rate != static_cast<long>(sample_rate)) {
        return false;
    }
    for (int t = 0; recording.phases != nullptr && t < recording.tone_count; ++t) {
        if (recording.phases[t] != 0.0) {
            return false;
        }
    }
    return true;
}

// The window's weights over n samples, and the sum of their squares.
double sum_of_squared_weights(const Complex* weights, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The weights sit in the real parts, as window_weights leaves them. With all weights 1 the
        // sum is n.
        sum += weights[i].re * weights[i].re;
    }
    return sum;
}

// Works in place: bins holds the samples before and the spectrum after.
void transform(Pi pi, Complex* bins, long length)
{
    if (pi == Pi::exact) {
        fft_with_pi(bins, static_cast<int>(length), double_pi);
    } else {
        fft(bins, static_cast<int>(length));
    }
}

// The twiddles' pi as fft_with_pi takes it: fft's own, or the exact one.
double twiddle_pi(Pi pi)
{
    return pi == Pi::exact ? double_pi : static_cast<double>(transform_pi);
}

// What the writer needs of a spectrum: for each bin the mean of |X[k]|^2
// (report_power) and of X[k], over one spectrum or the segments.
struct Bins {
    const Complex* mean;  // X[k]
    const double* power;  // |X[k]|^2; null: report_power(mean[k])
    long length;          // the transform's
    // Samples per second; bin k lies at k * rate / length Hz.
    long rate;
    // Taken over the samples alone, without the padding.
    double weight_sum;          // S
    // Needed for psd only; analyse_once leaves it 0 for the other scales.
    double squared_weight_sum;  // sum of w^2
};

// The mean of the powers cannot be had from the mean of the bins: two segments with X[k] of 1 and
// -1 have a mean power of 1 but a mean bin of 0. Averaged spectra therefore bring their own power
// array.
double power_of(const Bins& bins, long k)
{
    return bins.power != nullptr ? bins.power[k] : report_power(bins.mean[k]);
}

// The scale's value of bin k (amplitude's in double, for the table).
double scaled(const Bins& bins, Scale scale, long k)
{
    // For a sine of amplitude 1000 centred on a bin, with 1024 unit weights at 5120 Hz, |X[k]| is
    // 512000. The amplitude is 512000 * 2 / 1024 = 1000; the power is 2 * 500^2 = 500000, half the
    // amplitude squared; the psd is 100000 per Hz, which over the bin's width of 5 Hz gives the
    // 500000 again.
    const double power = power_of(bins, k);
    if (scale == Scale::amplitude) {
        return std::sqrt(power) * 2.0 / bins.weight_sum;
    }
    // One-sided: every bin but 0 and N/2 stands for its mirror image too.
    const double sides = k > 0 && k < bins.length / 2 ? 2.0 : 1.0;
    if (scale == Scale::power) {
        return sides * power / (bins.weight_sum * bins.weight_sum);
    }
    return sides * power / (static_cast<double>(bins.rate) * bins.squared_weight_sum);
}

// Indexed by the numeric value of Scale, so the order here must follow the enumerators.
constexpr const char* csv_value_names[] = {"amplitude", "power", "psd_per_hz"};

// Computes the values, hands them to the caller if asked, then prints them. A length of 1024 gives
// 512 rows for amplitude and 513 for power and psd. Running out of memory is found before anything
// is printed, so such a refusal leaves out without a partial report.
Outcome write_spectrum(std::FILE* out, const Bins& bins, const Spectrum& spectrum)
{
    // Amplitude keeps the report's bins 0 ... N/2 - 1; power and psd have
    // scipy's one-sided N/2 + 1.
    const long rows = spectrum.scale == Scale::amplitude ? bins.length / 2 : bins.length / 2 + 1;
    // Decides which of the two buffers below is filled; the other stays null, so each later access
    // has to test this flag first. Amplitudes in the CSV layout are doubles and go to values.
    const bool report_amplitudes =
        spectrum.layout == Layout::report && spectrum.scale == Scale::amplitude;
    // Every value before the first byte: the report's amplitudes in single
    // precision, as the program stores them; anything else in double.
    std::unique_ptr<float[], Freed> amplitudes;
    std::unique_ptr<double[], Freed> values;
    if (report_amplitudes) {
        amplitudes = allocate<float>(static_cast<std::size_t>(rows));
        if (!amplitudes) {
            return no_memory("amplitudes of the report", static_cast<std::size_t>(rows),
                             sizeof(float));
        }
        for (long k = 0; k < rows; ++k) {
            amplitudes[static_cast<std::size_t>(k)] =
                report_amplitude_of_power(power_of(bins, k), bins.weight_sum);
        }
    } else {
        values = allocate<double>(static_cast<std::size_t>(rows));
        if (!values) {
            return no_memory("values of the spectrum", static_cast<std::size_t>(rows),
                             sizeof(double));
        }
        for (long k = 0; k < rows; ++k) {
            values[static_cast<std::size_t>(k)] = scaled(bins, spectrum.scale, k);
        }
    }

    // The callback is told the number of rows and returns where to store them; null counts as out
    // of memory. Single-precision amplitudes are widened, so the numbers kept are the ones the
    // report prints.
    if (spectrum.keep_values != nullptr) {
        double* kept = spectrum.keep_values(spectrum.keep_context, static_cast<std::size_t>(rows));
        if (kept == nullptr) {
            return no_memory("values kept of the spectrum", static_cast<std::size_t>(rows),
                             sizeof(double));
        }
        for (long k = 0; k < rows; ++k) {
            const auto at = static_cast<std::size_t>(k);
            kept[at] = report_amplitudes ? static_cast<double>(amplitudes[at]) : values[at];
        }
    }
    Outcome outcome;
    outcome.count = rows;
    // With no stream the work ends here: the caller gets the kept values and the row count without
    // any text.
    if (out == nullptr) {
        return outcome;
    }

    int first_error = 0;
    // Cleared before each write, so that an error number left by an earlier call is not taken for
    // the reason this write failed.
    errno = 0;
    const int decimals = frequency_decimals(bins.rate, bins.length);
    if (spectrum.layout == Layout::report) {
        note_write(out, std::fputs(report_header, out), first_error);
    } else {
        note_write(out,
                   std::fprintf(out, "bin,frequency_hz,%s,real,imag,phase_deg\n",
                                csv_value_names[static_cast<int>(spectrum.scale)]),
                   first_error);
    }
    // A failed write does not stop the loop; the remaining rows are still attempted, and the error
    // is reported after the flush.
    for (long k = 0; k < rows; ++k) {
        const Complex bin = bins.mean[k];
        errno = 0;
        if (spectrum.layout == Layout::report) {
            const double value = report_amplitudes
                                     ? static_cast<double>(amplitudes[static_cast<std::size_t>(k)])
                                     : values[static_cast<std::size_t>(k)];
            note_write(out, print_report_line(out, k, bins.rate, bins.length, decimals, value, bin),
                       first_error);
        } else {
            // %.17g: each double read back is the same double; the program
            // sets no locale, so the point is '.'.
            const double frequency = static_cast<double>(k) * static_cast<double>(bins.rate) /
                                     static_cast<double>(bins.length);
            // In degrees from -180 to 180: re 0 with im -1 gives -90. For averaged segments this
            // is the phase of the mean bin.
            const double phase = std::atan2(bin.im, bin.re) * (180.0 / double_pi);
            note_write(out,
                       std::fprintf(out, "%ld,%.17g,%.17g,%.17g,%.17g,%.17g\n", k, frequency,
                                    values[static_cast<std::size_t>(k)], bin.re, bin.im, phase),
                       first_error);
        }
    }
    errno = 0;
    // Output may sit in the stream's buffer until now, so a full disk can show up at this flush
    // although each print succeeded.
    note_write(out, std::fflush(out), first_error);
    if (first_error != 0) {
        outcome.kind = Outcome::write_failed;
        outcome.error = first_error;
    }
    return outcome;
}

// The window's weights over n samples: the window applied to ones.
std::unique_ptr<Complex[], Freed> window_weights(Window window, std::size_t n)
{
    // May be null for want of memory, which the callers test. Going through apply_window gives the
    // same weights that the samples get.
    auto weights = allocate<Complex>(n);
    if (weights) {
        for (std::size_t i = 0; i < n; ++i) {
            weights[i] = {1.0, 0.0};
        }
        apply_window(window, weights.get(), static_cast<int>(n));
    }
    return weights;
}

// The smallest power of two not below n, and at least 2: 1000 gives 1024, 1024 stays 1024, and 1
// gives 2.
long next_power_of_two(long n)
{
    long length = 2;
    while (length < n) {
        length *= 2;
    }
    return length;
}

// One spectrum of the whole record.
Outcome analyse_once(std::FILE* out, const Recording& recording, const Spectrum& spectrum)
{
    Source source(recording);
    std::unique_ptr<Complex[], Freed> bins;
    long count = recording.samples;
    // Given samples can be too few from the start; those of a reader are counted only once they
    // have been read, further down.
    if (recording.given != nullptr && count < 2) {
        return samples_outcome(Outcome::too_few_samples, count);
    }
    if (recording.input == nullptr) {
        // A length of 0 asks for the next power of two: 3000 samples get 4096 points. With no
        // reader the count is known beforehand, so the whole transform is allocated in one go.
        const long length = spectrum.length != 0 ? spectrum.length : next_power_of_two(count);
        if (length < count) {
            return samples_outcome(Outcome::length_too_short, count);
        }
        bins = allocate<Complex>(static_cast<std::size_t>(length));
        if (!bins) {
            return no_memory("points of the transform", static_cast<std::size_t>(length),
                             sizeof(Complex));
        }
        if (is_program_synthesis(recording)) {
            synthesise(recording.tones, recording.tone_count, bins.get(), static_cast<int>(count));
            // The tones already lie in bins, but the noise and the observer work on plain doubles,
            // so the real parts go out to a chunk and back.
            double chunk[1024];
            for (long at = 0; at < count;) {
                const auto n = static_cast<std::size_t>(std::min(1024L, count - at));
                for (std::size_t j = 0; j < n; ++j) {
                    chunk[j] = bins[static_cast<std::size_t>(at) + j].re;
                }
                source.add_offset_and_noise(chunk, n);
                source.show(chunk, n);
                for (std::size_t j = 0; j < n; ++j) {
                    bins[static_cast<std::size_t>(at) + j].re = chunk[j];
                }
                at += static_cast<long>(n);
            }
        } else {
            double chunk[1024];
            // Ends because given samples and tones deliver the full number asked for while at is
            // below recording.samples; a chunk of 0 would never advance it.
            for (long at = 0; at < count;) {
                const std::size_t n =
                    source.read(chunk, static_cast<std::size_t>(std::min(1024L, count - at)));
                for (std::size_t j = 0; j < n; ++j) {
                    bins[static_cast<std::size_t>(at) + j] = {chunk[j], 0.0};
                }
                at += static_cast<long>(n);
            }
        }
    } else {
        // The samples into a buffer that doubles as they come, up to one
        // past the most a spectrum takes, or the first recording.samples.
        const long most = std::min(spectrum.most_once, most_samples);
        // The one extra sample tells an input that is too long from one that just fits: with a
        // maximum of 16777216, a count of 16777217 is refused below.
        const long limit = recording.samples != 0 ? recording.samples : most + 1;
        std::size_t capacity = 0;
        count = 0;
        double chunk[1024];
        // Once count reaches the limit the read asks for 0 samples and gets 0, which ends the loop
        // just as the end of the input does.
        for (;;) {
            const std::size_t n =
                source.read(chunk, static_cast<std::size_t>(std::min(1024L, limit - count)));
            if (n == 0) {
                break;
            }
            if (static_cast<std::size_t>(count) + n > capacity) {
                // Never past the limit: one sample over it is all a
                // refusal needs to see.
                const std::size_t grown = std::min(std::max<std::size_t>(capacity * 2, 4096),
                                                   static_cast<std::size_t>(limit));
                // The first pass hands realloc a null pointer, which makes it allocate. With a
                // limit of 5000 the capacity goes from 0 to 4096 and then to 5000, not 8192. If
                // realloc fails the old block is still valid, and bins frees it on return.
                void* moved = std::realloc(bins.get(), grown * sizeof(Complex));
                if (moved == nullptr) {
                    return no_memory("samples of the input", grown, sizeof(Complex));
                }
                // realloc has already disposed of the old block, so bins must let go of it without
                // freeing; a plain reset would free it a second time.
                static_cast<void>(bins.release());
                bins.reset(static_cast<Complex*>(moved));
                capacity = grown;
            }
            for (std::size_t j = 0; j < n; ++j) {
                bins[static_cast<std::size_t>(count) + j] = {chunk[j], 0.0};
            }
            count += static_cast<long>(n);
        }
        // Asked before the counts are judged: a fault also ends the loop early and would otherwise
        // pass for a short input, or for a complete one.
        if (source.failed()) {
            Outcome outcome;
            outcome.kind = Outcome::input_fault;
            return outcome;
        }
        if (count > most) {
            return samples_outcome(Outcome::too_many_samples, count);
        }
        // When a number of samples was asked for, an input that ends sooner is refused and not
        // analysed as far as it goes.
        if (count < 2 || (recording.samples != 0 && count < recording.samples)) {
            return samples_outcome(Outcome::too_few_samples, count);
        }
        const long length = spectrum.length != 0 ? spectrum.length : next_power_of_two(count);
        if (length < count) {
            return samples_outcome(Outcome::length_too_short, count);
        }
        // Brings the buffer to the transform's exact length, keeping the samples: 5000 of them
        // with a capacity of 8192 stay at 8192 points, while 3 of them shrink from 4096 points to
        // 4. Points gained here are uninitialised until the padding below.
        void* moved = std::realloc(bins.get(), static_cast<std::size_t>(length) * sizeof(Complex));
        if (moved == nullptr) {
            return no_memory("points of the transform", static_cast<std::size_t>(length),
                             sizeof(Complex));
        }
        static_cast<void>(bins.release());
        bins.reset(static_cast<Complex*>(moved));
    }

    // The count has not changed since the buffer was sized, so this is the same length as was
    // allocated in either branch.
    const long length = spectrum.length != 0 ? spectrum.length : next_power_of_two(count);
    double squared_weight_sum = 0.0;
    if (spectrum.scale == Scale::psd) {
        const auto weights = window_weights(spectrum.window, static_cast<std::size_t>(count));
        if (!weights) {
            return no_memory("weights of the window", static_cast<std::size_t>(count),
                             sizeof(Complex));
        }
        squared_weight_sum = sum_of_squared_weights(weights.get(), static_cast<std::size_t>(count));
    }
    // Window first, over the samples alone, then the zeros: weights stretched over the padding
    // would no longer match the sums passed on in Bins.
    apply_window(spectrum.window, bins.get(), static_cast<int>(count));
    for (long i = count; i < length; ++i) {
        bins[static_cast<std::size_t>(i)] = {0.0, 0.0};
    }
    transform(spectrum.pi, bins.get(), length);
    const Bins result{bins.get(),
                      nullptr,
                      length,
                      recording.rate,
                      window_weight_sum(spectrum.window, static_cast<int>(count)),
                      squared_weight_sum};
    return write_spectrum(out, result, spectrum);
}

// Welch's average: the segment in a buffer of its length, the overlap moved
// to its front before the next samples are read after it; the sums of
// |X[k]|^2 and of X[k] over the segments.  Memory is the segment's, however
// long the recording.
Outcome analyse_segments(std::FILE* out, const Recording& recording, const Spectrum& spectrum)
{
    // Each step advances by n - overlap samples, so the overlap must be smaller than the segment.
    // With 4096 and 2048, a recording of 10000 samples gives segments starting at 0, 2048 and
    // 4096; the last 1808 samples do not fill another and are left out.
    const auto n = static_cast<std::size_t>(spectrum.segment);
    const auto overlap = static_cast<std::size_t>(spectrum.overlap);
    const std::size_t rows = n / 2 + 1;
    const auto weights = window_weights(spectrum.window, n);
    const auto segment = allocate<double>(n);
    const auto bins = allocate<Complex>(n);
    const auto mean = allocate<Complex>(rows);
    const auto power = allocate<double>(rows);
    // The size reported counts weights, bins and segment, 40 bytes a point with 16-byte Complex
    // and 8-byte double; the two shorter arrays of sums are not in it.
    if (!weights || !segment || !bins || !mean || !power) {
        return no_memory("points of the segment's buffers", n,
                         2 * sizeof(Complex) + sizeof(double));
    }
    // Every segment has the same length: its twiddles are computed once, with
    // the bits fft would compute them with (fft_plan.h).
    const FftPlan plan(static_cast<int>(spectrum.segment), twiddle_pi(spectrum.pi));
    if (!plan.ready()) {
        return no_memory("points of the segment's plan", n,
                         sizeof(Complex) + sizeof(std::uint32_t));
    }
    for (std::size_t k = 0; k < rows; ++k) {
        mean[k] = {0.0, 0.0};
        power[k] = 0.0;
    }
    Source source(recording);
    // The samples still to take: all of the input, or the first ones asked for.
    const bool bounded = recording.input == nullptr || recording.samples != 0;
    // Meaningful only when bounded; for an unbounded reader it starts at 0 and runs negative, and
    // nothing consults it.
    long left = recording.samples;
    const auto take = [&](double* into, std::size_t want) {
        if (bounded) {
            want = static_cast<std::size_t>(std::min(static_cast<long>(want), left));
        }
        const std::size_t got = source.read(into, want);
        left -= static_cast<long>(got);
        return got;
    };
    long segments = 0;
    long seen = static_cast<long>(take(segment.get(), n));
    bool whole = seen == static_cast<long>(n);
    while (whole) {
        // The weighted samples go to bins and segment stays as it was read, because its tail opens
        // the next segment, where other weights apply to it.
        for (std::size_t i = 0; i < n; ++i) {
            bins[i] = {segment[i] * weights[i].re, 0.0};
        }
        plan.transform(bins.get());
        // The observer gets this segment's own bins 0 to n/2, unscaled and not yet averaged.
        if (spectrum.segment_seen != nullptr) {
            spectrum.segment_seen(spectrum.segment_context, bins.get(), rows);
        }
        for (std::size_t k = 0; k < rows; ++k) {
            power[k] += report_power(bins[k]);
            mean[k].re += bins[k].re;
            mean[k].im += bins[k].im;
        }
        ++segments;
        // Has to precede the read, which overwrites the tail. With n 8 and overlap 6, samples 2 to
        // 7 move to 0 to 5 and two new ones follow; the two ranges share elements there, hence
        // memmove and not memcpy.
        std::memmove(segment.get(), segment.get() + (n - overlap), overlap * sizeof(double));
        const std::size_t got = take(segment.get() + overlap, n - overlap);
        seen += static_cast<long>(got);
        whole = got == n - overlap;
    }
    if (source.failed()) {
        Outcome outcome;
        outcome.kind = Outcome::input_fault;
        return outcome;
    }
    // Besides the case of not one full segment, a reader that ends before the number of samples
    // asked for is refused even if some segments were averaged.
    if (segments == 0 || (recording.input != nullptr && recording.samples != 0 && left > 0)) {
        return samples_outcome(Outcome::too_few_samples, seen);
    }
    const auto count = static_cast<double>(segments);
    for (std::size_t k = 0; k < rows; ++k) {
        power[k] /= count;
        mean[k].re /= count;
        mean[k].im /= count;
    }
    const Bins result{mean.get(),
                      power.get(),
                      spectrum.segment,
                      recording.rate,
                      window_weight_sum(spectrum.window, static_cast<int>(n)),
                      sum_of_squared_weights(weights.get(), n)};
    return write_spectrum(out, result, spectrum);
}

}  // namespace

// A segment of 0 means one spectrum of the whole record. A null out is allowed and yields the
// values only through the callbacks.
Outcome analyse_recording(std::FILE* out, const Recording& recording, const Spectrum& spectrum)
{
    return spectrum.segment != 0 ? analyse_segments(out, recording, spectrum)
                                 : analyse_once(out, recording, spectrum);
}

// The fault is tested first, so the rate is not consulted on a failed reader. The limit is cast to
// unsigned instead of the rate to long, so a rate of 3000000000 does not turn negative where long
// has 32 bits. 384000 itself passes.
Outcome check_input(const SampleReader& reader)
{
    Outcome outcome;
    if (reader.failed()) {
        outcome.kind = Outcome::input_fault;
    } else if (reader.format() == SampleFormat::wav &&
               reader.sample_rate() > static_cast<std::uint32_t>(highest_rate)) {
        outcome.kind = Outcome::rate_too_high;
        outcome.rate = reader.sample_rate();
    }
    return outcome;
}

// ---- What the lab says ----

// The usage text and the refusals write out the analysis's limits.
static_assert(most_samples == 16777216 && highest_rate == 384000,
              "the lab's messages name other limits than analysis.h");

// Makes arbitrary bytes printable on one line: a quote or backslash gets a backslash before it,
// and bytes outside 0x20 to 0x7e become \x and two digits, so a tab reads \x09. A byte takes up to
// four characters, so text needs room for 4 * longest plus the quotes, three dots and the
// terminator.
Quoted quoted(std::string_view given)
{
    Quoted shown{};
    std::size_t at = 0;
    shown.text[at++] = '"';
    for (const char c : given.substr(0, Quoted::longest)) {
        // Plain char may be signed; as unsigned, 0xe9 splits into the digits e and 9 where a
        // negative value would index outside hex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            shown.text[at++] = '\\';
            shown.text[at++] = c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown.text[at++] = c;
        } else {
            constexpr char hex[] = "0123456789abcdef";
            shown.text[at++] = '\\';
            shown.text[at++] = 'x';
            shown.text[at++] = hex[byte >> 4];
            shown.text[at++] = hex[byte & 0xf];
        }
    }
    shown.text[at++] = '"';
    // The dots follow the closing quote, so they cannot be mistaken for dots in the name itself.
    if (given.size() > Quoted::longest) {
        for (const char c : {'.', '.', '.'}) {
            shown.text[at++] = c;
        }
    }
    shown.text[at] = '\0';
    return shown;
}

namespace {

const char* samples_word(long count)
{
    return count == 1 ? "sample" : "samples";
}

// Appends to the refusal's line, cutting what does not fit.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void add(Refusal& refusal, const char* format, ...)
{
    // Needs a terminated text to append to and leaves one, since vsnprintf ends what it cuts with
    // a null. At least that one byte of room is therefore left on each call, however full the line
    // is.
    const std::size_t used = std::strlen(refusal.text);
    va_list values;
    va_start(values, format);
    std::vsnprintf(refusal.text + used, sizeof refusal.text - used, format, values);
    va_end(values);
}

}  // namespace

Refusal refusal(const Outcome& outcome, const Recording& recording, const Spectrum& spectrum,
                const char* name)
{
    // Cases that set no status of their own report bad input.
    Refusal said{status_bad_input, ""};
    // A line about the input names it first, as the lab's refusals name what
    // they are given.
    const auto about_input = [&said, name]() {
        if (name != nullptr) {
            // The Quoted is a temporary that lives until add returns, by which time its text has
            // been copied into the line.
            add(said, "%s: ", quoted(name).text);
        }
    };
    // There is no default case, so compilers that check switches over enumerations can point out a
    // kind that has no message.
    switch (outcome.kind) {
        case Outcome::written:
            said.status = 0;
            break;
        case Outcome::write_failed:
            said.status = status_write_error;
            add(said, "write error: %s", std::strerror(outcome.error));
            break;
        case Outcome::no_memory:
            said.status = status_no_memory;
            // %llu, not %zu, which Windows' C library of mingw-w64 does not know.
            add(said, "not enough memory for the %ld %s (%llu bytes)", outcome.count, outcome.what,
                static_cast<unsigned long long>(outcome.bytes));
            break;
        case Outcome::cannot_open:
            about_input();
            add(said, "cannot open: %s", std::strerror(outcome.error));
            break;
        case Outcome::input_fault:
            about_input();
            // The reader's message is passed as an argument and not as the format, so a percent
            // sign in it is printed as it is.
            add(said, "%s",
                recording.input != nullptr ? recording.input->error().what.c_str() : "read error");
            break;
        case Outcome::rate_too_high:
            about_input();
            add(said, "a sample rate of %lu Hz, above 384000 Hz", outcome.rate);
            break;
        case Outcome::too_many_samples:
            about_input();
            add(said,
                "more than 16777216 samples for one spectrum: take the first ones "
                "with --samples, or average --segment");
            break;
        case Outcome::too_few_samples:
            about_input();
            if (spectrum.segment != 0) {
                add(said, "%ld %s, fewer than one --segment of %ld", outcome.count,
                    samples_word(outcome.count), spectrum.segment);
            } else if (recording.samples != 0) {
                add(said, "%ld %s, fewer than --samples %ld", outcome.count,
                    samples_word(outcome.count), recording.samples);
            } else {
                add(said, "%ld %s, fewer than the 2 a spectrum needs", outcome.count,
                    samples_word(outcome.count));
            }
            break;
        case Outcome::length_too_short:
            // The requested length is at odds with the input, so this counts as a bad argument and
            // not as bad input. The name comes at the end of the line here, and a missing one
            // shows as an empty pair of quotes.
            said.status = status_bad_arguments;
            add(said, "--pad-to %ld: fewer points than the %ld samples of %s", spectrum.length,
                outcome.count, quoted(name != nullptr ? name : "").text);
            break;
    }
    return said;
}
