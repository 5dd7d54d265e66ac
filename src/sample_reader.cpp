/*
 * Turns a stdio stream, WAV or text, into doubles, moving forward without ever seeking, so a pipe
 * serves as well as a file. The constructor gathers the first bytes, picks the format, then either
 * walks the RIFF chunks to the first data byte or reads ahead to the first number; read carries on
 * from that position. Both formats draw on one buffer that fill tops up, and consumed_ counts the
 * bytes used, which the WAV code measures chunks and frames by. The first fault passed to fail is
 * the one kept, and after it fill and read deliver nothing more.
 */
#include "sample_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "WAV float samples are decoded as IEEE 754 bit patterns");

namespace {

// Low byte first: 0x44 0xAC gives 68 + 172 * 256 = 44100.
std::uint32_t little_endian_16(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
}

std::uint32_t little_endian_32(const unsigned char* bytes)
{
    // The halves are unsigned 32-bit values, so a top byte of 0x80 or more shifts into the high
    // bit without overflowing a signed int.
    return little_endian_16(bytes) | little_endian_16(bytes + 2) << 16;
}

std::uint64_t little_endian_64(const unsigned char* bytes)
{
    // The upper half must be widened before the shift: shifting a 32-bit value by 32 is undefined.
    return static_cast<std::uint64_t>(little_endian_32(bytes)) |
           static_cast<std::uint64_t>(little_endian_32(bytes + 4)) << 32;
}

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// The tail of the KSDATAFORMAT_SUBTYPE GUIDs of PCM and IEEE float, after
// their first two bytes, which hold the format tag.
constexpr unsigned char subformat_guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr std::uint32_t format_pcm = 1;
constexpr std::uint32_t format_ieee_float = 3;
// This tag names no encoding of its own. read_fmt replaces it with the tag found in the sub-format
// field before it looks at the bit depth.
constexpr std::uint32_t format_extensible = 0xFFFE;
constexpr std::uint32_t unknown_data_size = 0xFFFFFFFF;

// A carriage return is not a blank here; next_text_value removes the one that ends a line by
// itself.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}
// Compared by hand because std::isdigit is undefined for negative char values, which bytes above
// 127 can be.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal number, checked by hand so that the library is only ever handed
// [+-]digits[.digits][(e|E)[+-]digits].  magnitude is about the decimal
// exponent of its first significant digit: positive for values of at least 1,
// which is what tells an overflow from an underflow.
bool scan_decimal(const char* begin, const char* end, long& magnitude)
{
    const char* p = begin;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    long digits_before_point = 0;
    long first_significant =
        0;  // digits from the point to the first nonzero one, negative after it
    bool seen_significant = false;
    std::size_t digits = 0;
    for (; p != end && is_digit(*p); ++p, ++digits) {
        // Leading zeros do not count towards the magnitude: 007.5 has one digit before the point,
        // not three.
        if (*p != '0' && !seen_significant) seen_significant = true;
        if (seen_significant) ++digits_before_point;
    }
    if (p != end && *p == '.') {
        ++p;
        for (; p != end && is_digit(*p); ++p, ++digits) {
            if (!seen_significant) {
                // Steps down once for each zero after the point and once more for the first
                // nonzero digit, so 0.05 ends at -2. Nothing is counted here when a nonzero digit
                // came before the point.
                --first_significant;
                if (*p != '0') seen_significant = true;
            }
        }
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, while "." and a lone sign
    // are refused.
    if (digits == 0) return false;
    long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are not numbers.
        if (p == end || !is_digit(*p)) return false;
        for (; p != end && is_digit(*p); ++p) {
            // Stops growing once it reaches 100000, so it never passes 999999 and cannot overflow
            // a long. The lost digits do not matter: a line of at most 256 bytes has too few
            // digits to bring such an exponent back into range.
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    // 123 gives 3, 0.5 gives -1 + 1 = 0, and 0.05e3 gives -2 + 1 + 3 = 2, as 50 does.
    magnitude = (digits_before_point > 0 ? digits_before_point : first_significant + 1) + exponent;
    // Anything left over makes the text no number. This is what refuses hexadecimal, where the
    // scan stops at the x, and trailing words.
    return p == end;
}

// A number too small for double is not out_of_range: it comes back as value, holding a zero.
// next_text_value reports not_a_number as malformed and out_of_range as bad_sample.
enum class Parsed { value, not_a_number, out_of_range };

// text holds what scan_decimal accepted.  std::from_chars ignores the locale;
// where the library has none for double (libc++ before 17: the wasm32 build),
// strtod is given the point of the current locale in place of '.'.  The
// tests build that way too (SPECTRUM_SAMPLE_READER_STRTOD) to read it under
// a locale of decimal commas.
Parsed parse_decimal(const char* begin, const char* end, long magnitude, double& value)
{
    bool out_of_range = false;
#if defined(__cpp_lib_to_chars) && !defined(SPECTRUM_SAMPLE_READER_STRTOD)
    // std::from_chars does not accept a leading plus sign, which scan_decimal allows, so it is
    // stepped over.
    const char* digits = *begin == '+' ? begin + 1 : begin;
    std::from_chars_result result = std::from_chars(digits, end, value);
    if (result.ptr != end) return Parsed::not_a_number;
    // The library gives the same code for too large and too small and leaves value unset. The
    // magnitude separates the two cases below.
    out_of_range = result.ec == std::errc::result_out_of_range;
    if (!out_of_range && result.ec != std::errc()) return Parsed::not_a_number;
#else
    // The locale's decimal point is a string and may be longer than one char, hence the copy into
    // text rather than a change in place.
    const char* point = std::localeconv()->decimal_point;
    std::string text;
    for (const char* p = begin; p != end; ++p) {
        if (*p == '.') {
            text += point;
        } else {
            text += *p;
        }
    }
    char* stop = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    value = std::strtod(text.c_str(), &stop);
    if (stop != text.c_str() + text.size()) return Parsed::not_a_number;
    // strtod may also set ERANGE for a tiny result, which is usable as it stands; only an infinite
    // one counts as out of range.
    out_of_range = errno == ERANGE && std::isinf(value);
#endif
    if (out_of_range) {
        // 1e400 has magnitude 401 and is refused; 1e-400 has magnitude -399 and becomes zero,
        // keeping its sign.
        if (magnitude > 0) return Parsed::out_of_range;
        value = *begin == '-' ? -0.0 : 0.0;  // below the smallest subnormal: it rounds to zero
    }
    return std::isfinite(value) ? Parsed::value : Parsed::out_of_range;
}

}  // namespace

SampleReader::SampleReader(std::FILE* file, std::string name, unsigned channel)
    : file_(file), channel_(channel)
{
    // Set before the first read, so that an error met while gathering the opening bytes already
    // carries the name.
    error_.file = std::move(name);
    // A pipe may hand over fewer bytes at a time: gather the four that tell
    // WAV from text.
    while (buffer_end_ < 4 && fill()) {
    }
    if (failed()) return;
    if (buffer_end_ >= 4 && std::memcmp(buffer_, "RIFF", 4) == 0) {
        format_ = SampleFormat::wav;
        open_wav();
        return;
    }
    format_ = SampleFormat::text;
    if (channel_ != 1) {
        fail(SampleErrorKind::no_such_channel,
             "channel " + number(channel_) + " was asked for but a text file has 1 channel");
        return;
    }
    // Reading one number ahead lets an empty file or a bad first line show up as an error on
    // construction, before the caller asks for samples. read_text hands this number out first.
    have_pending_ = next_text_value(pending_);
    // next_text_value returns false both at the end of the input and on a fault; only the first
    // means that there are no samples.
    if (!have_pending_ && !failed()) fail(SampleErrorKind::no_samples, "no samples");
}

// Later faults are dropped, since they are often consequences of the first. A caller can therefore
// report a general fault after a read error without hiding the read error.
void SampleReader::fail(SampleErrorKind kind, std::string what)
{
    if (failed()) return;
    error_.kind = kind;
    error_.what = std::move(what);
}

// Adds bytes behind those still unread and returns whether any came. False means the end of the
// file, an error or a full buffer. Unread bytes are never moved, so the whole buffer is available
// again only once it has been emptied, which is when take, skip and next_text_value call this.
bool SampleReader::fill()
{
    if (end_of_file_ || failed()) return false;
    if (buffer_begin_ == buffer_end_) buffer_begin_ = buffer_end_ = 0;
    if (buffer_end_ == sizeof buffer_) return false;
    std::size_t got = std::fread(buffer_ + buffer_end_, 1, sizeof buffer_ - buffer_end_, file_);
    buffer_end_ += got;
    if (got == 0) {
        if (std::ferror(file_)) {
            fail(SampleErrorKind::read_failed,
                 "cannot read at byte " + number(consumed_ + buffer_end_ - buffer_begin_));
        }
        // Remembered so that later calls return at once instead of asking the stream again, which
        // could wait for more input on a terminal.
        end_of_file_ = true;
        return false;
    }
    return true;
}

// Copies n bytes across as many refills as it needs. A short count means the end of the file or a
// read error, which callers tell apart with failed(). The bytes obtained are counted in consumed_
// even when the count is short.
std::size_t SampleReader::take(unsigned char* out, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        if (buffer_begin_ == buffer_end_ && !fill()) break;
        std::size_t piece = std::min(n - done, buffer_end_ - buffer_begin_);
        std::memcpy(out + done, buffer_ + buffer_begin_, piece);
        buffer_begin_ += piece;
        done += piece;
    }
    consumed_ += done;
    return done;
}

// Reads through the bytes rather than seeking, which a pipe does not allow. Like take, it stops
// short at the end of the file, so callers compare offset() with where they meant to be.
std::uint64_t SampleReader::skip(std::uint64_t n)
{
    std::uint64_t done = 0;
    while (done < n) {
        if (buffer_begin_ == buffer_end_ && !fill()) break;
        std::size_t piece = static_cast<std::size_t>(
            std::min<std::uint64_t>(n - done, buffer_end_ - buffer_begin_));
        buffer_begin_ += piece;
        done += piece;
    }
    consumed_ += done;
    return done;
}

// RIFF header, then chunks up to data: each is an id, a 32-bit size and the
// body, padded to an even length.  Chunks before data must lie inside the
// RIFF chunk and the file; data is read as far as its own size says.
void SampleReader::open_wav()
{
    unsigned char header[12];
    if (take(header, 12) < 12) {
        if (!failed()) {
            fail(SampleErrorKind::truncated,
                 "the file ends at byte " + number(offset()) + ", inside the 12-byte RIFF header");
        }
        return;
    }
    if (std::memcmp(header + 8, "WAVE", 4) != 0) {
        fail(SampleErrorKind::malformed,
             "a RIFF file but not WAVE: bytes 8 to 11 are not \"WAVE\"");
        return;
    }
    // The size field does not count the 8 bytes of id and size before it. The sum is made in 64
    // bits, so a size near 4 GB does not wrap.
    const std::uint64_t riff_end = 8 + static_cast<std::uint64_t>(little_endian_32(header + 4));
    bool have_fmt = false;
    for (;;) {
        const std::uint64_t chunk_offset = offset();
        unsigned char chunk[8];
        std::size_t got = take(chunk, 8);
        if (failed()) return;
        // The file ended exactly between two chunks, so nothing is cut off; what is wrong is that
        // no data chunk came. One to seven bytes would be a cut header.
        if (got == 0) {
            fail(SampleErrorKind::malformed,
                 "no data chunk: the file ends at byte " + number(offset()));
            return;
        }
        if (got < 8) {
            fail(SampleErrorKind::truncated, "the file ends at byte " + number(offset()) +
                                                 ", inside the chunk header at byte " +
                                                 number(chunk_offset));
            return;
        }
        const std::uint32_t size = little_endian_32(chunk + 4);
        // For a fmt chunk at byte 12 with a size of 16 this is 12 + 8 + 16 = 36, where the next
        // header starts.
        const std::uint64_t body_end = chunk_offset + 8 + size;
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt) {
                fail(SampleErrorKind::malformed,
                     "data chunk at byte " + number(chunk_offset) + " comes before the fmt chunk");
                return;
            }
            // A writer that cannot seek back to mend the size, such as
            // ffmpeg writing to a pipe, leaves it at 0xFFFFFFFF: the data
            // then runs to the end of the file.
            if (size == unknown_data_size) {
                data_to_end_of_file_ = true;
                data_start_ = chunk_offset + 8;
                // With no known end, the loop in read_wav runs until the input does, then puts the
                // real end here.
                data_end_ = std::numeric_limits<std::uint64_t>::max();
                return;
            }
            // Not zero: read_fmt has refused 0 channels and every depth below 8 bits, and have_fmt
            // shows that it succeeded. The remainder below relies on this.
            const std::uint64_t frame_bytes = std::uint64_t{bytes_per_sample_} * channels_;
            if (size == 0) {
                fail(SampleErrorKind::no_samples, "no samples: the data chunk is empty");
            } else if (size % frame_bytes != 0) {
                fail(SampleErrorKind::malformed, "data chunk of " + number(size) +
                                                     " bytes is not a whole number of " +
                                                     number(frame_bytes) + "-byte frames");
            }
            data_end_ = body_end;
            // Returns with the stream at the first data byte, where read_wav takes over. Chunks
            // after data are never looked at.
            return;
        }
        // The size field leaves out the padding byte: a body of 5 bytes takes up 6.
        const std::uint64_t padded_end = body_end + (size & 1u);
        const bool is_fmt = std::memcmp(chunk, "fmt ", 4) == 0;
        const std::string what = is_fmt ? "fmt chunk at byte " + number(chunk_offset)
                                        : "chunk at byte " + number(chunk_offset);
        if (padded_end > riff_end) {
            fail(SampleErrorKind::malformed, what + " ends at byte " + number(padded_end) +
                                                 ", past the RIFF chunk's end at byte " +
                                                 number(riff_end));
            return;
        }
        if (is_fmt) {
            if (have_fmt) {
                fail(SampleErrorKind::malformed, "a second " + what);
                return;
            }
            if (!read_fmt(chunk_offset, size)) return;
            have_fmt = true;
            skip(size & 1u);
        } else {
            // Only the 8 header bytes have been consumed so far, so this passes over the body and
            // its padding.
            skip(padded_end - offset());
        }
        if (failed()) return;
        // skip stops quietly at the end of the file; a chunk cut short is noticed here.
        if (offset() < padded_end) {
            fail(SampleErrorKind::truncated, what + " ends at byte " + number(padded_end) +
                                                 " but the file ends at byte " + number(offset()));
            return;
        }
    }
}

