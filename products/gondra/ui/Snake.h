#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/platform/Random.h"
#include "engine/platform/SettingsFile.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
class Gradient;
class HListContainer;
class Label;
} // namespace corvid

namespace corvid::gondra {

// The small game on the last page of the modulation area: a snake on a 47 × 13 board that
// eats food worth more the sooner it is eaten, and the three best scores with their names,
// kept in the settings file "SnakeScore" that every instance of every process reads and
// writes. It sends nothing to the audio side; the page sets its speed. Timed by its UI's
// frame clock; the food cells and popup drifts come from a generator of its own. Main
// thread only.
class Snake : public UIComponent
{
public:
    enum State : int32_t { Title = 0, GameOver = 1, Paused = 2, Playing = 3, EnterName = 4 };

    struct Cell
    {
        int32_t x = -1;
        int32_t y = -1;
        friend bool operator==(const Cell&, const Cell&) = default;
    };

    struct HighScore
    {
        std::wstring name;
        bool isNew = false;
        int32_t score = 0;
        friend bool operator==(const HighScore&, const HighScore&) = default;
    };
    using HighScoreTable = std::array<HighScore, 3>;

    // A "+points" text that drifts away from the eaten cell and fades.
    struct ScorePopup
    {
        std::wstring text;
        float x = 0, y = 0;   // cells from the board's top-left corner
        float vx = 0, vy = 0; // cells per second
        uint32_t colour = 0;
        float age = 0;        // seconds
    };

    static constexpr int32_t columns = 47;
    static constexpr int32_t rows = 13;
    static constexpr int32_t cellCount = columns * rows;
    static constexpr size_t maxQueuedTurns = 4;
    // How much of a typed name is kept, and how much of a stored one the page shows.
    static constexpr size_t maxTypedName = 3;

    // The generator starts from `seed`; give a fixed one for repeatable boards.
    explicit Snake(uint64_t seed = freshSeed());
    ~Snake() override;

    // A seed that differs between games of one process and between processes.
    static uint64_t freshSeed();

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    const HighScore& highScore(int i) const { return highScores[size_t(i)]; }
    State state() const { return state_; }
    // The name typed on the high-score screen (kept for the next one).
    const std::wstring& typedName() const { return name; }
    bool isOccupied(int32_t x, int32_t y) const;
    Cell food() const { return food_; }
    Cell head() const { return body[size_t(headIndex)]; }
    Cell heading() const { return direction; }
    int32_t length() const { return length_; }
    int32_t foodAgeMs() const { return foodAgeMs_; }
    // Milliseconds per step at the current speed.
    int32_t stepInterval() const;
    const std::deque<ScorePopup>& scorePopups() const { return popups; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Label>& subtitleLabel() const { return subtitleLabel_; }
    const std::array<std::shared_ptr<Label>, 3>& letterLabels() const { return letterLabels_; }
    const std::shared_ptr<HListContainer>& letterRow() const { return letterRow_; }

    // Read by the page; the page sets the speed (steps per second) from its parameter.
    int32_t score = 0;
    float speed = 15;

    // After the table was loaded or a score entered.
    EventSlot<> highScoresChanged;
    EventSlot<> scoreChanged;

private:
    void onKey(KeyEvent& event);
    void onClick();
    void onFocusLost();
    void reset();
    void setState(State s);
    void step();
    void placeFood();
    void loadHighScores();
    void saveHighScores();
    void commitName();
    ScorePopup makeScorePopup(int32_t points, Cell cell, uint32_t colour);
    // The file's table with the entries that could not be saved put back in.
    void readTable();
    uint32_t now() const;
    Rect cellBounds(Cell c) const;
    void redrawCell(Cell c);
    // Where a popup paints, its shadow included.
    Rect popupBounds(const ScorePopup& p) const;

    std::wstring name;
    int64_t lastTickMs = 0;
    int64_t elapsedMs = 0;
    Cell direction{1, 0};
    std::array<Cell, maxQueuedTurns> turnQueue{};
    size_t queuedTurns = 0;
    std::array<Cell, cellCount> body{};
    std::array<uint8_t, cellCount> occupied{};
    int32_t occupiedCells = 0;
    Cell food_;
    int32_t length_ = 5;
    int32_t headIndex = 0;
    int32_t foodAgeMs_ = 0;
    Random random;
    State state_ = Title;
    std::deque<ScorePopup> popups;
    HighScoreTable highScores;
    ClickHandler clickHandler;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> subtitleLabel_;
    std::array<std::shared_ptr<Label>, 3> letterLabels_;
    std::shared_ptr<HListContainer> letterRow_;
    std::shared_ptr<const Gradient> stripeShader;
    // Entries whose save failed: kept in the table over reloads until a save succeeds.
    std::vector<HighScore> unsaved;
    bool saveFailureLogged = false;
    SettingsFile settings;
};

// The table stored in the file when it holds none.
Snake::HighScoreTable defaultHighScores();
// The table a "snake.highScore" subtree describes: the defaults, overwritten in order by
// its first three children ("name" in UTF-8, empty when missing; "score" as decimal
// text, 0 when missing or not a 32-bit integer), then sorted by score, highest first
// (stable). Takes any tree.
Snake::HighScoreTable highScoresFromTree(const boost::property_tree::ptree& subtree);
// The subtree that stores the table: an array of three {"name", "score"} objects.
boost::property_tree::ptree highScoresToTree(const Snake::HighScoreTable& table);
// Puts the entry in the first place whose score it beats, moving the lower ones down (the
// last drops out); -1 when it beats none. Clears every other entry's isNew mark when it
// enters.
int insertHighScore(Snake::HighScoreTable& table, const Snake::HighScore& entry);
// Whether a typed character may become part of a name: a Unicode scalar value that is no
// control character.
bool isNameCharacter(int32_t character);

} // namespace corvid::gondra
