#include "engine/ui/modules/LazyTipletPanel.h"

#include "engine/control/Controller.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

namespace corvid {

float LazyTipletPanel::frameHeight(float contentHeight, int32_t hostKind)
{
    const bool hosted = hostKind == UITiplet::hostedKind;
    return UITiplet::headerHeight + contentHeight + (hosted ? 0.0f : UITiplet::footerHeight);
}

LazyTipletPanel::LazyTipletPanel(const std::shared_ptr<Controller>& controller, float contentHeight)
    : controller_(controller), contentHeight_(contentHeight)
{
    const int32_t hostKind = controller ? controller->getHostKind() : 0;
    setFixedSize(UITiplet::width, frameHeight(contentHeight, hostKind));
}

LazyTipletPanel::~LazyTipletPanel() = default;

void LazyTipletPanel::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // Standalone, the stored size and scale are restored at the first validation in a UI
    // (a view validates before the host asks its size), so instances never shown skip it.
    // The frame's own handler does the same once it exists; both keep one stored size.
    if (windowSizeHandler_ || !controller_ || controller_->getHostKind() == UITiplet::hostedKind)
        return;
    const auto shownIn = ui();
    if (!shownIn)
        return;
    windowSizeHandler_ = std::make_shared<WindowSizeHandler>(controller_->getSettings(), L"");
    windowSizeHandler_->setResizeMode(WindowSizeHandler::ScaleOnly);
    windowSizeHandler_->setDefaultScale(1.5f);
    windowSizeHandler_->attach(shownIn);
    windowSizeHandler_->restoreSize();
}

void LazyTipletPanel::populate()
{
    if (frame_ || !controller_)
        return;
    frame_ = makeFrame(HostContext{controller_->getHostKind(), 1, nullptr});
    frame_->contentArea->setFixedHeight(contentHeight_);
    addChild(frame_);
    // The frame's height changes with its settings panel and when minimized.
    frame_->onResized().connect(tracker(), [this](UIComponent& frame) { setFixedHeight(frame.size().height); });
    frame_->onHeaderPressed().connect(tracker(), [this](float x, float y) { headerPressed_.emit(x, y, -1); });
    frame_->onRemoveRequested().connect(tracker(), [this] { removeRequested_.emit(-1); });
    populateContent(*frame_);
}

std::shared_ptr<UITiplet> LazyTipletPanel::makeFrame(HostContext context)
{
    return std::make_shared<UITiplet>(controller_, context);
}

} // namespace corvid
