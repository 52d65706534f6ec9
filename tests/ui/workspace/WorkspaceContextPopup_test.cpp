/*
 * Checks that a right click on a parameter control leads to a context popup just while a
 * SubWorkspace with the editor model is a child of the root. The constructor binds the handler to
 * the control and its parameter but leaves the workspace out of the tree. The test then clicks
 * before, during and after the workspace's membership and looks for the popup among the root's
 * children.
 */
#include "ui/modulation/ModulationTestSupport.h"

#include "engine/ui/modulation/ParameterContextPopup.h"
#include "engine/ui/modulation/ParameterContextPopupHandler.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/workspace/SubWorkspace.h"

namespace corvid::test {
namespace {

// The fixture's "Gain" control asks for its context popup on a right click; a small
// workspace beside it answers while it is part of the window.
class WorkspaceContextPopup : public ModulationFixture
{
protected:
    WorkspaceContextPopup()
    {
        contextHandler.attach(control);
        contextHandler.setParameter(gainParameter(), nullptr);
        workspace = std::make_shared<SubWorkspace>(55);
        workspace->setFixedSize(40, 40);
        workspace->setMarginsLeftTop(250, 150);
        workspace->setEditorModel(t.model);
        frame();
    }

    void rightClickControl()
    {
        ui->mouseMoveTo(115, 62);
        ui->mouseDown(1);
        ui->mouseUp(1);
        frame();
    }
    std::shared_ptr<ParameterContextPopup> openPopup() const
    {
        // Goes from the last child to the first, so the host added latest is found first. A popup
        // without a parent counts as closed, and null means that none is open.
        for (auto it = ui->root()->children().rbegin(); it != ui->root()->children().rend(); ++it)
            if (auto host = std::dynamic_pointer_cast<PopupHost>(*it))
                if (auto p = std::dynamic_pointer_cast<ParameterContextPopup>(host->content()); p && p->parent())
                    return p;
        return {};
    }

    ParameterContextHandler contextHandler;
    std::shared_ptr<SubWorkspace> workspace;
};

TEST_F(WorkspaceContextPopup, ARightClickOnAParameterControlOpensItsPopupWhileTheWorkspaceIsInTheWindow)
{
    rightClickControl();
    EXPECT_FALSE(openPopup());
    ui->root()->addChild(workspace);
    frame();
    rightClickControl();
    auto popup = openPopup();
    ASSERT_TRUE(popup);
    ASSERT_EQ(popup->getParameters().size(), 1u);
    EXPECT_EQ(popup->getParameters().front(), gainParameter());
    // Closed by hand, so that the last search can't find this popup again.
    popup->removeFromParent();
    frame();
    workspace->removeFromParent();
    frame();
    rightClickControl();
    EXPECT_FALSE(openPopup());
}

} // namespace
} // namespace corvid::test
