// SampleReader on files assembled here byte by byte: every format and depth
// with its extremes, channels, header forms, chunks to skip and text, and a
// table of faults with the message each must give.
#include "sample_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#endif

namespace {

// Shifts and masks fix the order as low byte first whatever the host's own is, and cut off all
// above 16 bits. 0x8000 becomes 00 80. The result is a counted string, so zero bytes stay in it,
// as they do through each helper built on this one.
std::string le16(unsigned value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// Puts the low half first, so 0x12345678 becomes 78 56 34 12.
std::string le32(std::uint32_t value)
{
    return le16(value & 0xFFFF) + le16(value >> 16);
}

// The cast keeps the low 32 bits and the shift the high 32; the low word comes first, as in le32.
std::string le64(std::uint64_t value)
{
    return le32(static_cast<std::uint32_t>(value)) + le32(static_cast<std::uint32_t>(value >> 32));
}

// Takes the float's bits, not its value, so -0.0f, subnormals and the largest float reach the file
// unchanged. 0.5f is 0x3F000000 and is written 00 00 00 3F.
std::string f32(float value)
{
    std::uint32_t bits;
    // memcpy reads the representation without breaking the aliasing rules, as a pointer cast
    // would.
    std::memcpy(&bits, &value, sizeof bits);
    return le32(bits);
}

// The same as f32 at twice the width: the bits go through le64, so 0.1 is stored as exactly the
// double the test expects back.
std::string f64(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return le64(bits);
}

// Drops the fourth, highest byte, so a negative sample is passed as its 24-bit pattern: 0x800000
// gives 00 00 80, which is -1.0 once the reader has extended the sign.
std::string le24(std::uint32_t value)
{
    return le32(value).substr(0, 3);
}

// A chunk with its pad byte after an odd-sized body.
std::string chunk(const char* id, const std::string& body)
{
    // Takes exactly four characters of id, so "fmt " needs its trailing space. The size is the
    // body's alone: neither the 8-byte header nor the pad is in it. The body "abc" gives size 3
    // and 12 bytes in all.
    std::string bytes = std::string(id, 4) + le32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2 != 0) bytes += '\0';
    return bytes;
}

// A chunk header that claims size, then body as it is.
std::string chunk_claiming(const char* id, std::uint32_t size, const std::string& body)
{
    // Adds no pad byte and does not compare size with the body, so a case can promise more data
    // than follows, or give the size 0xFFFFFFFF.
    return std::string(id, 4) + le32(size) + body;
}

// The size is written as given, for files whose RIFF header disagrees with what follows. The
// header takes 12 bytes, so the first chunk starts at byte 12, and the RIFF chunk ends at byte 8 +
// size: a claim of 20 ends it at byte 28.
std::string riff_claiming(std::uint32_t size, const std::string& chunks)
{
    return "RIFF" + le32(size) + "WAVE" + chunks;
}

// The consistent form: the size counts the 4 bytes of "WAVE" and the chunks, but not the 8 bytes
// before them. A 24-byte fmt chunk and a 10-byte data chunk give 38 in a file of 46 bytes.
std::string riff(const std::string& chunks)
{
    return riff_claiming(static_cast<std::uint32_t>(4 + chunks.size()), chunks);
}

// The 16-byte fmt body; block_align 0 means the consistent one.
std::string fmt(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits,
                unsigned block_align = 0)
{
    // Two channels of 16 bits give 4. The division drops a remainder, so 12-bit mono would give 1
    // and 4-bit mono 0; those cases pass a block align of their own, so that the fault met is the
    // depth or the tag.
    if (block_align == 0) block_align = channels * bits / 8;
    // The byte rate follows the block align in use, also when a case overrides it, so the two
    // fields agree with each other even where the block align is wrong for the channels and bits.
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * block_align) + le16(block_align) +
           le16(bits);
}

// The length is given because the first byte is zero: built from the pointer alone, the string
// would be empty. After the two bytes of the sub-format tag, these 14 complete the 16-byte GUID.
const std::string guid_tail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);

// WAVE_FORMAT_EXTENSIBLE: the 16 bytes with tag 0xFFFE, then the extension.
std::string extensible(unsigned sub_tag, unsigned channels, std::uint32_t rate, unsigned bits,
                       const std::string& tail = guid_tail, unsigned extension_size = 22)
{
    // The parts add up to 16 + 2 + 22 = 40 bytes, the 22 being 2 for the bits, 4 for the channel
    // mask, 2 for sub_tag and 14 for the tail. extension_size changes only the field: with 0 there
    // the body is still 40 bytes long, so the reader gets past its check of the chunk's length and
    // faults the extension.
    return fmt(0xFFFE, channels, rate, bits) + le16(extension_size) + le16(bits) + le32(0) +
           le16(sub_tag) + tail;
}

