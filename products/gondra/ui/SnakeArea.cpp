/*
 * Builds the page around the snake game and keeps its texts and speed current. The constructor
 * creates the child components, connects to the speed parameter and to the game's two slots, and
 * then runs each handler once. After that, speed flows from the parameter into the game, while the
 * score and the table flow from the game back into the labels. The handlers read the current state
 * afresh each time, so the events carry no values.
 */
#include "products/gondra/ui/SnakeArea.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/ui/Snake.h"

#include <cstdlib>

namespace corvid::gondra {

namespace {

// A plain box of the page's left column: anchored left and right, dark, small text.
std::shared_ptr<UIComponent> makeBox(float top, float height)
{
    auto box = std::make_shared<UIComponent>();
    // The right margin of 435 leaves 10 units before the game, which is 423 wide with a right
    // margin of 2 and so begins 425 units from the right edge.
    box->setMarginsHorizontal(10, 435);
    box->setMarginTop(top);
    box->setFixedHeight(height);
    box->setBackgroundColor(themePalette().control_background);
    box->setStyles(textStyles::normal);
    return box;
}

std::shared_ptr<Label> makeBoxLabel(float top, Label::TextAlignment alignment)
{
    auto label = std::make_shared<Label>();
    label->setMarginsHorizontal(4, 4);
    label->setMarginTop(top);
    // SizeToText stands for the label's own default here, so no alignment is set for it.
    if (alignment != Label::SizeToText)
        label->setTextAlignment(alignment);
    return label;
}

// Names come from a file any process writes: shown as text, never markup, and cut.
std::wstring shownName(const std::wstring& name)
{
    if (name.size() <= SnakeArea::maxShownName)
        return name;
    // Keeps 31 characters, so that with the ellipsis the result is exactly 32 long; a name of 32
    // is returned whole above.
    return name.substr(0, SnakeArea::maxShownName - 1) + L"\u2026";
}

} // namespace

std::wstring formatScore(int32_t score)
{
    // Widened to 64 bits first, because the magnitude of the lowest int32_t, 2147483648, does not
    // fit in 32 bits.
    const std::wstring digits = std::to_wstring(std::llabs(int64_t(score)));
    std::wstring out = score < 0 ? L"-" : L"";
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes where a multiple of three digits remains: in "35000" that is at i = 2,
        // with three left. The i > 0 test keeps "123456" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += L'\u202F';
        out += digits[i];
    }
    return out;
}

SnakeArea::SnakeArea(std::shared_ptr<GondraEditorModel> model) : SnakeArea(model, Snake::freshSeed()) {}

// The parameter pointer shares ownership of the whole model while pointing at its speed member, so
// the model lives as long as the page. The model must not be null.
SnakeArea::SnakeArea(std::shared_ptr<GondraEditorModel> model, uint64_t seed)
    : speedParameter_(model, &model->speed)
{
    auto knob = std::make_shared<TipletKnob>();
    knob->setSizeVariant(1);
    knob->setMarginsLeftTop(24, 11);
    knob->setParameter(speedParameter_);
    knob->setShowLabel(false);
    showParameterHelpText(*knob, speedParameter_.get());
    addChild(knob);

    auto speedLabel = std::make_shared<Label>();
    speedLabel->setText(L"Speed");
    speedLabel->setMarginsLeftTop(58, 17);
    showParameterHelpText(*speedLabel, speedParameter_.get());
    addChild(speedLabel);

    auto scoreBox = makeBox(44, 16);
    auto scoreTitle = makeBoxLabel(3, Label::SizeToText);
    scoreTitle->setText(L"Score");
    scoreBox->addChild(scoreTitle);
    scoreLabel_ = makeBoxLabel(3, Label::Right);
    scoreBox->addChild(scoreLabel_);
    addChild(scoreBox);

    auto highScoreBox = makeBox(64, 48);
    for (size_t i = 0; i < nameLabels_.size(); ++i) {
        const float top = 5 + 14 * float(i);
        nameLabels_[i] = makeBoxLabel(top, Label::SizeToText);
        // shownName only shortens the text; this call is what keeps a name from being read as
        // markup.
        nameLabels_[i]->setMarkup(false);
        highScoreBox->addChild(nameLabels_[i]);
        scoreLabels_[i] = makeBoxLabel(top, Label::Right);
        highScoreBox->addChild(scoreLabels_[i]);
    }
    addChild(highScoreBox);

    snake_ = std::make_shared<Snake>(seed);
    // 423 × 117 gives 9 units in each direction for each cell of the 47 × 13 board.
    snake_->setFixedSize(423, 117);
    snake_->setMarginsRightTop(2, 1);
    addChild(snake_);

    const auto self = tracker();
    speedParameter_->onValueChanged.connect(self, [this] { onSpeedChanged(); });
    snake_->scoreChanged.connect(self, [this] { updateScore(); });
    snake_->highScoresChanged.connect(self, [this] { updateHighScores(); });

    // Whatever the parameter and the game held before the connections were made is fetched here.
    onSpeedChanged();
    updateScore();
    updateHighScores();
}

SnakeArea::~SnakeArea() = default;

void SnakeArea::onSpeedChanged()
{
    // The modulated value: a modulated "Speed" moves the snake faster and slower as it plays.
    const ParameterBase& parameter = *speedParameter_;
    // The mapper turns the normalised, modulated position into steps per second by way of the raw
    // value. Without a mapper the plain value is used, and modulation has no effect.
    if (const auto mapper = parameter.getMapper()) {
        ParameterRawData raw = 0;
        mapper->normalisedToRaw(parameter.getModulatedNormalised(), &raw);
        snake_->speed = float(mapper->rawToDouble(raw));
    } else {
        snake_->speed = speedParameter_->value;
    }
}

void SnakeArea::updateScore()
{
    setLabelTextWhenChanged(*scoreLabel_, formatScore(snake_->score));
}

void SnakeArea::updateHighScores()
{
    for (size_t i = 0; i < nameLabels_.size(); ++i) {
        const Snake::HighScore& entry = snake_->highScore(int(i));
        setLabelTextWhenChanged(*nameLabels_[i], shownName(entry.name));
        setLabelTextWhenChanged(*scoreLabels_[i], formatScore(entry.score));
        // The labels stay with their row while entries move between rows, so a row whose entry is
        // not new must drop the colour an earlier one may have left.
        for (Label* label : {nameLabels_[i].get(), scoreLabels_[i].get()}) {
            if (entry.isNew)
                label->setStyle<styles::TextColor>(getStyle<styles::ActiveColor>());
            else
                label->clearStyle<styles::TextColor>();
        }
    }
}

void SnakeArea::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::MainBackgroundColor)))
        setBackgroundColor(getStyle<styles::MainBackgroundColor>());
}

} // namespace corvid::gondra
