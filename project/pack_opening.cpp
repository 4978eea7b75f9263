/*
 * Opens a built pack as editable pictures and moves the result into a project. openPackForEditing
 * has the file checked, takes over the header and comments, opens the wanted slots as separate
 * jobs and gathers their problems once the jobs are done. Unless the caller asks for the intact
 * slots of a damaged pack, a single problem leaves no slot opened, though header and comments
 * stay. The result then serves openedPackMessage for its text and putOpenedPack, which moves the
 * slots' contents out of it.
 */
#include "project/pack_opening.h"

#include <algorithm>
#include <map>
#include <new>

#include "codecs/picture_codec.h"
#include "core/text.h"
#include "imaging/stream_quality.h"
#include "pack/pack_reader.h"
#include "platform/files.h"
#include "work/work_pool.h"

namespace pivora {

namespace {

namespace fs = std::filesystem;

std::string slotName(int slot) { return "slot " + std::to_string(slot + 1); }

PackSource fileSource(const ReadFile& file) {
    PackSource source;
    source.size = file.size();
    // Holds the file by reference, so the ReadFile must outlive the source.
    source.readAt = [&file](std::uint64_t offset, std::span<std::uint8_t> out) { return file.readAt(offset, out); };
    return source;
}

// A checked stream's bytes; empty when it has a problem or cannot be read.
std::vector<std::uint8_t> streamBytes(const ReadFile& file, const StreamCheck& stream) {
    // Tested first, so that the offset and length of a refused stream neither size a buffer nor
    // steer a read.
    if (stream.problem != StreamProblem::None) return {};
    std::vector<std::uint8_t> bytes(stream.length);
    if (!file.readAt(stream.offset, bytes)) return {};
    return bytes;
}

// One slot: both streams read, the full-size one decoded. Runs on any thread.
void openSlot(const ReadFile& file, const PackCheck& check, int slot, const PackOpening& options, OpenedSlot& out) {
    const auto s = slotIndex(slot);
    try {
        auto kept = std::make_shared<KeptStreams>();
        kept->large = streamBytes(file, check.large[s]);
        // An empty reduced stream does not fail the slot; it only sets the kept quality to 0
        // below.
        kept->small = streamBytes(file, check.small[s]);
        if (kept->large.empty()) {
            out.problem = slotName(slot) + ", full-size stream: " +
                          (check.large[s].problem == StreamProblem::None
                               ? std::string("the file could not be read")
                               : std::string(streamProblemMessage(check.large[s].problem)));
            return;
        }
        DecodedPicture decoded = decodePictureBytes(kept->large, kPackPictureSize, options.cancel);
        if (!decoded.ok()) {
            out.problem = slotName(slot) + ", full-size stream: " + std::string(pictureErrorMessage(decoded.error));
            return;
        }
        // The step of both streams; 0 when they name none or differ, or the
        // reduced one is missing (a build then encodes the slot anew).
        const int quality = packQualityOfStream(kept->large);
        kept->quality = !kept->small.empty() && packQualityOfStream(kept->small) == quality ? quality : 0;
        // Handed over only after decoding has succeeded and the quality is set, since the slot
        // holds the streams as const.
        out.kept = std::move(kept);
        if (options.keepPictures) out.picture = std::move(decoded.picture);
        out.opened = true;
    } catch (const std::bad_alloc&) {
        // The reset drops whatever the slot holds by now; its comment was set before the jobs
        // began and has to be carried across.
        std::u16string comment = std::move(out.comment);
        out = OpenedSlot{};
        out.comment = std::move(comment);
        out.problem = slotName(slot) + ": " + std::string(pictureErrorMessage(PictureError::OutOfMemory));
    }
}

// The step that every kept stream names, when they agree.
void settleQuality(OpenedPack& opened) {
    // Maps a step to its number of slots, but only the number of different steps counts. Slots at
    // 7, 7 and 0 give one step, 7; slots at 7 and 5 give two, so the default is used and marked as
    // not known, as when no stream was kept.
    std::map<int, int> steps;
    for (const OpenedSlot& slot : opened.slots)
        if (slot.kept && slot.kept->quality != 0) ++steps[slot.kept->quality];
    opened.qualityKnown = steps.size() == 1;
    opened.quality = opened.qualityKnown ? steps.begin()->first : kDefaultQuality;
}

void dropPictures(OpenedPack& opened) {
    for (OpenedSlot& slot : opened.slots) {
        std::u16string comment = std::move(slot.comment);
        slot = OpenedSlot{};
        slot.comment = std::move(comment);
    }
}

}  // namespace

OpenedPack openPackForEditing(const fs::path& path, const PackOpening& options) {
    OpenedPack opened;
    ReadFile file;
    if (file.open(path) != FileError::None) {
        opened.problems.push_back("cannot open: " + file.reason());
        return opened;
    }
    PackCheck check;
    if (const PackReadError error = checkPack(fileSource(file), check); error != PackReadError::None) {
        opened.problems.emplace_back(packReadErrorMessage(error));
        return opened;
    }
    opened.readable = true;
    opened.problems = check.problems;
    opened.notes = check.notes;
    const PackHeader& h = check.header;
    opened.title = storedTitle(h.title);
    opened.author = withoutPadding(h.author);
    opened.packageType = withoutPadding(h.packageType);
    opened.date = h.date;
    for (int i = 0; i < kSlotCount; ++i) opened.slots[slotIndex(i)].comment = withoutPadding(h.comments[slotIndex(i)]);
    // Damage already found makes decoding pointless here; the quality stays at its default.
    if (!opened.problems.empty() && !options.intactSlotsOfADamagedPack) return opened;

    std::vector<int> wanted;
    for (int i = 0; i < kSlotCount; ++i)
        if (options.slots[slotIndex(i)]) wanted.push_back(i);
    // Job k opens slot wanted[k]: with slots 2 and 5 wanted, two jobs fill those two elements. No
    // two jobs write the same slot, so they need no lock, and the code below relies on all of them
    // having ended.
    runEach(wanted.size(), options.threads, [&](std::size_t k) {
        const int slot = wanted[k];
        openSlot(file, check, slot, options, opened.slots[slotIndex(slot)]);
    });
    // Comes before the slots' problems are gathered, since a slot that cancelling left unopened
    // says nothing about damage to the pack.
    if (options.cancel != nullptr && options.cancel->load()) {
        dropPictures(opened);
        opened.problems.emplace_back("the opening was cancelled");
        return opened;
    }
    // A stream whose data do not decode damages the pack as the reader's
    // problems do; one the pack lacks (a failed encoding when it was built)
    // leaves its slot empty, as its note says.
    for (const int slot : wanted) {
        const OpenedSlot& s = opened.slots[slotIndex(slot)];
        const StreamProblem large = check.large[slotIndex(slot)].problem;
        // A missing stream adds no problem. One that passed the check but could not be read or
        // decoded always does; one the check refused does so only when the intact slots were asked
        // for.
        if (!s.opened && large != StreamProblem::Missing &&
            (large == StreamProblem::None || options.intactSlotsOfADamagedPack)) {
            if (std::find(opened.problems.begin(), opened.problems.end(), s.problem) == opened.problems.end())
                opened.problems.push_back(s.problem);
        }
    }
    // Decoding may find the first problem: if one slot of sixteen fails, the other fifteen are
    // given up too. This precedes settleQuality so that dropped streams have no say in the
    // quality.
    if (!opened.problems.empty() && !options.intactSlotsOfADamagedPack) dropPictures(opened);
    settleQuality(opened);
    return opened;
}

std::string openedPackMessage(const fs::path& path, const OpenedPack& opened) {
    std::string text = escapeControlCharacters(path.string()) + ": ";
    const std::vector<std::string>& lines = opened.problems.empty() ? opened.notes : opened.problems;
    if (opened.readable && !opened.problems.empty()) text += "a damaged pack:";
    // The single line of an unreadable file follows its name directly; otherwise each line starts
    // on a new, indented row.
    for (std::size_t i = 0; i < lines.size(); ++i) text += (lines.size() == 1 && !opened.readable ? "" : "\n  ") + lines[i];
    return text;
}

void putOpenedPack(OpenedPack&& opened, const fs::path& path, PackProject& pack) {
    // Must come first: a slot that was not opened gets only its comment below and would otherwise
    // keep its former picture.
    resetPack(pack);
    setHeaderFields(pack, opened.title, opened.author, opened.quality);
    pack.packageType.store(opened.packageType);
    pack.date = opened.date;
    for (int i = 0; i < kSlotCount; ++i) {
        OpenedSlot& slot = opened.slots[slotIndex(i)];
        // A slot decoded with keepPictures false is opened but has no picture, so it passes on its
        // comment alone, without its kept streams.
        if (slot.opened && !slot.picture.empty()) {
            fillSlot(pack, i, std::move(slot.picture), std::move(slot.comment), SlotOrigin{path, i}, std::move(slot.kept));
        } else {
            slotOf(pack, i).comment = std::move(slot.comment);
        }
    }
}

}  // namespace pivora
