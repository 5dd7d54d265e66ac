// The own-signal page's entry point: spectrum-lab's analysis of a learner's
// recording (analysis.h, as `spectrum-lab --input FILE` runs it), read from
// the file that the page's worker offers, with a spectrogram and an envelope
// of the samples drawn in the same pass; and one spectrum of samples in
// memory, for the microphone.  A WASI reactor module.
//
//   std::strcpy(own_path(), "/input/recording");   // the file the worker offers
//   std::strcpy(own_name(), "take 1.wav");          // its name as the messages give it
//   int status = own_analyse(1, 1, 0, 1, 4096, 2048);
//   // channel 1, hann, amplitude, CSV, Welch's average over segments of 4096
//   // samples overlapping by 2048.  0: own_text()[0 ... own_text_length() - 1]
//   // is what spectrum-lab prints, own_values() its third column; otherwise
//   // own_message() says why, in spectrum-lab's words, and every view keeps
//   // the last good analysis.
//
//   double* live = own_live_samples();    // room for own_longest_live() samples
//   int count = own_live(4096, 1, 0, 48000);   // one spectrum into own_values()
//
// Settings are numbers: window 0 rect, 1 hann, 2 hamming, 3 blackman,
// 4 flattop (Window's order); scale 0 amplitude, 1 power, 2 psd; layout 0
// report, 1 csv; segment 0 for one spectrum of all the samples.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "analysis.h"
#include "fft_plan.h"
#include "pi.h"
#include "report.h"
#include "sample_reader.h"

namespace {

// The page's bounds.  A WAV file's sizes are 32-bit: 2 GiB is half of what
// one can hold, six hours of 16-bit mono at 48 kHz, read in slices however
// long.  One spectrum keeps all its samples and the whole text in the
// module's memory, and the worker a copy of the text: at 2^21 samples (43.7 s
// at 48 kHz) that is 32 MiB of bins and a CSV of about 110 MiB, where
// spectrum-lab's 2^24 would take over a gigabyte.  Longer recordings are
// averaged in segments, whose memory does not grow with their length: up to
// 2^18 samples (5.5 s at 48 kHz, bins 0.18 Hz apart), from 16.
constexpr double largest_file_bytes = 2147483648.0;
constexpr long most_one_spectrum_samples = 1L << 21;
constexpr int shortest_segment = 16;
constexpr int longest_segment = 1 << 18;
constexpr int shortest_live = 256;
constexpr int longest_live = 65536;

// The views' bounds: a canvas shows no more columns, rows or buckets than
// these, so their memory is the same for any recording.
constexpr int most_columns = 1024;
constexpr int most_rows = 512;
constexpr int most_buckets = 2048;
constexpr float floor_db = -200.0f;

// The spectrogram without a segment length of the user's: segments of 1024
// samples, each overlapping the last by half.
constexpr int spectrogram_segment = 1024;

// The spectrogram: the power spectrum of each segment of n samples, hop
// apart, weighted by the window, in columns of equal length.  While every
// column is full, each pair becomes one of twice the segments, so there are
// never more than most_columns.  Its transforms are the analysis's own when
// it averages segments (add_transform, from the segments' observer); for
// one spectrum it cuts the samples into segments itself (add).  A picture,
// not a printed number: the power of a bin is its plain re^2 + im^2.
class Spectrogram {
public:
    // own_segments: the samples come through add, to be cut and transformed
    // here.  False where the memory could not be had.
    bool start(Window window, int n, int hop, long rate, bool own_segments)
    {
        n_ = n;
        hop_ = hop;
        rate_ = rate;
        // Rows average groups of bins 0 ... n/2 - 1 in power; the Nyquist
        // bin, alone at the top, is left out.
        group_ = std::max(1, n / 2 / most_rows);
        rows_ = n / 2 / group_;
        const double sum = window_weight_sum(window, n);
        scale_ = 1.0 / (sum * sum);
        sums_.assign(at(most_columns, 0), 0.0);
        counts_.assign(most_columns, 0);
        filled_ = 0;
        columns_ = 0;
        per_column_ = 1;
        if (!own_segments) {
            plan_ = FftPlan(0, 0.0);
            return true;
        }
        plan_ = FftPlan(n, static_cast<double>(transform_pi));
        bins_.assign(static_cast<std::size_t>(n), Complex{1.0, 0.0});
        apply_window(window, bins_.data(), n);
        weights_.resize(bins_.size());
        for (std::size_t i = 0; i < bins_.size(); ++i) {
            weights_[i] = bins_[i].re;
        }
        buffer_.assign(bins_.size(), 0.0);
        return plan_.ready();
    }

