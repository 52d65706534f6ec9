/*
 * Runs a snake game as a UI component, with a three-entry high score table kept in the settings.
 * While the state is Playing, update() turns clock time into fixed-length steps, and step() moves
 * the snake, scores and places new food, or ends the game. paint() draws the snake from the
 * occupied grid; the body ring only tells which cell the tail leaves next. Clicks, keys and focus
 * loss go through setState(), which resets the board for a new game but not after a pause. Whoever
 * starts play must also call requestUpdate(), because update() asks for another frame only while
 * playing.
 */
#include "products/gondra/ui/Snake.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/UILaneBackground.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <random>

namespace corvid::gondra {

namespace {

using boost::property_tree::ptree;

// Marks both an empty body slot and absent food. It fails onBoard(), so redrawCell() and paint()
// skip it and no cell the head enters can equal it.
constexpr Snake::Cell noCell{-1, -1};
// Seconds. Tied to the fade in paint(): 500 - 625 × 0.8 = 0, so a popup is fully transparent just
// when update() drops it.
constexpr float popupLifetime = 0.8f;
constexpr uint8_t dimmedAlpha = 100;

// Row by row, so the cell must be on the board: {columns, 0} would give the same index as {0, 1}.
// Callers test onBoard() or the coordinates first.
int32_t cellIndex(Snake::Cell c)
{
    return c.y * Snake::columns + c.x;
}

bool onBoard(Snake::Cell c)
{
    return c.x >= 0 && c.x < Snake::columns && c.y >= 0 && c.y < Snake::rows;
}

// Per channel, alpha included: a × (1 − f) + b × f.
uint32_t blendColours(uint32_t a, uint32_t b, float f)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        // The added 0.5 makes the later truncation round to nearest: mixing 0 and 255 with f = 0.5
        // gives 127.5 + 0.5 = 128.
        const float mixed = std::clamp(ca * (1 - f) + cb * f + 0.5f, 0.0f, 255.0f);
        out |= uint32_t(mixed) << shift;
    }
    return out;
}

uint32_t withAlpha(uint32_t argb, uint8_t alpha)
{
    return (argb & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
}

// Fresh food is worth 10000, halving towards 2000 every 3 s of game time.
float freshness(int32_t foodAgeMs)
{
    return std::exp2(-float(foodAgeMs) * 0.00033333333f);
}

// The whole text must be one int32 number. An empty text, a trailing character as in "120x", or an
// overflow gives 0 rather than a partial value.
int32_t parseScore(const std::string& text)
{
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end ? value : 0;
}

// Playing gets an empty text here and in secondLine(), but setState() hides the labels in that
// state and asks for neither.
const wchar_t* headline(Snake::State s)
{
    switch (s) {
    case Snake::Title: return L"SNAKE!";
    case Snake::GameOver: return L"GAME OVER";
    case Snake::Paused: return L"PAUSED";
    case Snake::EnterName: return L"YOU GOT A HIGH SCORE!";
    case Snake::Playing: break;
    }
    return L"";
}

const wchar_t* secondLine(Snake::State s)
{
    switch (s) {
    case Snake::Title: return L"Click to start";
    case Snake::GameOver: return L"Click to restart";
    case Snake::Paused: return L"Click to continue";
    case Snake::EnterName: return L"Enter your name:";
    case Snake::Playing: break;
    }
    return L"";
}

// In stored order: a file's entries replace them one by one before the table is sorted.
Snake::HighScoreTable storedDefaults()
{
    // Lowest first, so a file with a single entry replaces the 20000 default and the 35000 and
    // 50000 ones remain.
    return {{{L"QYV", false, 20000}, {L"U.Y", false, 35000}, {L"WUJ", false, 50000}}};
}

void sortHighestFirst(Snake::HighScoreTable& table)
{
    // Stable, so entries with equal scores keep the order they had.
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
}

} // namespace

