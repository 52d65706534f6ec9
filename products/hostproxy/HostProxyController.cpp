/*
 * Sets up the base controller and keeps the same model under the proxy's own type.
 */
#include "products/hostproxy/HostProxyController.h"

#include <stdexcept>

namespace corvid::hostproxy {

HostProxyController::HostProxyController(std::shared_ptr<EditorModel> model, HostContext context)
    : Controller(model, context), proxyModel(std::dynamic_pointer_cast<HostProxyEditorModel>(model))
{
    // The cast gives null for a model of another type, so construction stops here.
    if (!proxyModel)
        throw std::invalid_argument("host proxy controller needs the host proxy editor model");
}

HostProxyController::~HostProxyController() = default;

} // namespace corvid::hostproxy