// Mono at 8000 Hz with the plain 16-byte fmt body, so the samples start at byte 44: 12 for the
// RIFF header, 24 for the fmt chunk and 8 for the data chunk's header.
std::string pcm16_wav(const std::string& samples)
{
    return riff(chunk("fmt ", fmt(1, 1, 8000, 16)) + chunk("data", samples));
}

// An in-memory file; the test's bytes stay alive until it is closed.
class MemoryFile {
public:
    // Copies the bytes, so a temporary such as riff(...) may be passed. Opening can fail, which
    // leaves get() null and not an exception. "rb" gives a readable stream; the mode "w" is for
    // the test of a stream that cannot be read.
    explicit MemoryFile(const std::string& bytes, const char* mode = "rb") : bytes_(bytes)
    {
#ifdef _WIN32
        // No fmemopen: a file of this process's own in the working folder,
        // deleted when closed ("D"), holds the bytes.  A stream that cannot
        // be read is one whose descriptor is closed under it (msvcrt reads
        // a file open for writing only as an empty one).
        static int files_made = 0;
        // The process id keeps test programs running side by side in one folder apart, and the
        // counter keeps apart the files of one process, some of which are open together.
        const std::string path = "sample_reader_test_" + std::to_string(_getpid()) + "_" +
                                 std::to_string(++files_made) + ".tmp";
        // Opened for update, because the same stream first takes the bytes and then hands them to
        // the reader.
        file_ = std::fopen(path.c_str(), "w+bD");
        if (file_ != nullptr) {
            std::fwrite(bytes_.data(), 1, bytes_.size(), file_);
            // Puts the reader at byte 0. C also requires a repositioning or a flush between
            // writing to a stream and reading from it.
            std::rewind(file_);
            if (std::strcmp(mode, "rb") != 0) _close(_fileno(file_));
        }
#else
        // fmemopen may refuse a size of 0: an empty file is one byte, read
        // here before the test's reader sees the file.
        bytes_ += '\0';
        // The stream works directly on bytes_, which must not be resized from here on. The size
        // comes from the parameter, which lacks the zero byte just appended, so the reader meets
        // that byte in no file; only an empty file has it in the stream at all.
        file_ = fmemopen(&bytes_[0], bytes.empty() ? 1 : bytes.size(), mode);
        // With its one byte consumed, the stream is at its end, and the reader's first read finds
        // nothing, as in a file of 0 bytes.
        if (file_ != nullptr && bytes.empty()) std::fgetc(file_);
#endif
    }
    // Closes the stream before bytes_, the buffer under it, is destroyed. The tests declare the
    // reader after its MemoryFile, so the reader is gone before the stream closes.
    ~MemoryFile()
    {
        if (file_ != nullptr) std::fclose(file_);
    }
    // A copy would close the same stream a second time, and its stream would still use the first
    // object's bytes_.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    // Lends the stream: the MemoryFile goes on owning it and closes it. Null if it could not be
    // opened.
    std::FILE* get() const
    {
        return file_;
    }

private:
    std::string bytes_;
    std::FILE* file_ = nullptr;
};

