#include "builder/build_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace pivora {
namespace {

std::vector<int> range(int first, int end) {
    std::vector<int> out(static_cast<std::size_t>(end - first));
    std::iota(out.begin(), out.end(), first);
    return out;
}

PlanInput packSized(int threads, std::set<int> transparent = {}) {
    PlanInput in;
    in.threads = threads;
    for (int i = 0; i < kSlotCount; ++i) {
        in.pictures[static_cast<std::size_t>(i)] = PictureShape{kPictureWidth, kPictureHeight, transparent.contains(i)};
    }
    return in;
}

// The slots of the items of `kind`, in list order.
std::vector<int> slotsOf(const BuildPlan& plan, WorkKind kind) {
    std::vector<int> out;
    for (const WorkItem& item : plan.items) {
        if (item.kind == kind) out.push_back(item.slot);
    }
    return out;
}

// Runs the plan on one thread as the pool would (the first item whose
// waits are over, in list order; the disk's items when `diskFirst`, else
// the others first), checking that each waits only for items that ended.
// The order in which the items ran.
std::vector<int> runInOrder(const BuildPlan& plan, bool diskFirst, const std::string& what) {
    std::vector<bool> ended(plan.items.size());
    std::vector<int> ran;
    while (ran.size() < plan.items.size()) {
        int next = -1;
        for (const bool disk : {diskFirst, !diskFirst}) {
            for (std::size_t i = 0; next < 0 && i < plan.items.size(); ++i) {
                const WorkTask& t = plan.items[i].task;
                if (ended[i] || t.ownThread != disk) continue;
                if (std::all_of(t.after.begin(), t.after.end(), [&](int b) { return ended[static_cast<std::size_t>(b)]; })) {
                    next = static_cast<int>(i);
                }
            }
        }
        if (next < 0) {
            ADD_FAILURE() << what << ": items wait for one another in a circle, or for none that exists";
            break;
        }
        ended[static_cast<std::size_t>(next)] = true;
        ran.push_back(next);
    }
    return ran;
}

// What holds for every plan: each stream made once, by items that end
// before it is placed and before the header; every step started once;
// steps 33..65 in a chain; the disk's items in file order.
void expectSound(const BuildPlan& plan, const std::string& what) {
    std::map<int, int> starts;
    std::map<std::pair<int, int>, int> maker;  // (large?, slot) -> the item that ends the stream
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const WorkItem& item = plan.items[i];
        for (const int b : item.task.after) ASSERT_TRUE(b >= 0 && b < static_cast<int>(plan.items.size())) << what;
        for (const int step : item.task.starts) ++starts[step];
        const int n = static_cast<int>(i);
        switch (item.kind) {
            case WorkKind::Both: maker[{1, item.slot}] = maker[{0, item.slot}] = n; break;
            case WorkKind::Large: case WorkKind::Join: maker[{1, item.slot}] = n; break;
            case WorkKind::Small: case WorkKind::EncodeReduced: maker[{0, item.slot}] = n; break;
            default: break;
        }
    }
    for (int step = 1; step <= kBuildStepCount; ++step) EXPECT_EQ(starts[step], 1) << what << ", step " << step;
    EXPECT_EQ(maker.size(), 2u * kSlotCount) << what;

    for (const bool diskFirst : {false, true}) {
        const std::vector<int> ran = runInOrder(plan, diskFirst, what);
        std::vector<int> when(plan.items.size());
        for (std::size_t k = 0; k < ran.size(); ++k) when[static_cast<std::size_t>(ran[k])] = static_cast<int>(k);
        int header = -1, lastPlaced = -1;
        std::vector<int> saves, placedSlots;
        for (const int i : ran) {
            const WorkItem& item = plan.items[static_cast<std::size_t>(i)];
            if (item.kind == WorkKind::Header) header = i;
            if (item.kind == WorkKind::SaveSmall || item.kind == WorkKind::SaveLarge) saves.push_back(item.task.starts.at(0));
            if (item.kind == WorkKind::PlaceSmall || item.kind == WorkKind::PlaceLarge) {
                const bool large = item.kind == WorkKind::PlaceLarge;
                EXPECT_GT(when[static_cast<std::size_t>(i)], when[static_cast<std::size_t>(maker[{large, item.slot}])]) << what;
                // Every reduced stream is made before the first is placed.
                for (int s = 0; !large && s < kSlotCount; ++s) {
                    EXPECT_GT(when[static_cast<std::size_t>(i)], when[static_cast<std::size_t>(maker[{0, s}])]) << what;
                }
                placedSlots.push_back(item.slot + (large ? kSlotCount : 0));
                lastPlaced = i;
            }
        }
        ASSERT_GE(header, 0) << what;
        for (const auto& [stream, item] : maker) EXPECT_LT(when[static_cast<std::size_t>(item)], when[static_cast<std::size_t>(header)]) << what;
        if (lastPlaced >= 0) {
            EXPECT_LT(when[static_cast<std::size_t>(lastPlaced)], when[static_cast<std::size_t>(header)]) << what;
            EXPECT_EQ(placedSlots, range(0, 2 * kSlotCount)) << what << ": the streams are placed in file order";
        }
        EXPECT_EQ(saves, range(kHeaderStep + 1, kBuildStepCount + 1)) << what;
    }
}

// How the real encoders' work is shared out: the pictures encoded in one
// pass (in the order of their full-size encodings), the ones cut up, and
// their bands and stripes.
struct SharingCase {
    const char* name;
    PlanInput input;
    std::vector<int> onePass, cut;
    int bands, stripes;
};

