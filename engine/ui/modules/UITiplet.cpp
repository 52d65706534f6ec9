/*
 * Builds the frame around a module panel and keeps its buttons and collapsible parts in step with
 * where it is shown. The constructor stacks header slot, settings row, content area and, outside a
 * modular host, a footer; createHeader fills the header slot later. Until then the header buttons
 * are null, so the update methods check for them and return. Minimizing runs through a parameter:
 * the click only writes it, and its change event moves the body and updates the buttons, so a
 * change from elsewhere takes the same path. The header buttons fade with the UI's hovered
 * component.
 */
#include "engine/ui/modules/UITiplet.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletSettingsPanel.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/ExpandContainer.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/DocTagLabel.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/LogicHackWarning.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

namespace corvid {

namespace {

const wchar_t* const tipletArrowUpIcon = L"icons/small_arrow_up.vec";
const wchar_t* const tipletArrowDownIcon = L"icons/small_arrow_down.vec";
const wchar_t* const tipletMinimizeIcon = L"icons/minimize.vec";
const wchar_t* const tipletMaximizeIcon = L"icons/maximize.vec";

} // namespace

// Returns a mutable reference: assigning to it changes the panel of frames constructed afterwards,
// while existing frames keep the one they were built with.
UITiplet::SettingsPanelFactory& UITiplet::settingsPanelFactory()
{
    // Made on first use, so no other static's construction order matters.
    static SettingsPanelFactory factory = &UITiplet::makeDefaultSettingsPanel;
    return factory;
}

std::shared_ptr<UIComponent> UITiplet::makeDefaultSettingsPanel(const std::shared_ptr<Controller>& controller, bool)
{
    return std::make_shared<TipletSettingsPanel>(controller);
}

// The controller may be null. The frame then has no editor model, settings row or window size
// handler, but its header slot, content area and footer are still built.
UITiplet::UITiplet(std::shared_ptr<Controller> controller, HostContext context)
    : hostKind_(context.hostKind), controller_(std::move(controller))
{
    if (controller_)
        editorModel_ = controller_->getEditorModel();
    setFixedWidth(width);
    setCacheRendering(true);
    setMouseEnabled(true);

    mainColumn_ = std::make_shared<VListContainer>();
    headerSlot_ = std::make_shared<UIComponent>();
    headerSlot_->setFixedWidth(width);
    mainColumn_->addChild(headerSlot_);

    bodyExpander_ = std::make_shared<ExpandContainer>(ExpandContainer::Vertical);
    // The second argument skips the animation, so the frame starts at its full height.
    bodyExpander_->setExpanded(true, true);
    auto body = std::make_shared<VListContainer>();
    body->setFixedWidth(width);
    bodyExpander_->addChild(body);
    mainColumn_->addChild(bodyExpander_);

    if (controller_) {
        settingsExpander_ = std::make_shared<ExpandContainer>(ExpandContainer::Vertical);
        settingsExpander_->setFixedWidth(width);
        settingsExpander_->setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
        settingsExpander_->setPaddingTop(1);
        settingsExpander_->setPaddingBottom(1);
        settingsExpander_->setExpanded(false, true);
        const auto& factory = settingsPanelFactory();
        const bool standalone = !isHosted();
        settingsPanel_ = factory ? factory(controller_, standalone) : makeDefaultSettingsPanel(controller_, standalone);
        // A factory may also return null. A blank component takes its place, so the expander has a
        // child and settingsPanel() is not null whenever there is a controller.
        if (!settingsPanel_)
            settingsPanel_ = std::make_shared<UIComponent>();
        settingsExpander_->addChild(settingsPanel_);
        body->addChild(settingsExpander_);
    }

    contentArea = std::make_shared<UIComponent>();
    contentArea->setFixedWidth(width);
    body->addChild(contentArea);

    if (!isHosted()) {
        if (controller_) {
            windowSizeHandler_ = std::make_shared<WindowSizeHandler>(controller_->getSettings(), L"");
            windowSizeHandler_->setResizeMode(WindowSizeHandler::ScaleOnly);
            windowSizeHandler_->setDefaultScale(1.5f);
        }
        footer_ = std::make_shared<UIComponent>();
        footer_->setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
        footer_->setHorizontalAlignment(Stretch);
        footer_->setFixedHeight(footerHeight);
        auto row = std::make_shared<HListContainer>();
        row->setHorizontalAlignment(Stretch);
        std::shared_ptr<Parameter<bool, false>> legacyFlag;
        // Shares ownership of the editor model while pointing at one parameter in its defaults, so
        // whoever holds this pointer keeps the model alive. Without defaults it stays null.
        if (editorModel_ && editorModel_->getDefaults())
            legacyFlag = std::shared_ptr<Parameter<bool, false>>(editorModel_,
                                                                  &editorModel_->getDefaults()->lowPrecisionWorkaround);
        auto warning = std::make_shared<LogicHackWarning>(legacyFlag);
        warning->setFixedHeight(footerHeight);
        warning->setPadding(0, 4, 0, 3);
        warning->setBackgroundColor(warning->getStyle<styles::AlertColor>());
        warning->setStyle<styles::TextColor>(warning->getStyle<styles::TextColorHover>());
        row->addChild(warning);

        auto help = std::make_shared<UIComponent>();
        help->setHorizontalAlignment(Stretch);
        // The grip overhangs the corner; the help text keeps this far from it and the edge.
        constexpr float gripWidth = 20, gripOverhang = 4, helpInset = 5;
        resizeHandle_ = std::make_shared<ResizeHandle>();
        // Negative margins push the grip 4 units past the footer's right and bottom edges.
        resizeHandle_->setMarginRight(-gripOverhang);
        resizeHandle_->setMarginBottom(-gripOverhang);
        resizeHandle_->setFixedSize(gripWidth, 21);
        resizeHandle_->setStyle<styles::TextColor>(getStyle<styles::MainBackgroundColor>());
        // Null when the frame has no controller, because the handler is made from the controller's
        // settings.
        resizeHandle_->setWindowSizeHandler(windowSizeHandler_);
        help->addChild(resizeHandle_);
        auto docTags = std::make_shared<DocTagLabel>();
        docTags->setStyles(textStyles::small);
        docTags->setStyle<styles::TextLeading>(3);
        docTags->setMarginLeft(helpInset);
        // The grip covers 20 - 4 = 16 units inside the edge; with the inset of 5 the text ends 21
        // units before it.
        docTags->setMarginRight(gripWidth - gripOverhang + helpInset);
        docTags->setFixedHeight(footerHeight);
        docTags->visibleLines = 2;
        // A line gliding in or out is not shown cut in half at the footer's edge.
        docTags->wholeLinesOnly = true;
        docTags->setMouseEnabled(false);
        docTags->setMouseChildren(false);
        help->addChild(docTags);
        helpLine_ = docTags;
        row->addChild(help);
        footer_->addChild(row);
        body->addChild(footer_);
    }
    addChild(mainColumn_);

    if (isHosted() && editorModel_ && editorModel_->getDefaults()) {
        // The lambda holds a bare this. Connections are filed under tracker(), the same key that
        // the detach handler below uses to disconnect.
        editorModel_->getDefaults()->minimized.onValueChanged.connect(tracker(), [this] { onMinimizedChanged(); });
        followMinimized(true);
        updateMinimizeIcon();
        applySettingsButtonVisibility();
        // followMinimized asked for an animation; setting the same state again with the immediate
        // flag lets a module that was left minimized appear that way from the start.
        bodyExpander_->setExpanded(bodyExpander_->isExpanded(), true);
    }

    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(tracker(), [this] { updateHoverFade(); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(tracker(), [this] { updateHoverFade(); });
    setMetaModeFiltered(false);

    onAttached().connect(tracker(), [this](UIComponent&, std::shared_ptr<UI> ui) {
        // A leave event reaches the frame while the UI still names the component left, so
        // the fade also follows the UI's hover once it has moved on.
        if (ui)
            ui->onHoverChanged.connect(tracker(), [this] { updateHoverFade(); });
        // The handler is attached first, so that the restored size has a UI to apply to.
        if (windowSizeHandler_) {
            windowSizeHandler_->attach(ui);
            windowSizeHandler_->restoreSize();
        }
    });
    onDetached().connect(tracker(), [this](UIComponent&, std::shared_ptr<UI> ui) {
        // A frame that moves to another UI would otherwise stay subscribed to the hover changes of
        // the old one.
        if (ui)
            ui->onHoverChanged.disconnect(tracker());
        if (windowSizeHandler_)
            windowSizeHandler_->detach();
    });
}

UITiplet::~UITiplet() = default;

// Null outside a modular host or without defaults, which callers read as "this frame cannot be
// minimized". The parameter belongs to the model's defaults, so it must not be deleted.
Parameter<bool, false>* UITiplet::minimizedParameter() const
{
    if (!isHosted() || !editorModel_ || !editorModel_->getDefaults())
        return nullptr;
    return &editorModel_->getDefaults()->minimized;
}

// A second call would add another row to the slot while the members point only at the newer
// controls.
void UITiplet::createHeader(const std::wstring& name, const std::wstring& description)
{
    headerRow_ = std::make_shared<UIComponent>();
    headerRow_->setFixedHeight(headerHeight);
    headerRow_->setMarginLeft(0);
    headerRow_->setMarginRight(0);
    // Listening in the bubble phase lets a child control that stops the press keep it from
    // reaching the drag handling.
    headerRow_->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble)
        .connect(tracker(), [this](MouseEvent& event) { onHeaderMouseDown(event); });

    // The module's on/off switch: a click toggles "Enabled" inside one gesture.
    auto enable = std::make_shared<TipletToggleButton>();
    enable->setFixedSize(TipletToggleButton::boxSize, TipletToggleButton::boxSize);
    enable->setLabelVisible(false);
    enable->setMarginsLeftTop(5, 7);
    // Without an editor model the switch is still shown, but no parameter is bound to it.
    if (editorModel_ && editorModel_->getDefaults())
        enable->setParameter(
            std::shared_ptr<Parameter<bool, false>>(editorModel_, &editorModel_->getDefaults()->enabled));
    enableSwitch_ = enable;
    headerRow_->addChild(enable);

    auto titleRow = std::make_shared<HListContainer>();
    titleRow->setMarginsLeftTop(23, 3);
    titleRow->setSpacing(2);
    auto title = std::make_shared<Label>();
    title->setText(name);
    title->setMarginTop(3);
    titleRow->addChild(title);
    headerRow_->addChild(titleRow);

    buttonGroup_ = std::make_shared<FadeContainer>();
    // Invisible buttons must not take clicks, so the group starts closed to the mouse as well as
    // faded out. updateHoverFade later opens only the children; the group itself stays disabled.
    buttonGroup_->setMouseEnabled(false);
    buttonGroup_->setMouseChildren(false);
    buttonGroup_->fadeTo(0, true);
    buttonGroup_->setMarginRight(4);
    buttonGroup_->setMarginTop(3);
    buttonGroup_->setMarginBottom(0);
    auto backdrop = std::make_shared<GradientPanel>();
    backdrop->setMargins(0);
    buttonGroup_->addChild(backdrop);

    auto buttons = std::make_shared<HListContainer>();
    buttons->setSpacing(0);
    buttons->setStyle<TextButton::IconScale>(1.0f);
    buttons->setMarginTop(4);
    // Keeps the first button clear of the backdrop's 10-unit colour ramp, so this width and the
    // gradient's end point belong together.
    auto spacer = std::make_shared<UIComponent>();
    spacer->setFixedWidth(10);
    buttons->addChild(spacer);
    settingsButton_ = makeHeaderButton(tipletArrowDownIcon, L"Open settings panel.");
    minimizeButton_ = makeHeaderButton(tipletMinimizeIcon, L"Minimize this tiplet.");
    removeButton_ = makeHeaderButton(L"icons/cancel.vec", L"Remove this tiplet.");
    // Buttons that do not apply are hidden, not left out, so the code below can connect all three
    // without null checks. Settings needs an editor model, minimize needs a model and a modular
    // host, and remove needs only the host.
    if (!editorModel_)
        settingsButton_->setVisibility(Gone);
    if (!isHosted() || !editorModel_)
        minimizeButton_->setVisibility(Gone);
    if (!isHosted())
        removeButton_->setVisibility(Gone);
    minimizeButton_->setMetaModeFiltered(false);
    settingsButton_->clickHandler.onClick.connect(tracker(), [this] { toggleSettingsPanel(); });
    minimizeButton_->clickHandler.onClick.connect(tracker(), [this] { toggleMinimized(); });
    removeButton_->clickHandler.onClick.connect(tracker(), [this] { requestRemove(); });
    buttons->addChild(settingsButton_);
    buttons->addChild(minimizeButton_);
    buttons->addChild(removeButton_);
    buttonGroup_->addChild(buttons);
    headerRow_->addChild(buttonGroup_);

    if (!description.empty())
        headerRow_->setStyle<styles::DocTag>(description);
    // Only a modular host gets the drag cursor, although header presses are reported in both
    // cases.
    if (isHosted())
        headerRow_->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::OpenHand));
    headerSlot_->addChild(headerRow_);
}

