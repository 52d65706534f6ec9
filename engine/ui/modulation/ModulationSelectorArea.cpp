/*
 * The constructor attaches the handler member to the component that owns it.
 */
#include "engine/ui/modulation/ModulationSelectorArea.h"

namespace corvid {

ModulationSelectorArea::ModulationSelectorArea() { handler.attach(tracker()); }

ModulationSelectorArea::~ModulationSelectorArea() = default;

} // namespace corvid
