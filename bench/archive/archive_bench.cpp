// pivora-bench-archive: the language archive's codec and reader, as ratios
// against baselines measured in the same run (medians of runs taken in turns;
// bare times follow in brackets).
//
//   a  decoding 1 MiB of language text from BriefLZ blocks / zlib inflating the same text
//   b  the same decoding / copying the decoded bytes once (memcpy)
//   c  compressing it into BriefLZ blocks / zlib deflate at its default level
//   d  the compressed size / zlib's compressed size (no time)
//   e  the start-up read: opening an archive of three language files and
//      extracting each / reading the three files from a folder
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "localization/brieflz.h"
#include "localization/language_archive.h"
#include "localization/language_archive_writer.h"
#include "platform/files.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Odd, so that the median is the time of one actual run: index 4 of the nine sorted times.
constexpr int kRuns = 9;

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Subject and baseline measured in turns, so that both see the same machine.
std::pair<double, double> medianPair(const std::function<void()>& subject, const std::function<void()>& baseline) {
    // Each side is sorted by itself, so the two medians may come from different turns.
    std::vector<double> s, b;
    for (int i = 0; i < kRuns; ++i) {
        s.push_back(secondsOf(subject));
        b.push_back(secondsOf(baseline));
    }
    std::sort(s.begin(), s.end());
    std::sort(b.begin(), b.end());
    return {s[s.size() / 2], b[b.size() / 2]};
}

// The first of the pair is the subject, so 3 ms against 4 ms prints 0.75 and below 1 means the
// subject was faster. The target is only printed beside the ratio, not compared with it.
void printRatio(const char* id, const char* what, std::pair<double, double> times, const char* target) {
    std::printf("%-2s %s: %.2f  (target %s)  [%.3f ms / %.3f ms]\n", id, what, times.first / times.second, target,
                times.first * 1e3, times.second * 1e3);
    std::fflush(stdout);
}