// Everything the reader hands out, asked for chunk samples at a time.
std::vector<double> read_all(SampleReader& reader, std::size_t chunk_size)
{
    std::vector<double> samples;
    std::vector<double> buffer(chunk_size);
    // A count of 0 ends the loop both at the end of the samples and at a fault, so the result
    // alone does not tell which; callers look at failed() or error() afterwards.
    while (std::size_t n = reader.read(buffer.data(), chunk_size)) {
        // The reader may give fewer than asked for, but a larger count would mean that it wrote
        // past the buffer.
        EXPECT_LE(n, chunk_size);
        // Only the first n values are new; those behind them are left from an earlier round.
        samples.insert(samples.end(), buffer.begin(),
                       buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // The end has to be lasting: after a 0, whether from the end or from a fault, the reader must
    // not resume with what follows, such as the good sample behind a NaN.
    EXPECT_EQ(reader.read(buffer.data(), chunk_size), 0u) << "a second read at the end";
    return samples;
}

// Equal as bits: -0.0 and 0.0 differ, and so would two NaNs.
void expect_same_bits(const std::vector<double>& actual, const std::vector<double>& expected,
                      const std::string& name)
{
    // Stops here when the lengths differ, since the loop indexes both vectors by the first one's
    // size. ASSERT_EQ returns from this function only; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(std::memcmp(&actual[i], &expected[i], sizeof(double)), 0)
            << name << ": sample " << i << " is " << actual[i] << ", expected " << expected[i];
    }
}

// A file and all the reader must report of it. Channels count from 1, and samples holds the chosen
// channel's values alone. Text has rate 0 and one channel. Empty samples mark the text case that
// must fail on its first line, which the test handles apart.
struct ValueCase {
    const char* name;
    std::string bytes;
    unsigned channel;
    SampleFormat format;
    std::uint32_t rate;
    unsigned channels;
    std::vector<double> samples;
};

// Integer PCM is scaled by a power of two, so each expected value is exact: 16 bits divide by
// 32768, 24 by 8388608, 32 by 2^31. 8-bit samples are unsigned around 128, so 0x01 is (1 - 128) /
// 128 = -127/128 and 0xFF is 127/128. Full scale is thus -1.0 below but just under 1.0 above.
// Floats and text are handed out unscaled, also beyond 1.
std::vector<ValueCase> value_cases()
{
    // Two frames of two channels, each channel with values of its own, so a wrong channel or
    // stride shows: channel 1 is -1.0 and 1/32768, channel 2 is 32767/32768 and -1/32768.
    const std::string stereo16 = le16(0x8000) + le16(0x7FFF) + le16(0x0001) + le16(0xFFFF);
    // Serves as six mono samples and as two frames of three channels. The third channel takes the
    // third and sixth values, 0xFFFFFF and 0xC00000, which are -1/8388608 and -0.5.
    const std::string tones24 = le24(0x800000) + le24(0x7FFFFF) + le24(0xFFFFFF) +  // frame 1
                                le24(0x000001) + le24(0x400000) + le24(0xC00000);   // frame 2
    const std::string two_kinds =
        extensible(1, 2, 48000, 16) + std::string();  // channel 2 of an extensible PCM file
    // 256 bytes without the line feed, the longest line accepted. The error cases hold the other
    // side of the limit: a comment of 257 bytes is refused.
    const std::string long_line = std::string(255, ' ') + "7";
    return {
        {"pcm8_extremes_and_offset",
         riff(chunk("fmt ", fmt(1, 1, 8000, 8)) +
              chunk("data", std::string("\x00\x80\xFF\x01", 4))),
         1,
         SampleFormat::wav,
         8000,
         1,
         {-1.0, 0.0, 127.0 / 128, -127.0 / 128}},
        {"pcm16_extremes",
         pcm16_wav(le16(0x8000) + le16(0x7FFF) + le16(0) + le16(0xFFFF) + le16(0x4000)),
         1,
         SampleFormat::wav,
         8000,
         1,
         {-1.0, 32767.0 / 32768, 0.0, -1.0 / 32768, 0.5}},
        {"pcm24_sign_extension",
         riff(chunk("fmt ", fmt(1, 1, 44100, 24)) + chunk("data", tones24)),
         1,
         SampleFormat::wav,
         44100,
         1,
         {-1.0, 8388607.0 / 8388608, -1.0 / 8388608, 1.0 / 8388608, 0.5, -0.5}},
        {"pcm32_extremes",
         riff(chunk("fmt ", fmt(1, 1, 96000, 32)) +
              chunk("data", le32(0x80000000u) + le32(0x7FFFFFFFu) + le32(0xFFFFFFFFu))),
         1,
         SampleFormat::wav,
         96000,
         1,
         {-1.0, 2147483647.0 / 2147483648.0, -0x1p-31}},
        {"float32_as_is",
         riff(chunk("fmt ", fmt(3, 1, 22050, 32)) +
              chunk("data", f32(0.5f) + f32(-1.5f) + f32(1e-40f) + f32(3.4028234663852886e38f) +
                                f32(-0.0f))),
         1,
         SampleFormat::wav,
         22050,
         1,
         {0.5, -1.5, static_cast<double>(1e-40f), 3.4028234663852886e38, -0.0}},
        {"float64_as_is",
         riff(chunk("fmt ", fmt(3, 1, 8000, 64)) +
              chunk("data", f64(0.1) + f64(-2.5) + f64(1e300))),
         1,
         SampleFormat::wav,
         8000,
         1,
         {0.1, -2.5, 1e300}},
        {"stereo_first_channel",
         riff(chunk("fmt ", fmt(1, 2, 8000, 16)) + chunk("data", stereo16)),
         1,
         SampleFormat::wav,
         8000,
         2,
         {-1.0, 1.0 / 32768}},
        {"stereo_second_channel",
         riff(chunk("fmt ", fmt(1, 2, 8000, 16)) + chunk("data", stereo16)),
         2,
         SampleFormat::wav,
         8000,
         2,
         {32767.0 / 32768, -1.0 / 32768}},
        {"three_channels_24_bit_third",
         riff(chunk("fmt ", fmt(1, 3, 8000, 24)) + chunk("data", tones24)),
         3,
         SampleFormat::wav,
         8000,
         3,
         {-1.0 / 8388608, -0.5}},
        {"extensible_pcm_second_channel",
         riff(chunk("fmt ", two_kinds) + chunk("data", stereo16)),
         2,
         SampleFormat::wav,
         48000,
         2,
         {32767.0 / 32768, -1.0 / 32768}},
        {"extensible_float32",
         riff(chunk("fmt ", extensible(3, 1, 8000, 32)) + chunk("data", f32(0.25f) + f32(-1.0f))),
         1,
         SampleFormat::wav,
         8000,
         1,
         {0.25, -1.0}},
        {"fmt_of_18_bytes",
         riff(chunk("fmt ", fmt(1, 1, 8000, 16) + le16(0)) + chunk("data", le16(0x4000))),
         1,
         SampleFormat::wav,
         8000,
         1,
         {0.5}},
        {"odd_unknown_chunks_skipped_with_their_pad",
         riff(chunk("LIST", "abc") + chunk("fmt ", fmt(1, 1, 8000, 16)) + chunk("fact", le32(1)) +
              chunk("junk", "x") + chunk("data", le16(0x4000))),
         1,
         SampleFormat::wav,
         8000,
         1,
         {0.5}},
        {"riff_size_of_4_gb_read_as_far_as_data_goes",
         riff_claiming(0xFFFFFFFFu,
                       chunk("fmt ", fmt(1, 1, 8000, 16)) + chunk("data", le16(0xC000))),
         1,
         SampleFormat::wav,
         8000,
         1,
         {-0.5}},
        {"data_size_unknown_read_to_the_end_of_the_file",
         riff_claiming(0xFFFFFFFFu, chunk("fmt ", fmt(1, 2, 8000, 16)) +
                                        chunk_claiming("data", 0xFFFFFFFFu, stereo16)),
         2,
         SampleFormat::wav,
         8000,
         2,
         {32767.0 / 32768, -1.0 / 32768}},
        {"chunks_after_data_ignored",
         riff(chunk("fmt ", fmt(1, 1, 8000, 16)) + chunk("data", le16(0x4000)) +
              chunk("LIST", "trailing")),
         1,
         SampleFormat::wav,
         8000,
         1,
         {0.5}},
        {"odd_data_chunk_of_8_bit",
         riff(chunk("fmt ", fmt(1, 1, 8000, 8)) + chunk("data", std::string("\xC0\x40\x80", 3))),
         1,
         SampleFormat::wav,
         8000,
         1,
         {0.5, -0.5, 0.0}},
        {"text_as_numpy_savetxt_writes",
         "-1.250000000000000000e-01\n3.000000000000000000e+00\n1.000000000000000056e-01\n",
         1,
         SampleFormat::text,
         0,
         1,
         {-0.125, 3.0, 0.1}},
        {"text_after_a_utf8_byte_order_mark",
         "\xEF\xBB\xBF-1.5\r\n2\r\n",
         1,
         SampleFormat::text,
         0,
         1,
         {-1.5, 2.0}},
        {"text_comments_blanks_and_forms",
         "# a comment\n\n   # indented comment\n+2E3\n.5\n5.\n-0\n\t 7 \t\r\n  \n1e-400\n"
         "-1e-400\n4.9e-324\n1.7976931348623157e308\n42",
         1,
         SampleFormat::text,
         0,
         1,
         {2000.0, 0.5, 5.0, -0.0, 7.0, 0.0, -0.0, 4.9e-324, 1.7976931348623157e308, 42.0}},
        {"text_line_of_the_longest_length", long_line + "\n", 1, SampleFormat::text, 0, 1, {7.0}},
        {"text_not_starting_riff", "RIF\n", 1, SampleFormat::text, 0, 1, {}},
    };
}

// GoogleTest finds this by the argument's type and prints the name in its reports; without it, it
// would dump the bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.name;
}

class SampleValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SampleValues, AreDecodedBitForBit)
{
    const ValueCase& c = GetParam();
    // One sample at a time returns to the caller after each value, 3 splits most cases unevenly,
    // and 1000 asks for more than any case here holds. Reading uses up the stream, so each size
    // gets a new file and a new reader.
    for (std::size_t chunk_size : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
        MemoryFile file(c.bytes);
        ASSERT_NE(file.get(), nullptr);
        // The text cases carry this name too: the format must come from the content, not from the
        // extension.
        SampleReader reader(file.get(), "in.wav", c.channel);
        // The error is expected with no call of read() before it, and no samples are left to split
        // into chunks, so the first chunk size settles this case.
        if (c.samples.empty()) {  // a text file that only looks like RIFF: "RIF" is not a number
            EXPECT_EQ(reader.format(), SampleFormat::text);
            EXPECT_EQ(reader.error().message(), "in.wav: line 1 is not a number");
            return;
        }
        // Header faults are known before the first read(), and so are the format, rate and channel
        // count checked next.
        ASSERT_FALSE(reader.failed()) << c.name << ": " << reader.error().message();
        EXPECT_EQ(reader.format(), c.format) << c.name;
        EXPECT_EQ(reader.sample_rate(), c.rate) << c.name;
        EXPECT_EQ(reader.channels(), c.channels) << c.name;
        expect_same_bits(read_all(reader, chunk_size), c.samples,
                         std::string(c.name) + ", chunks of " + std::to_string(chunk_size));
        // read_all stops in the same way at a fault as at the end, so only this check shows that
        // the end was a real one.
        EXPECT_FALSE(reader.failed()) << c.name << ": " << reader.error().message();
    }
}

