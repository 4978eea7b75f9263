#include "builder/build_plan.h"

#include <algorithm>
#include <numeric>

#include "imaging/image_encoding.h"

namespace pivora {

namespace {

constexpr int kMaxBands = 8;
constexpr int kMaxStripes = 16;
constexpr int kMcuRows = 16;  // a stripe is whole MCU rows

int largeStep(int slot) { return 1 + slot; }
int smallStep(int slot) { return 1 + kSlotCount + slot; }

// How long a picture's full-size encoding takes, in units of one without
// transparency; a picture still to come counts as one.
int cost(const std::optional<PictureShape>& picture) { return picture && picture->transparent ? 2 : 1; }

// The slots encoded whole, in the order of their full-size encodings, and
// the slots cut up, in slot order.
struct Sharing {
    std::vector<int> whole, cut;
};

// The slots to encode in the order in which their pictures are loaded (and
// planned): the dearest first, equal ones in slot order; slot order for a
// pack's own. Slots whose streams are kept are not among them.
std::vector<int> loadOrder(const PlanInput& in) {
    std::vector<int> order;
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (!in.kept[slotIndex(slot)]) order.push_back(slot);
    if (in.picturesArrive) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return in.loadCost[slotIndex(a)] > in.loadCost[slotIndex(b)];
        });
    }
    return order;
}

Sharing shareOut(const PlanInput& in) {
    std::vector<int> order = loadOrder(in);
    const auto transparent = [&](int slot) { return cost(in.pictures[slotIndex(slot)]) == 2; };
    if (in.threads > 1) std::stable_partition(order.begin(), order.end(), transparent);
    int behind = 0;
    for (const int slot : order) behind += cost(in.pictures[slotIndex(slot)]);
    Sharing out;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int c = cost(in.pictures[slotIndex(order[k])]);
        behind -= c;
        const bool fits = in.threads == 1 ? behind > 0 : behind >= (in.threads - 1) * c;
        if (!fits) {
            out.cut.assign(order.begin() + static_cast<std::ptrdiff_t>(k), order.end());
            // A pack's own in slot order; pictures still to come as they come.
            if (!in.picturesArrive) std::sort(out.cut.begin(), out.cut.end());
            break;
        }
        out.whole.push_back(order[k]);
    }
    return out;
}

// A picture's bands (0: its reduction cannot be split, and is made whole)
// and stripes (0: its full-size stream is made whole), for one that is cut.
int bandsOf(const PlanInput& in, int slot) {
    const int bands = std::clamp(in.threads / 2, 1, kMaxBands);
    const std::optional<PictureShape>& p = in.pictures[slotIndex(slot)];
    if (!p) return bands;
    const int height = p->height / kReductionFactor;
    return p->width >= kReductionFactor && height > 0 ? std::min(bands, height) : 0;
}

int stripesOf(const PlanInput& in, int slot) {
    if (in.threads == 1) return 0;
    const int stripes = std::clamp(in.threads, 2, kMaxStripes);
    const std::optional<PictureShape>& p = in.pictures[slotIndex(slot)];
    if (!p) return stripes;
    return p->width > 0 && p->height > 0 ? std::min(stripes, (p->height + kMcuRows - 1) / kMcuRows) : 0;
}

bool readsPicture(WorkKind kind) {
    switch (kind) {
        case WorkKind::Large: case WorkKind::Small: case WorkKind::Both: case WorkKind::Split: case WorkKind::Band:
        case WorkKind::EncodeReduced: case WorkKind::Stripe: case WorkKind::Join: return true;
        default: return false;
    }
}

// The items are added in an order in which each follows what it waits for,
// each with a rank; the plan lists them by rank (the order in which the pool
// prefers them), in the order added within a rank.
enum Rank { kReleases, kLoads, kFinishing, kWhole, kSplits, kBands, kStripes, kSaving, kDisk };

class Planner {
public:
    explicit Planner(const PlanInput& in) : in_(in) {}

