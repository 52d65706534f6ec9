// The dynamics product's panel: made on first show, the graph across the content less 5
// on each side, the six knobs in two centred rows bound to their parameters.
#include "ui/dynamics/DynamicsPanelsTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/core/model/EditorModel.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/dynamics/DynamicsModels.h"
#include "products/dynamics/DynamicsPanel.h"
#include "products/dynamics/DynamicsVisualizer.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

using dynamics::DynamicsEditorModel;
using dynamics::DynamicsPanel;

// Checks the dynamics panel at two stages: the editor's own panel before it is shown, and a second
// panel that show() adds to the window, populates and lays out. The product instance supplies both
// the controller and the editor model, and members are built before the constructor body runs, so
// the model can be cast there. Layout tests compare window bounds once show() has run its frames.
// Binding and hover tests compare the knobs and the graph with that same model.
class DynamicsPanelTest : public test::UIFixture<>
{
protected:
    DynamicsPanelTest() : UIFixture(300, 400)
    {
        model = std::dynamic_pointer_cast<DynamicsEditorModel>(instance.editorModel);
    }

    std::shared_ptr<DynamicsPanel> show()
    {
        auto panel = std::make_shared<DynamicsPanel>(instance.controller);
        ui->root()->addChild(panel);
        panel->populate();
        frame();
        // Size and scale are set after the first frame, so the second frame has to run before any
        // bounds are read; otherwise they could still describe the earlier layout.
        ui->root()->setFixedSize(300, 400);
        ui->setUIScale(1);
        frame();
        return panel;
    }

    test::BundleResources resources;
    PluginInstance instance = test::makeDynamicsInstance("wtot");
    std::shared_ptr<DynamicsEditorModel> model;
};

TEST_F(DynamicsPanelTest, TheRegisteredProductShowsThisPanelUnpopulatedUntilShown)
{
    auto editor = std::dynamic_pointer_cast<ProductEditor<DynamicsPanel>>(instance.editor);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->getPanel(), nullptr);
    const auto& panel = editor->getPanel();
    EXPECT_EQ(panel->frame(), nullptr) << "never shown: no frame, no controls";
    EXPECT_EQ(panel->visualizer(), nullptr);
    // The full height is reserved before any control exists, so filling the panel later need not
    // move what lies around it.
    EXPECT_FLOAT_EQ(panel->fixedSize().height,
                    LazyTipletPanel::frameHeight(246, instance.controller->getHostKind()));
    panel->populate();
    ASSERT_NE(panel->frame(), nullptr);
    EXPECT_FLOAT_EQ(panel->frame()->contentArea->fixedSize().height, 246);
}

TEST_F(DynamicsPanelTest, TheGraphSpansTheContentAboveTwoCentredRowsOfKnobs)
{
    auto panel = show();
    const auto& content = panel->frame()->contentArea->children();
    ASSERT_EQ(content.size(), 2u);
    EXPECT_EQ(content[0], panel->visualizer());
    EXPECT_EQ(content[1], panel->grid());
    panel->populate();
    EXPECT_EQ(panel->frame()->contentArea->children().size(), 2u) << "made once";

    const Rect c = panel->frame()->contentArea->boundsInWindow();
    const Rect graph = panel->visualizer()->boundsInWindow();
    EXPECT_FLOAT_EQ(graph.left - c.left, 5);
    EXPECT_FLOAT_EQ(c.right - graph.right, 5);
    // The content is therefore 157 wide: 147 for the graph and 5 on each side.
    EXPECT_FLOAT_EQ(graph.width(), 147);
    EXPECT_FLOAT_EQ(graph.height(), 120);
    EXPECT_FLOAT_EQ(graph.top, c.top);

    const Rect grid = panel->grid()->boundsInWindow();
    // The graph ends at 120, which leaves a gap of 10 above the knobs and 116 of the 246 content
    // height from the grid's top down.
    EXPECT_FLOAT_EQ(grid.top - c.top, 130);
    EXPECT_NEAR(grid.left - c.left, c.right - grid.right, 0.5f) << "centred";

    const struct
    {
        ParameterBase* parameter;
        float origin;
        int row, column;
    } cells[] = {{&model->attack, 0, 0, 0},  {&model->release, 0, 0, 1},  {&model->knee, 0, 0, 2},
                 {&model->inGain, 0.5f, 1, 0}, {&model->outGain, 0.5f, 1, 1}, {&model->mix, 0, 1, 2}};
    // The table is in knob order, index = row * 3 + column, and the loop relies on it. For outGain
    // (index 4) the row is checked against knob 3 and the column against knob 1.
    const auto& knobs = panel->knobs();
    for (size_t i = 0; i < knobs.size(); ++i) {
        SCOPED_TRACE(cells[i].parameter->name.str());
        EXPECT_EQ(knobs[i]->dragHandler.getParameter().get(), cells[i].parameter);
        EXPECT_FLOAT_EQ(knobs[i]->origin, cells[i].origin);
        EXPECT_EQ(knobs[i]->sizeVariant, 1);
        EXPECT_EQ(knobs[i]->getStyle<styles::DocTag>(), cells[i].parameter->helpText.str());
        const Rect r = knobs[i]->boundsInWindow();
        const Rect first = knobs[size_t(cells[i].row * 3)]->boundsInWindow();
        const Rect top = knobs[size_t(cells[i].column)]->boundsInWindow();
        EXPECT_FLOAT_EQ(r.top, first.top) << "one row";
        EXPECT_FLOAT_EQ(r.left, top.left) << "one column";
        // A knob in column 0 has no left neighbour: for index 3, knob i - 1 is the last one of the
        // row above.
        if (cells[i].column > 0)
            EXPECT_GE(r.left - knobs[i - 1]->boundsInWindow().right, 23 - 0.01f);
    }
    EXPECT_GE(knobs[3]->boundsInWindow().top - knobs[0]->boundsInWindow().bottom, 13 - 0.01f);
}

TEST_F(DynamicsPanelTest, HoveringTheGraphInThePanelGivesItsHelpText)
{
    auto panel = show();
    model->lowThreshold.setRawValue(-40, ParameterSource::host);
    model->highThreshold.setRawValue(-20, ParameterSource::host);
    const Rect graph = panel->visualizer()->boundsInWindow();
    // The graph spans 80 dB starting at -65, so -30 lies 35 dB in, at about 64.3 of the 147 width.
    // That is midway between the two thresholds and clear of both.
    ui->mouseMoveTo(graph.left + (-30 + 65) * graph.width() / 80, graph.top + 60);
    frame();
    EXPECT_EQ(panel->visualizer()->target(), dynamics::Visualizer::DragTarget::BothThresholds);
    EXPECT_EQ(panel->visualizer()->getStyle<styles::DocTag>(), L"Click and drag to move both thresholds.");
}

} // namespace
} // namespace corvid
