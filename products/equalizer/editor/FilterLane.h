#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvid {
class ExpandContainer;
class Label;
class TextButton;
class TipletScroller;
class VListContainer;
} // namespace corvid

namespace corvid::equalizer {

class EqualizerEditorModel;
class ParametricEqView;
class UIFilterSection;

// The collapsible strip beside the graph: collapsed, a narrow bar titled "Filters";
// expanded, a scrolling column with one panel per active section in Sort Order (equal
// orders in section order). It follows the graph's selection: a press on a panel selects
// its section alone, and while sections are selected the other panels are dimmed. A reveal
// blinks the selected panel for a second and scrolls it into view. Rebuilds wait for the
// next validation pass, so many section changes at once cost one, and keep the panels of
// sections that stay active; while the lane is closed they wait until it opens, so a
// window opened with the lane closed builds no panels. Main thread only.
class FilterLane : public UIComponent
{
public:
    static constexpr char filtersKey[] = "Filters";
    static constexpr char selectionKey[] = "Selection";
    static constexpr float scrollerWidth = 172;

    FilterLane(std::shared_ptr<ParametricEqView> view, std::shared_ptr<EqualizerEditorModel> model);
    ~FilterLane() override;

    // Animates open or closed; the toggle shows "»" while open, "«" while closed.
    void setExpanded(bool expanded);
    void toggleExpanded();
    bool isExpanded() const;
    // Blinks the selected panel for a second from now and scrolls it into view.
    void revealSelection();

    void rebuildFilters();
    void updateSelection();

    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    // The panels in list order.
    const std::vector<std::shared_ptr<UIFilterSection>>& panels() const { return panels_; }
    const std::shared_ptr<TextButton>& toggleButton() const { return toggle_; }
    const std::shared_ptr<ExpandContainer>& expandContainer() const { return expand_; }
    const std::shared_ptr<TipletScroller>& scroller() const { return scroller_; }
    const std::shared_ptr<VListContainer>& sectionsList() const { return sectionsList_; }
    const std::shared_ptr<UIComponent>& collapsedTitle() const { return title_; }
    const std::shared_ptr<Label>& heading() const { return heading_; }
    // How often the panels were rebuilt.
    int64_t rebuildCount() const { return rebuilds_; }

private:
    // Whether the panel shows whole in the scroller's viewport.
    bool fullyVisible(const UIFilterSection& panel) const;

    std::shared_ptr<ParametricEqView> view_;
    std::shared_ptr<EqualizerEditorModel> model_;
    std::shared_ptr<TextButton> toggle_;
    std::shared_ptr<UIComponent> title_;
    std::shared_ptr<ExpandContainer> expand_;
    std::shared_ptr<Label> heading_;
    std::shared_ptr<TipletScroller> scroller_;
    std::shared_ptr<VListContainer> sectionsList_;
    std::vector<std::shared_ptr<UIFilterSection>> panels_;
    uint32_t revealTime_ = 0; // differences are taken in wrapping 32-bit arithmetic
    int64_t rebuilds_ = 0;
    bool panelsStale_ = false; // sections changed while the lane was closed
};

} // namespace corvid::equalizer
