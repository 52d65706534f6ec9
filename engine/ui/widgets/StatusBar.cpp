/*
 * Assembles the bar from a row (help panel, mode button, scale control, latency panel) and a
 * corner holding the resize grip. The window size handler and the drop-down flag are stored,
 * marked dirty and turned into visibility by commitProperties. The latency and mode parameters
 * work directly instead: their setters move a signal connection from the old parameter to the new
 * one and refresh the widgets at once, as does each later change signal. StatusBarDropDown
 * separately pairs a caption with a selector for one integer parameter.
 */
#include "engine/ui/widgets/StatusBar.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/ui/modules/TipletParameterDropDown.h"
#include "engine/ui/toolkit/DirtyFlags.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/DocTagLabel.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include <algorithm>

namespace corvid {

namespace {

// The triangle that fills the corner above and left of the grip.
VectorImage statusCornerTriangle(uint32_t colour)
{
    VectorPath triangle;
    // The right angle is at the top left and the slanted edge runs from (18, 0) to (0, 18), which
    // leaves the lower right half clear for the grip.
    triangle.path.moveTo(-0.5f, 0);
    triangle.path.lineTo(18, 0);
    triangle.path.lineTo(0, 18);
    triangle.path.lineTo(-0.5f, 18);
    triangle.path.close();
    triangle.fill = true;
    triangle.fillColor = colour;
    triangle.strokeWidth = 1;
    VectorImage drawing;
    drawing.paths.push_back(std::move(triangle));
    drawing.width = 18;
    drawing.height = 18;
    return drawing;
}

} // namespace

StatusBar::StatusBar()
{
    setStyles(textStyles::normal);
    setFixedHeight(18);
    const uint32_t panelBackground = getStyle<styles::PanelBackgroundColor>();

    row_ = std::make_shared<HListContainer>();
    row_->setSpacing(4);
    row_->setMarginsHorizontal(4, 4);
    row_->setMarginBottom(4);
    row_->setFixedHeight(18);

    // The help panel takes the row's free width; its help line shows the help text of
    // the control being worked with.
    helpPanel_ = std::make_shared<UIComponent>();
    helpPanel_->setMargins(0, 0, 0, 0);
    helpPanel_->setBackgroundColor(panelBackground);
    row_->addChild(helpPanel_);
    helpLine_ = std::make_shared<DocTagLabel>();
    helpLine_->setMargins(0, 4, 0, 4);
    helpLine_->holdTime = 4.0f;
    helpPanel_->addChild(helpLine_);

    modeButton_ = std::make_shared<TextButton>();
    // Takes no room in the row until updateMode finds a parameter to show.
    modeButton_->setVisibility(Gone);
    modeButton_->setVerticalAlignment(Stretch);
    modeButton_->setCornerRadius(2);
    modeButton_->setStyles(textStyles::normal);
    modeButton_->setStyle<styles::TextCase>(1);
    const uint32_t darkText = getStyle<styles::ControlBackgroundColor>();
    modeButton_->setStyle<styles::TextColor>(darkText);
    // The same colour as at rest, so the text does not change under the pointer.
    modeButton_->setStyle<styles::TextColorHover>(darkText);
    modeButton_->setPadding(2, 3, 1, 3);
    // A click only changes the parameter; the button's text and colour follow from the parameter's
    // change signal through updateMode.
    modeButton_->clickHandler.onClick.connect(tracker(), [this] { stepMode(); });
    row_->addChild(modeButton_);

    scaleDropDown_ = std::make_shared<UIScaleDropDown>();
    scaleDropDown_->setMarginsVertical(0, 0);
    scaleDropDown_->setVerticalAlignment(Stretch);
    scaleDropDown_->setBackgroundColor(panelBackground);
    row_->addChild(scaleDropDown_);

    latencyPanel_ = std::make_shared<UIComponent>();
    latencyPanel_->setBackgroundColor(panelBackground);
    latencyPanel_->setMarginsVertical(0, 0);
    latencyLabel_ = std::make_shared<Label>();
    // A fixed width keeps the rest of the row from shifting when the latency text gets longer or
    // shorter.
    latencyLabel_->setFixedWidth(90);
    latencyLabel_->setMarginsHorizontal(4, 0);
    latencyLabel_->setStyle<styles::TextColor>(getStyle<styles::PassiveColor>());
    latencyLabel_->setTextAlignment(Label::Left);
    latencyLabel_->setVerticalAlignment(Center);
    latencyPanel_->addChild(latencyLabel_);
    // The mode button, scale control and latency panel have to stay the last three children in the
    // row, because addItem counts back from the end to find its place.
    row_->addChild(latencyPanel_);
    addChild(row_);

    resizeCorner_ = std::make_shared<UIComponent>();
    resizeCorner_->setMarginsRightBottom(0, 0);
    // Four units higher than the bar. The triangle sits at its top left and the grip at its bottom
    // right, and its width is the right margin the row keeps free in commitProperties.
    resizeCorner_->setFixedSize(22, 22);
    auto triangle = std::make_shared<VectorDrawing>(statusCornerTriangle(panelBackground));
    triangle->setMarginsLeftTop(0, 0);
    resizeCorner_->addChild(triangle);
    resizeHandle_ = std::make_shared<ResizeHandle>();
    resizeHandle_->setMarginsRightBottom(0, 0);
    resizeHandle_->setFixedSize(16, 17);
    resizeCorner_->addChild(resizeHandle_);
    addChild(resizeCorner_);

    // No parameter is set yet, so this hides the latency panel.
    updateLatency();
}

StatusBar::~StatusBar() = default;

void StatusBar::setShowScaleDropDown(bool show)
{
    setProperty(showScaleDropDown_, show);
}

void StatusBar::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!flags.contains(&showScaleDropDown_) && !flags.contains(&windowSizeHandler_))
        return;
    // The grip needs only a handler, the scale control needs the handler and the flag. The row
    // ends 22 units from the right while the corner is shown, and otherwise 4, the same as its
    // left margin.
    if (windowSizeHandler_) {
        scaleDropDown_->setVisibility(showScaleDropDown_ ? Visible : Gone);
        resizeCorner_->setVisibility(Visible);
        row_->setMarginRight(22);
    } else {
        scaleDropDown_->setVisibility(Gone);
        resizeCorner_->setVisibility(Gone);
        row_->setMarginRight(4);
    }
}