    // The next samples, for a spectrogram that makes its own segments.
    void add(const double* samples, std::size_t count)
    {
        const auto n = static_cast<std::size_t>(n_);
        while (count > 0) {
            const std::size_t taken = std::min(count, n - filled_);
            std::memcpy(buffer_.data() + filled_, samples, taken * sizeof(double));
            filled_ += taken;
            samples += taken;
            count -= taken;
            if (filled_ == n) {
                for (std::size_t i = 0; i < n; ++i) {
                    bins_[i] = {buffer_[i] * weights_[i], 0.0};
                }
                plan_.transform(bins_.data());
                add_transform(bins_.data());
                const auto kept = n - static_cast<std::size_t>(hop_);
                std::memmove(buffer_.data(), buffer_.data() + hop_, kept * sizeof(double));
                filled_ = kept;
            }
        }
    }

    // The next segment's transform, bins 0 ... n/2 - 1 at least.
    void add_transform(const Complex* bins)
    {
        if (columns_ == most_columns) {
            merge_columns();
        }
        double* column = &sums_[at(columns_, 0)];
        for (int r = 0; r < rows_; ++r) {
            double power = 0.0;
            for (int k = r * group_; k < (r + 1) * group_; ++k) {
                // The power scale: one-sided, every bin but 0 doubled.
                const Complex bin = bins[k];
                power += (k > 0 ? 2.0 : 1.0) * (bin.re * bin.re + bin.im * bin.im);
            }
            column[r] += power * scale_ / group_;
        }
        if (++counts_[static_cast<std::size_t>(columns_)] == per_column_) {
            ++columns_;
        }
    }

    // The levels in dB, column-major, and each column's strongest frequency.
    void finish(std::vector<float>& levels, std::vector<double>& peaks) const
    {
        const int columns = used_columns();
        levels.assign(at(columns, 0), floor_db);
        peaks.assign(static_cast<std::size_t>(columns), 0.0);
        for (int c = 0; c < columns; ++c) {
            const double* column = &sums_[at(c, 0)];
            const double segments = counts_[static_cast<std::size_t>(c)];
            int strongest = 0;
            for (int r = 0; r < rows_; ++r) {
                const double power = column[r] / segments;
                if (column[r] > column[strongest]) {
                    strongest = r;
                }
                if (power > 0.0) {
                    levels[at(c, r)] =
                        std::max(floor_db, static_cast<float>(10.0 * std::log10(power)));
                }
            }
            // The centre of the strongest row's bins.
            peaks[static_cast<std::size_t>(c)] =
                (strongest * group_ + (group_ - 1) / 2.0) * bin_hz();
        }
    }

    // The full columns, and the last one while it fills (fewer segments).
    int used_columns() const
    {
        return columns_ < most_columns && counts_[static_cast<std::size_t>(columns_)] > 0
                   ? columns_ + 1
                   : columns_;
    }
    int rows() const { return rows_; }
    double row_hz() const { return group_ * bin_hz(); }
    double column_seconds() const
    {
        return static_cast<double>(per_column_) * hop_ / static_cast<double>(rate_);
    }

private:
    double bin_hz() const { return static_cast<double>(rate_) / n_; }

    // Column c, row r of the column-major sums and levels.
    std::size_t at(int c, int r) const
    {
        return static_cast<std::size_t>(c) * static_cast<std::size_t>(rows_) +
               static_cast<std::size_t>(r);
    }

    void merge_columns()
    {
        for (int c = 0; c < most_columns / 2; ++c) {
            for (int r = 0; r < rows_; ++r) {
                sums_[at(c, r)] = sums_[at(2 * c, r)] + sums_[at(2 * c + 1, r)];
            }
            const auto to = static_cast<std::size_t>(c);
            counts_[to] = counts_[2 * to] + counts_[2 * to + 1];
        }
        std::fill(sums_.begin() + static_cast<std::ptrdiff_t>(at(most_columns / 2, 0)), sums_.end(),
                  0.0);
        std::fill(counts_.begin() + most_columns / 2, counts_.end(), 0);
        columns_ = most_columns / 2;
        per_column_ *= 2;
    }

    int n_ = 0;
    int hop_ = 1;
    long rate_ = 1;
    FftPlan plan_{0, 0.0};
    int group_ = 1;
    int rows_ = 0;
    double scale_ = 1.0;
    std::vector<double> weights_;
    std::vector<double> buffer_;
    std::size_t filled_ = 0;
    std::vector<Complex> bins_;
    std::vector<double> sums_;  // power summed over each column's segments
    std::vector<int> counts_;   // segments in each column
    int columns_ = 0;           // the full ones
    int per_column_ = 1;
};

// The samples' least and greatest value in buckets of equal length: while
// every bucket is full, each pair becomes one of twice the samples.
class Envelope {
public:
    void start()
    {
        low_.clear();
        high_.clear();
        per_bucket_ = 1;
        in_last_ = 0;
    }

