// A stream of the C library's whose bytes can be read back, for the tests of
// what write_report writes.  In memory where the library has fmemopen (glibc;
// wasi-libc, whose programs run here without a directory to write in);
// elsewhere (Windows) in a file of the test's own in the temporary directory.
#ifndef SPECTRUM_CAPTURED_STREAM_H
#define SPECTRUM_CAPTURED_STREAM_H

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>

#include <filesystem>
#endif

class CapturedStream {
public:
    CapturedStream()
    {
#ifdef _WIN32
        // One file for each stream, so that a test may hold two.
        static int streams = 0;
        path_ =
            std::filesystem::temp_directory_path() /
            ("spectrum-report-test-" + std::to_string(_getpid()) + "-" + std::to_string(++streams));
        stream_ = std::fopen(path_.string().c_str(), "w+b");
#else
        stream_ = fmemopen(memory_.data(), memory_.size(), "w");
#endif
    }
    ~CapturedStream()
    {
        if (stream_ != nullptr) {
            std::fclose(stream_);
        }
#ifdef _WIN32
        std::error_code ignored;  // nothing is left to check
        std::filesystem::remove(path_, ignored);
#endif
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* stream() const
    {
        return stream_;
    }

    // What was written up to the last flush.
    std::string written() const
    {
        const long size = std::ftell(stream_);
        if (size < 0) {
            return "(no position: " + std::to_string(size) + ")";
        }
#ifdef _WIN32
        std::string text(static_cast<std::size_t>(size), '\0');
        std::rewind(stream_);
        text.resize(std::fread(&text[0], 1, text.size(), stream_));
        return text;
#else
        return std::string(memory_.data(), static_cast<std::size_t>(size));
#endif
    }

private:
    std::FILE* stream_ = nullptr;
#ifdef _WIN32
    std::filesystem::path path_;
#else
    // Room for 1024 bins' lines and more: a report that does not fit fails.
    std::vector<char> memory_ = std::vector<char>(1 << 17);
#endif
};

#endif
