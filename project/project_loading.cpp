/*
 * Turns a project into a pack that can be edited, and such a pack back into a project. Loading
 * decodes picture files on the work pool first and then opens the packs one after another; both
 * steps leave their results in one array with an entry for each slot. A last pass in slot order
 * moves each good entry into the pack and lists the others as failed, still with their comment and
 * origin. The origin is what links the two directions: the pack is written back to a project from
 * it, so it has to be right even for a slot without a picture.
 */
#include "project/project_loading.h"

#include <map>
#include <new>

#include "codecs/picture_codec.h"
#include "codecs/source_picture.h"
#include "imaging/picture_fit.h"
#include "core/text.h"
#include "project/pack_opening.h"
#include "work/work_pool.h"

namespace pivora {

namespace {

namespace fs = std::filesystem;

// A problem is meant to be one line, so a line break in a file name must not get into it as it is.
std::string display(const fs::path& path) { return escapeControlCharacters(path.string()); }

std::string pictureProblem(const fs::path& path, const DecodedPicture& decoded) {
    if (decoded.error == PictureError::WrongSize) {
        return display(path) + ": " + std::to_string(decoded.width) + " × " + std::to_string(decoded.height) +
               ", a picture must be " + std::to_string(kPictureWidth) + " × " + std::to_string(kPictureHeight);
    }
    return display(path) + ": " + std::string(pictureErrorMessage(decoded.error));
}

// What reading one slot gave. Each entry is written for its own slot only, so the pool's workers
// can fill the array without a lock.
struct SlotLoad {
    Picture picture;
    SlotOrigin origin;
    std::shared_ptr<const KeptStreams> kept;
    std::optional<std::u16string> packComment;  // a pack's slot: the pack's own comment
    std::string problem;  // empty: loaded
};

// Every slot of the project that comes from one pack, read with one opening.
void loadPackSlots(const Project& project, const fs::path& path, const ProjectLoading& options,
                   std::array<SlotLoad, kSlotCount>& loads) {
    PackOpening opening;
    opening.threads = options.threads;
    opening.cancel = options.cancel;
    opening.slots.fill(false);
    // Asks only for the pack slots this project uses, counted as the pack counts them.
    for (const ProjectSlot& slot : project.slots)
        if (slot.kind == ProjectSlotKind::PackSlot && slot.file == path) opening.slots[slotIndex(slot.packSlot)] = true;
    OpenedPack opened = openPackForEditing(path, opening);
    // Two numberings meet here: if project slot 2 takes pack slot 7, the result goes from
    // opened.slots[7] to loads[2], and the message says "slot 8".
    for (int i = 0; i < kSlotCount; ++i) {
        const ProjectSlot& slot = project.slots[slotIndex(i)];
        if (slot.kind != ProjectSlotKind::PackSlot || slot.file != path) continue;
        SlotLoad& load = loads[slotIndex(i)];
        OpenedSlot& from = opened.slots[slotIndex(slot.packSlot)];
        const std::string name = "slot " + std::to_string(slot.packSlot + 1) + " of " + display(path);
        // Taken before the checks below, so a slot whose picture fails still gets the pack's
        // comment, provided the pack was readable.
        if (opened.readable) load.packComment = from.comment;
        load.origin = {path, slot.packSlot};
        // A fault of the pack as a whole fails every slot taken from it, even one that could be
        // opened, and goes before the slot's own problem.
        if (!opened.whole()) {
            load.problem = name + ": " + (opened.problems.empty() ? std::string("the pack cannot be read")
                                                                   : opened.problems.front());
        } else if (!from.opened) {
            load.problem = name + ": " + from.problem;
        } else {
            load.picture = std::move(from.picture);
            load.kept = std::move(from.kept);
        }
    }
}

}  // namespace

bool fitPictureFile(const fs::path& path, const PictureFit& fit, const std::atomic<bool>* cancel, Picture& picture,
                    std::string& problem, SlotOrigin* origin) {
    if (fit.kind == PictureFit::Kind::Exact) {
        problem = display(path) + ": no fit given";
        return false;
    }
    SourceOptions options;
    options.cancel = cancel;
    SourcePicture source = decodeSourcePicture(path, options);
    if (!source.ok()) {
        problem = display(path) + ": " + std::string(sourcePictureErrorMessage(source.error));
        return false;
    }
    const Size size = {source.picture.width, source.picture.height};
    // Gathered apart from the caller's origin, which is written only on success. loadProject
    // relies on this: the origin it prepared beforehand survives a failure.
    SlotOrigin how{path};
    switch (fit.kind) {
    case PictureFit::Kind::Pad:
        picture = padPicture(source.picture, kPackPictureSize, fit.bars);
        how.pad = fit.bars;
        break;
    case PictureFit::Kind::Crop:
        // The frame depends on the decoded size, so it is worked out only now and then recorded
        // like a frame given by hand.
        how.fit = centredFrame(size, kPackPictureSize);
        picture = fitPicture(source.picture, *how.fit, kPackPictureSize);
        break;
    case PictureFit::Kind::Frame:
        // The frame is measured on the upright picture. Orientations 5 to 8 swap the sides, so a
        // file stored as 4000 × 3000 is checked here as 3000 × 4000.
        if (!frameInside(fit.frame, size)) {
            problem = display(path) + ": the frame " + fitFrameText(fit.frame) + " reaches outside the picture, which is " +
                      std::to_string(size.width) + " × " + std::to_string(size.height) +
                      (source.orientation >= 5 ? " upright (turned as the camera says)" : "");
            return false;
        }
        how.fit = fit.frame;
        picture = fitPicture(source.picture, fit.frame, kPackPictureSize);
        break;
    case PictureFit::Kind::Exact: break;
    }
    // Padding and fitting report a lack of memory by an empty picture, so one check after the
    // switch covers all three kinds.
    if (picture.empty()) {
        problem = display(path) + ": " + std::string(pictureErrorMessage(PictureError::OutOfMemory));
        return false;
    }
    if (origin) *origin = std::move(how);
    return true;
}

LoadedProject loadProject(const Project& project, const ProjectLoading& options) {
    LoadedProject out;
    resetPack(out.pack);
    setHeaderFields(out.pack, project.title, project.author, project.quality);
    out.pack.date = project.date;

    std::array<SlotLoad, kSlotCount> loads;
    std::vector<int> pictures;
    // Used as a set of paths: three slots from one pack make one key and one opening. Paths
    // compare by their text, here and in loadPackSlots alike, so two spellings of one file are
    // opened separately.
    std::map<fs::path, bool> packs;
    for (int i = 0; i < kSlotCount; ++i) {
        const ProjectSlot& slot = project.slots[slotIndex(i)];
        if (slot.kind == ProjectSlotKind::Picture) pictures.push_back(i);
        if (slot.kind == ProjectSlotKind::PackSlot) packs[slot.file] = true;
    }
    // k counts picture files, not slots: with pictures in slots 0, 2 and 5, k = 1 works on slot 2.
    runEach(pictures.size(), options.threads, [&](std::size_t k) {
        const int i = pictures[k];
        const fs::path& file = project.slots[slotIndex(i)].file;
        SlotLoad& load = loads[slotIndex(i)];
        const std::optional<PictureFit>& fit = project.slots[slotIndex(i)].fit;
        if (fit && fit->kind != PictureFit::Kind::Exact) {
            // The slot keeps how it was fitted, also when the file cannot
            // be read now, so that saving again keeps the slot as written.
            load.origin = {file};
            if (fit->kind == PictureFit::Kind::Frame) load.origin.fit = fit->frame;
            if (fit->kind == PictureFit::Kind::Pad) load.origin.pad = fit->bars;
            // The frame of a centred crop is unknown until the file is decoded, so only this mark
            // can stand for it if decoding fails.
            load.origin.centred = fit->kind == PictureFit::Kind::Crop;
            try {
                if (!fitPictureFile(file, *fit, options.cancel, load.picture, load.problem, &load.origin))
                    load.picture = Picture{};
            } catch (const std::bad_alloc&) {
                // Running out of memory becomes the problem of this one slot, and the project's
                // other slots can still load.
                load.picture = Picture{};
                load.problem = display(file) + ": " + std::string(pictureErrorMessage(PictureError::OutOfMemory));
            }
            return;
        }
        DecodedPicture decoded;
        try {
            decoded = decodePictureFile(file, kPackPictureSize, options.cancel);
        } catch (const std::bad_alloc&) {
            decoded = DecodedPicture{};
            decoded.error = PictureError::OutOfMemory;
        }
        load.origin = {file};
        if (decoded.ok()) {
            load.picture = std::move(decoded.picture);
        } else {
            load.problem = pictureProblem(file, decoded);
        }
    });
    for (const auto& [path, used] : packs) loadPackSlots(project, path, options, loads);
    // Read once, so that all slots are judged alike. After a cancel even pictures already decoded
    // are left out, and each slot that is not empty counts as failed.
    out.cancelled = options.cancel != nullptr && options.cancel->load();

    for (int i = 0; i < kSlotCount; ++i) {
        const ProjectSlot& slot = project.slots[slotIndex(i)];
        SlotLoad& load = loads[slotIndex(i)];
        // The project's own comment wins over the pack's. What counts is whether it is present, so
        // one that is set but empty still hides the pack's comment.
        std::u16string comment = slot.comment.value_or(load.packComment.value_or(std::u16string()));
        if (slot.kind == ProjectSlotKind::Empty) continue;
        if (!out.cancelled && load.problem.empty() && !load.picture.empty()) {
            fillSlot(out.pack, i, std::move(load.picture), std::move(comment), std::move(load.origin),
                     std::move(load.kept));
            continue;
        }
        // Empty, but with its comment and where its picture was to come
        // from, so that saving the project again loses neither.
        slotOf(out.pack, i).comment = std::move(comment);
        slotOf(out.pack, i).origin = std::move(load.origin);
        out.failedSlots.push_back(i);
        // The text counts slots from 1 and failedSlots from 0: index 4 is reported as "slot 5".
        out.problems.push_back("slot " + std::to_string(i + 1) + ": " +
                               (load.problem.empty() ? std::string("not read") : load.problem));
    }
    return out;
}

void repointSlotsAfterBuild(PackProject& pack, const fs::path& output) {
    for (int i = 0; i < kSlotCount; ++i) {
        ImageSlot& slot = slotOf(pack, i);
        std::error_code ec;
        // Compares the files themselves, not the spelling of their paths. If the comparison fails,
        // the error code keeps it from throwing and the slot stays as it was.
        if (!slot.filled || !slot.origin.isPackSlot() || !fs::equivalent(slot.origin.file, output, ec)) continue;
        // The build wrote this picture at its place in the project: slot 2, once taken from slot 7
        // of the old file, now comes from slot 2.
        slot.origin.packSlot = i;
        if (!keepsStreamsAt(slot, pack.quality)) slot.kept.reset();
    }
}

Project projectOfPack(const PackProject& pack) {
    Project project;
    project.title = std::u16string(pack.title.view());
    project.author = std::u16string(pack.author.view());
    project.date = pack.date;
    project.quality = pack.quality;
    for (int i = 0; i < kSlotCount; ++i) {
        const ImageSlot& from = slotOf(pack, i);
        ProjectSlot& slot = project.slots[slotIndex(i)];
        if (from.origin.file.empty()) continue;
        slot.kind = from.origin.isPackSlot() ? ProjectSlotKind::PackSlot : ProjectSlotKind::Picture;
        slot.file = from.origin.file;
        slot.packSlot = from.origin.packSlot;
        slot.comment = from.comment;
        if (from.origin.isPackSlot()) continue;
        if (from.origin.fit) slot.fit = PictureFit{PictureFit::Kind::Frame, *from.origin.fit, {}};
        if (from.origin.pad) slot.fit = PictureFit{PictureFit::Kind::Pad, {}, *from.origin.pad};
        // A crop that loaded has its frame by now and is saved as that frame; only one whose file
        // could not be read is written as a crop again.
        if (from.origin.centred && !from.origin.fit) slot.fit = PictureFit{PictureFit::Kind::Crop, {}, {}};
    }
    return project;
}

}  // namespace pivora
