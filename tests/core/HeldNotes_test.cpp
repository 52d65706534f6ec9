/*
 * Checks a set of held notes that reports only the edges of a phrase: press() returns true when
 * the set was empty before, release() when it becomes empty. The tests read count and held beside
 * these results to see that repeated, unknown and out-of-range notes change nothing.
 */
#include "engine/core/dsp/HeldNotes.h"

#include <gtest/gtest.h>

using corvid::HeldNotes;

TEST(HeldNotes, StartsEmpty)
{
    HeldNotes notes;
    EXPECT_EQ(notes.count, 0);
    for (bool held : notes.held)
        EXPECT_FALSE(held);
}

TEST(HeldNotes, RepeatedPressAndReleaseAreIgnored)
{
    HeldNotes notes;
    EXPECT_TRUE(notes.press(60));
    EXPECT_FALSE(notes.press(60));
    EXPECT_EQ(notes.count, 1);
    EXPECT_TRUE(notes.release(60));
    EXPECT_FALSE(notes.release(60));
    EXPECT_EQ(notes.count, 0);
}

TEST(HeldNotes, OnlyFirstPressAndLastReleaseReportTrue)
{
    HeldNotes notes;
    EXPECT_TRUE(notes.press(0));
    EXPECT_FALSE(notes.press(127));
    EXPECT_FALSE(notes.press(64));
    EXPECT_EQ(notes.count, 3);
    EXPECT_FALSE(notes.release(0));
    EXPECT_FALSE(notes.release(64));
    // Only 127 is held here; if this lowered the count it would reach 0 and end the phrase too
    // early.
    EXPECT_FALSE(notes.release(5)); // never pressed
    EXPECT_TRUE(notes.release(127));
    EXPECT_EQ(notes.count, 0);
    EXPECT_TRUE(notes.press(64)); // a new phrase
}

TEST(HeldNotes, NotesOutsideTheMidiRangeChangeNothing)
{
    HeldNotes notes;
    // One held note gives a count of 1, so a stray change in either direction would show.
    notes.press(10);
    for (int note : {-1, 128, -1000, 1000}) {
        EXPECT_FALSE(notes.press(note)) << note;
        EXPECT_FALSE(notes.release(note)) << note;
    }
    EXPECT_EQ(notes.count, 1);
}

TEST(HeldNotes, ClearLetsEveryNoteGo)
{
    HeldNotes notes;
    notes.press(1);
    notes.press(2);
    notes.clear();
    EXPECT_EQ(notes.count, 0);
    EXPECT_FALSE(notes.held[1]);
    // A note that clear() dropped counts as never pressed, so its late release is ignored and the
    // next press opens a new phrase.
    EXPECT_FALSE(notes.release(2));
    EXPECT_TRUE(notes.press(2));
}