// The content area keeps the control. Its height is not adjusted here, so the panel must leave
// room below the given top.
std::shared_ptr<TipletInputSelector> UITiplet::addInputSelector(std::shared_ptr<SidechainSelector> selector,
                                                                float top)
{
    auto control = std::make_shared<TipletInputSelector>();
    control->setMarginLeft(5);
    control->setMarginRight(5);
    control->setMarginTop(top);
    control->setSelector(std::move(selector));
    contentArea->addChild(control);
    return control;
}

std::shared_ptr<TextButton> UITiplet::makeHeaderButton(const std::wstring& icon, const std::wstring& help)
{
    auto button = std::make_shared<TextButton>();
    if (button->icon() != icon)
        button->setIcon(icon);
    if (button->iconWidth() != 13)
        button->setIconWidth(13);
    if (!help.empty())
        button->setStyle<styles::DocTag>(help);
    return button;
}

void UITiplet::paint(Canvas& canvas)
{
    // Without a model the strip is drawn in colour 0, whose alpha is zero, so only the background
    // shows.
    paintBackground(canvas, editorModel_ ? editorModel_->getDescriptor().product.getColour() : 0u);
}

void UITiplet::paintBackground(Canvas& canvas, uint32_t argb)
{
    canvas.drawRect(Rect::makeWH(size().width, size().height), Paint(getStyle<styles::MainBackgroundColor>()));
    canvas.drawRect(Rect::makeWH(size().width, 3), Paint(argb));
}

