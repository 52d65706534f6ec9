/*
 * Builds the full 1200-unit view over the controller's editor model and keeps its spectrum and
 * band headers current. The constructor lays out the fixed upper areas, has buildLanes fill lanes_
 * and scrollers_, takes over the frame's layers and then connects the signals that touch those
 * parts. The sample rate signal is connected earlier, so its handler allows for a spectrum that
 * does not exist yet. On each tick update() pulls the feeder, whose spectrumReady signal leads to
 * Spectrum::analyze. Changed splits or band switches run through updateBandLabels, which reads the
 * model, and bandLabels, which depends on its arguments alone.
 */
#include "products/gondra/ui/UIGondraLarge.h"

#include "engine/platform/x11/DragPayload.h"
#include "engine/ui/modulation/ModulationMetaModeOverlay.h"
#include "engine/ui/modules/UILane.h"
#include "engine/ui/modules/UILaneBackground.h"
#include "engine/ui/modules/UITipletLaneModel.h"
#include "engine/ui/presets/TopBar.h"
#include "engine/ui/toolkit/FileDropTarget.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/StatusBar.h"
#include "products/gondra/GondraController.h"
#include "products/gondra/GondraEditor.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/ui/GondraModulationTabs.h"
#include "products/gondra/ui/GondraSpectrum.h"
#include "products/gondra/ui/LaneViews.h"
#include "products/gondra/ui/SnakeArea.h"
#include "products/gondra/ui/SourcePageLayouts.h"
#include "products/modular/ui/LargeViewFrame.h"
#include "products/modular/ui/MacroArea.h"
#include "products/modular/ui/MidiArea.h"
#include "products/modular/ui/PitchArea.h"

#include <span>