// Takes the fmt body and sets the layout that read_wav depends on: channels_, bytes_per_sample_
// and ieee_float_. False means that fail has been called. channels_ and sample_rate_ are stored
// before they are checked, so after a failure they may hold refused values.
bool SampleReader::read_fmt(std::uint64_t chunk_offset, std::uint32_t size)
{
    // Besides checking the header, this keeps the size within the 40-byte array that the body is
    // read into.
    if (size != 16 && size != 18 && size != 40) {
        fail(SampleErrorKind::malformed, "fmt chunk at byte " + number(chunk_offset) + " is " +
                                             number(size) + " bytes long, not 16, 18 or 40");
        return false;
    }
    unsigned char fmt[40];
    if (take(fmt, size) < size) {
        if (!failed()) {
            fail(SampleErrorKind::truncated, "fmt chunk at byte " + number(chunk_offset) +
                                                 " ends at byte " +
                                                 number(chunk_offset + 8 + size) +
                                                 " but the file ends at byte " + number(offset()));
        }
        return false;
    }
    std::uint32_t tag = little_endian_16(fmt);
    channels_ = little_endian_16(fmt + 2);
    sample_rate_ = little_endian_32(fmt + 4);
    const std::uint32_t block_align = little_endian_16(fmt + 12);
    const std::uint32_t bits = little_endian_16(fmt + 14);
    if (tag == format_extensible) {
        // The size is tested first because bytes 16 and 17 of fmt are filled only when the chunk
        // is longer than 16.
        if (size != 40 || little_endian_16(fmt + 16) != 22) {
            fail(SampleErrorKind::malformed,
                 "fmt chunk of the extensible format without its 22-byte extension");
            return false;
        }
        // From here on an extensible header is treated like a plain one with this tag, so the
        // depth checks below serve both.
        tag = little_endian_16(fmt + 24);
        if (std::memcmp(fmt + 26, subformat_guid_tail, sizeof subformat_guid_tail) != 0 ||
            (tag != format_pcm && tag != format_ieee_float)) {
            fail(SampleErrorKind::unsupported,
                 "the extensible format's sub-format is neither PCM nor IEEE float");
            return false;
        }
    }
    if (tag == format_pcm) {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            fail(SampleErrorKind::unsupported,
                 "PCM of " + number(bits) + " bits is not supported (8, 16, 24 or 32)");
            return false;
        }
    } else if (tag == format_ieee_float) {
        if (bits != 32 && bits != 64) {
            fail(SampleErrorKind::unsupported,
                 "IEEE float of " + number(bits) + " bits is not supported (32 or 64)");
            return false;
        }
        ieee_float_ = true;
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(tag));
        fail(SampleErrorKind::unsupported, std::string("format tag ") + hex +
                                               " is not supported (PCM 0x0001, IEEE float "
                                               "0x0003, extensible 0xFFFE)");
        return false;
    }
    bytes_per_sample_ = bits / 8;
    if (channels_ == 0) {
        fail(SampleErrorKind::malformed, "the fmt chunk gives 0 channels");
        return false;
    }
    if (sample_rate_ == 0) {
        fail(SampleErrorKind::malformed, "the fmt chunk gives a sample rate of 0");
        return false;
    }
    // read_wav steps by channels times sample bytes, so the header must agree: 2 channels of 24
    // bits need a block align of 6. Samples padded to a wider container, such as 24 bits in 4
    // bytes, are refused here.
    if (block_align != channels_ * bytes_per_sample_) {
        fail(SampleErrorKind::malformed, "the fmt chunk's block align is " + number(block_align) +
                                             " but " + number(channels_) + " channels of " +
                                             number(bits) + " bits take " +
                                             number(channels_ * bytes_per_sample_) + " bytes");
        return false;
    }
    // Channel 0 must not get through: read_wav computes channel_ - 1 on an unsigned value, which
    // would wrap.
    if (channel_ < 1 || channel_ > channels_) {
        fail(SampleErrorKind::no_such_channel,
             "channel " + number(channel_) + " was asked for but the file has " +
                 number(channels_) + (channels_ == 1 ? " channel" : " channels"));
        return false;
    }
    return true;
}