// The names become parts of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, SampleValues, ::testing::ValuesIn(value_cases()),
                         [](const ::testing::TestParamInfo<ValueCase>& param) {
                             return std::string(param.param.name);
                         });

// Files longer than the reader's buffer: every sample arrives once, in
// order, across each refill, whatever the chunk asked for.
TEST(SampleReaderStream, LongFilesCrossTheBufferIntact)
{
    std::string wav_data;
    std::string text;
    std::vector<double> expected;
    // 20000 frames of 4 bytes make 80000 bytes of WAV data. The text lines differ in length, such
    // as "-32768" and then "6827" for i = 5, so line ends fall at irregular distances from the
    // buffer's end.
    for (unsigned i = 0; i < 20000; ++i) {
        // 7919 is odd, so its multiples modulo 65536 do not repeat within 65536 steps: all 20000
        // codes differ, and a sample lost, doubled or swapped changes the result. The product
        // stays below 2^32.
        const unsigned code = (i * 7919u) & 0xFFFFu;
        wav_data += le16(0) + le16(code);  // channel 2 of 2
        // Reads the code as a signed 16-bit number without relying on a narrowing cast: for i = 5
        // the code is 39595, which is 39595 - 65536 = -25941, divided by 32768.
        expected.push_back(static_cast<double>(code >= 0x8000 ? static_cast<int>(code) - 0x10000
                                                              : static_cast<int>(code)) /
                           32768.0);
        // Shifts the code into -32768 to 32767, a different number from the WAV sample of the same
        // i, hence the second table of expected values below.
        text += std::to_string(static_cast<int>(code) - 0x8000) + "\n";
    }
    MemoryFile wav(riff(chunk("fmt ", fmt(1, 2, 8000, 16)) + chunk("data", wav_data)));
    SampleReader wav_reader(wav.get(), "long.wav", 2);
    ASSERT_FALSE(wav_reader.failed()) << wav_reader.error().message();
    // 777 does not divide 20000, so at least one read gives less than was asked for, and chunk
    // ends drift against the ends of the reader's buffer. 333 does the same for the text.
    expect_same_bits(read_all(wav_reader, 777), expected, "long.wav");

    std::vector<double> expected_text;
    for (unsigned i = 0; i < 20000; ++i) {
        // The number as written in the line, without the division by 32768 that PCM gets.
        expected_text.push_back(
            static_cast<double>(static_cast<int>((i * 7919u) & 0xFFFFu) - 0x8000));
    }
    MemoryFile text_file(text);
    SampleReader text_reader(text_file.get(), "long.txt");
    ASSERT_FALSE(text_reader.failed()) << text_reader.error().message();
    expect_same_bits(read_all(text_reader, 333), expected_text, "long.txt");
}

// A file with one fault, and all that must be seen of it: the kind for programs, the text for
// people, and the samples handed out before it.
struct ErrorCase {
    const char* name;
    std::string bytes;
    unsigned channel;
    // The cases keep two kinds of overrun apart: a chunk that passes the end its own RIFF header
    // gives is malformed, while one that fits there but passes the end of the file is truncated.
    SampleErrorKind kind;
    std::string what;                  // the message after "in.wav: "
    std::vector<double> before_fault;  // what the reader handed out first
};

