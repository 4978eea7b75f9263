// pivora lang pack | list | extract | catalogue: making and reading language
// archives, and showing the languages the desktop program would find.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/cli/commands.h"
#include "core/text.h"
#include "localization/brieflz.h"
#include "localization/language_archive.h"
#include "localization/language_archive_writer.h"
#include "localization/language_catalogue.h"
#include "platform/console.h"
#include "platform/files.h"

namespace pivora::cli {

namespace fs = std::filesystem;

namespace {

// Paths as the user typed them, for messages: control characters escaped
// (as \x1b), so that a file name cannot reach the terminal as a command.
std::string shown(const fs::path& path) { return escapeControlCharacters(path.string()); }
std::string shown(const std::string& text) { return escapeControlCharacters(text); }

void printError(const std::string& message) { std::cerr << "pivora lang: " << message << '\n'; }

int fail(const std::string& message) {
    printError(message);
    return kExitFailure;
}

// A language file's bytes for an archive entry, or why it cannot be one.
bool readEntryFile(const fs::path& path, std::vector<std::uint8_t>& bytes, std::string& reason) {
    FileContent file = readWholeFile(path, kMaxArchiveEntrySize);
    switch (file.error) {
    case FileError::None: bytes = std::move(file.bytes); return true;
    case FileError::TooLarge: reason = "larger than 64 MiB"; return false;
    default: reason = file.reason.empty() ? "reading failed" : file.reason; return false;
    }
}

// Display width in characters, for lining up columns of UTF-8 text.
std::size_t columnWidth(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Cells come from files (entry names, language names), so control characters
// are shown escaped: an escape sequence must not reach the terminal as one.
void printTable(std::vector<std::vector<std::string>> rows) {
    for (auto& row : rows) {
        for (std::string& cell : row) cell = escapeControlCharacters(cell);
    }
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], columnWidth(row[i]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line.append(widths[i] - columnWidth(row[i]) + 2, ' ');
        }
        std::cout << line << '\n';
    }
}

// The folder's language files, sorted by name so that the same folder always
// gives the same archive. False, with the reason printed, when it cannot be
// listed or holds none.
bool listLanguageFiles(const fs::path& folder, std::vector<fs::path>& files) {
    const auto cannotList = [&](const std::error_code& ec) {
        printError(shown(folder) + ": cannot be listed (" + ec.message() + ")");
        return false;
    };
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return cannotList(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return cannotList(ec);
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (isFolderLanguageFileName(utf8ToUtf16(name)) && it->is_regular_file(typeError)) files.push_back(it->path());
    }
    if (files.empty()) {
        printError(shown(folder) + ": holds no language files (*.language)");
        return false;
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return true;
}

using NamedFile = std::pair<fs::path, std::u16string>;  // a language file and its entry name

// The archive's entry names, one per file, and a line for each file stored
// under another name. False, with the reason printed, when a file cannot be
// one.
bool nameArchiveEntries(const std::vector<fs::path>& files, std::vector<NamedFile>& entries,
                        std::vector<std::string>& renamed) {
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        if (utf16ToUtf8(utf8ToUtf16(name)) != name) {
            printError(shown(file) + ": the file name is not valid UTF-8, so no archive entry can carry it");
            return false;
        }
        // The folder's catalogue takes the extension in any letter case, an
        // archive's only as ".language": the entry is named so that both find
        // the same language under the same id.
        const std::u16string entryName = archivedLanguageFileName(utf8ToUtf16(name));
        const auto taken =
            std::find_if(entries.begin(), entries.end(), [&](const NamedFile& e) { return e.second == entryName; });
        if (taken != entries.end()) {
            printError(shown(file) + ": would be stored as " + shown(utf16ToUtf8(entryName)) +
                       ", the name another file of the folder is stored under; rename one of them");
            return false;
        }
        if (utf8ToUtf16(name) != entryName) renamed.push_back(name + " is stored as " + utf16ToUtf8(entryName));
        entries.emplace_back(file, entryName);
    }
    return true;
}

// One file at a time: each is read and written before the next is read, so
// memory holds one language file, not the folder. False, with the reason
// printed, when a file cannot be read or the archive written (nothing is
// left at its name then).
bool writeArchive(const std::vector<NamedFile>& entries, const fs::path& archivePath, std::uint64_t blockSize) {
    LanguageArchiveWriter writer;
    ArchiveWriteError error = writer.create(archivePath, blockSize);
    for (const auto& [file, entryName] : entries) {
        if (error != ArchiveWriteError::None) break;
        std::vector<std::uint8_t> content;
        std::string reason;
        if (!readEntryFile(file, content, reason)) {
            printError(shown(file) + ": cannot be read (" + reason + ")");
            return false;
        }
        error = writer.add(entryName, content);
    }
    if (error == ArchiveWriteError::None) error = writer.commit();
    if (error != ArchiveWriteError::None) {
        std::string message = shown(archivePath) + ": " + std::string(archiveWriteErrorMessage(error));
        if (!writer.reason().empty()) message += " (" + writer.reason() + ")";
        printError(message);
        return false;
    }
    return true;
}

// Reads back what was written, so the report shows the archive as it is.
int printPackedArchive(const fs::path& archivePath, std::size_t fileCount) {
    LanguageArchive archive;
    if (!archive.open(archivePath)) return fail(shown(archivePath) + ": cannot be read back after writing");
    std::vector<std::vector<std::string>> rows{{"name", "size", "stored size", "form"}};
    for (const LanguageArchive::Entry& entry : archive.entries()) {
        rows.push_back({entry.name, std::to_string(entry.size), std::to_string(entry.storedSize),
                        entry.isStored() ? "stored" : "compressed"});
    }
    printTable(rows);
    std::error_code sizeError;
    const auto archiveSize = fs::file_size(archivePath, sizeError);
    std::cout << "packed " << fileCount << (fileCount == 1 ? " language file" : " language files") << " into "
              << shown(archivePath);
    if (!sizeError) std::cout << " (" << archiveSize << " bytes)";
    std::cout << '\n';
    return 0;
}

int packFolder(const fs::path& folder, const fs::path& archivePath, std::uint64_t blockSize) {
    std::vector<fs::path> files;
    if (!listLanguageFiles(folder, files)) return kExitFailure;
    std::vector<NamedFile> entries;
    std::vector<std::string> renamed;
    if (!nameArchiveEntries(files, entries, renamed)) return kExitFailure;
    if (!writeArchive(entries, archivePath, blockSize)) return kExitFailure;
    for (const std::string& line : renamed) {
        std::cout << escapeControlCharacters(line) << ", the name under which an archive's catalogue finds it\n";
    }
    return printPackedArchive(archivePath, entries.size());
}

bool openArchive(LanguageArchive& archive, const fs::path& path) {
    if (archive.open(path)) return true;
    std::string message = shown(path) + ": " + std::string(archiveErrorMessage(archive.openError()));
    if (!archive.openReason().empty()) message += " (" + archive.openReason() + ")";
    printError(message);
    return false;
}

// Lists what the fixed parts, names and packed headers say, and decodes
// nothing: a few bytes of packed data can claim gigabytes of content.
int listArchive(const fs::path& path) {
    LanguageArchive archive;
    if (!openArchive(archive, path)) return kExitFailure;
    std::vector<std::vector<std::string>> rows{{"name", "size", "stored size", "form"}};
    bool damaged = false;
    for (std::size_t i = 0; i < archive.entries().size(); ++i) {
        const LanguageArchive::Entry& entry = archive.entries()[i];
        const ArchiveError error = archive.checkEntry(i);
        std::string form = entry.isStored() ? "stored" : "compressed";
        if (error != ArchiveError::None) {
            form = "damaged: " + std::string(archiveErrorMessage(error));
            damaged = true;
        }
        rows.push_back({utf16ToUtf8(archive.entryNames()[i]), std::to_string(entry.size),
                        std::to_string(entry.storedSize), form});
    }
    printTable(rows);
    if (archive.listDamaged()) {
        return fail(shown(path) + ": the entry list is damaged after entry " +
                    std::to_string(archive.entries().size()) + "; nothing after it can be read");
    }
    return damaged ? kExitFailure : 0;
}

int extractEntry(const fs::path& path, const std::string& name, const fs::path& destination) {
    LanguageArchive archive;
    if (!openArchive(archive, path)) return kExitFailure;
    // The first entry of that name, byte for byte and letter case included.
    const auto& entries = archive.entries();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const LanguageArchive::Entry& e) { return e.name == name; });
    if (entry == entries.end()) {
        return fail(shown(path) + ": " + std::string(archiveErrorMessage(ArchiveError::NoSuchEntry)) + " \"" + shown(name) + "\"");
    }
    std::vector<std::uint8_t> content;
    const ArchiveError error = archive.extractEntry(static_cast<std::size_t>(entry - entries.begin()), content);
    if (error != ArchiveError::None) {
        return fail(shown(path) + ": entry \"" + shown(name) + "\": " + std::string(archiveErrorMessage(error)));
    }
    archive.close();
    // A signal while the file is written waits until it is whole (its content,
    // at most 64 MiB, is in memory already), so no temporary file is left,
    // also where the file system has no unnamed files.
    static std::atomic<bool> interrupted{false};
    raiseFlagOnInterrupt(interrupted);
    std::string reason;
    // A link at the destination is replaced by the file, never followed.
    const bool wasLink = isSymbolicLink(destination);
    const FileError written = replaceFileContent(destination, content, &reason, LinkRule::Replace);
    if (written != FileError::None) {
        const char* what = written == FileError::CannotCreate ? "cannot be created" : "cannot be written";
        return fail(shown(destination) + ": " + what + (reason.empty() ? "" : " (" + reason + ")"));
    }
    if (wasLink) {
        std::cerr << "pivora lang: note: " << shown(destination)
                  << " was a symbolic link; the file took its place and the file it named was left alone\n";
    }
    std::cout << "extracted " << shown(name) << " (" << content.size() << " bytes) to " << shown(destination) << '\n';
    return 0;
}