// A call that meets a fault still returns the samples stored before it, so the caller learns of
// the fault from failed(), not from the count.
std::size_t SampleReader::read(double* out, std::size_t max)
{
    if (failed()) return 0;
    return format_ == SampleFormat::wav ? read_wav(out, max) : read_text(out, max);
}

std::size_t SampleReader::read_wav(double* out, std::size_t max)
{
    // The bytes of a frame on either side of the wanted sample. For channel 2 of 3 at 16 bits, 2
    // bytes are skipped, 2 taken and 2 skipped.
    const std::uint64_t before = std::uint64_t{channel_ - 1} * bytes_per_sample_;
    const std::uint64_t after = std::uint64_t{channels_ - channel_} * bytes_per_sample_;
    std::size_t count = 0;
    // The data chunk is a whole number of frames: each frame read here lies
    // inside it, and a short one means that the file ends early.  One that
    // runs to the end of the file ends where a frame would begin.
    while (count < max && offset() < data_end_) {
        const std::uint64_t frame_offset = offset();
        unsigned char bytes[8];
        // The counts returned by these three steps are not checked one by one: any shortfall shows
        // in how far offset() has moved from frame_offset.
        skip(before);
        const std::uint64_t sample_offset = offset();
        take(bytes, bytes_per_sample_);
        skip(after);
        if (failed()) return count;
        // No byte at all was left, so the input ended on a frame boundary. Storing that offset as
        // data_end_ makes later calls stop at the loop condition.
        if (data_to_end_of_file_ && offset() == frame_offset) {
            data_end_ = offset();  // the file ends between two frames: the data's end
            // Ending where the data began means that there was not a single frame; ending later is
            // the normal finish.
            if (data_end_ == data_start_)
                fail(SampleErrorKind::no_samples, "no samples: the data chunk is empty");
            return count;
        }
        if (data_to_end_of_file_ && offset() - frame_offset < before + bytes_per_sample_ + after) {
            fail(SampleErrorKind::truncated,
                 "the file ends at byte " + number(offset()) +
                     ", inside a frame of the data chunk, whose size 0xFFFFFFFF has it run "
                     "to the end of the file");
            return count;
        }
        // A frame must be complete to count: even if the wanted sample arrived, it is dropped when
        // a later channel is cut off.
        if (offset() - frame_offset < before + bytes_per_sample_ + after) {
            fail(SampleErrorKind::truncated, "data chunk ends at byte " + number(data_end_) +
                                                 " but the file ends at byte " + number(offset()));
            return count;
        }
        double value = 0.0;
        // Copying the bits avoids reading an integer through a float pointer, which is undefined.
        // Widening float to double is exact.
        if (ieee_float_ && bytes_per_sample_ == 4) {
            std::uint32_t bits = little_endian_32(bytes);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            value = f;
        } else if (ieee_float_) {
            std::uint64_t bits = little_endian_64(bytes);
            std::memcpy(&value, &bits, sizeof value);
        } else if (bytes_per_sample_ == 1) {
            // 8-bit samples are unsigned with silence at 128: 0 gives -1.0, 128 gives 0.0 and 255
            // gives 0.9921875.
            value = (static_cast<double>(bytes[0]) - 128.0) / 128.0;
        } else {
            // Two's complement of 16, 24 or 32 bits, sign-extended by hand.
            const unsigned bits = 8 * bytes_per_sample_;
            std::uint64_t raw = little_endian_16(bytes);
            if (bytes_per_sample_ >= 3) raw |= std::uint64_t{bytes[2]} << 16;
            if (bytes_per_sample_ == 4) raw |= std::uint64_t{bytes[3]} << 24;
            const std::int64_t half = std::int64_t{1} << (bits - 1);
            std::int64_t signed_value = static_cast<std::int64_t>(raw);
            // At 16 bits half is 32768: raw 0xFFFF is 65535, less 65536 is -1, and the sample is
            // -1/32768. Raw 0x8000 gives exactly -1.0, while the largest positive value stays just
            // below 1.0.
            if (signed_value >= half) signed_value -= 2 * half;
            value = static_cast<double>(signed_value) / static_cast<double>(half);
        }
        if (!std::isfinite(value)) {
            fail(SampleErrorKind::bad_sample,
                 "the sample at byte " + number(sample_offset) + " is not a finite number");
            return count;
        }
        out[count++] = value;
    }
    return count;
}