// Flags are looked up by address: the typeid of a style or the address of a member. Changing
// showSettingsButton therefore has no effect here until &showSettingsButton is invalidated.
void UITiplet::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::PassiveColor)) && resizeHandle_)
        resizeHandle_->setStyle<styles::TextColor>(getStyle<styles::MainBackgroundColor>());
    // The footer was given a copy of this colour in the constructor, so a later style change has
    // to be passed on by hand.
    if (flags.contains(&typeid(styles::PanelBackgroundColor)) && footer_)
        footer_->setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
    if (flags.contains(&showSettingsButton)) {
        if (minimizedParameter()) {
            followMinimized(true);
            updateMinimizeIcon();
        }
        applySettingsButtonVisibility();
    }
}

void UITiplet::headerPressed(float x, float y)
{
    onHeaderPressed_.emit(x, y, -1);
}

// Only announces the request. Nothing is removed here; a listener has to take the module out of
// its list.
void UITiplet::requestRemove()
{
    onRemoveRequested_.emit(-1);
}

void UITiplet::toggleSettingsPanel()
{
    if (!settingsExpander_)
        return;
    // Standalone the frame is the whole window: an animated height would resize the host's
    // window once a frame, so the row opens and closes at once there.
    settingsExpander_->setExpanded(!settingsExpander_->isExpanded(), !isHosted());
    // The arrow is chosen by reading the expander's state back, so this has to follow the toggle.
    updateSettingsArrow();
}