int showCatalogue(const std::string& path) {
    LanguageCatalogue catalogue;
    CatalogueReport report;
    if (!loadCatalogue(utf8ToUtf16(path), catalogue, &report)) {
        // Why, when the path cannot even be opened as a file.
        ReadFile probe;
        std::string why;
        if (probe.open(path) != FileError::None) why = " (" + probe.reason() + ")";
        return fail(shown(path) + ": neither a languages folder nor a readable language archive" + why);
    }
    // The desktop program leaves unread entries and files too large out
    // silently; here the user asked, so they are named and fail the command,
    // after the languages read.
    const int exitCode = report.unread.empty() && report.leftOut.empty() ? 0 : kExitFailure;
    if (!report.unread.empty()) {
        printError(shown(path) + ": " + std::to_string(report.unread.size()) +
                   (report.unread.size() == 1 ? " entry was" : " entries were") + " not read, from \"" +
                   escapeControlCharacters(utf16ToUtf8(report.unread.front())) +
                   "\" on: " + std::string(archiveErrorMessage(ArchiveError::ReadLimit)));
    }
    for (const LeftOutLanguageFile& file : report.leftOut) {
        printError(escapeControlCharacters(utf16ToUtf8(file.path)) + ": left out (" + file.reason + ")");
    }
    if (catalogue.empty()) {
        std::cout << "no languages\n";
        return exitCode;
    }
    std::vector<std::vector<std::string>> rows{{"name", "id", "version", "date", "author"}};
    for (const LanguageInfo* info : catalogue.inMenuOrder()) {
        rows.push_back({utf16ToUtf8(info->name), utf16ToUtf8(info->id), utf16ToUtf8(info->version),
                        utf16ToUtf8(info->date), utf16ToUtf8(info->author)});
    }
    printTable(rows);
    return exitCode;
}

}  // namespace