std::size_t SampleReader::read_text(double* out, std::size_t max)
{
    std::size_t count = 0;
    while (count < max) {
        if (have_pending_) {
            out[count++] = pending_;
            have_pending_ = false;
            continue;
        }
        double value;
        // False is either the end of the input or a fault; in both cases the numbers gathered so
        // far are returned.
        if (!next_text_value(value)) break;
        out[count++] = value;
    }
    return count;
}

// The next line that holds a number.  A line is gathered into a buffer of
// max_text_line_bytes; a longer one is refused as soon as it overflows it.
bool SampleReader::next_text_value(double& value)
{
    char line[max_text_line_bytes + 1];
    for (;;) {
        std::size_t length = 0;
        bool ended = false;  // by a line feed
        for (;;) {
            // Leaves the loop at the end of the file or on a read error; the checks after it tell
            // which.
            if (buffer_begin_ == buffer_end_ && !fill()) break;
            char c = static_cast<char>(buffer_[buffer_begin_++]);
            ++consumed_;
            if (c == '\n') {
                ended = true;
                break;
            }
            // Tested before storing, so length never passes the limit. The line feed is not
            // counted, but a carriage return is. line_ still holds the previous line's number
            // here, hence the + 1 in the message.
            if (length == max_text_line_bytes) {
                fail(SampleErrorKind::malformed, "line " + number(line_ + 1) + " is longer than " +
                                                     number(max_text_line_bytes) + " bytes");
                return false;
            }
            line[length++] = c;
        }
        // After a read error the partial line is thrown away; otherwise the 12 of an interrupted
        // 1234 would pass for a number.
        if (failed()) return false;
        // A last line without a line feed still counts; only when nothing follows the last line
        // feed is the input finished.
        if (!ended && length == 0) return false;
        // Blank and comment lines are counted too, so the number in a message matches what an
        // editor shows.
        ++line_;
        if (length > 0 && line[length - 1] == '\r') --length;
        const char* begin = line;
        // Notepad may begin a UTF-8 file with a byte order mark: it is no
        // part of the first number.
        if (line_ == 1 && length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) begin += 3;
        const char* end = line + length;
        while (begin != end && is_blank(*begin)) ++begin;
        while (end != begin && is_blank(end[-1])) --end;
        if (begin == end || *begin == '#') continue;
        long magnitude = 0;
        // parse_decimal runs only on text that scan_decimal accepted, since it relies on that form
        // and on the magnitude set there.
        Parsed parsed = scan_decimal(begin, end, magnitude)
                            ? parse_decimal(begin, end, magnitude, value)
                            : Parsed::not_a_number;
        if (parsed == Parsed::not_a_number) {
            fail(SampleErrorKind::malformed, "line " + number(line_) + " is not a number");
            return false;
        }
        if (parsed == Parsed::out_of_range) {
            fail(SampleErrorKind::bad_sample,
                 "line " + number(line_) + " is a number beyond the range of double");
            return false;
        }
        return true;
    }
}