void UITiplet::updateSettingsArrow()
{
    if (!settingsButton_ || !settingsExpander_)
        return;
    // The arrow shows what a click will do: up closes an open row, down opens a closed one.
    const wchar_t* icon = settingsExpander_->isExpanded() ? tipletArrowUpIcon : tipletArrowDownIcon;
    if (settingsButton_->icon() != icon)
        settingsButton_->setIcon(icon);
}

// Writes 1 for a value of 0 and 0 for anything else. The body is not touched here; it moves when
// the parameter's change event reaches onMinimizedChanged.
void UITiplet::toggleMinimized()
{
    if (auto* minimized = minimizedParameter())
        minimized->setRawValue(minimized->value != 0 ? 0 : 1, ParameterSource::user);
}

// The body has to follow first, because the settings button's visibility is read from the
// expander's state.
void UITiplet::onMinimizedChanged()
{
    followMinimized(true);
    updateMinimizeIcon();
    applySettingsButtonVisibility();
}

void UITiplet::followMinimized(bool animated)
{
    // Both values are inverted: minimized 1 means expanded false, and setExpanded takes an
    // "immediately" flag where this method takes "animated".
    if (auto* minimized = minimizedParameter())
        bodyExpander_->setExpanded(minimized->value == 0, !animated);
}

