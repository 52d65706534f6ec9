#pragma once

// A snake page on a real multiband instance, in a UI on a clock the test moves, with a
// scratch high-score file: clicks, keys and steps as a player makes them.

#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/SettingsFile.h"
#include "engine/platform/x11/KeyCodes.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/Snake.h"
#include "products/gondra/ui/SnakeArea.h"

#include <boost/filesystem.hpp>

#include <memory>
#include <string>
#include <vector>

namespace corvid::gondra::snaketest {

using corvid::test::BundleResources;
using corvid::test::ManualClock;
using corvid::test::readFile;
using corvid::test::writeFile;

// Seeds whose first game puts its first food on the start row: eaten at the first step
// (age 0), at the second (one interval old) and at the 25th (24 intervals, 3000 ms).
constexpr uint64_t seedFoodAtFirstStep = 47415;
constexpr uint64_t seedFoodAtSecondStep = 76;
constexpr uint64_t seedFoodAt25thStep = 28086;
// Its first food lies off the start row.
constexpr uint64_t seedFoodOffTheRow = 1;

inline std::string scoreFilePath()
{
    return SettingsFile(L"SnakeScore").getPath();
}


// A stored table of three entries, in this order.
inline std::string tableDocument(const std::string& a, int sa, const std::string& b, int sb, const std::string& c,
                                 int sc)
{
    auto entry = [](const std::string& n, int s) {
        return "{\"name\": \"" + n + "\", \"score\": \"" + std::to_string(s) + "\"}";
    };
    return "{\"snake\": {\"highScore\": [" + entry(a, sa) + ", " + entry(b, sb) + ", " + entry(c, sc) + "]}}";
}

class SnakePage
{
public:
    explicit SnakePage(float pageWidth = 600, float pageHeight = 120)
        : ui(corvid::test::makeUI(clock, pageWidth, pageHeight)),
          instance(createPluginInstance(HostContext{1, 1, nullptr})),
          model(std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel))
    {
    }
    ~SnakePage()
    {
        if (page)
            page->removeFromParent();
    }

    void build(uint64_t seed)
    {
        page = std::make_shared<SnakeArea>(model, seed);
        page->setMargins(0, 0, 0, 0); // fills the root, as it fills its tab
        ui->root()->addChild(page);
        game = page->game();
        frame();
    }
    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }
    // A press and release over the board's centre.
    void click()
    {
        const Rect r = game->boundsInWindow();
        const float s = ui->pixelScale();
        ui->mouseMoveTo((r.left + r.right) / 2 * s, (r.top + r.bottom) / 2 * s);
        ui->mouseDown(0);
        ui->mouseUp(0);
        ui->validate();
    }
    bool press(int keyCode)
    {
        const bool taken = ui->keyDown(keyCode);
        ui->keyUp(keyCode);
        ui->validate();
        return taken;
    }
    bool type(int character)
    {
        const bool taken = ui->textInput(character);
        ui->validate();
        return taken;
    }
    // Frames until the head moved or the game left play; false when neither happened.
    bool step()
    {
        const Snake::Cell head = game->head();
        for (int i = 0; i < 200; ++i) {
            frame();
            if (game->head() != head || game->state() != Snake::Playing)
                return true;
        }
        return false;
    }
    std::vector<Snake::Cell> cells() const
    {
        std::vector<Snake::Cell> out;
        for (int32_t y = 0; y < Snake::rows; ++y)
            for (int32_t x = 0; x < Snake::columns; ++x)
                if (game->isOccupied(x, y))
                    out.push_back({x, y});
        return out;
    }
    // Free cells reachable from a cell, up to `enough`.
    int reachable(Snake::Cell from, int enough) const
    {
        std::vector<uint8_t> seen(size_t(Snake::cellCount), 0);
        std::vector<Snake::Cell> todo{from};
        seen[size_t(from.y * Snake::columns + from.x)] = 1;
        int count = 0;
        while (!todo.empty() && count < enough) {
            const Snake::Cell c = todo.back();
            todo.pop_back();
            ++count;
            for (const Snake::Cell d : {Snake::Cell{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const Snake::Cell n{c.x + d.x, c.y + d.y};
                if (n.x < 0 || n.x >= Snake::columns || n.y < 0 || n.y >= Snake::rows || game->isOccupied(n.x, n.y)
                    || seen[size_t(n.y * Snake::columns + n.x)])
                    continue;
                seen[size_t(n.y * Snake::columns + n.x)] = 1;
                todo.push_back(n);
            }
        }
        return count;
    }
    // Turns towards the food, never into a wall, the body or a pocket too small for the
    // snake, before the next step.
    void steer()
    {
        const Snake::Cell h = game->head(), f = game->food(), d = game->heading();
        const Snake::Cell options[] = {d, {d.y, d.x}, {-d.y, -d.x}};
        Snake::Cell best = d;
        int bestCost = 1 << 30;
        for (const Snake::Cell& o : options) {
            const Snake::Cell n{h.x + o.x, h.y + o.y};
            const bool blocked = n.x < 0 || n.x >= Snake::columns || n.y < 0 || n.y >= Snake::rows
                                 || game->isOccupied(n.x, n.y);
            const int room = blocked ? 0 : reachable(n, 2 * game->length() + 10);
            const int cost = (blocked ? 1 << 20 : 0) + (room < 2 * game->length() + 10 ? 1 << 10 : 0)
                             + std::abs(f.x - n.x) + std::abs(f.y - n.y);
            if (cost < bestCost) {
                bestCost = cost;
                best = o;
            }
        }
        if (best == d)
            return;
        press(best.x < 0 ? KeyCodes::Left : best.x > 0 ? KeyCodes::Right : best.y < 0 ? KeyCodes::Up : KeyCodes::Down);
    }
    // Steers to food until the score reaches `score`, then runs straight until the game ends.
    void playFor(int32_t score)
    {
        for (int i = 0; i < 2000 && game->state() == Snake::Playing && game->score < score; ++i) {
            steer();
            step();

        }
        while (game->state() == Snake::Playing && step()) {
        }
    }

    BundleResources resources;
    ManualClock clock;
    std::shared_ptr<UI> ui;
    PluginInstance instance;
    std::shared_ptr<GondraEditorModel> model;
    std::shared_ptr<SnakeArea> page;
    std::shared_ptr<Snake> game;
};

// The first food of its seed, eaten on the start row at the first step (10000 points); then
// on into the right wall.
inline void playFirstFoodIntoTheWall(SnakePage& page)
{
    page.build(seedFoodAtFirstStep);
    page.click();
    while (page.game->state() == Snake::Playing)
        ASSERT_TRUE(page.step());
}

// Every test starts and ends without a high-score file.
class ScoreFileScope
{
public:
    ScoreFileScope()
    {
        boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
        remove();
    }
    ~ScoreFileScope() { remove(); }
    ScoreFileScope(const ScoreFileScope&) = delete;
    ScoreFileScope& operator=(const ScoreFileScope&) = delete;

    const std::string path = scoreFilePath();

private:
    void remove()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove(path, ignored);
        boost::filesystem::remove(path + ".bad", ignored);
    }
};

} // namespace corvid::gondra::snaketest
