/*
 * A collapsible lane that shows one panel per active filter section, in sort order, and lights the
 * panels of the sections selected in the graph view. Model and view signals and the timed blink
 * only raise one of two dirty keys; commitProperties then rebuilds the panels or refreshes the
 * selection. While the lane is closed, a rebuild is put off through panelsStale_ until setExpanded
 * opens it. The selection pass also scrolls to a selected panel and keeps requesting updates
 * during the first second after a reveal.
 */
#include "products/equalizer/editor/FilterLane.h"

#include "engine/gfx/Matrix.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modules/UILaneBackground.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/ExpandContainer.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/editor/ParametricEqView.h"
#include "products/equalizer/editor/UIFilterSection.h"

#include <algorithm>

namespace corvid::equalizer {

namespace {

const wchar_t* const expandedText = L"\u00BB";
const wchar_t* const collapsedText = L"\u00AB";

} // namespace

FilterLane::FilterLane(std::shared_ptr<ParametricEqView> view, std::shared_ptr<EqualizerEditorModel> model)
    : view_(std::move(view)), model_(std::move(model))
{
    auto self = tracker();
    setBackgroundColor(getStyle<styles::MainBackgroundColor>());

    toggle_ = std::make_shared<TextButton>();
    toggle_->setHorizontalAlignment(Stretch);
    toggle_->setVerticalAlignment(Stretch);
    toggle_->setStyles(textStyles::large);
    toggle_->setText(collapsedText);
    toggle_->setTextAlignment(Label::Right);
    toggle_->setContentAlignment(End);
    toggle_->setContentVerticalAlignment(Start);
    toggle_->setPaddingRight(5);
    toggle_->setMinWidth(20);
    toggle_->setStyle<styles::MetaModeFilter<ModulationMetaModePayload>>(true);
    toggle_->clickHandler.onClick.connect(self, [this] { toggleExpanded(); });
    addChild(toggle_);

    title_ = std::make_shared<UIComponent>();
    // The title lies over the stretched toggle, so it and its label stay out of mouse handling and
    // leave presses there to the toggle.
    title_->setMouseEnabled(false);
    title_->setMouseChildren(false);
    title_->setMarginTop(20);
    title_->setFixedSize(20, 100);
    title_->setClipChildren(true);
    auto titleLabel = std::make_shared<Label>();
    titleLabel->setText(L"Filters");
    titleLabel->setTransform(Matrix::makeRotate(-90));
    titleLabel->setMarginLeft(2);
    titleLabel->setMarginTop(35);
    title_->addChild(titleLabel);
    addChild(title_);

    expand_ = std::make_shared<ExpandContainer>(ExpandContainer::Horizontal);
    expand_->setMouseEnabled(false);
    expand_->setMarginRight(0);
    expand_->setVerticalAlignment(Stretch);
    expand_->setPadding(0, 3, 3, 3);
    // Starts closed, so the filtersKey raised at the end of the constructor marks the panels stale
    // instead of building them.
    expand_->setExpanded(false, true);
    heading_ = std::make_shared<Label>();
    heading_->setText(L"Filters");
    heading_->setMarginTop(3);
    expand_->addChild(heading_);
    auto panelArea = std::make_shared<UIComponent>();
    panelArea->setMarginsVertical(20, 0);
    panelArea->setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
    scroller_ = std::make_shared<TipletScroller>(1, TipletScroller::FilledThumb);
    scroller_->setMarginsVertical(1, 1);
    scroller_->setFixedWidth(scrollerWidth);
    auto column = std::make_shared<VListContainer>();
    column->setPadding(3, 4, 3, 4);
    column->setSpacing(4);
    sectionsList_ = std::make_shared<VListContainer>();
    sectionsList_->setFixedWidth(UIFilterSection::width);
    sectionsList_->setSpacing(4);
    column->addChild(sectionsList_);
    scroller_->content()->addChild(column);
    panelArea->addChild(scroller_);
    expand_->addChild(panelArea);
    addChild(expand_);

    // Popups of the panels' controls open over the scrolled column.
    eventSlot<ModulationAreaEvent>().connect(self, [this](ModulationAreaEvent& e) {
        if (e.kind == ModulationAreaEvent::RequestPopup)
            e.popupParent = scroller_->content();
    });
    // The handlers only raise a key, so a new filter that changes both its sort order and its
    // active state before a commit costs one rebuild.
    for (auto& section : model_->sections) {
        section.active.onValueChanged.connect(self, [this] { invalidate(filtersKey); });
        section.sortOrder.onValueChanged.connect(self, [this] { invalidate(filtersKey); });
    }
    view_->selectionChangedEvent.connect(self, [this] { invalidate(selectionKey); });

    // A shift of the clock moves the start time with it, so the elapsed time of a running blink
    // does not jump.
    followAnimationClock(*this, [this](int32_t shift) { revealTime_ += uint32_t(shift); });
    revealTime_ = animationTimeMillis(*this);
    invalidate(filtersKey);
}

FilterLane::~FilterLane() = default;

bool FilterLane::isExpanded() const { return expand_->isExpanded(); }

void FilterLane::setExpanded(bool expanded)
{
    // Panels of changes made while closed are built now, before the opening shows them.
    if (expanded && panelsStale_)
        invalidate(filtersKey);
    expand_->setExpanded(expanded, false);
    const std::wstring text = expanded ? expandedText : collapsedText;
    if (toggle_->text() != text)
        toggle_->setText(text);
}

void FilterLane::toggleExpanded() { setExpanded(!expand_->isExpanded()); }

// Restarting the time makes the selected panels blink again even when the selection itself did not
// change.
void FilterLane::revealSelection()
{
    revealTime_ = animationTimeMillis(*this);
    invalidate(selectionKey);
}

// Half of the blink loop: updateSelection requests an update, and raising selectionKey here leads
// back to it through commitProperties.
void FilterLane::update()
{
    UIComponent::update();
    invalidate(selectionKey);
}

void FilterLane::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // A closed lane shows no panels: they are built when it opens.
    if (flags.contains(filtersKey)) {
        if (expand_->isExpanded())
            rebuildFilters();
        else
            panelsStale_ = true;
    }
    // Runs after the rebuild, so when both keys are set the lighting reaches the new panels.
    if (flags.contains(selectionKey))
        updateSelection();
}