Snake::HighScoreTable defaultHighScores()
{
    Snake::HighScoreTable table = storedDefaults();
    sortHighestFirst(table);
    return table;
}

Snake::HighScoreTable highScoresFromTree(const ptree& subtree)
{
    Snake::HighScoreTable table = storedDefaults();
    size_t i = 0;
    for (const auto& child : subtree) {
        // Entries beyond the table's size are ignored; a shorter list leaves the remaining
        // defaults in place.
        if (i == table.size())
            break;
        const ptree& entry = child.second;
        Snake::HighScore& e = table[i++];
        const auto name = entry.get_child_optional(ptree::path_type("name", '\0'));
        const auto score = entry.get_child_optional(ptree::path_type("score", '\0'));
        // A missing field does not reject the entry: the name becomes empty or the score 0, and
        // the slot still counts as filled.
        e.name = name ? fromUtf8(name->data()) : std::wstring();
        e.score = score ? parseScore(score->data()) : 0;
        e.isNew = false;
    }
    sortHighestFirst(table);
    return table;
}

// Writes the entries in table order, since highScoresFromTree() reads them by position. isNew is
// not stored.
ptree highScoresToTree(const Snake::HighScoreTable& table)
{
    ptree array;
    for (const Snake::HighScore& e : table) {
        ptree entry;
        entry.put_child(ptree::path_type("name", '\0'), ptree(toUtf8(e.name)));
        entry.put_child(ptree::path_type("score", '\0'), ptree(std::to_string(e.score)));
        array.push_back({std::string(), entry});
    }
    return array;
}

// Expects a table sorted highest first and keeps it so. Returns the slot taken, or -1 with the
// table and its isNew flags untouched when the score beats nothing.
int insertHighScore(Snake::HighScoreTable& table, const Snake::HighScore& entry)
{
    int slot = 0;
    // A tie goes below the older entry: 35000 against 50000, 35000, 20000 passes two slots and
    // lands in slot 2, pushing out 20000.
    while (slot < int(table.size()) && entry.score <= table[size_t(slot)].score)
        ++slot;
    if (slot == int(table.size()))
        return -1;
    // Runs from the end upwards, so each entry is copied before it is overwritten; the lowest one
    // falls off.
    for (int i = int(table.size()) - 1; i > slot; --i)
        table[size_t(i)] = table[size_t(i - 1)];
    // Clears the flags before the new entry is written, so no more than one entry is marked new.
    for (auto& e : table)
        e.isNew = false;
    table[size_t(slot)] = entry;
    return slot;
}

