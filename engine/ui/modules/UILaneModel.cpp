/*
 * Default answers for the hooks that a lane model may leave alone: components are reusable, items
 * go anywhere, and add icons exist without margins.
 */
#include "engine/ui/modules/UILaneModel.h"

namespace corvid {

bool UILaneModel::canReuseItemComponent(std::shared_ptr<UIComponent>)
{
    return true;
}

void UILaneModel::updateItemComponent(std::shared_ptr<UIComponent>) {}

bool UILaneModel::canInsertAt(std::shared_ptr<void>, int)
{
    return true;
}

bool UILaneModel::alwaysShowAddIcon(int)
{
    return false;
}

bool UILaneModel::hasAddIcon(int)
{
    return true;
}

Insets UILaneModel::addIconMargins()
{
    return {};
}

} // namespace corvid