    BuildPlan plan() {
        // The disk's thread loads pictures too while it has nothing to write:
        // one more picture at once, so that the last to come need not wait
        // for a thread (sixteen at once on fifteen threads). Not beside one
        // thread, where it would only hold a second picture.
        const bool diskLoads = in_.placesStreams && in_.threads > 1;
        plan_.room = std::max(in_.threads, 1) + (diskLoads ? 1 : 0);
        for (const int slot : in_.picturesArrive ? loadOrder(in_) : std::vector<int>{}) {
            loads_[slotIndex(slot)] = add(WorkKind::Load, slot, kLoads, {}, {}, 0, TaskGate::Always);
            items_.back().task.holdsSteps = true;
            items_.back().task.takesRoom = true;
            items_.back().task.ownThreadToo = diskLoads;
        }
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (!in_.kept[at(slot)]) continue;
            large_[at(slot)] = small_[at(slot)] =
                add(WorkKind::Keep, slot, kFinishing, {}, {largeStep(slot), smallStep(slot)}, smallStep(slot));
        }
        if (in_.callersEncoders) {
            for (int slot = 0; slot < kSlotCount; ++slot)
                if (!in_.kept[at(slot)]) large_[at(slot)] = whole(WorkKind::Large, slot, {largeStep(slot)});
            for (int slot = 0; slot < kSlotCount; ++slot)
                if (!in_.kept[at(slot)]) small_[at(slot)] = whole(WorkKind::Small, slot, {smallStep(slot)});
        } else {
            const Sharing sharing = shareOut(in_);
            for (const int slot : sharing.whole) {
                large_[at(slot)] = small_[at(slot)] = whole(WorkKind::Both, slot, {largeStep(slot), smallStep(slot)});
            }
            for (const int slot : sharing.cut) cutUp(slot);
        }
        for (int slot = 0; slot < kSlotCount && in_.picturesArrive; ++slot)
            if (!in_.kept[at(slot)]) release(slot);
        save(place());
        return ordered();
    }