void UITiplet::updateMinimizeIcon()
{
    auto* minimized = minimizedParameter();
    if (!minimizeButton_ || !minimized)
        return;
    // The icon names the next action, not the present state: a minimized module offers maximize.
    const wchar_t* icon = minimized->value != 0 ? tipletMaximizeIcon : tipletMinimizeIcon;
    if (minimizeButton_->icon() != icon)
        minimizeButton_->setIcon(icon);
}

// The settings row lies inside the body, so while the module is minimized its button would open
// something that cannot be seen. A cleared showSettingsButton hides the button in either state.
void UITiplet::applySettingsButtonVisibility()
{
    if (!settingsButton_ || !editorModel_)
        return;
    settingsButton_->setVisibility(showSettingsButton && bodyExpander_->isExpanded() ? Visible : Gone);
}

void UITiplet::onHeaderMouseDown(MouseEvent& event)
{
    // Presses of other buttons travel on to the parents; a press of button 0 ends at the header.
    if (event.button() != 0)
        return;
    headerPressed(event.localPosition().x, event.localPosition().y);
    event.stopPropagation();
}

// Works the state out afresh on each call, so the order of enter, leave and hover events does not
// matter. A detached frame, or a UI with nothing hovered, counts as outside.
void UITiplet::updateHoverFade()
{
    if (!buttonGroup_)
        return;
    bool inside = false;
    if (auto attached = ui())
        if (auto hovered = attached->hovered())
            inside = hovered->isDescendantOf(this, true);
    buttonGroup_->fadeTo(inside ? 1.0f : 0.0f, false);
    // Takes effect at once while the fade is still running: buttons react as soon as the pointer
    // is inside and stop as soon as it has left.
    buttonGroup_->setMouseChildren(inside);
}

GradientPanel::GradientPanel() : paint_(std::make_unique<Paint>()) {}

// Defined here because destroying the unique_ptr needs the complete Paint type, which the header
// only declares.
GradientPanel::~GradientPanel() = default;

void GradientPanel::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!flags.contains(&typeid(styles::MainBackgroundColor)))
        return;
    const uint32_t c = getStyle<styles::MainBackgroundColor>();
    paint_->setColor(0xFF000000u);
    // Both ends share the same RGB and only the alpha differs: a background of 0xFF202020 runs
    // from 0x00202020 to 0xFF202020. Starting from transparent black instead would darken the
    // middle of the ramp.
    paint_->setGradient(Gradient::makeLinear({0, 0}, {10, 0}, {c & 0x00FFFFFFu, c}));
    redraw();
}

void GradientPanel::paint(Canvas& canvas)
{
    canvas.drawRect(Rect::makeWH(size().width, size().height), *paint_);
}

} // namespace corvid