// The offsets in the messages count from the file's start. An unknown chunk's end includes its
// pad: size 9 at byte 12 ends at 12 + 8 + 9 + 1 = 30. Data of size 0xFFFFFFF0 starting at byte 44
// ends at 4294967324, which 32 bits cannot hold. The infinity is in channel 2 of the second
// 16-byte frame, at 44 + 16 + 8 = 68.
std::vector<ErrorCase> error_cases()
{
    // 24 bytes, from byte 12 to byte 36, which is where a second fmt chunk is reported and where
    // the data chunk's header begins.
    const std::string fmt16 = chunk("fmt ", fmt(1, 1, 8000, 16));
    // Written as bits, so that no float arithmetic or conversion can alter the NaN on its way into
    // the file.
    const std::string nan_bits = le32(0x7FC00000u);
    using K = SampleErrorKind;
    return {
        {"empty_file", "", 1, K::no_samples, "no samples", {}},
        {"riff_header_truncated",
         std::string("RIFF\x10\x00\x00", 7),
         1,
         K::truncated,
         "the file ends at byte 7, inside the 12-byte RIFF header",
         {}},
        {"riff_but_not_wave",
         "RIFF" + le32(4) + "AVI ",
         1,
         K::malformed,
         "a RIFF file but not WAVE: bytes 8 to 11 are not \"WAVE\"",
         {}},
        {"chunk_header_truncated",
         riff_claiming(100, std::string("fmt \x10\x00", 6)),
         1,
         K::truncated,
         "the file ends at byte 18, inside the chunk header at byte 12",
         {}},
        {"fmt_runs_past_riff_size",
         riff_claiming(20, fmt16 + chunk("data", le16(1))),
         1,
         K::malformed,
         "fmt chunk at byte 12 ends at byte 36, past the RIFF chunk's end at byte 28",
         {}},
        {"unknown_chunk_runs_past_riff_size",
         riff_claiming(20, chunk_claiming("LIST", 9, "abcdefghij")),
         1,
         K::malformed,
         "chunk at byte 12 ends at byte 30, past the RIFF chunk's end at byte 28",
         {}},
        {"unknown_chunk_runs_past_the_file",
         riff_claiming(0xFFFFFFFFu, chunk_claiming("LIST", 100, "ab")),
         1,
         K::truncated,
         "chunk at byte 12 ends at byte 120 but the file ends at byte 22",
         {}},
        {"fmt_runs_past_the_file",
         riff_claiming(0xFFFFFFFFu, chunk_claiming("fmt ", 16, "abcdef")),
         1,
         K::truncated,
         "fmt chunk at byte 12 ends at byte 36 but the file ends at byte 26",
         {}},
        {"fmt_of_an_unknown_size",
         riff(chunk("fmt ", fmt(1, 1, 8000, 16) + le32(0))),
         1,
         K::malformed,
         "fmt chunk at byte 12 is 20 bytes long, not 16, 18 or 40",
         {}},
        {"zero_channels",
         riff(chunk("fmt ", fmt(1, 0, 8000, 16)) + chunk("data", le16(1))),
         1,
         K::malformed,
         "the fmt chunk gives 0 channels",
         {}},
        {"zero_rate",
         riff(chunk("fmt ", fmt(1, 1, 0, 16)) + chunk("data", le16(1))),
         1,
         K::malformed,
         "the fmt chunk gives a sample rate of 0",
         {}},
        {"block_align_inconsistent",
         riff(chunk("fmt ", fmt(1, 2, 8000, 16, 2)) + chunk("data", le32(1))),
         1,
         K::malformed,
         "the fmt chunk's block align is 2 but 2 channels of 16 bits take 4 bytes",
         {}},
        {"format_tag_unknown",
         riff(chunk("fmt ", fmt(2, 1, 8000, 4, 1)) + chunk("data", le16(1))),
         1,
         K::unsupported,
         "format tag 0x0002 is not supported (PCM 0x0001, IEEE float 0x0003, extensible 0xFFFE)",
         {}},
        {"pcm_depth_unknown",
         riff(chunk("fmt ", fmt(1, 1, 8000, 12, 2)) + chunk("data", le16(1))),
         1,
         K::unsupported,
         "PCM of 12 bits is not supported (8, 16, 24 or 32)",
         {}},
        {"float_depth_unknown",
         riff(chunk("fmt ", fmt(3, 1, 8000, 16)) + chunk("data", le16(1))),
         1,
         K::unsupported,
         "IEEE float of 16 bits is not supported (32 or 64)",
         {}},
        {"extensible_without_extension",
         riff(chunk("fmt ", extensible(1, 1, 8000, 16, guid_tail, 0)) + chunk("data", le16(1))),
         1,
         K::malformed,
         "fmt chunk of the extensible format without its 22-byte extension",
         {}},
        {"extensible_of_another_guid",
         riff(chunk("fmt ", extensible(1, 1, 8000, 16, std::string(14, 'x'))) +
              chunk("data", le16(1))),
         1,
         K::unsupported,
         "the extensible format's sub-format is neither PCM nor IEEE float",
         {}},
        {"extensible_of_another_subformat",
         riff(chunk("fmt ", extensible(2, 1, 8000, 16)) + chunk("data", le16(1))),
         1,
         K::unsupported,
         "the extensible format's sub-format is neither PCM nor IEEE float",
         {}},
        {"second_fmt_chunk",
         riff(fmt16 + fmt16 + chunk("data", le16(1))),
         1,
         K::malformed,
         "a second fmt chunk at byte 36",
         {}},
        {"no_data_chunk",
         riff(fmt16 + chunk("LIST", "ab")),
         1,
         K::malformed,
         "no data chunk: the file ends at byte 46",
         {}},
        {"data_before_fmt",
         riff(chunk("data", le16(1)) + fmt16),
         1,
         K::malformed,
         "data chunk at byte 12 comes before the fmt chunk",
         {}},
        {"data_chunk_past_the_end",
         riff_claiming(1000036,
                       fmt16 + chunk_claiming("data", 1000000, le16(0x4000) + le16(0xC000))),
         1,
         K::truncated,
         "data chunk ends at byte 1000044 but the file ends at byte 48",
         {0.5, -0.5}},
        {"data_chunk_ends_inside_a_frame",
         riff_claiming(1000036,
                       chunk("fmt ", fmt(1, 2, 8000, 16)) +
                           chunk_claiming("data", 1000000, le16(0x4000) + le16(0) + le16(1))),
         2,
         K::truncated,
         "data chunk ends at byte 1000044 but the file ends at byte 50",
         {0.0}},
        {"data_size_huge_and_riff_size_4_gb",
         riff_claiming(0xFFFFFFFFu, fmt16 + chunk_claiming("data", 0xFFFFFFF0u, le16(0x4000))),
         1,
         K::truncated,
         "data chunk ends at byte 4294967324 but the file ends at byte 46",
         {0.5}},
        {"data_size_unknown_ends_inside_a_frame",
         riff_claiming(0xFFFFFFFFu,
                       chunk("fmt ", fmt(1, 2, 8000, 16)) +
                           chunk_claiming("data", 0xFFFFFFFFu, le16(0x4000) + le16(0) + le16(1))),
         2,
         K::truncated,
         "the file ends at byte 50, inside a frame of the data chunk, whose size 0xFFFFFFFF has "
         "it run to the end of the file",
         {0.0}},
        {"data_size_unknown_and_no_frame",
         riff_claiming(0xFFFFFFFFu, fmt16 + chunk_claiming("data", 0xFFFFFFFFu, "")),
         1,
         K::no_samples,
         "no samples: the data chunk is empty",
         {}},
        {"data_not_whole_frames",
         riff(chunk("fmt ", fmt(1, 2, 8000, 16)) + chunk("data", "abcdef")),
         1,
         K::malformed,
         "data chunk of 6 bytes is not a whole number of 4-byte frames",
         {}},
        {"data_chunk_empty",
         riff(fmt16 + chunk("data", "")),
         1,
         K::no_samples,
         "no samples: the data chunk is empty",
         {}},
        {"channel_past_the_count",
         riff(chunk("fmt ", fmt(1, 2, 8000, 16)) + chunk("data", le32(0))),
         3,
         K::no_such_channel,
         "channel 3 was asked for but the file has 2 channels",
         {}},
        {"channel_zero",
         pcm16_wav(le16(0)),
         0,
         K::no_such_channel,
         "channel 0 was asked for but the file has 1 channel",
         {}},
        {"text_channel_two",
         "1\n",
         2,
         K::no_such_channel,
         "channel 2 was asked for but a text file has 1 channel",
         {}},
        {"float32_nan",
         riff(chunk("fmt ", fmt(3, 1, 8000, 32)) + chunk("data", f32(0.5f) + nan_bits + f32(1.0f))),
         1,
         K::bad_sample,
         "the sample at byte 48 is not a finite number",
         {0.5}},
        {"float64_infinity",
         riff(chunk("fmt ", fmt(3, 2, 8000, 64)) +
              chunk("data", f64(1.0) + f64(2.0) + f64(3.0) + le64(0xFFF0000000000000u))),
         2,
         K::bad_sample,
         "the sample at byte 68 is not a finite number",
         {2.0}},
        {"text_line_not_a_number",
         "1.5\n# fine\n\nabc\n2\n",
         1,
         K::malformed,
         "line 4 is not a number",
         {1.5}},
        {"text_byte_order_mark_past_line_1",
         "1\n\xEF\xBB\xBF"
         "2\n",
         1,
         K::malformed,
         "line 2 is not a number",
         {1.0}},
        {"text_hexadecimal", "0x10\n", 1, K::malformed, "line 1 is not a number", {}},
        {"text_infinity", "1\ninf\n", 1, K::malformed, "line 2 is not a number", {1.0}},
        {"text_nan", "nan\n", 1, K::malformed, "line 1 is not a number", {}},
        {"text_trailing_junk", "1.5x\n", 1, K::malformed, "line 1 is not a number", {}},
        {"text_two_numbers", "1 2\n", 1, K::malformed, "line 1 is not a number", {}},
        {"text_decimal_comma", "1,5\n", 1, K::malformed, "line 1 is not a number", {}},
        {"text_sign_alone", "-\n", 1, K::malformed, "line 1 is not a number", {}},
        {"text_point_alone", ".\n", 1, K::malformed, "line 1 is not a number", {}},
        {"text_exponent_without_digits", "1e+\n", 1, K::malformed, "line 1 is not a number", {}},
        {"text_double_sign", "+-1\n", 1, K::malformed, "line 1 is not a number", {}},
        {"text_overflow",
         "1\n2\n1e999\n",
         1,
         K::bad_sample,
         "line 3 is a number beyond the range of double",
         {1.0, 2.0}},
        {"text_negative_overflow",
         "-1.8e308\n",
         1,
         K::bad_sample,
         "line 1 is a number beyond the range of double",
         {}},
        {"text_line_too_long",
         "1\n" + std::string(300, '1') + "\n",
         1,
         K::malformed,
         "line 2 is longer than 256 bytes",
         {1.0}},
        {"text_comment_too_long",
         "#" + std::string(256, 'c') + "\n1\n",
         1,
         K::malformed,
         "line 1 is longer than 256 bytes",
         {}},
        {"text_comments_only", "# nothing\n\n  # here\n", 1, K::no_samples, "no samples", {}},
        {"text_binary",
         std::string("\x7F"
                     "ELF\x02\x01\x01\x00",
                     8),
         1,
         K::malformed,
         "line 1 is not a number",
         {}},
    };
}

