/*
 * Builds the full view once and afterwards only shifts and retitles its pieces. The constructor
 * stacks the top bar over the modulation area and the lanes, adds the shared frame and then
 * connects to the model. A routing change runs both updateLaneLayout and updateBusLabels, a lane's
 * enabled switch only the latter. Both read the current model values and pass them to the free
 * functions laneLayout and busLabels, which hold no state and do the arithmetic.
 */
#include "products/quenta/ui/UIQuentaLarge.h"

#include "engine/platform/x11/DragPayload.h"
#include "engine/ui/modulation/ModulationMetaModeOverlay.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/modules/UILane.h"
#include "engine/ui/modules/UILaneBackground.h"
#include "engine/ui/modules/UITipletLaneModel.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/presets/PresetArea.h"
#include "engine/ui/presets/TopBar.h"
#include "engine/ui/toolkit/FileDropTarget.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/StatusBar.h"
#include "products/modular/ui/LargeViewFrame.h"
#include "products/quenta/QuentaController.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/ui/QuentaModulationTabs.h"

#include <string_view>

namespace corvid::quenta {

namespace {

constexpr float kLaneWidth = 163;
// Eight units wider than the other backdrops, as much as the gap between two lanes in sequence
// (176 - 5 - 163 = 8).
constexpr float kLastBackdropWidth = 171;
constexpr float kFooterWidth = 164;
constexpr float kSwitchSize = 19;

std::shared_ptr<UIComponent> plain()
{
    auto c = std::make_shared<UIComponent>();
    c->setMargins(0);
    return c;
}

} // namespace

// With all switches off the lanes stand at 5, 176, 347 and 518, and the scroller is 518 + 171 =
// 689 wide. With only the first on they stand at 8, 172, 343 and 514: lane 1 then ends at 171, one
// unit before lane 2, and the scroller shrinks to 685.
LaneLayout laneLayout(const std::array<bool, kSwitchCount>& parallel)
{
    const bool r1 = parallel[0], r2 = parallel[1], r3 = parallel[2];
    // A parallel switch k moves lanes 1..k 3 units right and lanes k+1..4 4 units left.
    LaneLayout layout{};
    layout.lanes[0] = (r1 ? 8.0f : 5.0f) + (r2 ? 3.0f : 0.0f) + (r3 ? 3.0f : 0.0f);
    layout.lanes[1] = (r1 ? 172.0f : 176.0f) + (r2 ? 3.0f : 0.0f) + (r3 ? 3.0f : 0.0f);
    layout.lanes[2] = (r1 ? 343.0f : 347.0f) - (r2 ? 4.0f : 0.0f) + (r3 ? 3.0f : 0.0f);
    layout.lanes[3] = (r1 ? 514.0f : 518.0f) - (r2 ? 4.0f : 0.0f) - (r3 ? 4.0f : 0.0f);
    // Taking off 3 cancels the shift that switch k gives its own left lane: the first switch sits
    // at 5 + 157 = 162 when off and at 8 + 157 - 3 = 162 when on, so it does not slip away under
    // the pointer.
    for (size_t k = 0; k < kSwitchCount; ++k)
        layout.switches[k] = layout.lanes[k] + 157.0f - (parallel[k] ? 3.0f : 0.0f);
    layout.scrollerWidth = layout.lanes[3] + kLastBackdropWidth;
    return layout;
}

// Walks the lanes once with a bus number and a letter index. First switch on, others off:
// "Parallel Bus 1a", "Parallel Bus 1b", "Serial Bus 2", "Serial Bus 3". First off, others on:
// "Serial Bus 1", then "Parallel Bus 2a", "2b" and "2c" in the same style.
std::array<std::wstring, kLaneCount> busLabels(const std::array<bool, kSwitchCount>& parallel,
                                               const std::array<bool, kLaneCount>& enabled)
{
    static constexpr wchar_t letters[] = L"abcdefgh";
    auto name = [](bool isParallel, int bus, int letter) {
        std::wstring text = isParallel ? L"Parallel Bus " : L"Serial Bus ";
        text += std::to_wstring(bus);
        if (isParallel)
            text += letters[letter];
        return text;
    };
    std::array<std::wstring, kLaneCount> labels;
    labels[0] = enabled[0] ? name(parallel[0], 1, 0) : L"Disabled";
    // State for lane 2: a parallel first switch keeps it on bus 1 with letter b, otherwise it
    // opens bus 2.
    int bus = parallel[0] ? 1 : 2;
    int letter = parallel[0] ? 1 : 0;
    for (int k = 1; k < kLaneCount; ++k) {
        // The last lane has no switch after it, so the bound is tested before the array is read.
        const bool after = k < kSwitchCount && parallel[size_t(k)];
        // A lane belongs to a parallel bus if the switch on either side of it is on.
        const bool isParallel = parallel[size_t(k - 1)] || after;
        labels[size_t(k)] = enabled[size_t(k)] ? name(isParallel, bus, letter) : L"Disabled";
        // Counters advance for a disabled lane too.
        if (k == kLaneCount - 1 || after) {
            ++letter;
        } else {
            // The switch after this lane is off, so its bus ends here and the next lane starts a
            // new one at letter a.
            ++bus;
            letter = 0;
        }
    }
    return labels;
}

// The controller must not be null. model_ is declared before controller_ and therefore initialised
// first, while the argument still holds the controller; swapping the two members would read a
// moved-from pointer.
UIQuentaLarge::UIQuentaLarge(std::shared_ptr<QuentaController> controller,
                             std::shared_ptr<WindowSizeHandler> sizeHandler)
    : model_(controller->getQuentaEditorModel()), controller_(std::move(controller))
{
    const auto self = tracker();

    setBackgroundColor(getStyle<styles::WindowBackgroundColor>());
    setClampChildren(true);

    auto column = std::make_shared<VListContainer>();
    column->setMargins(0);
    column->setSpacing(1);
    column->setHorizontalAlignment(Stretch);
    column->setVerticalAlignment(Stretch);

    auto topBar = std::make_shared<TopBar>(controller_, L"wqnt/icons/varnick.vec");
    topBar->setHorizontalAlignment(Stretch);
    if (const auto& presets = topBar->getPresetArea())
        presets->setFixedWidth(300);
    auto spacer = std::make_shared<UIComponent>();
    spacer->setBackgroundColor(spacer->getStyle<styles::MainBackgroundColor>());
    spacer->setVerticalAlignment(Stretch);
    topBar->getRow()->addChild(spacer);
    // Takes the remaining width of the row, so the background colour reaches the right edge.
    auto rest = plain();
    rest->setBackgroundColor(rest->getStyle<styles::MainBackgroundColor>());
    rest->setHorizontalAlignment(Stretch);
    rest->setVerticalAlignment(Stretch);
    topBar->getRow()->addChild(rest);
    // The preset browser the top bar opens inherits these: narrower columns for this width.
    topBar->setStyle<BrowserView::NameFieldWidth>(130.0f);
    topBar->setStyle<BrowserView::AuthorFieldWidth>(100.0f);
    topBar->setStyle<BrowserView::FolderTreeWidth>(150.0f);
    column->addChild(topBar);

    auto content = plain();
    content->setHorizontalAlignment(Stretch);
    content->setVerticalAlignment(Stretch);
    // Creates every lane part and routing switch; updateLaneLayout below dereferences them all and
    // must come later.
    buildLanes(*content);
    column->addChild(content);
    addChild(column);

    updateLaneLayout();

    // Added after the column, so that popups, overlay and drop targets lie over the whole view.
    modular::LargeViewFrame frame =
        modular::addLargeViewFrame(*this, model_, shareModelMember(model_, model_->dspLatency), sizeHandler);
    statusBar_ = frame.statusBar;
    popupLayer_ = frame.popupLayer;
    overlay_ = frame.overlay;
    presetDrop_ = frame.presetDrop;
    presetDrop_->onDrop.connect(self, [this](FileDragDropMetaModePayload& payload) { onPresetDropped(payload); });
    bankDrop_ = frame.bankDrop;

    for (auto& lane : model_->lanes)
        lane.enabled.onValueChanged.connect(self, [this] { updateBusLabels(); });
    for (auto& routing : model_->switches)
        routing.onValueChanged.connect(self, [this] { updateLaneLayout(); });
    // Titles depend on routing as well as on the enabled switches, hence a second handler on the
    // same signal.
    for (auto& routing : model_->switches)
        routing.onValueChanged.connect(self, [this] { updateBusLabels(); });

    contextPopupHandler_.attach(self, model_);
    setFocusable(true);

    // Replaces the provisional "Lane 1" to "Lane 4" titles from buildLanes with the bus names.
    updateBusLabels();
}

// Undoes the constructor's attach before the members are destroyed.
UIQuentaLarge::~UIQuentaLarge() { contextPopupHandler_.detach(); }

// Makes the parts in a fixed vertical arrangement; left margins of lanes, backdrops, headers,
// footers and switches are left to updateLaneLayout. Headers, footers, backdrops and switches are
// children of the lanes area, while the module lanes go into the scroller and so scroll without
// them.
void UIQuentaLarge::buildLanes(UIComponent& content)
{
    modulation_ = makeModulationArea(model_);
    modulation_->setMarginsLeftTop(0, 0);
    // Ends at 149; the lanes area starts at lanesTop, 150, which leaves a line of one unit between
    // them.
    modulation_->setFixedSize(width, 149);
    content.addChild(modulation_);

    lanesArea_ = std::make_shared<UIComponent>();
    lanesArea_->setBackgroundColor(lanesArea_->getStyle<styles::MainBackgroundColor>());
    lanesArea_->setMargins(lanesTop, 0, 0, 0);

    scroller_ = std::make_shared<TipletScroller>(1, TipletScroller::FilledThumb);
    scroller_->setMarginLeft(0);
    // Top and bottom margins are each one unit more than the backdrops' 44 and 86, so a backdrop
    // shows as a thin edge above and below the scroller.
    scroller_->setMarginTop(45);
    scroller_->setMarginBottom(87);
    scroller_->fillViewport = true;
    // The field is assigned directly, so the scroller is told about the change explicitly.
    scroller_->invalidate(&scroller_->fillViewport);

    const std::string& parallelIcon = Resource::get(L"wqnt/icons/parallel.vec")->bytes;
    for (int k = 0; k < kLaneCount; ++k) {
        LaneEditorModel& lane = model_->lanes[size_t(k)];
        const std::wstring name = L"Lane " + std::to_wstring(k + 1);
        lane.setName(name);
        LaneParts& parts = lanes_[size_t(k)];

        parts.backdrop = std::make_shared<UILaneBackground>(shareModelMember(model_, lane.enabled), k, L"varnick");
        parts.backdrop->setMarginTop(44);
        parts.backdrop->setMarginBottom(86);
        parts.backdrop->setFixedWidth(k == kLaneCount - 1 ? kLastBackdropWidth : kLaneWidth);
        lanesArea_->addChild(parts.backdrop);

        parts.header = std::make_shared<modular::UILaneHeader>(model_->share(&lane), true, true);
        parts.header->setMarginTop(10);
        parts.header->setName(name);
        lanesArea_->addChild(parts.header);

        // No Post knob here; the footer itself lets the pointer through to what lies below.
        parts.footer = std::make_shared<modular::UILaneFooter>(model_->share(&lane), false, false);
        parts.footer->setMarginBottom(footerBottom);
        parts.footer->setFixedWidth(kFooterWidth);
        lanesArea_->addChild(parts.footer);

        // Four lanes have three joints, so the last lane gets no button.
        if (k < kSwitchCount) {
            auto& routing = model_->switches[size_t(k)];
            auto button = std::make_shared<TipletToggleButton>();
            button->setParameter(shareModelMember(model_, routing));
            button->setMarginBottom(65);
            button->setFixedSize(kSwitchSize, kSwitchSize);
            button->setText(L" ");
            button->setStyle<styles::DocTag>(routing.helpText.str());
            // Without icon data the button stays plain but still works.
            if (!parallelIcon.empty()) {
                auto icon = std::make_shared<VectorDrawing>(std::string_view(parallelIcon));
                icon->setHorizontalAlignment(Center);
                icon->setVerticalAlignment(Center);
                // The icon covers part of the button and must not take the clicks meant for it.
                icon->setMouseEnabled(false);
                button->addChild(icon);
            }
            switches_[size_t(k)] = button;
            lanesArea_->addChild(button);
        }

        parts.lane = std::make_shared<UILane>(1);
        // List k and lanes[k] have to be the same lane, or a lane's enabled switch would act on
        // another lane's modules.
        parts.lane->setModel(UITipletLaneModel::make(model_, model_->getTipletList(k),
                                                     shareModelMember(model_, lane.enabled)));
        parts.lane->setFixedWidth(kLaneWidth);
        parts.lane->tag = laneGroup;
        scroller_->content()->addChild(parts.lane);
    }
    lanesArea_->addChild(scroller_);
    content.addChild(lanesArea_);
}

std::array<bool, kSwitchCount> UIQuentaLarge::routing() const
{
    std::array<bool, kSwitchCount> parallel{};
    for (size_t k = 0; k < kSwitchCount; ++k)
        parallel[k] = model_->switches[k].value != 0;
    return parallel;
}

// Lane, backdrop, header and footer of one lane get the same left margin, which keeps them aligned
// as the routing changes. Only horizontal values are touched.
void UIQuentaLarge::updateLaneLayout()
{
    const LaneLayout layout = laneLayout(routing());
    for (size_t k = 0; k < kLaneCount; ++k) {
        const float left = layout.lanes[k];
        LaneParts& parts = lanes_[k];
        parts.lane->setMarginLeft(left);
        parts.backdrop->setMarginLeft(left);
        parts.header->setMarginLeft(left);
        parts.footer->setMarginLeft(left);
    }
    for (size_t k = 0; k < kSwitchCount; ++k)
        switches_[k]->setMarginLeft(layout.switches[k]);
    // The width follows the fourth lane, which moves 4 units left for each parallel switch: 689
    // with none, 677 with all three.
    scroller_->setFixedWidth(layout.scrollerWidth);
}

// Recomputes all four titles, since one switch can renumber every lane to its right: turning the
// first on makes lane 3 "Serial Bus 2" instead of "Serial Bus 3" when the others are off.
void UIQuentaLarge::updateBusLabels()
{
    std::array<bool, kLaneCount> enabled{};
    for (size_t k = 0; k < kLaneCount; ++k)
        enabled[k] = model_->lanes[k].enabled.value != 0;
    const auto labels = busLabels(routing(), enabled);
    for (size_t k = 0; k < kLaneCount; ++k)
        lanes_[k].header->setName(labels[k]);
}

// Loading is left to the shared helper, which gets the controller and the drop target; both are
// dereferenced here, so they must be set.
void UIQuentaLarge::onPresetDropped(FileDragDropMetaModePayload& payload)
{
    modular::loadDroppedPreset(*controller_, *presetDrop_, payload);
}

} // namespace corvid::quenta