TEST(BuildPlan, SharesTheWorkOutByThreadsAndTransparency) {
    PlanInput arriving = packSized(4);
    arriving.picturesArrive = true;
    arriving.pictures = {};
    const SharingCase cases[] = {
        {"1 thread", packSized(1), range(0, 15), {15}, 1, 0},
        {"2 threads", packSized(2), range(0, 15), {15}, 1, 2},
        {"4 threads", packSized(4), range(0, 13), range(13, 16), 2, 4},
        {"8 threads", packSized(8), range(0, 9), range(9, 16), 4, 8},
        {"15 threads", packSized(15), {0, 1}, range(2, 16), 7, 15},
        {"16 threads", packSized(16), {0}, range(1, 16), 8, 16},
        {"8 threads, 4 transparent", packSized(8, {3, 7, 11, 15}), {3, 7, 11}, {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15}, 4, 8},
        {"16 threads, 4 transparent", packSized(16, {3, 7, 11, 15}), {}, range(0, 16), 8, 16},
        {"1 thread, 4 transparent", packSized(1, {3, 7, 11, 15}), range(0, 15), {15}, 1, 0},
        {"4 threads, pictures still to come", arriving, range(0, 13), range(13, 16), 2, 4},
    };
    for (const SharingCase& c : cases) {
        const BuildPlan plan = planBuild(c.input);
        EXPECT_EQ(slotsOf(plan, WorkKind::Both), c.onePass) << c.name;
        EXPECT_EQ(slotsOf(plan, WorkKind::Split), c.cut) << c.name;
        std::vector<int> bands, stripes;
        for (const int slot : c.cut) {
            bands.insert(bands.end(), static_cast<std::size_t>(c.bands), slot);
            stripes.insert(stripes.end(), static_cast<std::size_t>(c.stripes), slot);
        }
        EXPECT_EQ(slotsOf(plan, WorkKind::Band), bands) << c.name << ": every band before any stripe";
        EXPECT_EQ(slotsOf(plan, WorkKind::Stripe), stripes) << c.name << ": a picture's stripes before the next's";
        EXPECT_EQ(slotsOf(plan, WorkKind::Load), c.input.picturesArrive ? range(0, 16) : std::vector<int>{}) << c.name;
        expectSound(plan, c.name);
    }
}

// One thread: the last picture's reduced stream, then its full-size stream
// whole, so the file takes every other stream meanwhile.
TEST(BuildPlan, OnOneThreadTheLastPicturesReducedStreamComesBeforeItsFullSizeOne) {
    const BuildPlan plan = planBuild(packSized(1));
    std::vector<WorkKind> ran;
    for (const int i : runInOrder(plan, false, "1 thread")) {
        const WorkItem& item = plan.items[static_cast<std::size_t>(i)];
        if (item.slot == 15 && !item.task.ownThread && item.kind != WorkKind::SaveSmall && item.kind != WorkKind::SaveLarge) {
            ran.push_back(item.kind);
        }
    }
    EXPECT_EQ(ran, (std::vector<WorkKind>{WorkKind::Split, WorkKind::Band, WorkKind::EncodeReduced, WorkKind::Large}));
    const auto placed = std::find_if(plan.items.begin(), plan.items.end(), [](const WorkItem& item) {
        return item.kind == WorkKind::PlaceLarge && item.slot == 14;
    });
    ASSERT_NE(placed, plan.items.end());
    for (const int b : placed->task.after) EXPECT_NE(plan.items[static_cast<std::size_t>(b)].kind, WorkKind::Large);
}

// The caller's encoders: each of steps 1..32 is one item, in step order,
// each after its picture when pictures come in; the other items as above.
TEST(BuildPlan, TheCallersEncodersMakeOneItemAStep) {
    for (const bool arriving : {false, true}) {
        for (const bool places : {false, true}) {
            PlanInput in = packSized(4);
            in.callersEncoders = true;
            in.picturesArrive = arriving;
            in.placesStreams = places;
            const BuildPlan plan = planBuild(in);
            std::vector<int> steps;
            for (const WorkItem& item : plan.items) {
                if (item.kind == WorkKind::Large || item.kind == WorkKind::Small) steps.push_back(item.task.starts.at(0));
                if (item.kind == WorkKind::Load) {
                    EXPECT_EQ(item.task.gate, TaskGate::Always);
                }
                if (item.kind == WorkKind::Large && arriving) {
                    EXPECT_EQ(item.task.after.size(), 1u);
                }
                EXPECT_EQ(item.task.ownThread, item.kind == WorkKind::PlaceSmall || item.kind == WorkKind::PlaceLarge ||
                                                   item.kind == WorkKind::Sync);
            }
            EXPECT_EQ(steps, range(1, kEncodeStepCount + 1));
            EXPECT_EQ(slotsOf(plan, WorkKind::PlaceLarge).size(), places ? 16u : 0u);
            expectSound(plan, std::string(arriving ? "arriving" : "in the pack") + (places ? ", placed" : ", appended"));
        }
    }
}

TEST(BuildSteps, NumbersAndKindsGoBothWays) {
    for (int n = 1; n <= kBuildStepCount; ++n) {
        const BuildStep step = buildStep(n);
        EXPECT_EQ(stepNumber(step.kind, step.slot), n);
    }
}

}  // namespace
}  // namespace pivora
