// The multiband host's snake page: screens, start and movement, turns, timing on the frame
// clock and the "Speed" parameter, scoring and popups, typed names, placement in the table,
// pausing, and the page's boxes. Clock and seed are fixed, so every board repeats.
#include "ui/editor/GondraSnakeSupport.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace corvid::gondra::snaketest {
namespace {

using Cell = Snake::Cell;

// Keeps one page on one scratch score file. The file scope is declared first, so an old file is
// gone before the page exists and the page is gone before the file is removed. The page is not
// built here: a test writes its table first and builds afterwards, so that the game loads that
// table.
class SnakeTest : public ::testing::Test
{
protected:
    ScoreFileScope scores;
    SnakePage p;

    // A failed ASSERT in a helper returns from the helper alone, and the test that called it goes
    // on.
    void start(uint64_t seed)
    {
        p.build(seed);
        p.click();
        ASSERT_EQ(p.game->state(), Snake::Playing);
    }
    // The default table tops out at 3, so the 10000 points of the first food take first place. The
    // table must be written before the game is played, as the page is built in between.
    void reachHighScoreScreen(const std::string& table = tableDocument("AAA", 3, "BBB", 2, "CCC", 1))
    {
        writeFile(scores.path, table);
        playFirstFoodIntoTheWall(p);
        ASSERT_EQ(p.game->state(), Snake::EnterName);
    }
    // The texts of the name boxes; a box not yet filled shows "_".
    std::vector<std::wstring> letters() const
    {
        std::vector<std::wstring> out;
        for (const auto& l : p.game->letterLabels())
            out.push_back(l->text());
        return out;
    }
};

TEST_F(SnakeTest, TitleScreenShowsTextsOverStripesWithoutSnakeOrFood)
{
    p.build(seedFoodOffTheRow);
    const Snake& game = *p.game;
    EXPECT_EQ(game.state(), Snake::Title);
    EXPECT_EQ(game.titleLabel()->text(), L"SNAKE!");
    EXPECT_EQ(game.subtitleLabel()->text(), L"Click to start");
    EXPECT_TRUE(game.titleLabel()->isVisible());
    EXPECT_FALSE(game.letterRow()->isVisible());
    EXPECT_TRUE(p.cells().empty());
    // No food lies on the board before a game starts, which the cell (-1, -1) stands for.
    EXPECT_EQ(game.food(), (Cell{-1, -1}));
    // Idle, the game asks for no ticks.
    p.frame();
    EXPECT_FALSE(game.isUpdatePending());
    EXPECT_TRUE(game.isFocusable());
    EXPECT_FALSE(game.mouseChildren());
}

TEST_F(SnakeTest, FirstClickStartsAndTheSnakeGrowsFromTheCellAfterTheStart)
{
    start(seedFoodOffTheRow);
    EXPECT_TRUE(p.game->hasFocus());
    EXPECT_FALSE(p.game->titleLabel()->isVisible());
    EXPECT_FALSE(p.game->subtitleLabel()->isVisible());
    // Nothing until one interval (125 ms at the default "Speed" 8) has passed.
    for (int i = 0; i < 6; ++i)
        p.frame(20);
    // Six frames make 120 ms, just short of the interval; the seventh brings 140 ms and with it
    // the first step.
    EXPECT_TRUE(p.cells().empty());
    p.frame(20);
    // The snake starts from (4, 6) heading right, but that cell itself is never filled.
    EXPECT_EQ(p.cells(), (std::vector<Cell>{{5, 6}}));
    // The snake gains a cell with each of these steps until it is five long.
    for (int i = 2; i <= 5; ++i) {
        ASSERT_TRUE(p.step());
        EXPECT_FALSE(p.game->isOccupied(4, 6)) << i;
    }
    EXPECT_EQ(p.cells(), (std::vector<Cell>{{5, 6}, {6, 6}, {7, 6}, {8, 6}, {9, 6}}));
    // With no key it runs into the right wall at its 43rd step; 0 is below every entry.
    ASSERT_NE(p.game->food().y, 6);
    // The five steps above count too. Step n puts the head at x = 4 + n, so step 42 reaches 46 and
    // the 43rd ends the game at the wall. Food on row 6 would change the score, hence the check
    // before.
    int steps = 5;
    while (p.game->state() == Snake::Playing) {
        ASSERT_TRUE(p.step());
        ++steps;
    }
    EXPECT_EQ(steps, 43);
    EXPECT_EQ(p.game->score, 0);
    EXPECT_EQ(p.game->state(), Snake::GameOver);
    EXPECT_EQ(p.game->titleLabel()->text(), L"GAME OVER");
    EXPECT_EQ(p.game->subtitleLabel()->text(), L"Click to restart");
    p.frame();
    EXPECT_FALSE(p.game->isUpdatePending());
}

// A reversal is judged when its turn comes up, not when the key is pressed. With Up, Down, Left,
// Down, Up the queue holds four, and the last key replaces the fourth: Up, Down, Left, Up. The
// first step goes up; at the second, Down would reverse and is skipped, so Left is taken; the
// third goes up again.
TEST_F(SnakeTest, TurnsQueueUpToFourAndSkipReversals)
{
    const struct
    {
        const char* name;
        std::vector<int> keys; // pressed within one interval
        // Head movement per step, x then y; y grows downwards.
        std::vector<Cell> moves;
    } cases[] = {
        {"reversing is ignored", {KeyCodes::Left}, {{1, 0}, {1, 0}}},
        {"the heading itself is ignored", {KeyCodes::Right}, {{1, 0}}},
        {"up then left turn on two steps", {KeyCodes::Up, KeyCodes::Left}, {{0, -1}, {-1, 0}, {-1, 0}}},
        {"five arrows keep the first three and the last",
         {KeyCodes::Up, KeyCodes::Down, KeyCodes::Left, KeyCodes::Down, KeyCodes::Up},
         {{0, -1}, {-1, 0}, {0, -1}, {0, -1}}},
        {"other keys queue nothing", {KeyCodes::Up, 'x', KeyCodes::Return}, {{0, -1}, {0, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SnakePage page;
        page.build(seedFoodOffTheRow);
        page.click();
        ASSERT_TRUE(page.step()); // at (5, 6), heading right
        // Pressing a key does not move the test's clock, so all keys of a case land between two
        // steps. Keys that are ignored are still reported as taken.
        for (int key : c.keys)
            EXPECT_TRUE(page.press(key));
        for (const Cell& move : c.moves) {
            const Cell before = page.game->head();
            ASSERT_TRUE(page.step());
            EXPECT_EQ((Cell{page.game->head().x - before.x, page.game->head().y - before.y}), move);
        }
    }
}

TEST_F(SnakeTest, SpeedSetsTheIntervalAlsoWhenModulatedDuringPlay)
{
    p.build(seedFoodOffTheRow);
    Parameter<float, false>& speed = p.model->speed;
    const struct
    {
        float value;
        // Whole milliseconds of 1000 divided by the speed, rounded down: 16 gives 62.5 and so 62,
        // 15 gives 66.7 and so 66.
        int32_t interval;
    } cases[] = {{8, 125}, {16, 62}, {4, 250}, {15, 66}};
    for (const auto& c : cases) {
        speed.setRawValue(c.value, ParameterSource::host);
        EXPECT_EQ(p.game->stepInterval(), c.interval) << c.value;
    }
    speed.setRawValue(8, ParameterSource::host);
    p.click();
    ASSERT_TRUE(p.step());
    // The processor's offset moves the value to the top of the range while the game runs.
    speed.setModulation(1.0f - speed.getNormalised());
    // The top of the range is 16, so the interval equals that of the second case above.
    EXPECT_EQ(p.game->stepInterval(), 62);
    EXPECT_EQ(p.game->state(), Snake::Playing);
    // Without the offset the base value of 8 applies again; modulation never overwrote it.
    speed.setModulation(0);
    EXPECT_EQ(p.game->stepInterval(), 125);
}

// After a long gap the snake must not race across the board before the player can react: of
// sixteen missed intervals three are made up, the rest are dropped.
TEST_F(SnakeTest, AStallCatchesUpAtMostThreeIntervalsTwoStepsPerUpdate)
{
    start(seedFoodOffTheRow);
    ASSERT_TRUE(p.step());
    const int32_t x0 = p.game->head().x;
    p.frame(2000); // sixteen intervals late
    // One update takes two steps at most, so the third waits for the next frame.
    EXPECT_EQ(p.game->head().x - x0, 2);
    p.frame(20);
    EXPECT_EQ(p.game->head().x - x0, 3);
    // Five frames add 100 ms, less than an interval, so a further step here could come only from
    // lateness that was kept.
    for (int i = 0; i < 5; ++i)
        p.frame(20);
    EXPECT_EQ(p.game->head().x - x0, 3);
}

// The loss does not run in a straight line: the first interval costs 250 points, yet 24 intervals
// cost 4000, not 6000. New cases cannot be worked out from these by proportion.
TEST_F(SnakeTest, FoodIsWorthLessTheLongerItWaits)
{
    const struct
    {
        uint64_t seed;
        int steps; // until eaten
        int32_t points;
        const wchar_t* box;
    } cases[] = {
        {seedFoodAtFirstStep, 1, 10000, L"10\u202F000"},
        {seedFoodAtSecondStep, 2, 9750, L"9\u202F750"},
        {seedFoodAt25thStep, 25, 6000, L"6\u202F000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        // Clears the file for each case, though no game here gets as far as saving.
        ScoreFileScope none;
        SnakePage page;
        page.build(c.seed);
        page.click();
        for (int i = 0; i < c.steps; ++i)
            ASSERT_TRUE(page.step());
        EXPECT_EQ(page.game->score, c.points);
        page.frame();
        EXPECT_EQ(page.page->scoreLabel()->text(), c.box);
        ASSERT_EQ(page.game->scorePopups().size(), 1u);
        // The popup shows the plain number, "+10000", while the score box groups it with narrow
        // spaces.
        EXPECT_EQ(page.game->scorePopups().front().text, L"+" + std::to_wstring(c.points));
        // It drifts one cell per second from the eaten cell's centre.
        const Snake::ScorePopup& popup = page.game->scorePopups().front();
        // The length of the velocity is checked, not its direction.
        EXPECT_NEAR(std::hypot(popup.vx, popup.vy), 1.0f, 1e-5f);
    }
}

TEST_F(SnakeTest, EatingGrowsFiveCellsOverFiveStepsAndThePopupFadesWithin800Ms)
{
    start(seedFoodAt25thStep);
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(p.step());
    ASSERT_EQ(p.game->score, 6000);
    std::vector<size_t> counts;
    for (int i = 0; i < 6; ++i) {
        // Counted before each step: the first 5 is the board at the moment of eating, so the
        // growth begins with the step after it.
        counts.push_back(p.cells().size());
        ASSERT_TRUE(p.step());
    }
    EXPECT_EQ(counts, (std::vector<size_t>{5, 6, 7, 8, 9, 10}));
    // The sixth step adds nothing; growth has stopped at ten.
    EXPECT_EQ(p.cells().size(), 10u);

    SnakePage fade;
    fade.build(seedFoodAtSecondStep);
    fade.click();
    ASSERT_TRUE(fade.step());
    ASSERT_TRUE(fade.step());
    ASSERT_EQ(fade.game->scorePopups().size(), 1u);
    // 39 frames of 20 ms are 780 ms, shortly before the popup's end.
    for (int t = 0; t < 780; t += 20)
        fade.frame(20);
    ASSERT_FALSE(fade.game->scorePopups().empty());
    EXPECT_EQ(fade.game->scorePopups().front().text, L"+9750");
    // Three more frames reach 840 ms, past the 800.
    for (int t = 780; t < 840; t += 20)
        fade.frame(20);
    // Looks for the text instead of an empty list, so a popup from another food would not fail the
    // test.
    for (const auto& popup : fade.game->scorePopups())
        EXPECT_NE(popup.text, L"+9750");
}

TEST_F(SnakeTest, HighScoreScreenTakesUpToThreeUpperCaseCharacters)
{
    reachHighScoreScreen();
    Snake& game = *p.game;
    EXPECT_EQ(game.titleLabel()->text(), L"YOU GOT A HIGH SCORE!");
    EXPECT_EQ(game.subtitleLabel()->text(), L"Enter your name:");
    EXPECT_TRUE(game.letterRow()->isVisible());
    EXPECT_EQ(letters(), (std::vector<std::wstring>{L"_", L"_", L"_"}));
    // Fetches the colour anew on each call, because typing moves the highlight between boxes.
    auto colourOf = [&](int i) { return game.letterLabels()[size_t(i)]->getStyle<styles::TextColor>(); };
    // The handle colour marks the box the next character goes into, and the other boxes have the
    // active colour. After two letters the highlight has moved to the third box.
    EXPECT_EQ(colourOf(0), themePalette().handle);
    EXPECT_EQ(colourOf(1), themePalette().active);

    EXPECT_TRUE(p.type('a'));
    EXPECT_TRUE(p.type('b'));
    EXPECT_EQ(letters(), (std::vector<std::wstring>{L"A", L"B", L"_"}));
    EXPECT_EQ(colourOf(0), themePalette().active);
    EXPECT_EQ(colourOf(2), themePalette().handle);
    // Controls, lone surrogates and values beyond Unicode would make the name unwritable.
    for (int c : {0x07, 0x1B, 0x7F, 0x85, 0x9F, 0xD800, 0xDFFF, 0x110000, -5})
        EXPECT_TRUE(p.type(c)) << c;
    // The characters above were taken, so they reach nobody else, but the name did not change.
    EXPECT_EQ(game.typedName(), L"AB");
    EXPECT_TRUE(p.type(0xE9)); // é
    // The name is full after three, so the fourth character is taken and dropped.
    EXPECT_TRUE(p.type('d'));
    EXPECT_EQ(letters(), (std::vector<std::wstring>{L"A", L"B", L"\u00C9"}));
    // Removes the last character, here the accented one.
    EXPECT_TRUE(p.press(KeyCodes::Backspace));
    EXPECT_EQ(letters(), (std::vector<std::wstring>{L"A", L"B", L"_"}));
}

// Tests both sides of each boundary: the controls below 0x20 and from 0x7F to 0x9F, the surrogates
// from 0xD800 to 0xDFFF, and the end of Unicode at 0x10FFFF.
TEST(SnakeNames, OnlyScalarValuesThatAreNoControlsAreNameCharacters)
{
    const std::pair<int32_t, bool> cases[] = {
        {0x1F, false}, {0x20, true}, {'a', true}, {0x7E, true}, {0x7F, false}, {0x80, false}, {0x9F, false},
        {0xA0, true},  {0xD7FF, true}, {0xD800, false}, {0xDFFF, false}, {0xE000, true}, {0x10FFFF, true},
        {0x110000, false}, {-1, false},
    };
    for (const auto& [c, ok] : cases)
        EXPECT_EQ(isNameCharacter(c), ok) << std::hex << c;
}

// There is no way to leave the name screen without an entry: Escape stores what was typed so far,
// even an empty name.
TEST_F(SnakeTest, EnterEscapeAndFocusLossEachStoreTheName)
{
    const struct
    {
        const char* name;
        std::vector<int> typed;
        int key; // 0: the focus goes elsewhere
        std::wstring stored;
    } cases[] = {
        {"Enter", {'q', 'z'}, KeyCodes::Return, L"QZ"},
        {"Escape", {'x'}, KeyCodes::Escape, L"X"},
        {"Escape with nothing typed", {}, KeyCodes::Escape, L""},
        {"focus loss", {'k', 'l', 'm'}, 0, L"KLM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreFileScope none;
        writeFile(none.path, tableDocument("AAA", 3, "BBB", 2, "CCC", 1));
        SnakePage page;
        playFirstFoodIntoTheWall(page);
        ASSERT_EQ(page.game->state(), Snake::EnterName);
        for (int ch : c.typed)
            page.type(ch);
        // Key 0 moves the focus to the root, as a click elsewhere in the window would.
        if (c.key)
            page.press(c.key);
        else
            page.ui->setFocus(page.ui->root());
        page.frame();
        EXPECT_EQ(page.game->state(), Snake::GameOver);
        EXPECT_EQ(page.game->titleLabel()->text(), L"GAME OVER");
        EXPECT_EQ(page.game->highScore(0).name, c.stored);
        EXPECT_TRUE(page.game->highScore(0).isNew);
        EXPECT_EQ(page.game->highScore(0).score, page.game->score);
        EXPECT_EQ(page.page->nameLabels()[0]->text(), c.stored);
        EXPECT_EQ(page.page->nameLabels()[0]->getStyle<styles::TextColor>(), themePalette().active);
        EXPECT_EQ(page.page->scoreLabels()[0]->getStyle<styles::TextColor>(), themePalette().active);
        // The highlight belongs to the new entry alone; the old leader, now second, has the normal
        // colour.
        EXPECT_NE(page.page->nameLabels()[1]->getStyle<styles::TextColor>(), themePalette().active);
        EXPECT_EQ(page.page->nameLabels()[1]->text(), L"AAA");
        // Saved: a new page reads the entry back.
        SnakePage other;
        // A page built now has nothing but the file to load from. The entry is there without its
        // mark, as that lasts only for the game that made it.
        other.build(1);
        EXPECT_EQ(other.game->highScore(0).name, c.stored);
        EXPECT_FALSE(other.game->highScore(0).isNew);
    }
}

TEST_F(SnakeTest, TheNextHighScoreOfTheSameGameProposesTheLastName)
{
    // With three zeros in the table any points qualify, and after the first game two of the zeros
    // remain for the second.
    reachHighScoreScreen(tableDocument("AAA", 0, "BBB", 0, "CCC", 0));
    p.type('j');
    p.type('o');
    p.press(KeyCodes::Return);
    ASSERT_EQ(p.game->state(), Snake::GameOver);
    EXPECT_TRUE(p.press(KeyCodes::Return)); // Enter restarts from "GAME OVER"
    ASSERT_EQ(p.game->state(), Snake::Playing);
    EXPECT_EQ(p.game->score, 0);
    // One food is enough: playFor steers to it and then runs straight on until the game ends.
    p.playFor(1);
    ASSERT_EQ(p.game->state(), Snake::EnterName);
    // The proposal sits in the boxes as if typed, with the third still free.
    EXPECT_EQ(letters(), (std::vector<std::wstring>{L"J", L"O", L"_"}));
}

// A score goes above the first entry that is lower, so on a tie the older entry stays ahead. The
// result is the slot, or -1 when no entry is lower.
TEST(SnakeTable, PlacementOfAScoreInTheTable)
{
    const struct
    {
        const char* name;
        int32_t score;
        int slot;
        std::vector<int32_t> after;
    } cases[] = {
        {"above all", 60000, 0, {60000, 50000, 35000}},
        {"equal to the first goes below it", 50000, 1, {50000, 50000, 35000}},
        {"between", 40000, 1, {50000, 40000, 35000}},
        {"equal to the third enters nowhere", 20000, -1, {50000, 35000, 20000}},
        {"below all", 100, -1, {50000, 35000, 20000}},
    };
    for (const auto& c : cases) {
        Snake::HighScoreTable table = defaultHighScores();
        // A mark left from an earlier game. An insertion has to clear it; a score that finds no
        // place must leave it alone.
        table[1].isNew = true;
        EXPECT_EQ(insertHighScore(table, {L"NEW", true, c.score}), c.slot) << c.name;
        std::vector<int32_t> scores;
        for (const auto& e : table)
            scores.push_back(e.score);
        EXPECT_EQ(scores, c.after) << c.name;
        // Expects the mark on the new slot alone or, after -1, still on entry 1.
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(table[i].isNew, int(i) == c.slot || (c.slot < 0 && i == 1)) << c.name << i;
    }
}

// Ties are tested at both ends: 10000 against a lowest entry of 10000 earns nothing, while against
// a first entry of 10000 it earns second place.
TEST_F(SnakeTest, AScoreEqualToTheLowestEntryEndsTheGameWithoutTheHighScoreScreen)
{
    writeFile(scores.path, tableDocument("AAA", 30000, "BBB", 20000, "CCC", 10000));
    playFirstFoodIntoTheWall(p);
    ASSERT_EQ(p.game->score, 10000);
    EXPECT_EQ(p.game->state(), Snake::GameOver);

    // Equal to the first and above the second: second place.
    SnakePage second;
    // The first page still exists with its old table; the second is built after this write and so
    // loads the new one.
    writeFile(scores.path, tableDocument("AAA", 10000, "BBB", 9000, "CCC", 8000));
    playFirstFoodIntoTheWall(second);
    ASSERT_EQ(second.game->state(), Snake::EnterName);
    second.type('z');
    second.press(KeyCodes::Return);
    EXPECT_EQ(second.game->highScore(0).name, L"AAA");
    EXPECT_EQ(second.game->highScore(1).name, L"Z");
    EXPECT_EQ(second.game->highScore(1).score, 10000);
    // Z moved BBB down to third, and CCC fell out.
    EXPECT_EQ(second.game->highScore(2).name, L"BBB");
}

TEST_F(SnakeTest, AClickOrFocusLossPausesAndAClickContinuesTheSameGame)
{
    for (const bool byFocus : {false, true}) {
        SCOPED_TRACE(byFocus ? "focus loss" : "click");
        SnakePage page;
        page.build(seedFoodOffTheRow);
        page.click();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(page.step());
        // Three steps make three cells, so the snake is still growing when the pause begins.
        const auto cells = page.cells();
        if (byFocus)
            page.ui->setFocus(page.ui->root());
        else
            page.click();
        EXPECT_EQ(page.game->state(), Snake::Paused);
        EXPECT_EQ(page.game->titleLabel()->text(), L"PAUSED");
        EXPECT_EQ(page.game->subtitleLabel()->text(), L"Click to continue");
        page.frame();
        // A whole second would be eight steps in play; paused, it moves nothing.
        page.frame(1000);
        EXPECT_FALSE(page.game->isUpdatePending());
        EXPECT_EQ(page.cells(), cells);
        page.click();
        EXPECT_EQ(page.game->state(), Snake::Playing);
        ASSERT_TRUE(page.step());
        // One cell more, not several: the time spent paused is not made up after the click.
        EXPECT_EQ(page.cells().size(), cells.size() + 1);
        // cells() lists a row from left to right, so for a snake lying on row 6 and heading right
        // the last cell is the head.
        EXPECT_EQ(page.game->head(), (Cell{cells.back().x + 1, 6}));
    }
}

TEST_F(SnakeTest, EnterStartsOnlyFromGameOverAndEveryKeyIsTaken)
{
    p.build(seedFoodOffTheRow);
    // Gives the game the focus without a click, which would have started it.
    p.game->focus();
    EXPECT_TRUE(p.press(KeyCodes::Return));
    EXPECT_EQ(p.game->state(), Snake::Title);
    EXPECT_TRUE(p.type('a'));
    // Tab would otherwise move the focus away, and losing the focus pauses a game.
    EXPECT_TRUE(p.press(KeyCodes::Tab));
    EXPECT_TRUE(p.game->hasFocus());

    p.click();
    ASSERT_TRUE(p.step());
    p.click();
    ASSERT_EQ(p.game->state(), Snake::Paused);
    // Enter does not end a pause; that takes a click.
    EXPECT_TRUE(p.press(KeyCodes::Return));
    EXPECT_EQ(p.game->state(), Snake::Paused);

    p.click();
    while (p.game->state() == Snake::Playing)
        ASSERT_TRUE(p.step());
    ASSERT_EQ(p.game->state(), Snake::GameOver);
    EXPECT_TRUE(p.press(KeyCodes::Return));
    EXPECT_EQ(p.game->state(), Snake::Playing);
    // The old snake is gone at once, and the new one appears with its first step.
    EXPECT_TRUE(p.cells().empty());
}

// Checks the repaint region from both sides. It must be large enough, so that painting just the
// dirty parts gives the same picture as painting everything, and small enough to stay within the
// board and the score box.
TEST_F(SnakeTest, WhilePlayingOnlyWhatChangedOnTheBoardRepaints)
{
    start(seedFoodAtSecondStep);
    // The starting picture, drawn in full; from here on it is updated through dirty regions only.
    auto shown = corvid::test::renderAll(*p.ui);
    // dirty is emptied after each frame, while all gathers the whole run.
    Region dirty, all;
    auto token = std::make_shared<int>(0);
    p.ui->onDirtyRegion.connect(token, [&](const Region& r) {
        dirty.op(r, Region::Op::Union);
        all.op(r, Region::Op::Union);
    });
    // Steps, the food eaten at the second, its popup drifting and fading away.
    for (int i = 0; i < 60; ++i) {
        p.frame(20);
        p.ui->render(shown->canvas(), dirty);
        dirty = Region();
    }
    ASSERT_EQ(p.game->score, 9750);
    ASSERT_TRUE(p.game->scorePopups().empty());
    // A change that was not reported as dirty would remain as a stale pixel in the updated
    // picture.
    EXPECT_EQ(corvid::test::differingPixels(*shown, *corvid::test::renderAll(*p.ui)), 0);

    const Rect board = p.game->boundsInWindow();
    const IRect inside{int32_t(board.left), int32_t(board.top), int32_t(board.right), int32_t(board.bottom)};
    // The score box lies to the left of the board and changes when the food is eaten.
    const IRect scoreBox = IRect{0, 40, int32_t(board.left), 64};
    Region outside = all;
    outside.op(inside, Region::Op::Difference);
    outside.op(scoreBox, Region::Op::Difference);
    EXPECT_TRUE(outside.isEmpty());
    // The cells a step touches, not the board.
    Region stepped;
    // Connected after the long run, so it gathers the region of a single step.
    p.ui->onDirtyRegion.connect(token, [&](const Region& r) { stepped.op(r, Region::Op::Union); });
    ASSERT_TRUE(p.step());
    EXPECT_FALSE(stepped.isEmpty());
    EXPECT_FALSE(stepped.contains(inside));
}

// The parameter is the backing scale the page is drawn at.
class SnakePixels : public ::testing::TestWithParam<float>
{
};

INSTANTIATE_TEST_SUITE_P(Scales, SnakePixels, ::testing::Values(1.0f, 2.0f));

TEST_P(SnakePixels, TitleBoardWithAPopupAndNameEntryAsReviewed)
{
    const float scale = GetParam();
    ScoreFileScope scores;
    writeFile(scores.path, tableDocument("AAA", 3, "BBB", 2, "CCC", 1));
    SnakePage page;
    // Set before the page is built, so its first layout and drawing already use this scale.
    page.ui->setBackingScale(scale);
    page.build(seedFoodAtSecondStep);
    const auto title = corvid::test::renderAll(*page.ui);
    corvid::test::writeSnapshot(*title, "gondra-snake-title", scale);
    page.click();
    // The food goes at the second step. Two steps later, some 250 ms on, its popup is still
    // visible, well inside its 800 ms.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(page.step());
    ASSERT_EQ(page.game->scorePopups().size(), 1u);
    const auto board = corvid::test::renderAll(*page.ui);
    corvid::test::writeSnapshot(*board, "gondra-snake-board", scale);
    // 9750 points beat the stored 3, so running into the wall leads to the name screen.
    while (page.game->state() == Snake::Playing)
        ASSERT_TRUE(page.step());
    ASSERT_EQ(page.game->state(), Snake::EnterName);
    page.type('a');
    // Two letters of three, so the picture shows filled boxes and the highlighted empty one.
    page.type('b');
    page.frame();
    const auto entry = corvid::test::renderAll(*page.ui);
    corvid::test::writeSnapshot(*entry, "gondra-snake-name", scale);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewedTitle = scale == 1 ? 11900302516989769169ull : 1721963787009670217ull;
    // Each scale has its own checksum, since the pictures differ in size. Any change to drawing,
    // fonts, layout, seed or step count alters these values.
    const uint64_t reviewedBoard = scale == 1 ? 13572436908137698882ull : 8233968993861904776ull;
    const uint64_t reviewedEntry = scale == 1 ? 10995403119578784611ull : 1569681937593469456ull;
    // The failure prints the new checksum. The snapshots were written before this point, so a
    // changed picture can be looked at before its value is pinned.
    EXPECT_EQ(corvid::test::pixelChecksum(*title), reviewedTitle) << corvid::test::pixelChecksum(*title);
    EXPECT_EQ(corvid::test::pixelChecksum(*board), reviewedBoard) << corvid::test::pixelChecksum(*board);
    EXPECT_EQ(corvid::test::pixelChecksum(*entry), reviewedEntry) << corvid::test::pixelChecksum(*entry);
}

// The sign stands apart from the grouping, so -1234 reads like 1234 with a minus in front. The
// lowest 32-bit value is included because its positive counterpart does not fit into 32 bits; it
// is written as a subtraction for the same reason.
TEST(SnakeScoreText, GroupsThousandsWithNarrowNoBreakSpaces)
{
    const std::pair<int32_t, const wchar_t*> cases[] = {
        {0, L"0"},
        {999, L"999"},
        {9990, L"9\u202F990"},
        {10000, L"10\u202F000"},
        {35000, L"35\u202F000"},
        {1234567, L"1\u202F234\u202F567"},
        {-1234, L"-1\u202F234"},
        {-2147483647 - 1, L"-2\u202F147\u202F483\u202F648"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(formatScore(n), text) << n;
}

} // namespace
} // namespace corvid::gondra::snaketest
