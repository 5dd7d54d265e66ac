// A small stand-in for libFuzzer where the compiler has none (g++): each
// corpus file is run as it is, then mutated --runs times in all with a
// seeded generator (bit flips, byte sets, inserted and removed runs, pieces
// of another corpus file spliced in, little-endian sizes set to extremes), so
// that a run is the same on every machine.  The sanitizers report a fault and
// end the program.
//   sample_reader_fuzz --runs N --seed S CORPUS_FOLDER
#include <dirent.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Loads the files of a folder into memory, hands each to the fuzz target, then hands it altered
// copies until the requested count is reached. One 64-bit state, started from the seed, passes by
// reference through every random choice, so adding, dropping or reordering a draw changes the
// inputs that follow. The target's return value is ignored: a fault shows only by ending the
// process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Bounds both what is read from a corpus file and what insertion or splicing may grow an input to.
constexpr std::size_t max_length = 4096;

// Each call advances the state by an odd constant, modulo 2^64, so any seed works, 0 included.
std::uint64_t next_random(std::uint64_t& state)  // splitmix64
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// A file longer than max_length is cut there and still counts as read; false means that opening or
// reading failed.
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bytes.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF && bytes.size() < max_length)
        bytes.push_back(static_cast<std::uint8_t>(c));
    // EOF stands for both the end and an error, and the stream can be asked which only before
    // fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

// Applies one to four random edits in place. other must not be x itself, since case 4 inserts a
// range of it into x; main passes a copy as x.
void mutate(std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& other,
            std::uint64_t& state)
{
    const int steps = 1 + static_cast<int>(next_random(state) % 4);
    for (int step = 0; step < steps; ++step) {
        // Always a valid index unless x is empty, when 0 is still a valid place to insert.
        const std::size_t at = x.empty() ? 0 : next_random(state) % x.size();
        switch (next_random(state) % 6) {
            case 0:
                if (!x.empty()) x[at] ^= static_cast<std::uint8_t>(1u << (next_random(state) % 8));
                break;
            case 1:
                if (!x.empty()) x[at] = static_cast<std::uint8_t>(next_random(state));
                break;
            case 2: {
                const std::size_t n = 1 + next_random(state) % 16;
                // An insertion that would pass the limit is skipped, not shortened: 4090 bytes and
                // n = 10 leave x as it was.
                if (x.size() + n <= max_length)
                    x.insert(x.begin() + static_cast<std::ptrdiff_t>(at), n,
                             static_cast<std::uint8_t>(next_random(state)));
                break;
            }
            case 3:
                if (!x.empty()) {
                    // Clipped to the bytes left: with 10 bytes, at = 8 and a draw of 5, n is 2. x
                    // may end up empty.
                    const std::size_t n =
                        std::min<std::size_t>(x.size() - at, 1 + next_random(state) % 16);
                    x.erase(x.begin() + static_cast<std::ptrdiff_t>(at),
                            x.begin() + static_cast<std::ptrdiff_t>(at + n));
                }
                break;
            case 4:
                if (!other.empty()) {
                    const std::size_t from = next_random(state) % other.size();
                    const std::size_t n =
                        std::min<std::size_t>(other.size() - from, 1 + next_random(state) % 64);
                    x.insert(x.begin() + static_cast<std::ptrdiff_t>(at),
                             other.begin() + static_cast<std::ptrdiff_t>(from),
                             other.begin() + static_cast<std::ptrdiff_t>(from + n));
                    // Unlike case 2, a splice always goes in, and the tail is cut off instead.
                    if (x.size() > max_length) x.resize(max_length);
                }
                break;
            default: {  // a 32-bit field set to an extreme: sizes that lie
                static const std::uint32_t extremes[] = {
                    0, 1, 2, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
                const std::uint32_t value = extremes[next_random(state) % 8];
                // Lowest byte first, so 0x7FFFFFFF becomes FF FF FF 7F; near the end only the
                // bytes that fit are overwritten, and the length never changes.
                for (std::size_t b = 0; b < 4 && at + b < x.size(); ++b)
                    x[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
                break;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned long long runs = 0, seed = 0;
    const char* folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            folder = argv[i];
        }
    }
    // A count that is missing or not a number is 0 and ends here too, whereas a missing seed is
    // simply 0.
    if (folder == nullptr || runs == 0) {
        std::fprintf(stderr, "usage: sample_reader_fuzz --runs N --seed S CORPUS_FOLDER\n");
        return 2;
    }
    std::vector<std::string> names;
    // A folder that cannot be opened leaves names empty and is reported below as having no corpus
    // files.
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir)) {
            // Skips "." and ".." along with hidden files.
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());  // the order readdir gives differs between file systems
    std::vector<std::vector<std::uint8_t>> corpus;
    for (const std::string& name : names) {
        std::vector<std::uint8_t> bytes;
        if (!read_file(std::string(folder) + "/" + name, bytes)) {
            std::fprintf(stderr, "sample_reader_fuzz: cannot read %s/%s\n", folder, name.c_str());
            return 1;
        }
        corpus.push_back(bytes);
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "sample_reader_fuzz: no corpus files in %s\n", folder);
        return 1;
    }
    for (const std::vector<std::uint8_t>& input : corpus)
        LLVMFuzzerTestOneInput(input.data(), input.size());
    std::uint64_t state = seed;
    for (unsigned long long run = 0; run < runs; ++run) {
        // A fresh copy each run, so edits never pile up and the corpus stays as loaded.
        std::vector<std::uint8_t> input = corpus[next_random(state) % corpus.size()];
        mutate(input, corpus[next_random(state) % corpus.size()], state);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("sample_reader_fuzz: %zu corpus files and %llu mutated inputs, no fault\n",
                corpus.size(), runs);
    return 0;
}