void FilterLane::rebuildFilters()
{
    ++rebuilds_;
    panelsStale_ = false;
    // Kept across the rebuild and put back at the end, because removing, inserting and moving
    // panels can change the height of the scrolled content.
    const float offset = scroller_->scrollOffset();
    // Panels of sections still active stay as they are (their controls follow their section
    // themselves); only new sections get new panels, so a reorder of all 32 builds nothing.
    std::vector<std::shared_ptr<UIFilterSection>> previous = std::move(panels_);
    panels_.clear();
    for (int32_t i = 0; i < EqualizerEditorModel::C::sectionCount; ++i) {
        auto& section = model_->sections[size_t(i)];
        if (section.active.value == 0)
            continue;
        // Moving a kept panel out leaves a null entry, hence the test of p. If sections 0, 2 and 5
        // had panels and now 2, 5 and 7 are active, 2 and 5 are reused, 7 is built, and only 0
        // remains to be removed below.
        auto kept = std::find_if(previous.begin(), previous.end(), [i](const auto& p) { return p && p->tag == i; });
        if (kept != previous.end()) {
            panels_.push_back(std::move(*kept));
            continue;
        }
        auto panel = std::make_shared<UIFilterSection>();
        panel->setFixedWidth(UIFilterSection::width);
        panel->tag = i;
        // The aliasing pointer points at the section but shares ownership of the whole model, so
        // the section cannot outlive its storage.
        panel->setModel(model_, std::shared_ptr<FilterSectionEditorModel>(model_, &section));
        // Capture phase: the press selects the section and still reaches the panel's controls.
        panel->mouseEventSlot(MouseEvent::Down, EventPhase::Capture).connect(tracker(), [this, i](MouseEvent& e) {
            if (e.button() != 0 && e.button() != 1)
                return;
            // Clearing first leaves this section as the only one selected.
            view_->clearSelection();
            view_->addToSelection(i);
        });
        panels_.push_back(std::move(panel));
    }
    for (const auto& gone : previous)
        if (gone)
            sectionsList_->removeChild(gone);
    // Sort Orders can repeat (removing never compacts them, creating caps them at the top):
    // equal ones keep section order, so panels stay put from one rebuild to the next.
    std::stable_sort(panels_.begin(), panels_.end(), [](const auto& a, const auto& b) {
        return a->section()->sortOrder.value < b->section()->sortOrder.value;
    });
    // Goes from the front, so the places before k are already final when panel k is inserted or
    // moved. Panels already in place are not touched.
    for (int k = 0; k < int(panels_.size()); ++k) {
        const auto& panel = panels_[size_t(k)];
        if (panel->parent() != sectionsList_)
            sectionsList_->insertChild(k, panel);
        else if (sectionsList_->indexOfChild(panel) != k)
            sectionsList_->moveChild(panel, k);
    }
    scroller_->scrollTo(false, offset);
    invalidate(selectionKey);
}

bool FilterLane::fullyVisible(const UIFilterSection& panel) const
{
    // In the scrolled content's coordinates: the column's padding lies above the list.
    const float top = panel.position().y + sectionsList_->position().y;
    const float offset = scroller_->scrollOffset();
    // The offset is negative when scrolled down, so the visible span starts at -offset. With a
    // height of 300 and an offset of -120 it is 120 to 420: a panel 200 high fits at 150 but not
    // at 250.
    return top >= -offset && top + panel.size().height <= scroller_->size().height - offset;
}

void FilterLane::updateSelection()
{
    // The unsigned subtraction stays right when the millisecond counter wraps around.
    const int32_t elapsed = int32_t(animationTimeMillis(*this) - revealTime_);
    // Lit in the even 200 ms steps: on from 0, off from 200, on from 400, off from 600, on from
    // 800, and steadily on after 999.
    const bool phaseLit = elapsed > 999 || (elapsed / 200) % 2 == 0;
    const auto& selection = view_->getSelection();
    bool anySelected = false;
    bool oneFullyVisible = false;
    std::shared_ptr<UIFilterSection> target;
    for (const auto& panel : panels_) {
        const bool selected = selection.count(panel->tag) != 0;
        panel->setLit(selected && phaseLit);
        if (!selected)
            continue;
        anySelected = true;
        if (oneFullyVisible) {
            // One selected panel in full view is enough: it drops an earlier target and keeps
            // later panels from becoming one, so the list does not scroll.
            target.reset();
        } else if (fullyVisible(*panel)) {
            target.reset();
            oneFullyVisible = true;
        } else {
            // With no selected panel in full view, each one replaces the one before, so the last
            // in sort order is scrolled to.
            target = panel;
        }
    }
    // With no selected panel there is nothing to set apart, so all are lit rather than all dark.
    if (!anySelected)
        for (const auto& panel : panels_)
            panel->setLit(true);
    if (target)
        scroller_->ensureComponentVisible(target, true);
    // Keeps the loop through update() running until the blink is over; after that only a new
    // signal or reveal starts a pass.
    if (elapsed <= 999)
        requestUpdate();
}

} // namespace corvid::equalizer
