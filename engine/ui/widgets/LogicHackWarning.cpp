/*
 * Shows a warning button while a legacy flag is set and, on a click, an explanation window in
 * which the flag can be switched. The constructor and flagChanged read the flag and make the
 * component visible; nothing here hides it again. openExplanation builds the content and keeps
 * both the popup and its panel, and closeExplanation ends the popup by detaching that panel.
 */
#include "engine/ui/widgets/LogicHackWarning.h"

#include "engine/core/Parameter.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/NoticeWindow.h"

namespace corvid {

namespace {

const wchar_t* const legacyExplanationText =
    L"Older versions of Brunnel AU plugins had an issue with automation, causing\n"
    L"ramps to be 'stepped' instead of changing smoothly. This is now fixed, but\n"
    L"unfortunately it also makes existing automation in Logic slightly wrong.\n"
    L"\n"
    L"Since this plugin instance was saved in a project, this plugin started in \n"
    L"a legacy mode with the automation fix disabled to make sure everything sounds\n"
    L"just like you left it.\n"
    L"\n"
    L"You can disable this legacy mode below, but be aware you may need to adjust\n"
    L"any existing automation. Disabling the legacy mode then saving and reloading\n"
    L"your project will permanently remove this warning.";

// The "Legacy mode" switch of the explanation: shows a tick while the flag is set and
// flips it in one gesture when clicked.
std::shared_ptr<TextButton> makeLegacyToggle(const std::shared_ptr<Parameter<bool, false>>& flag)
{
    auto toggle = std::make_shared<TextButton>();
    toggle->setText(L"Legacy mode");
    toggle->setIconWidth(20);
    toggle->setIconHeight(20);
    toggle->setStyle<styles::DocTag>(flag->helpText);
    // The toggle is held weakly because the flag's slot stores this function; a strong pointer
    // there could keep the toggle alive as long as the flag.
    const std::weak_ptr<TextButton> weakToggle = toggle;
    auto show = [weakToggle, flag] {
        if (auto t = weakToggle.lock())
            t->setIcon(flag->value != 0 ? L"icons/done.vec" : L"");
    };
    // The first call sets the icon for the current value, since the connection below reports only
    // later changes.
    show();
    flag->onValueChanged.connect(toggle, show);
    toggle->clickHandler.onClick.connect(toggle, [flag] {
        flag->beginGesture();
        flag->setRawValue(flag->value == 1 ? 0 : 1, ParameterSource::user);
        flag->endGesture();
    });
    return toggle;
}

} // namespace

LogicHackWarning::LogicHackWarning(std::shared_ptr<Parameter<bool, false>> legacyFlag)
    : legacyFlag_(std::move(legacyFlag))
{
    setVisibility(Gone);
    setStyle<styles::DocTag>(L"Logic legacy mode - click for info.");
    const auto self = tracker();
    warningButton_ = std::make_shared<TextButton>();
    warningButton_->setVerticalAlignment(Center);
    warningButton_->setIcon(L"icons/warning.vec");
    warningButton_->setStyle<TextButton::IconScale>(1.0f);
    warningButton_->clickHandler.onClick.connect(self, [this] { openExplanation(); });
    warningButton_->setFixedWidth(15);
    addChild(warningButton_);
    onDetached().connect(self, [this] { closeExplanation(); });
    // The flag may be set before this object exists, so its present value is read as well as its
    // changes. With a null flag the warning stays Gone.
    if (legacyFlag_) {
        legacyFlag_->onValueChanged.connect(flagConnection_, [this] { flagChanged(); });
        if (legacyFlag_->value != 0)
            setVisibility(Visible);
    }
}

// The flag is shared and can outlive this object, while its listener captures a plain this, so the
// connection must be cut by its token here.
LogicHackWarning::~LogicHackWarning()
{
    if (legacyFlag_)
        legacyFlag_->onValueChanged.disconnect(flagConnection_);
    if (explanation_)
        explanation_->close();
}

std::shared_ptr<PopupHost> LogicHackWarning::explanation() const
{
    // When the user closes the window, explanation_ still holds the popup, so only a popup that
    // still has a window counts as open.
    return explanation_ && explanation_->window() ? explanation_ : nullptr;
}

void LogicHackWarning::flagChanged()
{
    if (legacyFlag_->value != 0)
        setVisibility(Visible);
}

void LogicHackWarning::openExplanation()
{
    auto attached = ui();
    if (!attached || !legacyFlag_)
        return;
    if (auto open = explanation()) {
        open->window()->bringToFront();
        return;
    }
    auto column = std::make_shared<VListContainer>();
    auto text = std::make_shared<Label>();
    text->setText(legacyExplanationText);
    column->addChild(text);
    auto row = std::make_shared<UIComponent>();
    row->setHorizontalAlignment(Stretch);
    auto toggle = makeLegacyToggle(legacyFlag_);
    toggle->setVerticalAlignment(Center);
    row->addChild(toggle);
    auto ok = std::make_shared<TextButton>();
    ok->setHorizontalAlignment(End);
    ok->setIcon(L"icons/done.vec");
    ok->setText(L"Ok");
    // Ok only closes the explanation; the flag changes through the toggle alone.
    ok->clickHandler.onClick.connect(tracker(), [this] { closeExplanation(); });
    row->addChild(ok);
    column->addChild(row);
    auto panel = makeNoticePanel(column);
    // The result is empty when the UI has no window. The panel is then not kept, and a later click
    // can try again.
    explanation_ = showNoticeWindow(attached, panel, L"Logic legacy mode");
    if (explanation_)
        explanationContent_ = panel;
}

// Does nothing when no explanation was opened, so the detach handler may call it at any time.
void LogicHackWarning::closeExplanation()
{
    // Taking the content out ends the popup after the event that asked for it.
    if (explanationContent_)
        explanationContent_->removeFromParent();
    explanationContent_.reset();
    explanation_.reset();
}

} // namespace corvid
