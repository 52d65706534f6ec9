#pragma once

#include "products/modular/ui/LaneViews.h"

namespace corvid::gondra {

using modular::UILaneFooter;
using modular::UILaneHeader;

} // namespace corvid::gondra