void StatusBar::setWindowSizeHandler(const std::shared_ptr<WindowSizeHandler>& handler)
{
    // Both controls work on the same handler, so a resize and a scale change act on one window.
    // Null is passed on too, and the next validation pass then hides them.
    scaleDropDown_->setWindowSizeHandler(handler);
    resizeHandle_->setWindowSizeHandler(handler);
    windowSizeHandler_ = handler;
    invalidate(&windowSizeHandler_);
}

void StatusBar::addItem(const std::shared_ptr<UIComponent>& item)
{
    // With the four built-in children the first item gets index 4 - 3 = 1, right after the help
    // panel; the next gets 5 - 3 = 2. Items therefore stand in the order they were added, before
    // the mode button.
    row_->insertChild(int(row_->children().size()) - 3, item);
}

void StatusBar::setLatencyParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    // Must come before the pointer is replaced: afterwards the old parameter could no longer be
    // reached and would go on calling updateLatency.
    if (latencyParameter_)
        latencyParameter_->onValueChanged.disconnect(latencyConnection_);
    latencyParameter_ = parameter;
    if (latencyParameter_)
        latencyParameter_->onValueChanged.connect(latencyConnection_, [this] { updateLatency(); });
    redraw();
    updateLatency();
}

void StatusBar::updateLatency()
{
    if (latencyParameter_) {
        latencyPanel_->setVisibility(Visible);
        const std::wstring text = L"Latency: " + latencyParameter_->getText();
        // A change signal need not change the displayed text, so the label is set only when the
        // text differs.
        if (latencyLabel_->text() != text)
            latencyLabel_->setText(text);
    } else {
        latencyPanel_->setVisibility(Gone);
        if (!latencyLabel_->text().empty())
            latencyLabel_->setText(L"");
    }
}

void StatusBar::setModeParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter)
{
    // The same order as for the latency parameter: disconnect the old one, store, connect the new
    // one, then show its state, since connecting alone does not refresh the button.
    if (modeParameter_)
        modeParameter_->onValueChanged.disconnect(modeConnection_);
    modeParameter_ = parameter;
    if (modeParameter_)
        modeParameter_->onValueChanged.connect(modeConnection_, [this] { updateMode(); });
    redraw();
    updateMode();
}

