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
            case WorkKind::Both: case WorkKind::Keep: maker[{1, item.slot}] = maker[{0, item.slot}] = n; break;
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

// Slots whose streams are kept are neither loaded nor encoded: one item
// hands both over and starts both steps; the others are shared out as if
// the kept ones were not there.
TEST(BuildPlan, KeptStreamsAreHandedOverWithoutLoadOrEncoding) {
    struct Case {
        const char* name;
        int threads;
        bool callersEncoders, arriving;
        std::set<int> kept;
    };
    const std::vector<Case> cases{
        {"every_slot_one_thread", 1, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"every_slot_arriving", 8, false, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"all_but_one_many_threads", 8, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15}},
        {"some_arriving", 4, false, true, {0, 5, 15}},
        {"callers_encoders", 3, true, true, {2, 3}},
    };
    for (const Case& c : cases) {
        PlanInput in = packSized(c.threads, {1, 6});
        in.callersEncoders = c.callersEncoders;
        in.picturesArrive = c.arriving;
        for (const int slot : c.kept) in.kept[slotIndex(slot)] = true;
        const BuildPlan plan = planBuild(in);
        std::set<int> keeps, others;
        for (const WorkItem& item : plan.items) {
            if (item.kind == WorkKind::Keep) {
                keeps.insert(item.slot);
                EXPECT_EQ(item.task.starts, (std::vector<int>{1 + item.slot, 1 + kSlotCount + item.slot})) << c.name;
                EXPECT_TRUE(item.task.after.empty()) << c.name;
            } else if (item.slot >= 0 && item.kind != WorkKind::PlaceSmall && item.kind != WorkKind::PlaceLarge &&
                       item.kind != WorkKind::SaveSmall && item.kind != WorkKind::SaveLarge) {
                others.insert(item.slot);  // a load, an encoding or a release
            }
        }
        EXPECT_EQ(keeps, c.kept) << c.name;
        for (const int slot : c.kept) EXPECT_FALSE(others.contains(slot)) << c.name << ", slot " << slot;
        EXPECT_EQ(others.size() + keeps.size(), static_cast<std::size_t>(kSlotCount)) << c.name;
        expectSound(plan, c.name);
    }
}

// The plan run as the pool runs it on `threads` threads and the disk's: a
// free thread takes the first item whose waits are over (a load only while
// the plan has room; the disk's thread one of the others only when none of
// its own may start), a load lasting `loadTicks` and every other item one.
struct Timeline {
    std::vector<int> loadOrder;   // the slots, in the order their loads start
    std::vector<int> loadStarts;  // when each of them starts
    int mostHeld = 0;             // pictures loaded, or loading, and not yet gone
};

Timeline runOnThreads(const BuildPlan& plan, int threads, int loadTicks, const std::string& what) {
    const std::size_t n = plan.items.size();
    std::vector<int> endsAt(n, -1);  // -1: not started
    std::vector<bool> ended(n);
    std::vector<int> busyUntil(static_cast<std::size_t>(threads) + 1, 0);  // the last is the disk's
    Timeline out;
    int room = plan.room, held = 0;
    for (int now = 0; std::count(ended.begin(), ended.end(), true) < static_cast<std::ptrdiff_t>(n); ++now) {
        for (std::size_t i = 0; i < n; ++i) {
            if (endsAt[i] != now || ended[i]) continue;
            ended[i] = true;
            if (plan.items[i].task.givesRoom) ++room;
            if (plan.items[i].kind == WorkKind::Release) --held;
        }
        for (std::size_t t = 0; t < busyUntil.size(); ++t) {
            if (busyUntil[t] > now) continue;
            const bool disk = t == static_cast<std::size_t>(threads);
            const auto mayStart = [&](std::size_t i, bool shared) {
                const WorkTask& task = plan.items[i].task;
                if (endsAt[i] >= 0 || (shared ? !task.ownThreadToo : task.ownThread != disk) || (task.takesRoom && room == 0)) return false;
                return std::all_of(task.after.begin(), task.after.end(), [&](int b) { return ended[static_cast<std::size_t>(b)]; });
            };
            bool own = false;
            for (std::size_t i = 0; disk && !own && i < n; ++i) own = mayStart(i, false);
            for (std::size_t i = 0; i < n; ++i) {
                const WorkTask& task = plan.items[i].task;
                if (!mayStart(i, disk && !own)) continue;
                const bool load = plan.items[i].kind == WorkKind::Load;
                endsAt[i] = busyUntil[t] = now + (load ? loadTicks : 1);
                if (task.takesRoom) --room;
                if (load) {
                    out.loadOrder.push_back(plan.items[i].slot);
                    out.loadStarts.push_back(now);
                    out.mostHeld = std::max(out.mostHeld, ++held);
                }
                break;
            }
        }
        if (now > 100000) {
            ADD_FAILURE() << what << ": the run never ends";
            break;
        }
    }
    return out;
}