void addLanguageCommands(CLI::App& app, std::vector<Command>& commands) {
    CLI::App* lang = app.add_subcommand("lang", "Make and read language archives; show the catalogued languages");
    lang->require_subcommand(1);

    struct Arguments {
        std::string folder;
        std::string archive;
        std::string output;
        std::string name;
        std::string path;
        std::uint64_t blockSize = kDefaultArchiveBlockSize;
    };
    auto args = std::make_shared<Arguments>();

    CLI::App* pack = lang->add_subcommand(
        "pack", "Pack a folder's *.language files (any letter case) into a language archive, each as NAME.language");
    pack->add_option("FOLDER", args->folder, "Folder of language files")->required()->check(nonEmptyPath("folder"));
    pack->add_option("-o,--output", args->output, "Archive to write")->required()->check(nonEmptyPath("archive"));
    pack->add_option("--block-size", args->blockSize, "Content bytes per compressed block")
        ->transform(decimalNumber())
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{brieflz::kMaxBlockContent}))
        ->capture_default_str();
    commands.push_back({pack, [args] { return packFolder(args->folder, args->output, args->blockSize); }});

    CLI::App* list =
        lang->add_subcommand("list", "List a language archive's entries as their headers give them, decoding nothing");
    list->add_option("ARCHIVE", args->archive, "Language archive")->required()->check(nonEmptyPath("archive"));
    commands.push_back({list, [args] { return listArchive(args->archive); }});

    CLI::App* extract = lang->add_subcommand("extract", "Write one entry of a language archive to a file");
    extract->add_option("ARCHIVE", args->archive, "Language archive")->required()->check(nonEmptyPath("archive"));
    extract->add_option("NAME", args->name, "Entry name, letter case included")->required();
    extract->add_option("-o,--output", args->output,
                        "File to write; a symbolic link of that name is replaced by the file, never followed")
        ->required()
        ->check(nonEmptyPath("file"));
    commands.push_back({extract, [args] { return extractEntry(args->archive, args->name, args->output); }});

    CLI::App* catalogue = lang->add_subcommand(
        "catalogue", "The languages the desktop program would find in a folder or archive, in menu order");
    catalogue->add_option("PATH", args->path, "Languages folder or language archive")
        ->required()
        ->check(nonEmptyPath("languages"));
    commands.push_back({catalogue, [args] { return showCatalogue(args->path); }});
}

}  // namespace pivora::cli
