/*
 * Reserves a product frame's full size at construction but builds the frame only on the first
 * populate(), so a panel that is not populated costs little more than its layout space. From then
 * on its height follows the frame's.
 */
#include "products/LazyTipletPanel.h"

#include "engine/control/Controller.h"

namespace corvid {

float LazyTipletPanel::frameHeight(float contentHeight, int32_t hostKind)
{
    const bool hosted = hostKind == UITiplet::hostedKind;
    return UITiplet::headerHeight + contentHeight + (hosted ? 0.0f : UITiplet::footerHeight);
}

LazyTipletPanel::LazyTipletPanel(const std::shared_ptr<Controller>& controller, float contentHeight)
    : controller_(controller), contentHeight_(contentHeight)
{
    // Without a controller the host kind counts as 0 and populate() returns early, leaving just
    // the reserved space.
    setFixedSize(UITiplet::width, frameHeight(contentHeight, controller ? controller->getHostKind() : 0));
}

LazyTipletPanel::~LazyTipletPanel() = default;

void LazyTipletPanel::populate()
{
    if (frame_ || !controller_)
        return;
    frame_ = std::make_shared<UITiplet>(controller_, HostContext{controller_->getHostKind(), 1, nullptr});
    frame_->contentArea->setFixedHeight(contentHeight_);
    addChild(frame_);
    // The frame's height changes with its settings panel and when minimized.
    frame_->onResized().connect(tracker(), [this](UIComponent& frame) { setFixedHeight(frame.size().height); });
    populateContent(*frame_);
}

} // namespace corvid
