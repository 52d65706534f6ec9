#pragma once
// The filter lane beside a parametric EQ graph view on a real instance, in a UI the test
// clocks by hand.
#include "products/ParametricEqViewTestSupport.h"

#include "engine/platform/Resources.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UILaneBackground.h"
#include "engine/ui/toolkit/ExpandContainer.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "products/equalizer/editor/FilterLane.h"
#include "products/equalizer/editor/UIFilterSection.h"

#include <memory>
#include <optional>

namespace corvid::equalizer::test {

class LaneFixture : public ViewFixture
{
protected:
    static constexpr float laneHeight = 600;

    // Other tests of this executable ran without the bundle and cached empty icons; the
    // panels' buttons need theirs.
    LaneFixture()
    {
        releaseGraphicsCaches();
        clearResourceCache();
        lane->setMarginRight(0);
        lane->setMarginTop(0);
        lane->setFixedHeight(laneHeight);
        ui->root()->addChild(lane);
        frame();
    }
    // The other tests go on with the resources they had.
    ~LaneFixture() override
    {
        lane.reset();
        ui->root()->removeAllChildren();
        resources.reset();
        initResourceRoot();
    }
    // Opens the lane and lets the animation run out.
    void expand()
    {
        lane->setExpanded(true);
        for (int i = 0; i < 20; ++i)
            frame();
    }
    void setSortOrder(int s, int32_t order) { section(s).sortOrder.setRawValue(order, ParameterSource::user); }
    std::shared_ptr<UIFilterSection> panelOf(int s) const
    {
        for (const auto& p : lane->panels())
            if (p->tag == s)
                return p;
        return nullptr;
    }
    std::vector<int> panelOrder() const
    {
        std::vector<int> order;
        for (const auto& child : lane->sectionsList()->children())
            order.push_back(child->tag);
        return order;
    }
    static Point centreOf(const UIComponent& c)
    {
        const Rect r = c.boundsInWindow();
        return {r.centerX(), r.centerY()};
    }
    void press(Point p, int button)
    {
        ui->mouseMoveTo(p.x, p.y);
        ui->mouseDown(button);
        ui->mouseUp(button);
        frame();
    }

    std::optional<corvid::test::BundleResources> resources{std::in_place};
    std::shared_ptr<FilterLane> lane = std::make_shared<FilterLane>(view, model);
};

} // namespace corvid::equalizer::test
