// The undo history's bounds: the oldest steps are forgotten once the steps
// hold too many pictures or are too many, and the saved state stays right.
#include <gtest/gtest.h>

#include "app/edit_history.h"

namespace pivora {
namespace {

// A step that holds a picture (as a deleted or replaced one is), told apart
// by its width.
EditStep stepHoldingAPicture(int width) {
    EditStep step;
    SlotRecord record;
    record.content.picture = allocatePicture(width, 10, 24);
    record.content.filled = true;
    step.slots.push_back(std::move(record));
    return step;
}

int undoAll(EditHistory& history, std::vector<int>& widths) {
    int undone = 0;
    while (undoStep(history, [&](EditStep& step) { widths.push_back(step.slots.empty() ? 0 : step.slots[0].content.picture.width); }))
        ++undone;
    return undone;
}

TEST(EditHistory, ForgetsTheOldestStepsBeyondItsPictureBudgetAndKeepsTheSavedStateRight) {
    struct Case {
        const char* name;
        int savedAfter;     // steps recorded when the pack was saved
        bool savedReached;  // whether undoing everything left passes the saved state
    };
    const Case cases[] = {
        {"saved_among_the_kept_steps", 4, true},
        {"saved_where_the_kept_steps_begin", 2, true},
        {"saved_among_the_forgotten_steps", 1, false},
        {"saved_before_any_step", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditHistory history;
        history.pictureBytes = (102 + 103 + 104) * 10 * 3;  // the newest three pictures
        for (int i = 1; i <= 5; ++i) {
            if (i - 1 == c.savedAfter) markSaved(history);
            recordStep(history, stepHoldingAPicture(100 + i - 1));
        }
        if (c.savedAfter == 5) markSaved(history);
        ASSERT_EQ(history.done.size(), 3u);  // the newest three
        std::vector<int> widths;
        bool passedSaved = !hasUnsavedChanges(history);
        while (undoStep(history, [&](EditStep& step) { widths.push_back(step.slots[0].content.picture.width); }))
            passedSaved = passedSaved || !hasUnsavedChanges(history);
        EXPECT_EQ(widths, (std::vector<int>{104, 103, 102}));
        EXPECT_EQ(passedSaved, c.savedReached);
    }
}

TEST(EditHistory, AlwaysKeepsTheNewestStepAndAtMostItsStepCount) {
    EditHistory history;
    history.pictureBytes = 10;  // less than one picture
    recordStep(history, stepHoldingAPicture(100));
    recordStep(history, stepHoldingAPicture(101));
    std::vector<int> widths;
    EXPECT_EQ(undoAll(history, widths), 1);
    EXPECT_EQ(widths, std::vector<int>{101});

    EditHistory many;
    for (std::size_t i = 0; i < kHistorySteps + 5; ++i) {
        EditStep step;
        step.comment = CommentRecord{0, u"x"};
        recordStep(many, std::move(step));
    }
    EXPECT_EQ(many.done.size(), kHistorySteps);
}

}  // namespace
}  // namespace pivora