// Text shaped like the language files: recurring keys and phrases.
Bytes languageText(std::size_t size, unsigned seed) {
    static const char* const words[] = {"picture", "pack",   "build", "comment", "title", "author",   "quality",
                                        "the",     "a",      "of",    "is",      "saved", "cannot",   "be",
                                        "Bild",    "Paket",  "kép",   "csomag",  "mentés", "Qualität", "szerző"};
    // A fixed seed gives the same text in every run, so compressed sizes can be compared between
    // runs.
    std::mt19937 random(seed);
    std::string text = "\xEF\xBB\xBF[LANGUAGE FILE]\r\ntLangFileNAME = Bench\r\n";
    while (text.size() < size) {
        text += "tMain" + std::to_string(random() % 400) + " =";
        // The limit is drawn anew at each test of the loop, so a line gets at least three words
        // and at most ten, and long lines are rarer than an even draw would make them.
        for (unsigned w = 0; w < 3 + random() % 8; ++w) text += std::string(" ") + words[random() % std::size(words)];
        text += "\r\n";
    }
    // The last line usually overshoots; the cut gives exactly the size asked for, even in the
    // middle of a word.
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

volatile std::uint8_t g_sink;  // keeps the work from being optimised away

void codecRatios() {
    const Bytes content = languageText(std::size_t{1} << 20, 1);
    // 1 MiB makes sixteen full blocks; the std::min in the loops below would shorten a last block
    // if the size were not a multiple.
    constexpr std::size_t kBlock = 64 * 1024;

    Bytes packed;
    std::vector<std::size_t> blockSizes;
    for (std::size_t at = 0; at < content.size(); at += kBlock) {
        const std::size_t before = packed.size();
        brieflz::compressBlock(std::span(content).subspan(at, std::min(kBlock, content.size() - at)), packed);
        blockSizes.push_back(packed.size() - before);
    }
    // compressBound gives the room needed in the worst case. compress2 then overwrites zSize with
    // the real length, and the buffer is cut to it because (d) and the inflating both use its
    // size.
    uLongf zSize = compressBound(content.size());
    Bytes zPacked(zSize);
    compress2(zPacked.data(), &zSize, content.data(), content.size(), Z_DEFAULT_COMPRESSION);
    zPacked.resize(zSize);

    // Decoding, inflating and copying all write into this one buffer, so none of them pays for
    // allocating its output.
    Bytes out(content.size());
    const auto decode = [&] {
        std::size_t in = 0;
        for (std::size_t at = 0; at < out.size(); at += kBlock) {
            // The packed blocks lie end to end with no index, so the count of input bytes one
            // block used tells where the next one starts.
            const auto used = brieflz::decodeBlock(std::span(packed).subspan(in),
                                                   std::span(out).subspan(at, std::min(kBlock, out.size() - at)));
            in += used.value_or(0);
        }
        g_sink = out[out.size() / 2];
    };
    // One decoding before the timing, for the check on the next line; a mismatch is reported but
    // the measurements still go on.
    decode();
    if (out != content) std::printf("!! BriefLZ blocks did not decode to their content\n");
    const auto inflate = [&] {
        // Set again for each run: uncompress takes the room available in it and leaves the length
        // written.
        uLongf size = out.size();
        uncompress(out.data(), &size, zPacked.data(), zPacked.size());
        g_sink = out[out.size() / 2];
    };
    const auto copy = [&] {
        std::memcpy(out.data(), content.data(), content.size());
        g_sink = out[out.size() / 2];
    };
    const auto compress = [&] {
        // A new vector each time, so its growth is part of the time; the zlib side likewise
        // allocates its output within the measurement, but in one piece.
        Bytes again;
        for (std::size_t at = 0; at < content.size(); at += kBlock) {
            brieflz::compressBlock(std::span(content).subspan(at, std::min(kBlock, content.size() - at)), again);
        }
        g_sink = again.back();
    };
    const auto deflate = [&] {
        uLongf size = compressBound(content.size());
        Bytes again(size);
        compress2(again.data(), &size, content.data(), content.size(), Z_DEFAULT_COMPRESSION);
        g_sink = again[0];
    };

    printRatio("a", "BriefLZ decode / zlib inflate", medianPair(decode, inflate), "<= 1");
    printRatio("b", "BriefLZ decode / memcpy", medianPair(decode, copy), "informative");
    printRatio("c", "BriefLZ compress / zlib deflate", medianPair(compress, deflate), "<= 3");
    std::printf("%-2s compressed size / zlib's: %.2f  (target <= 1.5)  [%zu / %zu bytes of %zu]\n", "d",
                static_cast<double>(packed.size()) / static_cast<double>(zPacked.size()), packed.size(),
                zPacked.size(), content.size());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before anything reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void startupRatio() {
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("pivora-bench-archive-" + std::to_string(random()));
    fs::create_directories(folder / "languages");
    std::vector<ArchiveEntryContent> entries;
    for (unsigned i = 0; i < 3; ++i) {
        // The archive and the folder get the same names and bytes: i = 0 gives ll_A.language with
        // seed 10, i = 2 gives ll_C.language with seed 12.
        const std::u16string name = std::u16string(u"ll_") + char16_t(u'A' + i) + u".language";
        entries.push_back({name, languageText(4096, 10 + i)});
        writeFile(folder / "languages" / ("ll_" + std::string(1, char('A' + i)) + ".language"), entries.back().content);
    }
    const fs::path archivePath = folder / "bench.languages";
    writeLanguageArchive(archivePath, entries);

    // One pass over three 4 KiB files is too short to time well. The bracketed milliseconds are
    // thus for 200 passes, while the ratio is unaffected.
    constexpr int kRepeats = 200;
    const auto fromArchive = [&] {
        for (int r = 0; r < kRepeats; ++r) {
            // Made inside the loop so that every pass pays for opening the archive, as a program
            // start does.
            LanguageArchive archive;
            archive.open(archivePath);
            for (const std::u16string& name : archive.entryNames()) g_sink = archive.extract(name)->back();
        }
    };
    const auto fromFolder = [&] {
        for (int r = 0; r < kRepeats; ++r) {
            // Listing the folder counts towards the baseline, as reading the entry names does for
            // the archive.
            for (const fs::directory_entry& e : fs::directory_iterator(folder / "languages")) {
                ReadFile file;
                file.open(e.path());
                Bytes bytes(file.size());
                file.readAt(0, bytes);
                g_sink = bytes.back();
            }
        }
    };
    printRatio("e", "archive open + extract 3 / read 3 files from a folder", medianPair(fromArchive, fromFolder),
               "<= 2");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace pivora

int main() {
    pivora::codecRatios();
    pivora::startupRatio();
    return 0;
}