    void add(const double* samples, std::size_t count)
    {
        while (count > 0) {
            if (low_.empty() || in_last_ == per_bucket_) {
                if (low_.size() == most_buckets) {
                    merge();
                }
                low_.push_back(samples[0]);
                high_.push_back(samples[0]);
                in_last_ = 0;
            }
            // The run of samples that falls in the last bucket.
            const std::size_t run = std::min(count, per_bucket_ - in_last_);
            double low = low_.back();
            double high = high_.back();
            for (std::size_t i = 0; i < run; ++i) {
                low = samples[i] < low ? samples[i] : low;
                high = samples[i] > high ? samples[i] : high;
            }
            low_.back() = low;
            high_.back() = high;
            in_last_ += run;
            samples += run;
            count -= run;
        }
    }

    void finish(std::vector<float>& low, std::vector<float>& high) const
    {
        low.assign(low_.begin(), low_.end());
        high.assign(high_.begin(), high_.end());
    }

    double bucket_samples() const { return static_cast<double>(per_bucket_); }

private:
    void merge()
    {
        for (std::size_t b = 0; b < most_buckets / 2; ++b) {
            low_[b] = std::min(low_[2 * b], low_[2 * b + 1]);
            high_[b] = std::max(high_[2 * b], high_[2 * b + 1]);
        }
        low_.resize(most_buckets / 2);
        high_.resize(most_buckets / 2);
        per_bucket_ *= 2;
    }

