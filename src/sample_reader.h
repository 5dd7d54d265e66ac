// A learner's own samples, read as a stream: a WAV file or a text file of
// numbers, one channel of it, handed out as doubles in chunks the caller asks
// for.  Memory is one fixed buffer, whatever the file's length or what its
// header claims.
//
//   SampleReader reader(stdin, "-");          // or a file fopen'ed "rb"
//   if (reader.failed()) { report(reader.error()); }
//   double chunk[1024];
//   while (std::size_t n = reader.read(chunk, 1024)) { use(chunk, n); }
//   if (reader.failed()) { report(reader.error()); }  // a fault further on
//
// A file whose first four bytes are "RIFF" is WAV, anything else text.
//
// WAV (RIFF/WAVE as Microsoft and IBM defined it for multimedia in 1991, with
// Microsoft's later WAVE_FORMAT_EXTENSIBLE header): the fmt chunk of 16, 18
// or 40 bytes; PCM of 8 (unsigned), 16, 24 or 32 bits,
// scaled so that full scale is 1.0 (v / 2^(bits - 1); 8 bits (v - 128) / 128);
// IEEE float of 32 or 64 bits, taken as it is, NaN and infinity refused.  Any
// number of channels; one is read, counted from 1.  Chunks other than fmt and
// data are skipped.  Everything is decoded from little-endian bytes by hand, so
// the values are the same bits on every platform.  The data chunk is read as
// far as its size says, and the file must hold it all: a size of 4 GB in a
// short file is read until the file ends, then reported.
//
// Text: one number a line, as numpy.savetxt writes them (-1.25e-01, 3, .5,
// +2E3), spaces or tabs around it allowed; blank lines and lines whose first
// non-blank character is '#' are skipped; CR LF line ends are taken as LF.
// Read the same in any locale.  Hexadecimal, inf, nan, trailing characters,
// a value beyond the range of double and a line longer than
// max_text_line_bytes are errors.  Text carries no sample rate: the caller
// gives one.
//
// An error stops the reading: read hands out the samples before the fault,
// returns 0 from then on, and error() says what went wrong and where (a byte
// offset for WAV, a line number for text).
#ifndef SPECTRUM_SAMPLE_READER_H
#define SPECTRUM_SAMPLE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class SampleFormat { wav, text };

enum class SampleErrorKind {
    none,
    read_failed,  // the stream reported an error
    truncated,    // the file ends before what its header promised
    malformed,    // a header field that cannot be right, or a line that is not a number
    unsupported,  // a format tag or depth this reader does not decode
    no_such_channel,
    bad_sample,  // a float that is NaN or infinite, or a number beyond double's range
    no_samples,
};

// file is the name exactly as the caller gave it: a name is data, so the
// caller quotes it in its own way when it prints one.  what names the fault
// and where, without the name: "data chunk ends at byte 1000044 but the file
// ends at byte 4096".
struct SampleError {
    SampleErrorKind kind = SampleErrorKind::none;
    std::string file;
    std::string what;

    // file + ": " + what, for a caller that shows the name as it is.
    std::string message() const { return file + ": " + what; }
};

class SampleReader {
public:
    static constexpr std::size_t max_text_line_bytes = 256;

    // Reads the header (WAV) or up to the first number (text) of file, which
    // stays the caller's to close.  channel counts from 1.
    SampleReader(std::FILE* file, std::string name, unsigned channel = 1);

    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    bool failed() const { return error_.kind != SampleErrorKind::none; }
    const SampleError& error() const { return error_; }

    SampleFormat format() const { return format_; }
    // From the WAV header; 0 for text, which has none.
    std::uint32_t sample_rate() const { return sample_rate_; }
    // The file's channel count (1 for text).
    unsigned channels() const { return channels_; }

    // Stores up to max samples of the chosen channel in out and returns how
    // many; 0 at the end of the samples or after an error.
    std::size_t read(double* out, std::size_t max);

private:
    void open_wav();
    bool read_fmt(std::uint64_t chunk_offset, std::uint32_t size);
    std::size_t read_wav(double* out, std::size_t max);
    std::size_t read_text(double* out, std::size_t max);
    bool next_text_value(double& value);
    void fail(SampleErrorKind kind, std::string what);

    // The byte stream under both formats, through buffer_.
    bool fill();
    std::size_t take(unsigned char* out, std::size_t n);
    std::uint64_t skip(std::uint64_t n);
    std::uint64_t offset() const { return consumed_; }

    std::FILE* file_;
    unsigned char buffer_[4096];
    std::size_t buffer_begin_ = 0;
    std::size_t buffer_end_ = 0;
    std::uint64_t consumed_ = 0;
    bool end_of_file_ = false;

    SampleError error_;
    SampleFormat format_ = SampleFormat::text;
    unsigned channel_;
    unsigned channels_ = 1;
    std::uint32_t sample_rate_ = 0;

    // WAV: the sample's layout, and where the data chunk ends (or that it
    // runs to the end of the file).
    unsigned bytes_per_sample_ = 0;
    bool ieee_float_ = false;
    std::uint64_t data_start_ = 0;  // where a data chunk of unknown size begins
    std::uint64_t data_end_ = 0;
    bool data_to_end_of_file_ = false;

    // Text: the line last read, and the first number, read ahead on opening.
    std::uint64_t line_ = 0;
    bool have_pending_ = false;
    double pending_ = 0.0;
};

#endif