// Pictures still to come: loaded dearest first, each gone once its streams
// are made, and never more loaded or waiting than threads (and the disk's,
// which beside more than one loads too while it has nothing to write). When each is loaded: the
// first `atOnce` at the start, each other one only as one before it has
// gone (its start after the first release), and the loads first whenever
// there is room (a thread freed by a release takes the next).
TEST(BuildPlan, PicturesStillToComeAreLoadedDearestFirstAndNoMoreAtOnceThanThreads) {
    // Slots 3, 7, 11, 15 the dearest (as pictures with transparency are), then 0, 2, ...
    std::array<std::uint64_t, kSlotCount> cost{};
    for (int i = 0; i < kSlotCount; ++i) cost[static_cast<std::size_t>(i)] = (i % 4 == 3 ? 1000 : 100) + static_cast<std::uint64_t>(i % 3);
    const std::vector<int> dearestFirst{11, 7, 3, 15, 2, 5, 8, 14, 1, 4, 10, 13, 0, 6, 9, 12};
    struct Case {
        int threads;
        bool places;                  // the output places its bytes (the disk's thread)
        int atOnce;                   // loaded at the start, and the most held at once
        std::vector<int> onePass;     // encoded whole, in load order
        std::vector<int> cut;         // cut up: the last ones loaded
    };
    const auto firstOf = [&](std::size_t count) { return std::vector<int>(dearestFirst.begin(), dearestFirst.begin() + static_cast<std::ptrdiff_t>(count)); };
    const auto lastOf = [&](std::size_t count) { return std::vector<int>(dearestFirst.end() - static_cast<std::ptrdiff_t>(count), dearestFirst.end()); };
    const Case cases[] = {
        {1, true, 1, firstOf(15), lastOf(1)},
        {2, true, 3, firstOf(15), lastOf(1)},
        {4, true, 5, firstOf(13), lastOf(3)},
        {8, true, 9, firstOf(9), lastOf(7)},
        {15, true, 16, firstOf(2), lastOf(14)},
        {16, true, 16, firstOf(1), lastOf(15)},
        {1, false, 1, firstOf(15), lastOf(1)},
        {4, false, 4, firstOf(13), lastOf(3)},
        {15, false, 15, firstOf(2), lastOf(14)},
        {16, false, 16, firstOf(1), lastOf(15)},
    };
    for (const Case& c : cases) {
        for (const bool callers : {false, true}) {
            const std::string what = std::to_string(c.threads) + " threads" + (callers ? ", the caller's encoders" : "") +
                                     (c.places ? ", placed" : ", appended");
            PlanInput in;
            in.threads = c.threads;
            in.placesStreams = c.places;
            in.callersEncoders = callers;
            in.picturesArrive = true;
            in.loadCost = cost;
            const BuildPlan plan = planBuild(in);
            EXPECT_EQ(plan.room, c.threads + (c.places && c.threads > 1 ? 1 : 0)) << what;
            EXPECT_EQ(slotsOf(plan, WorkKind::Load), dearestFirst) << what;
            if (!callers) {
                EXPECT_EQ(slotsOf(plan, WorkKind::Both), c.onePass) << what;
                EXPECT_EQ(slotsOf(plan, WorkKind::Split), c.cut) << what;
            }
            // Each picture goes after every item that reads it, and gives its room back.
            for (const WorkItem& release : plan.items) {
                if (release.kind != WorkKind::Release) continue;
                EXPECT_TRUE(release.task.givesRoom && release.task.gate == TaskGate::Always) << what;
                std::vector<bool> before(plan.items.size());
                std::vector<int> open(release.task.after);
                while (!open.empty()) {
                    const int b = open.back();
                    open.pop_back();
                    if (before[static_cast<std::size_t>(b)]) continue;
                    before[static_cast<std::size_t>(b)] = true;
                    for (const int a : plan.items[static_cast<std::size_t>(b)].task.after) open.push_back(a);
                }
                for (std::size_t i = 0; i < plan.items.size(); ++i) {
                    if (plan.items[i].readsPicture && plan.items[i].slot == release.slot) {
                        EXPECT_TRUE(before[i]) << what << ", slot " << release.slot;
                    }
                }
            }
            EXPECT_EQ(slotsOf(plan, WorkKind::Release).size(), 16u) << what;
            expectSound(plan, what);

            for (const int loadTicks : {1, 6}) {
                const Timeline timeline = runOnThreads(plan, c.threads, loadTicks, what);
                EXPECT_EQ(timeline.loadOrder, dearestFirst) << what;
                EXPECT_EQ(timeline.mostHeld, c.atOnce) << what;
                ASSERT_EQ(timeline.loadStarts.size(), 16u) << what;
                const auto atStart = std::count(timeline.loadStarts.begin(), timeline.loadStarts.end(), 0);
                EXPECT_EQ(atStart, c.atOnce) << what << ", loads of " << loadTicks << " ticks";
                for (std::size_t k = static_cast<std::size_t>(c.atOnce); k < timeline.loadStarts.size(); ++k) {
                    EXPECT_GT(timeline.loadStarts[k], loadTicks) << what << ": load " << k << " before any picture went";
                }
            }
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
