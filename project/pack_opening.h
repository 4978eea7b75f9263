#pragma once
// A built pack opened for editing: its title, author, date and comments,
// the quality step its streams were encoded at, and its sixteen full-size
// streams decoded into pictures, each slot keeping both its streams so that
// a build at the same quality writes them unchanged.
//
// A pack that is damaged or incomplete is refused with the pack reader's own
// lines (a stream that the tables place past the end, one without its start
// or end marker, a frame of another size, a length that differs from the
// tables) and the decoder's (a full-size stream whose picture data are
// damaged or cut short). Where the header is readable the reader can still
// tell the slots apart, since the two length tables place every stream: a
// caller that asks for it gets every slot whose full-size stream is whole
// and decodes (its streams kept when the reduced one is whole too), and the
// others are named. A cut file keeps the slots whose streams lie before the
// cut; a length table that lies shifts every stream after the lying length,
// and those slots then fail the checks of their markers and frames.
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/picture.h"
#include "pack/pack_project.h"
#include "platform/clock.h"

namespace pivora {

struct OpenedSlot {
    std::u16string comment;  // the pack's comment, whether or not the picture could be opened
    Picture picture;         // the decoded full-size stream, or none
    // The slot's streams, for every slot opened: a build writes them
    // unchanged at their quality step, which is 0 (never) when their tables
    // name none or differ, or when the reduced stream is missing.
    std::shared_ptr<const KeptStreams> kept;
    bool opened = false;     // the picture is there
    std::string problem;     // why it is not, for a slot that was to be opened
};

struct OpenedPack {
    bool readable = false;  // the header could be read: the fields below are the pack's
    std::vector<std::string> problems;  // what makes the pack damaged, one line each (none: it is whole)
    std::vector<std::string> notes;     // oddities that open all the same (a stream the pack lacks, ...)
    std::u16string title, author, packageType;  // without the spaces that pad them
    LocalDate date;
    int quality = kDefaultQuality;  // the step every kept stream names, else 7
    bool qualityKnown = false;      // every kept stream named that one step
    std::array<OpenedSlot, kSlotCount> slots;
    bool whole() const { return readable && problems.empty(); }
};

struct PackOpening {
    int threads = 0;                         // 0: the processors this process may use
    const std::atomic<bool>* cancel = nullptr;  // raised: the decoding stops soon, and nothing is opened
    // Decode the intact slots of a damaged pack too (by default a damaged
    // pack gives its problems and no pictures).
    bool intactSlotsOfADamagedPack = false;
    // The slots to open; the others get their comment alone.
    std::array<bool, kSlotCount> slots = [] {
        std::array<bool, kSlotCount> all;
        all.fill(true);
        return all;
    }();
    // False: every slot is decoded as a check, and its picture let go (for a
    // build whose kept streams are all it needs).
    bool keepPictures = true;
};

// Reads and decodes the pack at `path` (the slots on the work pool). A file
// that cannot be opened or is no pack gives one problem and readable false.
OpenedPack openPackForEditing(const std::filesystem::path& path, const PackOpening& options = {});

// The pack's problems, or its notes when it has none, one line each, after
// the file's name: what a message box or the command line says of it.
std::string openedPackMessage(const std::filesystem::path& path, const OpenedPack& opened);

// Makes `pack` the opened pack: its header fields and date, and every slot
// that was opened, filled with its picture, comment, origin ("slot N of
// path") and kept streams; the others empty. The pictures move out of
// `opened`.
void putOpenedPack(OpenedPack&& opened, const std::filesystem::path& path, PackProject& pack);

}  // namespace pivora