void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

class SampleErrors : public ::testing::TestWithParam<ErrorCase> {};

// Does not ask failed() before reading, because a fault may lie in the header or behind good
// samples. One path serves both: with a header fault, read_all returns nothing and before_fault is
// empty.
TEST_P(SampleErrors, NameTheFaultAndWhere)
{
    const ErrorCase& c = GetParam();
    MemoryFile file(c.bytes);
    ASSERT_NE(file.get(), nullptr);
    SampleReader reader(file.get(), "in.wav", c.channel);
    // Asking for one sample at a time shows exactly how far the reader got. A frame cut short
    // gives nothing, even if the missing part is not in the chosen channel.
    std::vector<double> samples = read_all(reader, 1);
    EXPECT_EQ(reader.error().kind, c.kind) << c.name << ": " << reader.error().message();
    EXPECT_EQ(reader.error().file, "in.wav") << c.name;
    // The message is the file's name, a colon and a space, then the fault. The whole text is
    // compared, so a change of wording in the reader needs the same change in the table.
    EXPECT_EQ(reader.error().message(), "in.wav: " + c.what) << c.name;
    // Samples ahead of the fault must be handed out, neither withheld nor followed by the bad one:
    // 0.5, NaN, 1.0 gives 0.5 alone.
    expect_same_bits(samples, c.before_fault, c.name);
}