    std::vector<double> low_;
    std::vector<double> high_;
    std::size_t per_bucket_ = 1;
    std::size_t in_last_ = 0;
};

// What one analysis shows: built as the samples come, published whole when
// the analysis succeeds, so that a refused file leaves the last good one.
struct Views {
    char* text = nullptr;  // open_memstream's
    std::size_t text_length = 0;
    std::vector<double> values;
    double bin_hz = 0.0;
    long rate = 0;
    unsigned channels = 0;
    double samples = 0.0;
    std::vector<float> levels;
    std::vector<double> peaks;
    int columns = 0;
    int rows = 0;
    double column_seconds = 0.0;
    double row_hz = 0.0;
    std::vector<float> low;
    std::vector<float> high;
    double bucket_seconds = 0.0;
};

char path[256];
char name[256];
char message[sizeof(Refusal::text)];
Views shown;
Views live_views;
// own_values() and own_bin_hz(): the last analysis's, or the last live
// frame's in a module that runs those, whichever came last.
const Views* values_shown = &shown;
Spectrogram spectrogram;
Envelope envelope;
double live_samples[longest_live];

// The observer of analyse_recording: every sample read, in order; and, when
// it averages segments, each segment's transform.
struct Pass {
    double samples = 0.0;
    bool own_segments = false;
};

void see(void* context, const double* samples, std::size_t count)
{
    auto& pass = *static_cast<Pass*>(context);
    pass.samples += static_cast<double>(count);
    if (pass.own_segments) {
        spectrogram.add(samples, count);
    }
    envelope.add(samples, count);
}

void see_segment(void* /* context */, const Complex* bins, std::size_t /* count */)
{
    spectrogram.add_transform(bins);
}

double* keep(void* context, std::size_t count)
{
    auto& values = *static_cast<std::vector<double>*>(context);
    values.resize(count);
    return values.data();
}

// Puts the line in own_message() and returns the status.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int refuse(int status, const char* format, ...)
{
    va_list values;
    va_start(values, format);
    std::vsnprintf(message, sizeof message, format, values);
    va_end(values);
    return status;
}

bool is_power_of_two(long n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

constexpr Window windows[] = {Window::rectangular, Window::hann, Window::hamming, Window::blackman,
                              Window::flattop};
constexpr Scale scales[] = {Scale::amplitude, Scale::power, Scale::psd};

// Closes the file the analysis read.
struct Closed {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

#define PAGE_EXPORT(name) extern "C" __attribute__((export_name(#name)))

PAGE_EXPORT(own_path) char* own_path()
{
    return path;
}

PAGE_EXPORT(own_name) char* own_name()
{
    return name;
}

PAGE_EXPORT(own_message) const char* own_message()
{
    return message;
}

// Returns 0 when done, otherwise spectrum-lab's exit status for the refusal
// (2 settings, 3 memory, 4 the input), with own_message() saying why.
PAGE_EXPORT(own_analyse)
int own_analyse(int channel, int window, int scale, int layout, int segment, int overlap)
{
    message[0] = '\0';
    path[sizeof path - 1] = '\0';
    name[sizeof name - 1] = '\0';
    if (window < 0 || window > 4 || scale < 0 || scale > 2 || layout < 0 || layout > 1) {
        return refuse(status_bad_arguments,
                      "window %d, scale %d, layout %d: expected 0 to 4, 0 to 2, 0 to 1", window,
                      scale, layout);
    }
    if (channel < 1 || channel > 65535) {
        return refuse(status_bad_arguments, "--channel \"%d\": not within 1 to 65535", channel);
    }
    if (segment != 0 &&
        (!is_power_of_two(segment) || segment < shortest_segment || segment > longest_segment)) {
        return refuse(status_bad_arguments, "--segment %d: not a power of two from %d to %d",
                      segment, shortest_segment, longest_segment);
    }
    if (segment != 0 && overlap < 0) {
        return refuse(status_bad_arguments, "--overlap \"%d\": not within 0 to %d", overlap,
                      segment - 1);
    }
    if (segment != 0 && overlap >= segment) {
        return refuse(status_bad_arguments, "--overlap %d: not below the segment's %d samples",
                      overlap, segment);
    }

    Recording recording;
    recording.samples = 0;
    Spectrum spectrum;
    spectrum.window = windows[window];
    spectrum.scale = scales[scale];
    spectrum.layout = layout == 0 ? Layout::report : Layout::csv;
    spectrum.segment = segment;
    spectrum.overlap = segment != 0 ? overlap : 0;
    spectrum.most_once = most_one_spectrum_samples;

    errno = 0;
    const std::unique_ptr<std::FILE, Closed> file(std::fopen(path, "rb"));
    if (!file) {
        Outcome unopened;
        unopened.kind = Outcome::cannot_open;
        unopened.error = errno != 0 ? errno : ENOENT;
        const Refusal said = refusal(unopened, recording, spectrum, name);
        return refuse(said.status, "%s", said.text);
    }
    SampleReader reader(file.get(), name, static_cast<unsigned>(channel));
    recording.input = &reader;
    // spectrum-lab reads any other file as text, one number a line; the page
    // takes WAV only.
    if (reader.format() != SampleFormat::wav) {
        return refuse(status_bad_input, "%s: not a WAV file (it does not begin with \"RIFF\")",
                      quoted(name).text);
    }
    const Outcome checked = check_input(reader);
    if (checked.kind != Outcome::written) {
        const Refusal said = refusal(checked, recording, spectrum, name);
        return refuse(said.status, "%s", said.text);
    }
    recording.rate = static_cast<long>(reader.sample_rate());

    const int view_segment = segment != 0 ? segment : spectrogram_segment;
    const int view_hop = segment != 0 ? segment - spectrum.overlap : spectrogram_segment / 2;
    Pass pass;
    pass.own_segments = segment == 0;
    if (!spectrogram.start(spectrum.window, view_segment, view_hop, recording.rate,
                           pass.own_segments)) {
        return refuse(status_no_memory, "not enough memory for the spectrogram's %d points",
                      view_segment);
    }
    envelope.start();
    recording.seen = see;
    recording.seen_context = &pass;
    Views made;
    spectrum.keep_values = keep;
    spectrum.keep_context = &made.values;
    if (!pass.own_segments) {
        spectrum.segment_seen = see_segment;
    }

    std::FILE* out = open_memstream(&made.text, &made.text_length);
    if (out == nullptr) {
        return refuse(status_no_memory, "not enough memory for the text");
    }
    const Outcome outcome = analyse_recording(out, recording, spectrum);
    const bool closed = std::fclose(out) == 0;
    if (outcome.kind != Outcome::written || !closed) {
        std::free(made.text);
        if (outcome.kind == Outcome::too_many_samples) {
            return refuse(status_bad_input,
                          "%s: more than %ld samples for one spectrum in the page: average "
                          "over segments",
                          quoted(name).text, most_one_spectrum_samples);
        }
        if (outcome.kind == Outcome::written) {
            return refuse(status_no_memory, "not enough memory for the text");
        }
        const Refusal said = refusal(outcome, recording, spectrum, name);
        return refuse(said.status, "%s", said.text);
    }

    // Amplitude has bins 0 ... N/2 - 1, power and psd 0 ... N/2.
    const long length =
        spectrum.scale == Scale::amplitude ? 2 * outcome.count : 2 * (outcome.count - 1);
    made.bin_hz = static_cast<double>(recording.rate) / static_cast<double>(length);
    made.rate = recording.rate;
    made.channels = reader.channels();
    made.samples = pass.samples;
    spectrogram.finish(made.levels, made.peaks);
    made.columns = spectrogram.used_columns();
    made.rows = spectrogram.rows();
    made.column_seconds = spectrogram.column_seconds();
    made.row_hz = spectrogram.row_hz();
    envelope.finish(made.low, made.high);
    made.bucket_seconds = envelope.bucket_samples() / static_cast<double>(recording.rate);
    std::free(shown.text);
    shown = std::move(made);
    values_shown = &shown;
    return 0;
}

PAGE_EXPORT(own_text) const char* own_text()
{
    return shown.text != nullptr ? shown.text : "";
}

PAGE_EXPORT(own_text_length) int own_text_length()
{
    return static_cast<int>(shown.text_length);
}

PAGE_EXPORT(own_values) const double* own_values()
{
    return values_shown->values.data();
}

PAGE_EXPORT(own_values_count) int own_values_count()
{
    return static_cast<int>(values_shown->values.size());
}

PAGE_EXPORT(own_bin_hz) double own_bin_hz()
{
    return values_shown->bin_hz;
}

PAGE_EXPORT(own_rate) int own_rate()
{
    return static_cast<int>(shown.rate);
}

PAGE_EXPORT(own_channels) int own_channels()
{
    return static_cast<int>(shown.channels);
}

PAGE_EXPORT(own_sample_count) double own_sample_count()
{
    return shown.samples;
}

PAGE_EXPORT(own_spectrogram) const float* own_spectrogram()
{
    return shown.levels.data();
}

PAGE_EXPORT(own_spectrogram_columns) int own_spectrogram_columns()
{
    return shown.columns;
}

PAGE_EXPORT(own_spectrogram_rows) int own_spectrogram_rows()
{
    return shown.rows;
}

PAGE_EXPORT(own_spectrogram_column_seconds) double own_spectrogram_column_seconds()
{
    return shown.column_seconds;
}

PAGE_EXPORT(own_spectrogram_row_hz) double own_spectrogram_row_hz()
{
    return shown.row_hz;
}

PAGE_EXPORT(own_spectrogram_peak_hz) const double* own_spectrogram_peak_hz()
{
    return shown.peaks.data();
}

PAGE_EXPORT(own_envelope_min) const float* own_envelope_min()
{
    return shown.low.data();
}

PAGE_EXPORT(own_envelope_max) const float* own_envelope_max()
{
    return shown.high.data();
}

PAGE_EXPORT(own_envelope_count) int own_envelope_count()
{
    return static_cast<int>(shown.low.size());
}

PAGE_EXPORT(own_envelope_bucket_seconds) double own_envelope_bucket_seconds()
{
    return shown.bucket_seconds;
}

PAGE_EXPORT(own_live_samples) double* own_live_samples()
{
    return live_samples;
}

// One spectrum of own_live_samples()[0 ... count - 1] at rate hertz, its
// values (as the CSV has them) in own_values(); no text.  Returns the count
// of values, or -1 for settings outside their bounds or no memory.
PAGE_EXPORT(own_live) int own_live(int count, int window, int scale, int rate)
{
    if (!is_power_of_two(count) || count < shortest_live || count > longest_live || window < 0 ||
        window > 4 || scale < 0 || scale > 2 || rate < 1 || rate > highest_rate) {
        return -1;
    }
    Recording recording;
    recording.given = live_samples;
    recording.samples = count;
    recording.rate = rate;
    Spectrum spectrum;
    spectrum.window = windows[window];
    spectrum.scale = scales[scale];
    spectrum.layout = Layout::csv;
    spectrum.keep_values = keep;
    spectrum.keep_context = &live_views.values;
    if (analyse_recording(nullptr, recording, spectrum).kind != Outcome::written) {
        return -1;
    }
    live_views.bin_hz = static_cast<double>(rate) / count;
    values_shown = &live_views;
    return static_cast<int>(live_views.values.size());
}

PAGE_EXPORT(own_largest_file_bytes) double own_largest_file_bytes()
{
    return largest_file_bytes;
}

PAGE_EXPORT(own_most_one_spectrum_samples) int own_most_one_spectrum_samples()
{
    return static_cast<int>(most_one_spectrum_samples);
}

PAGE_EXPORT(own_longest_live) int own_longest_live()
{
    return longest_live;
}

PAGE_EXPORT(own_shortest_segment) int own_shortest_segment()
{
    return shortest_segment;
}

PAGE_EXPORT(own_longest_segment) int own_longest_segment()
{
    return longest_segment;
}