// Return and Backspace that arrive as Character events are C0 controls and are rejected here, so
// onKey() handles them through KeyDown alone.
bool isNameCharacter(int32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return false; // C0, DEL and C1 controls
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// The counter makes the seed differ between calls even within one clock tick; it is atomic, so
// games may be created on several threads.
uint64_t Snake::freshSeed()
{
    static std::atomic<uint64_t> counter{0};
    uint64_t entropy = 0;
    try {
        std::random_device device;
        entropy = (uint64_t(device()) << 32) ^ device();
    } catch (const std::exception&) {
        // No entropy source: the clock and the counter still differ from game to game.
    }
    const auto ticks = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return entropy ^ ticks ^ (++counter * 0x9E3779B97F4A7C15ull);
}

Snake::Snake(uint64_t seed) : food_(noCell), random(seed), settings(L"SnakeScore")
{
    setMouseChildren(false);
    setFocusable(true);

    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setStyles(textStyles::large);
    titleLabel_->setStyle<styles::TextWeight>(2);
    titleLabel_->setHorizontalAlignment(Center);
    titleLabel_->setVerticalAlignment(Center);
    titleLabel_->setMarginBottom(40);
    addChild(titleLabel_);

    subtitleLabel_ = std::make_shared<Label>();
    subtitleLabel_->setText(L"Click to start");
    subtitleLabel_->setHorizontalAlignment(Center);
    subtitleLabel_->setVerticalAlignment(Center);
    subtitleLabel_->setMarginTop(10);
    addChild(subtitleLabel_);

    letterRow_ = std::make_shared<HListContainer>();
    letterRow_->setHorizontalAlignment(Center);
    letterRow_->setVerticalAlignment(Center);
    letterRow_->setMarginTop(60);
    letterRow_->setSpacing(2);
    for (auto& letter : letterLabels_) {
        letter = std::make_shared<Label>();
        letter->setStyles(textStyles::huge);
        letter->setStyle<styles::TextColor>(themePalette().active);
        letter->setTextAlignment(Label::Center);
        letter->setMarkup(false); // typed characters are text, never markup
        letter->setFixedWidth(25);
        letterRow_->addChild(letter);
    }
    addChild(letterRow_);

    reset();
    // reset() has just placed food; it is taken away again so that the title screen shows an empty
    // board.
    food_ = noCell;
    setState(Title);

    const auto self = tracker();
    clickHandler.attach(self);
    clickHandler.onClick.connect(self, [this] { onClick(); });
    keyEventSlot(KeyEvent::KeyDown, EventPhase::Bubble).connect(self, [this](KeyEvent& e) { onKey(e); });
    keyEventSlot(KeyEvent::Character, EventPhase::Bubble).connect(self, [this](KeyEvent& e) { onKey(e); });
    focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect(self, [this] { onFocusLost(); });
    // Clock readings are kept across joining or leaving a UI with another clock.
    followAnimationClock(*this, [this](int32_t shift) { lastTickMs += shift; });

    stripeShader = makeDiagonalStripes({0, 0}, themePalette().control_background, themePalette().panel_background);

    loadHighScores();
    settings.onChanged.connect(self, [this] { loadHighScores(); });
}

Snake::~Snake() = default;

uint32_t Snake::now() const
{
    return animationTimeMillis(*this);
}

// A position off the board counts as free; it must not reach cellIndex(), which could map it to a
// cell in another row.
bool Snake::isOccupied(int32_t x, int32_t y) const
{
    return onBoard({x, y}) && occupied[size_t(cellIndex({x, y}))] != 0;
}

int32_t Snake::stepInterval() const
{
    // A speed that is no positive number steps once a second rather than never or always.
    const double interval = speed > 0 ? std::floor(1000.0 / double(speed)) : 1000.0;
    return int32_t(std::clamp(interval, 1.0, 60000.0));
}

void Snake::reset()
{
    length_ = 5;
    headIndex = 0;
    direction = {1, 0};
    queuedTurns = 0;
    // step() reads slots behind the snake before they have been written, and noCell tells it that
    // there is no tail to remove.
    body.fill(noCell);
    // The start cell is not marked: the snake shows from its first step on.
    body[0] = {4, 6};
    occupied.fill(0);
    occupiedCells = 0;
    // Needs the cleared grid and the zero count above, because it picks among the unmarked cells.
    placeFood();
    if (score != 0) {
        score = 0;
        invalidate(&score);
    }
    lastTickMs = now();
    elapsedMs = 0;
    popups.clear();
}

void Snake::setState(State s)
{
    // Repeating a state does nothing, except for Title, so the constructor's call fills in the
    // labels even if the state is already Title. Pausing is refused on the title and game over
    // screens, because onFocusLost() asks for it there too.
    if ((state_ != Title && state_ == s) || (s == Paused && (state_ == GameOver || state_ == Title)))
        return;
    if (s == Playing) {
        titleLabel_->setVisibility(Hidden);
        subtitleLabel_->setVisibility(Hidden);
        letterRow_->setVisibility(Hidden);
        // Resuming from a pause keeps the board, score and popups; starting from another state
        // begins a new game.
        if (state_ != Paused)
            reset();
    } else {
        titleLabel_->setVisibility(Visible);
        subtitleLabel_->setVisibility(Visible);
        setLabelTextWhenChanged(*titleLabel_, headline(s));
        setLabelTextWhenChanged(*subtitleLabel_, secondLine(s));
        letterRow_->setVisibility(s == EnterName ? Visible : Hidden);
    }
    state_ = s;
    redraw();
}

void Snake::onKey(KeyEvent& event)
{
    const bool keyDown = event.type() == KeyEvent::KeyDown;
    if (state_ == GameOver && keyDown && event.keyCode() == KeyCodes::Return) {
        lastTickMs = now();
        setState(Playing);
        requestUpdate();
    }
    if (state_ == EnterName) {
        // The edits go to a copy, so a key that changes nothing, such as Backspace on an empty
        // name, causes no invalidation or repaint.
        std::wstring copy = name;
        if (keyDown && event.keyCode() == KeyCodes::Backspace && !copy.empty())
            copy.pop_back();
        if (event.type() == KeyEvent::Character && isNameCharacter(event.character())
            && copy.size() < maxTypedName)
            copy.push_back(toUpper(wchar_t(event.character())));
        if (copy != name) {
            name = copy;
            // commitProperties() then writes the name into the letter boxes.
            invalidate(&name);
            redraw();
        }
        if (keyDown && (event.keyCode() == KeyCodes::Return || event.keyCode() == KeyCodes::Escape)) {
            // Must come before the state change: the score is still that of the finished game, and
            // the next start resets it.
            commitName();
            setState(GameOver);
        }
    } else if (state_ == Playing && keyDown) {
        // When the queue is full, a new arrow replaces the last waiting turn, so the write below
        // stays inside turnQueue.
        queuedTurns = std::min(queuedTurns, maxQueuedTurns - 1);
        Cell turn{0, 0};
        switch (event.keyCode()) {
        case KeyCodes::Left: turn = {-1, 0}; break;
        case KeyCodes::Up: turn = {0, -1}; break;
        case KeyCodes::Right: turn = {1, 0}; break;
        case KeyCodes::Down: turn = {0, 1}; break;
        default: break;
        }
        if (turn != Cell{0, 0})
            turnQueue[queuedTurns++] = turn;
    }
    // While focused the game takes every key, so no host or editor shortcut fires in play.
    event.stopPropagation();
}

void Snake::onClick()
{
    switch (state_) {
    case Playing: setState(Paused); break;
    // Clicks are ignored here, so one cannot discard a name that is still being typed.
    case EnterName: break;
    case Title:
    case GameOver:
    case Paused:
        // Without this the whole time spent paused would count as elapsed in the next update().
        lastTickMs = now();
        setState(Playing);
        requestUpdate();
        break;
    }
}

// Leaving the game during name entry saves what has been typed so far; in a running game it
// pauses.
void Snake::onFocusLost()
{
    if (state_ == EnterName) {
        commitName();
        setState(GameOver);
    } else {
        setState(Paused);
    }
}

void Snake::update()
{
    UIComponent::update();
    if (state_ != Playing)
        return;
    requestUpdate();
    const uint32_t t = now();
    // The unsigned difference read as signed survives the wrap of the 32-bit clock: from
    // 0xFFFFFFF0 to 0x10 is 32 ms. A clock that went back counts as 0.
    const int64_t dt = std::max<int32_t>(0, int32_t(t - uint32_t(lastTickMs)));
    lastTickMs = t;
    const int32_t interval = stepInterval();
    // Limits the catch-up after a stall. With an interval of 100 ms, a gap of 1000 ms is cut to
    // 300: two steps run, and the last 100 waits because the loop below needs more than one
    // interval.
    elapsedMs = std::min<int64_t>(elapsedMs + dt, 3 * int64_t(interval));
    const float seconds = float(dt) / 1000.0f;
    // Only what changes is repainted: the popups where they were and are, the food (its
    // colour follows its age) and the cells the steps touch.
    for (const ScorePopup& p : popups)
        redrawPart(popupBounds(p));
    for (ScorePopup& p : popups) {
        p.age += seconds;
        p.x += p.vx * seconds;
        p.y += p.vy * seconds;
    }
    // Popups are appended in order and age together, so the oldest is at the front and checking
    // there is enough.
    while (!popups.empty() && popups.front().age > popupLifetime)
        popups.pop_front();
    redrawCell(food_);
    while (elapsedMs > interval) {
        step();
        // Age advances with steps, not with the clock. Food placed by this step is already one
        // interval old at the next: eaten then at 100 ms per step, it brings 9800 instead of
        // 10000.
        foodAgeMs_ += interval;
        elapsedMs -= interval;
    }
    // Repeated because a step may have moved the food; the call above covered its old cell.
    redrawCell(food_);
    for (const ScorePopup& p : popups)
        redrawPart(popupBounds(p));
}

Rect Snake::cellBounds(Cell c) const
{
    const float cw = size().width / float(columns), ch = size().height / float(rows);
    return {float(c.x) * cw, float(c.y) * ch, float(c.x + 1) * cw, float(c.y + 1) * ch};
}

void Snake::redrawCell(Cell c)
{
    if (onBoard(c))
        redrawPart(cellBounds(c));
}

// Popup positions are in cells, and the right and bottom of cell {0, 0} are the cell size used to
// scale them. The placement must match paint(), or moving text would leave traces.
Rect Snake::popupBounds(const ScorePopup& p) const
{
    Rect ink;
    measureText(font(), p.text, &ink);
    const Rect cell = cellBounds({0, 0});
    const float x = p.x * cell.right - (ink.left + ink.right) / 2;
    const float y = p.y * cell.bottom - (ink.top + ink.bottom) / 2;
    // The ink with its shadow one unit down and right, and a unit for anti-aliasing.
    return {x + ink.left - 1, y + ink.top - 1, x + ink.right + 2, y + ink.bottom + 2};
}

void Snake::step()
{
    if (state_ != Playing)
        return;
    // The first queued turn that is neither a reversal nor the heading itself wins; the
    // ones behind it wait for the next steps.
    while (queuedTurns > 0) {
        const Cell turn = turnQueue[0];
        std::copy(turnQueue.begin() + 1, turnQueue.begin() + ptrdiff_t(queuedTurns), turnQueue.begin());
        --queuedTurns;
        // Heading {1, 0}, a turn of {-1, 0} makes the x sum 0 and {1, 0} makes the y sum 0, so
        // both are dropped; {0, -1} gives 1 and -1 and is taken.
        if (direction.x + turn.x != 0 && direction.y + turn.y != 0) {
            direction = turn;
            break;
        }
    }
    const Cell head = body[size_t(headIndex)];
    const Cell next{head.x + direction.x, head.y + direction.y};
    headIndex = (headIndex + 1) % cellCount;
    // The tail leaves before the head arrives, so the head may take the cell it frees.
    const int32_t tail = (headIndex - length_ + cellCount) % cellCount;
    const Cell tailCell = body[size_t(tail)];
    // The start cell is in the body without being marked: count only what was marked.
    if (tailCell.x >= 0 && tailCell.y >= 0 && occupied[size_t(cellIndex(tailCell))] != 0) {
        occupied[size_t(cellIndex(tailCell))] = 0;
        --occupiedCells;
        redrawCell(tailCell);
    }
    // The board test must come first, since cellIndex() is not valid for a cell outside. On a
    // crash the head is not drawn into the new cell.
    if (!onBoard(next) || occupied[size_t(cellIndex(next))] != 0) {
        // Slot 2 is the lowest of the sorted table. The strict comparison agrees with
        // insertHighScore(), where a tie does not displace an entry.
        setState(score > highScores[2].score ? EnterName : GameOver);
        return;
    }
    occupied[size_t(cellIndex(next))] = 1;
    ++occupiedCells;
    redrawCell(next);
    // Must come before the head is written: once length_ has reached cellCount, the tail and the
    // head share one slot.
    body[size_t(tail)] = noCell;
    body[size_t(headIndex)] = next;
    if (next != food_)
        return;
    // The slots behind the old tail are empty, so the snake grows over the next five steps.
    length_ = std::min(length_, cellCount - 5) + 5;
    const float f = freshness(foodAgeMs_);
    // The score comes in multiples of 50: f = 1 gives floor(200.5) = 200, so 10000; f = 0.5 gives
    // 120, so 6000; very old food gives 40, so 2000.
    const int32_t points = 50 * int32_t(std::floor(160.0f * f + 40.5f));
    score += points;
    invalidate(&score);
    popups.push_back(makeScorePopup(points, next, blendColours(themePalette().active, themePalette().modulation, f)));
    placeFood();
}

Snake::ScorePopup Snake::makeScorePopup(int32_t points, Cell cell, uint32_t colour)
{
    ScorePopup p;
    p.text = L"+" + std::to_wstring(points);
    p.x = float(cell.x) + 0.5f;
    p.y = float(cell.y) + 0.5f;
    p.colour = colour;
    float vx = 0, vy = 0, lengthSquared = 0;
    // Draws again until the point lies in a ring between radius 0.1 and 1. Without the outer
    // limit, the square's corners would favour diagonals; the inner one avoids dividing by almost
    // zero. The scaled result is a speed of one cell per second.
    do {
        vx = random.nextFloatInRange(-1, 1);
        vy = random.nextFloatInRange(-1, 1);
        lengthSquared = vx * vx + vy * vy;
    } while (lengthSquared < 0.01f || lengthSquared > 1.0f);
    const float norm = std::sqrt(lengthSquared);
    p.vx = vx / norm;
    p.vy = vy / norm;
    return p;
}

// Picks the k-th unmarked cell, so each free cell has the same chance. This relies on
// occupiedCells matching the marks in occupied; with a full board there is no food.
void Snake::placeFood()
{
    const int32_t free = cellCount - occupiedCells;
    food_ = noCell;
    if (free == 0)
        return;
    int32_t k = random.nextInt(free);
    for (int32_t i = 0; i < cellCount; ++i) {
        if (occupied[size_t(i)] != 0)
            continue;
        // With cells 3, 7 and 9 free and k = 1, cell 3 lowers k to 0 and cell 7 is chosen.
        if (k-- == 0) {
            food_ = {i % columns, i / columns};
            foodAgeMs_ = 0;
            return;
        }
    }
}

void Snake::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float w = size().width, h = size().height;
    const bool playing = state_ == Playing;
    uint32_t snakeColour = getStyle<styles::TextColor>();
    uint32_t foodColour = blendColours(themePalette().active, themePalette().modulation, freshness(foodAgeMs_));
    Paint background;
    if (playing) {
        background.setColor(getStyle<styles::PanelBackgroundColor>());
    } else {
        background.setGradient(stripeShader);
        // The last board stays visible, dimmed, behind the texts.
        snakeColour = withAlpha(snakeColour, dimmedAlpha);
        foodColour = withAlpha(foodColour, dimmedAlpha);
    }
    canvas.drawRect(Rect::makeWH(w, h), background);

    const float cw = w / float(columns), ch = h / float(rows);
    Paint cellPaint(snakeColour);
    for (int32_t i = 0; i < cellCount; ++i) {
        if (occupied[size_t(i)] == 0)
            continue;
        const float x = float(i % columns) * cw, y = float(i / columns) * ch;
        canvas.drawRect({x, y, x + cw, y + ch}, cellPaint);
    }
    if (onBoard(food_)) {
        const float left = float(food_.x) * cw + 1, top = float(food_.y) * ch + 1;
        canvas.drawRect({left, top, left + cw - 2, top + ch - 2}, Paint(foodColour));
    }
    // While paused the popups are not drawn, but they stay in the list without ageing and go on
    // when play resumes.
    if (!playing || popups.empty())
        return;
    const Font textFont = font();
    Paint shadow;
    shadow.setAntiAlias(true);
    Paint text;
    text.setAntiAlias(true);
    for (const ScorePopup& p : popups) {
        // Opaque until about 0.39 s, then a linear fade: at 0.6 s the alpha is 500 - 375 = 125.
        const auto alpha = uint8_t(std::clamp(int32_t(500.0f - 625.0f * p.age), 0, 255));
        // Centred on its point, as popupBounds places it.
        Rect bounds;
        measureText(textFont, p.text, &bounds);
        const float x = p.x * cw - (bounds.left + bounds.right) / 2;
        const float y = p.y * ch - (bounds.top + bounds.bottom) / 2;
        shadow.setColor(withAlpha(themePalette().control_background, alpha));
        canvas.drawText(std::wstring_view(p.text), x + 1, y + 1, textFont, shadow);
        text.setColor(withAlpha(p.colour, alpha));
        canvas.drawText(std::wstring_view(p.text), x, y, textFont, text);
    }
}