INSTANTIATE_TEST_SUITE_P(Faults, SampleErrors, ::testing::ValuesIn(error_cases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& param) {
                             return std::string(param.param.name);
                         });

// A stream that cannot be read: the fault is the stream's, named with the
// offset where it struck.
TEST(SampleReaderStream, ReadErrorIsReported)
{
    // With "w", fmemopen gives a stream open for writing only, and on Windows the descriptor is
    // closed, so the first read fails.
    MemoryFile file("1\n", "w");
    ASSERT_NE(file.get(), nullptr);
    SampleReader reader(file.get(), "out.txt");
    // Checked before any read(). A failed stream must not pass for an empty file, which would be
    // no_samples.
    EXPECT_EQ(reader.error().kind, SampleErrorKind::read_failed) << reader.error().message();
    EXPECT_EQ(reader.error().message(), "out.txt: cannot read at byte 0");
    double sample;
    // The reader stays failed and returns 0; sample is not set and must not be looked at.
    EXPECT_EQ(reader.read(&sample, 1), 0u);
}

// The name is handed back exactly as given, whatever it holds: quoting it is
// the caller's.
TEST(SampleReaderStream, NameIsKeptAsGiven)
{
    // Holds quotes, a line feed and a terminal escape sequence, which a reader that quoted or
    // cleaned names would change.
    const std::string name = "odd \"name\"\n\x1b[31m.wav";
    // An empty file is the shortest way to an error, and only an error carries the name back.
    MemoryFile file("");
    SampleReader reader(file.get(), name);
    EXPECT_EQ(reader.error().file, name);
    // The fault's text stays apart from the name, so a caller can quote the name and put the two
    // together itself instead of using message().
    EXPECT_EQ(reader.error().what, "no samples");
}

}  // namespace