private:
    static std::size_t at(int slot) { return slotIndex(slot); }

    int add(WorkKind kind, int slot, Rank rank, std::vector<int> after, std::vector<int> starts, int partOf,
            TaskGate gate = TaskGate::PauseFirst, int piece = 0) {
        WorkItem item{kind, slot, piece, {std::move(after), std::move(starts), partOf, gate}, false};
        item.readsPicture = readsPicture(kind);
        item.task.ownThread = rank == kDisk;
        items_.push_back(std::move(item));
        ranks_.push_back(rank);
        return static_cast<int>(items_.size()) - 1;
    }

    // What waits for the slot's picture.
    std::vector<int> picture(int slot) const {
        return in_.picturesArrive ? std::vector<int>{loads_[at(slot)]} : std::vector<int>{};
    }

    int whole(WorkKind kind, int slot, std::vector<int> starts, Rank rank = kWhole) {
        const int step = starts.back();
        return add(kind, slot, rank, picture(slot), std::move(starts), step);
    }

    // A picture cut up: its reduction in bands, then its full-size stream in
    // stripes (either made whole where it cannot be cut).
    void cutUp(int slot) {
        const int bands = bandsOf(in_, slot), stripes = stripesOf(in_, slot);
        plan_.bands[at(slot)] = bands;
        plan_.stripes[at(slot)] = stripes;
        int split = -1;
        if (bands > 0 || stripes > 0) {
            split = add(WorkKind::Split, slot, kSplits, picture(slot), {}, stripes > 0 ? largeStep(slot) : smallStep(slot),
                        TaskGate::NoPause);
        }
        small_[at(slot)] = bands > 0 ? pieces(slot, split, bands, WorkKind::Band, WorkKind::EncodeReduced, smallStep(slot), kBands)
                                     : whole(WorkKind::Small, slot, {smallStep(slot)}, kBands);
        large_[at(slot)] = stripes > 0
                               ? pieces(slot, split, stripes, WorkKind::Stripe, WorkKind::Join, largeStep(slot), kStripes)
                               : whole(WorkKind::Large, slot, {largeStep(slot)}, kStripes);
    }

    // A loaded picture goes once both its streams are made (and with them
    // every piece that reads it), also after a stop; its room is then free.
    void release(int slot) {
        std::vector<int> after{large_[at(slot)]};
        if (small_[at(slot)] != large_[at(slot)]) after.push_back(small_[at(slot)]);
        add(WorkKind::Release, slot, kReleases, std::move(after), {}, 0, TaskGate::Always);
        items_.back().task.givesRoom = true;
    }

    // `count` pieces after the split, the first starting `step`, and the
    // item that finishes the stream once every piece is in.
    int pieces(int slot, int split, int count, WorkKind piece, WorkKind finish, int step, Rank rank) {
        std::vector<int> all;
        for (int k = 0; k < count; ++k) {
            all.push_back(add(piece, slot, rank, {split}, k == 0 ? std::vector<int>{step} : std::vector<int>{}, step,
                              TaskGate::PauseFirst, k));
        }
        return add(finish, slot, kFinishing, std::move(all), {}, step);
    }

    // With an output that places its bytes: each stream into its place, in
    // file order, on the disk's thread, with a sync after each. The last of
    // them, or -1.
    int place() {
        if (!in_.placesStreams) return -1;
        int last = -1;
        const auto chain = [&](WorkKind kind, int slot, std::vector<int> after) {
            if (last >= 0) after.push_back(last);
            const int placed = add(kind, slot, kDisk, std::move(after), {}, kHeaderStep, TaskGate::NoPause);
            last = add(WorkKind::Sync, -1, kDisk, {placed}, {}, kHeaderStep, TaskGate::NoPause);
        };
        for (int slot = 0; slot < kSlotCount; ++slot) {
            chain(WorkKind::PlaceSmall, slot, slot == 0 ? std::vector<int>(small_.begin(), small_.end()) : std::vector<int>{});
        }
        for (int slot = 0; slot < kSlotCount; ++slot) chain(WorkKind::PlaceLarge, slot, {large_[at(slot)]});
        return last;
    }

    // Steps 33..65, in a chain after every stream (and every place).
    void save(int placed) {
        std::vector<int> streams(large_.begin(), large_.end());
        streams.insert(streams.end(), small_.begin(), small_.end());
        if (placed >= 0) streams.push_back(placed);
        int last = add(WorkKind::Open, -1, kSaving, std::move(streams), {}, kHeaderStep, TaskGate::NoPause);
        last = add(WorkKind::Header, -1, kSaving, {last}, {kHeaderStep}, kHeaderStep);
        for (int slot = 0; slot < kSlotCount; ++slot) {
            const int step = stepNumber(BuildStepKind::SaveSmall, slot);
            last = add(WorkKind::SaveSmall, slot, kSaving, {last}, {step}, step);
        }
        for (int slot = 0; slot < kSlotCount; ++slot) {
            const int step = stepNumber(BuildStepKind::SaveLarge, slot);
            last = add(WorkKind::SaveLarge, slot, kSaving, {last}, {step}, step);
        }
    }

    BuildPlan ordered() {
        std::vector<int> order(items_.size()), place(items_.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return ranks_[at(a)] < ranks_[at(b)]; });
        for (std::size_t i = 0; i < order.size(); ++i) place[at(order[i])] = static_cast<int>(i);
        for (const int i : order) {
            WorkItem item = std::move(items_[at(i)]);
            for (int& before : item.task.after) before = place[at(before)];
            plan_.items.push_back(std::move(item));
        }
        return std::move(plan_);
    }

    const PlanInput& in_;
    BuildPlan plan_;
    std::vector<WorkItem> items_;
    std::vector<Rank> ranks_;
    std::array<int, kSlotCount> loads_{}, large_{}, small_{};  // the item that ends the slot's stream
};

}  // namespace

BuildStep buildStep(int number) {
    if (number >= 1 && number <= kSlotCount) return {number, BuildStepKind::EncodeLarge, number - 1};
    if (number <= 2 * kSlotCount) return {number, BuildStepKind::EncodeSmall, number - 1 - kSlotCount};
    if (number == kHeaderStep) return {number, BuildStepKind::SaveHeader, -1};
    if (number <= kHeaderStep + kSlotCount) return {number, BuildStepKind::SaveSmall, number - 1 - kHeaderStep};
    return {number, BuildStepKind::SaveLarge, number - 1 - kHeaderStep - kSlotCount};
}

int stepNumber(BuildStepKind kind, int slot) {
    switch (kind) {
        case BuildStepKind::EncodeLarge: return largeStep(slot);
        case BuildStepKind::EncodeSmall: return smallStep(slot);
        case BuildStepKind::SaveHeader: return kHeaderStep;
        case BuildStepKind::SaveSmall: return kHeaderStep + 1 + slot;
        case BuildStepKind::SaveLarge: return kHeaderStep + 1 + kSlotCount + slot;
    }
    return 0;
}

BuildPlan planBuild(const PlanInput& input) { return Planner(input).plan(); }

}  // namespace pivora
