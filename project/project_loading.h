#pragma once
// A project turned into the pack being edited, and back: what the window's
// Open and Save do with a project file (the command line builds from the
// project itself, decoding its pictures while it encodes).
#include <atomic>
#include <string>
#include <vector>

#include "pack/pack_project.h"
#include "project/project_file.h"

namespace pivora {

struct ProjectLoading {
    int threads = 0;                            // 0: the processors this process may use
    const std::atomic<bool>* cancel = nullptr;  // raised: the decoding stops soon, and the load counts as failed
};

struct LoadedProject {
    // The header fields and date, and every slot whose picture could be read:
    // a picture file of exactly 3840 x 2160 or fitted into it by its frame
    // (the slot's origin keeps the frame), or a slot of a pack that is
    // whole (with its streams kept). A slot whose picture could not be read
    // stays empty and keeps its comment and origin (so that saving the
    // project again keeps the slot as it was written).
    PackProject pack;
    std::vector<int> failedSlots;        // 0..15, in slot order
    std::vector<std::string> problems;   // one line for each failed slot, naming its file
    bool cancelled = false;
};

// Decodes a picture of any size (codecs/source_picture.h) and fits it into
// the pack's size as `fit` says (Exact: nothing is fitted, and false); false
// with the problem, which names the file. `origin`, when given, gets the file
// and how it was fitted (a centred frame as the frame it came to).
bool fitPictureFile(const std::filesystem::path& path, const PictureFit& fit, const std::atomic<bool>* cancel,
                    Picture& picture, std::string& problem, SlotOrigin* origin = nullptr);

// Reads every picture on the work pool (each pack once); a picture file with
// a fit is decoded at any size and fitted, one without must be the pack's size.
LoadedProject loadProject(const Project& project, const ProjectLoading& options = {});

// The project file's view of the pack being edited: each slot by where its
// picture came from (also an empty slot that still names the picture it
// could not read), each slot without an origin null (its comment is not
// kept).
Project projectOfPack(const PackProject& pack);

// After a build has replaced the pack at `output`: every slot that came from
// that file now comes from its own slot of the new pack (which holds this
// very picture), so a project saved afterwards names the streams that are
// there and not those the old file held at another slot. A slot whose kept
// streams were not written as they are (another quality) lets them go.
void repointSlotsAfterBuild(PackProject& pack, const std::filesystem::path& output);

}  // namespace pivora