namespace corvid::gondra {

namespace {

// Indexes into the model's lanes and lanes_, behind the bands at 0 to 4. They do not follow screen
// order: Pre FX is lane 5 but stands leftmost.
constexpr int kPreFx = 5;
constexpr int kPostFx = 6;
// The step from one band lane to the next, one unit more than the lane's width, which leaves a
// one-unit line between neighbours.
constexpr float kLaneColumn = 164;
constexpr float kLaneWidth = 163;
constexpr float kSideLaneWidth = 172;
// Mirrors Pre FX at 9: 1019 + 172 = 1191, again 9 units short of the 1200-unit width.
constexpr float kPostFxLeft = 1019;
constexpr float kBandsLeft = 186;
// Band backdrops share the columns' edges; the last reaches to the Post FX gap.
constexpr float kBandBackdropLeft[5] = {186, 351, 515, 679, 843};
// Each backdrop ends one unit before the next begins, as in 186 + 164 = 350 against 351. The last
// ends at 843 + 171 = 1014, which is also where the band scroller ends (186 + 828), so these
// numbers have to change together.
constexpr float kBandBackdropWidth[5] = {164, 163, 163, 163, 171};

std::shared_ptr<UIComponent> plain()
{
    auto c = std::make_shared<UIComponent>();
    c->setMargins(0);
    return c;
}

// Serves the two side lanes. The top and bottom margins are one unit larger than those of the side
// backdrop (43 and 86), so the backdrop shows as an edge above and below the scroller.
std::shared_ptr<TipletScroller> laneScroller(float left, float width)
{
    auto scroller = std::make_shared<TipletScroller>(1, TipletScroller::FilledThumb);
    scroller->setMarginLeft(left);
    scroller->setMarginTop(44);
    scroller->setMarginBottom(87);
    scroller->setFixedWidth(width);
    scroller->fillViewport = true;
    // The field is written directly, so the component has to be told which one changed.
    scroller->invalidate(&scroller->fillViewport);
    return scroller;
}

} // namespace

// Walks the bands from low to high and names each enabled one by the splits around it. With bands
// 0 and 2 on and a layout of two active bands, the texts are "< s", "Disabled", "> s", "Disabled",
// "Disabled", where s is the text of the split that layout.splits[0] selects.
std::array<std::wstring, 5> bandLabels(const std::array<bool, 5>& enabled, const std::array<std::wstring, 4>& splits)
{
    const modular::BandLayout layout = modular::activeBandLayout(enabled);
    // Here j counts boundaries between active bands, not model splits; the layout maps one to the
    // other. The calls below keep j within 0 to bandCount - 2.
    auto split = [&](int j) { return splits[size_t(layout.splits[j])]; };
    std::array<std::wstring, 5> labels;
    // The number of enabled bands already passed, which is the current band's place among the
    // active ones. Disabled bands leave it unchanged.
    int below = 0;
    for (int k = 0; k < 5; ++k) {
        if (!enabled[size_t(k)]) {
            labels[size_t(k)] = L"Disabled";
            continue;
        }
        const bool highest = below == layout.bandCount - 1;
        // Tested before the lowest-band case because a single active band is both highest and
        // lowest, and has no split to name: it becomes "All".
        if (highest)
            labels[size_t(k)] = below == 0 ? L"All" : L"> " + split(below - 1);
        else if (below == 0)
            labels[size_t(k)] = L"< " + split(0);
        else
            labels[size_t(k)] = split(below - 1) + L" - " + split(below);
        ++below;
    }
    return labels;
}

// Members are initialised in the order the header declares them, so model_ is fetched from the
// controller before the pointer is moved into controller_. Swapping the two declarations would
// read a moved-from pointer.
UIGondraLarge::UIGondraLarge(std::shared_ptr<GondraController> controller,
                             std::shared_ptr<WindowSizeHandler> sizeHandler,
                             std::shared_ptr<GondraSpectrumFeeder> feeder, bool ownWindow)
    : model_(controller->getGondraEditorModel()), controller_(std::move(controller)), feeder_(std::move(feeder))
{
    const auto self = tracker();
    model_->sampleRateChanged.connect(self, [this](double rate) { onSampleRateChanged(rate); });

    setBackgroundColor(getStyle<styles::WindowBackgroundColor>());
    setClampChildren(true);

    auto column = std::make_shared<VListContainer>();
    column->setMargins(0);
    column->setSpacing(1);
    column->setHorizontalAlignment(Stretch);
    column->setVerticalAlignment(Stretch);

    auto topBar = std::make_shared<TopBar>(controller_, L"wgnd/icons/gondra.vec");
    topBar->setHorizontalAlignment(Stretch);
    auto rest = plain();
    rest->setBackgroundColor(themePalette().main_background);
    rest->setHorizontalAlignment(Stretch);
    rest->setVerticalAlignment(Stretch);
    topBar->getRow()->addChild(rest);
    column->addChild(topBar);

    auto content = plain();
    content->setHorizontalAlignment(Stretch);
    content->setVerticalAlignment(Stretch);
    auto macros = std::make_shared<modular::MacroArea>(std::span(model_->macros));
    macros->setMarginsLeftTop(0, 0);
    // The macros take 0 to 600 and the modulation area 601 to 1200, one unit apart. Both are 141
    // high, so the lanes area at lanesTop = 142 starts one unit below them.
    macros->setFixedSize(600, 141);
    content->addChild(macros);

    ModulationPages pages;
    // Each area is bound to the model entry of the same index, so the sizes of the page arrays
    // must not exceed those of the model's arrays.
    for (size_t i = 0; i < pages.lfos.size(); ++i)
        pages.lfos[i] = std::make_shared<modular::LfoArea>(model_->share(&model_->lfos[i]), lfoAreaLayout());
    for (size_t i = 0; i < pages.envelopes.size(); ++i)
        pages.envelopes[i] =
            std::make_shared<modular::EnvelopeArea>(model_->share(&model_->envelopes[i]), envelopeAreaLayout());
    pages.pitch = std::make_shared<modular::PitchArea>(model_->share(&model_->pitch),
                                                       modular::PitchAreaLayout::multibandHost());
    pages.midi = std::make_shared<modular::MidiArea>(model_->share(&model_->midi),
                                                     modular::MidiAreaLayout::multibandHost());
    pages.snake = std::make_shared<SnakeArea>(model_);
    auto modulation = makeModulationArea(model_, std::move(pages));
    modulation->setMarginsLeftTop(601, 0);
    modulation->setFixedSize(599, 141);
    content->addChild(modulation);

    lanesArea_ = plain();
    // Has to come before the label and spectrum connections below, whose handlers use the headers
    // and the spectrum created here.
    buildLanes(*lanesArea_);
    content->addChild(lanesArea_);
    column->addChild(content);
    addChild(column);

    modular::LargeViewFrame frame =
        modular::addLargeViewFrame(*this, model_, shareModelMember(model_, model_->dspLatency), sizeHandler);
    statusBar_ = frame.statusBar;
    if (!ownWindow)
        statusBar_->setModeParameter(shareModelMember(model_, model_->outputMode));
    popupLayer_ = frame.popupLayer;
    overlay_ = frame.overlay;
    presetDrop_ = frame.presetDrop;
    // Connected after presetDrop_ is stored, because the handler dereferences that member.
    presetDrop_->onDrop.connect(self, [this](FileDragDropMetaModePayload& payload) { onPresetDropped(payload); });
    bankDrop_ = frame.bankDrop;

    // A band's text can depend on any split and on which other bands are enabled, so every one of
    // these changes rebuilds all five texts.
    for (auto& split : model_->splits)
        split.onValueChanged.connect(self, [this] { updateBandLabels(); });
    for (int k = 0; k < bandCount; ++k)
        model_->lanes[size_t(k)].enabled.onValueChanged.connect(self, [this] { updateBandLabels(); });

    contextPopupHandler_.attach(self, model_);
    setFocusable(true);

    // Hands the spectrum the current rate; the signal connected at the top reports only later
    // changes.
    onSampleRateChanged(model_->getSampleRate());
    // The feeder is optional. Without one the view works the same but its spectrum receives no
    // samples from here.
    if (feeder_)
        feeder_->spectrumReady.connect(self, [this](const float* samples) { onSpectrumData(samples); });
    // Makes the first request of the chain that update() then keeps going.
    requestUpdate();
}

// The destructor's body runs before the members are destroyed, so model_ is still held while the
// handler detaches.
UIGondraLarge::~UIGondraLarge() { contextPopupHandler_.detach(); }

// Fills the area from left to right: Pre FX, the five bands, Post FX. The side lanes have a
// scroller each, while the bands share one and so scroll together.
void UIGondraLarge::buildLanes(UIComponent& area)
{
    area.setBackgroundColor(themePalette().main_background);
    area.setMargins(lanesTop, 0, 0, 0);

    spectrum_ = std::make_shared<Spectrum>(model_, true);
    spectrum_->setMarginLeft(kBandsLeft);
    // Equal margins on both sides leave 1200 - 2 * 186 = 828 units, the width of the band scroller
    // below.
    spectrum_->setMarginRight(kBandsLeft);
    spectrum_->setMarginTop(6);
    spectrum_->setFixedHeight(105);
    area.addChild(spectrum_);

    auto laneModel = [this](int i) {
        LaneEditorModel& lane = model_->lanes[size_t(i)];
        return UITipletLaneModel::make(model_, model_->getTipletList(i), shareModelMember(model_, lane.enabled));
    };
    auto makeLane = [&](int i, float left) {
        auto lane = std::make_shared<UILane>(1);
        lane->setModel(laneModel(i));
        lane->setMarginLeft(left);
        lane->setFixedWidth(kLaneWidth);
        // All seven lanes carry the same tag, whichever scroller holds them.
        lane->tag = laneGroup;
        return lane;
    };
    // The lanes at the sides: header, footer, lane into its scroller, backdrop, scroller.
    auto sideLane = [&](int i, const wchar_t* name, float left, bool withSolo, std::shared_ptr<TipletScroller>& scroller) {
        LaneEditorModel& model = model_->lanes[size_t(i)];
        model.setName(name);
        LaneParts& parts = lanes_[size_t(i)];
        parts.header = std::make_shared<UILaneHeader>(model_->share(&model), false, withSolo);
        parts.header->setMarginsLeftTop(left, 9);
        parts.header->setName(name);
        area.addChild(parts.header);
        parts.footer = std::make_shared<UILaneFooter>(model_->share(&model), false);
        parts.footer->setMarginLeft(left);
        parts.footer->setMarginBottom(footerBottom);
        parts.footer->setFixedWidth(kSideLaneWidth);
        area.addChild(parts.footer);
        // The parameter is a reference to a slot of scrollers_, so this assignment also stores the
        // scroller in the member.
        scroller = laneScroller(left, kSideLaneWidth);
        parts.lane = makeLane(i, 1);
        scroller->content()->addChild(parts.lane);
        parts.backdrop = std::make_shared<UILaneBackground>(shareModelMember(model_, model.enabled), 0, L"gondra");
        parts.backdrop->setMarginsLeftTop(left, 43);
        parts.backdrop->setMarginBottom(86);
        parts.backdrop->setFixedWidth(kSideLaneWidth);
        area.addChild(parts.backdrop);
        area.addChild(scroller);
    };

    sideLane(kPreFx, L"Pre FX", 9, true, scrollers_[0]);

    auto bands = std::make_shared<TipletScroller>(1, TipletScroller::FilledThumb);
    // The bands' scroller starts at 123 instead of 44, which leaves room above it for the spectrum
    // (6 to 111) and the band headers at 88.
    bands->setMarginLeft(kBandsLeft);
    bands->setMarginTop(123);
    bands->setMarginBottom(87);
    bands->setFixedWidth(828);
    bands->fillViewport = true;
    bands->invalidate(&bands->fillViewport);
    scrollers_[1] = bands;
    for (int k = 0; k < bandCount; ++k) {
        LaneEditorModel& model = model_->lanes[size_t(k)];
        const std::wstring name = L"Band " + std::to_wstring(k + 1);
        model.setName(name);
        LaneParts& parts = lanes_[size_t(k)];
        parts.backdrop = std::make_shared<UILaneBackground>(shareModelMember(model_, model.enabled), k, L"gondra");
        parts.backdrop->setMarginsLeftTop(kBandBackdropLeft[k], 122);
        parts.backdrop->setMarginBottom(86);
        parts.backdrop->setFixedWidth(kBandBackdropWidth[k]);
        area.addChild(parts.backdrop);
        parts.header = std::make_shared<UILaneHeader>(model_->share(&model), true, true);
        parts.header->setMarginsLeftTop(kBandBackdropLeft[k], 88);
        parts.header->setName(name);
        area.addChild(parts.header);
        parts.footer = std::make_shared<UILaneFooter>(model_->share(&model), true);
        // In line with the lane above it: the scroller starts at 186 and the lane sits 1 + 164 * k
        // inside it, so both begin at 187 + 164 * k, for example 515 for k = 2.
        parts.footer->setMarginLeft(187 + kLaneColumn * float(k));
        parts.footer->setMarginBottom(footerBottom);
        parts.footer->setFixedWidth(kLaneColumn);
        area.addChild(parts.footer);
        parts.lane = makeLane(k, 1 + kLaneColumn * float(k));
        bands->content()->addChild(parts.lane);
    }
    // Added once the loop is done, so the scroller follows all five backdrops in the child order,
    // as in the side lanes.
    area.addChild(bands);

    sideLane(kPostFx, L"Post FX", kPostFxLeft, false, scrollers_[2]);
}

// Replaces only the text shown in the headers; the names given to the lane models in buildLanes
// stay. The headers must exist by now.
void UIGondraLarge::updateBandLabels()
{
    std::array<bool, 5> enabled{};
    for (int k = 0; k < bandCount; ++k)
        enabled[size_t(k)] = model_->lanes[size_t(k)].enabled.value != 0;
    std::array<std::wstring, 4> splits;
    for (size_t i = 0; i < splits.size(); ++i)
        splits[i] = model_->splits[i].getText();
    const auto labels = bandLabels(enabled, splits);
    for (int k = 0; k < bandCount; ++k)
        lanes_[size_t(k)].header->setName(labels[size_t(k)]);
}

void UIGondraLarge::update()
{
    UIComponent::update();
    if (feeder_)
        feeder_->update();
    // A request covers one tick, so without this line the feeder would no longer be pulled from
    // here.
    requestUpdate();
}

void UIGondraLarge::onSampleRateChanged(double rate)
{
    // The spectrum is missing while the constructor is still building. An unchanged rate returns
    // early and saves a redraw.
    if (!spectrum_ || spectrum_->sampleRate == rate)
        return;
    spectrum_->sampleRate = rate;
    spectrum_->invalidate(&spectrum_->sampleRate);
    spectrum_->redraw();
}

// The block comes without a length, so its size is a matter between the feeder and
// Spectrum::analyze. A null pointer is ignored.
void UIGondraLarge::onSpectrumData(const float* samples)
{
    if (spectrum_ && samples)
        spectrum_->analyze(samples);
}

void UIGondraLarge::onPresetDropped(FileDragDropMetaModePayload& payload)
{
    modular::loadDroppedPreset(*controller_, *presetDrop_, payload);
}

} // namespace corvid::gondra