void Snake::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&score))
        scoreChanged.emit();
    if (flags.contains(&name)) {
        for (size_t i = 0; i < letterLabels_.size(); ++i) {
            Label& letter = *letterLabels_[i];
            setLabelTextWhenChanged(letter, i < name.size() ? std::wstring(1, name[i]) : std::wstring(L"_"));
            // The box the next character goes to stands out.
            letter.setStyle<styles::TextColor>(i == name.size() ? themePalette().handle : themePalette().active);
        }
    }
}

// Rebuilds the table from the settings, falling back to the defaults if reading throws.
void Snake::readTable()
{
    try {
        highScores = highScoresFromTree(settings.getChild(L"snake.highScore", ptree()));
    } catch (const std::exception& e) {
        highScores = defaultHighScores();
        logWarning(L"Could not read the high scores: " + fromUtf8(e.what()));
    }
    // Scores that could not be saved are put back, so a reload does not lose them.
    for (const HighScore& e : unsaved)
        insertHighScore(highScores, e);
}

void Snake::loadHighScores()
{
    readTable();
    highScoresChanged.emit();
}

void Snake::saveHighScores()
{
    // Kept as one tree, so the check after the write compares against exactly what was sent.
    const ptree stored = highScoresToTree(highScores);
    std::wstring failure;
    try {
        settings.putChild(L"snake.highScore", stored);
        // Some failed writes are only logged by the settings file: what it holds tells.
        if (settings.getChild(L"snake.highScore", ptree()) != stored)
            failure = L"the file does not hold them";
    } catch (const std::exception& e) {
        failure = fromUtf8(e.what());
    }
    if (failure.empty()) {
        // The table just stored was built with these entries, so they need no further retry.
        unsaved.clear();
        return;
    }
    // Runs inside a key or focus handler: the table stays in memory and the game goes on.
    if (!saveFailureLogged)
        logWarning(L"Could not save the high scores to " + fromUtf8(settings.getPath()) + L": " + failure);
    saveFailureLogged = true;
    // Just the entry from commitName() still carries the flag; earlier failed ones came back
    // through readTable() with it off, so none is added twice.
    for (const HighScore& entry : highScores)
        if (entry.isNew)
            unsaved.push_back({entry.name, false, entry.score});
    std::stable_sort(unsaved.begin(), unsaved.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    // Entries below the best ones could not reach the table anyway, so the list stays as short as
    // the table.
    if (unsaved.size() > highScores.size())
        unsaved.resize(highScores.size());
}

void Snake::commitName()
{
    // The file may hold entries another instance or process saved since the last reload:
    // insert into what it holds now, so they are not written over.
    readTable();
    // The score qualified when the game ended, but the table read again may hold better ones by
    // now. Then nothing is inserted and nothing is written.
    if (insertHighScore(highScores, {name, true, score}) >= 0)
        saveHighScores();
    highScoresChanged.emit();
}

} // namespace corvid::gondra
