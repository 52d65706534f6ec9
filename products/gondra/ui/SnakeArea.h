#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace corvid {
class Label;
template <typename T, bool isEnum>
class Parameter;
} // namespace corvid

namespace corvid::gondra {

class GondraEditorModel;
class Snake;

// The score grouped by thousands with narrow no-break spaces (U+202F): "35 000".
std::wstring formatScore(int32_t score);

// The last page of the modulation area: the "Speed" knob, the score of the running game,
// the three best scores and the game itself in the top-right corner. The game moves at
// the "Speed" parameter's modulated value, so modulating it speeds the snake up and down.
// Main thread only.
class SnakeArea : public UIComponent
{
public:
    // A name of the table is shown up to this many characters, an ellipsis included.
    static constexpr size_t maxShownName = 32;

    // The game's generator starts from `seed` (fixed in tests).
    explicit SnakeArea(std::shared_ptr<GondraEditorModel> model, uint64_t seed);
    explicit SnakeArea(std::shared_ptr<GondraEditorModel> model);
    ~SnakeArea() override;

    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Snake>& game() const { return snake_; }
    const std::shared_ptr<Label>& scoreLabel() const { return scoreLabel_; }
    const std::array<std::shared_ptr<Label>, 3>& nameLabels() const { return nameLabels_; }
    const std::array<std::shared_ptr<Label>, 3>& scoreLabels() const { return scoreLabels_; }

private:
    void onSpeedChanged();
    void updateScore();
    void updateHighScores();

    std::shared_ptr<Parameter<float, false>> speedParameter_;
    std::shared_ptr<Snake> snake_;
    std::shared_ptr<Label> scoreLabel_;
    std::array<std::shared_ptr<Label>, 3> nameLabels_;
    std::array<std::shared_ptr<Label>, 3> scoreLabels_;
};

} // namespace corvid::gondra