void StatusBar::updateMode()
{
    if (!modeParameter_) {
        modeButton_->setVisibility(Gone);
        return;
    }
    modeButton_->setVisibility(Visible);
    modeButton_->setText(modeParameter_->getText());
    modeButton_->setStyle<styles::DocTag>(modeParameter_->helpText);
    // The button stands out whenever the mode differs from its default.
    const uint32_t colour = modeParameter_->value == modeParameter_->defaultValue ? getStyle<styles::EncoderColor>()
                                                                                  : getStyle<styles::ActiveColor>();
    // One colour for all three states: it tells whether the mode is at its default, and hovering
    // or clicking must not hide that.
    modeButton_->setStyle<TextButton::BackgroundColor>(colour);
    modeButton_->setStyle<TextButton::HoveredBackgroundColor>(colour);
    modeButton_->setStyle<TextButton::ClickedBackgroundColor>(colour);
}

// Advances the mode by one and wraps at the end. For a range of 0 to 2, n is 3: from 1 the result
// is 2 % 3 = 2, and from 2 it is 3 % 3 = 0.
void StatusBar::stepMode()
{
    if (!modeParameter_ || !modeParameter_->mapper)
        return;
    // A falling range is stepped over its ordered bounds, so n is never 0 or negative.
    const int64_t lo = std::min(modeParameter_->mapper->min, modeParameter_->mapper->max);
    const int64_t hi = std::max(modeParameter_->mapper->min, modeParameter_->mapper->max);
    const int64_t n = hi - lo + 1;
    const int64_t v = modeParameter_->value;
    // The remainder of a negative number is negative in C++, so n is added and the remainder taken
    // again. A value of -3 in a range of 0 to 2 gives -2, then 1, and so lands inside the range.
    const int64_t next = lo + (((v + 1 - lo) % n) + n) % n;
    modeParameter_->setRawValue(int32_t(next), ParameterSource::user);
}

// ---- StatusBarDropDown ----

StatusBarDropDown::StatusBarDropDown()
{
    label_ = std::make_shared<Label>();
    label_->setVerticalAlignment(Center);
    label_->setPaddingLeft(5);
    label_->setMarginBottom(-1);
    label_->setStyle<styles::TextColor>(getStyle<styles::PassiveColor>());
    // The pointer passes the caption by, so it takes no clicks of its own.
    label_->setMouseEnabled(false);
    addChild(label_);

    selector_ = std::make_shared<TipletParameterDropDown>();
    selector_->setVerticalAlignment(Center);
    // The label names the parameter, so the selector's own title would repeat it.
    selector_->setShowTitle(false);
    // Gives the selector the panel's colour in place of the usual control background, so it blends
    // in with the bar's panels.
    selector_->setStyle<styles::ControlBackgroundColor>(getStyle<styles::PanelBackgroundColor>());
    selector_->setFixedWidth(selectorWidth_);
    addChild(selector_);
}

StatusBarDropDown::~StatusBarDropDown() = default;

// Each of the three parts is written only when it differs, so calling this again with the same
// parameter is cheap but still picks up a changed name or help text. A parameter named "Mode"
// gives the caption "Mode:"; null clears the caption and the help text.
void StatusBarDropDown::setParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter)
{
    if (selector_->parameter() != parameter)
        selector_->setParameter(parameter);
    const std::wstring text = parameter ? parameter->name.str() + L":" : std::wstring();
    if (label_->text() != text)
        label_->setText(text);
    const std::wstring help = parameter ? std::wstring(parameter->helpText.str()) : std::wstring();
    if (getStyle<styles::DocTag>() != help)
        setStyle<styles::DocTag>(help);
}

void StatusBarDropDown::commitProperties(const DirtyFlags& flags)
{
    ListContainer::commitProperties(flags);
    // The constructor has already applied the initial width; this handles later changes, reported
    // under the member's address.
    if (flags.contains(&selectorWidth_))
        selector_->setFixedWidth(selectorWidth_);
}

} // namespace corvid
