#pragma once

#include "engine/control/Controller.h"
#include "products/hostproxy/HostProxyModels.h"

#include <memory>

namespace corvid::hostproxy {

// The base controller's behaviour throughout; it only keeps the proxy's model at hand for
// the hosting product, which binds its macro knobs and input selector to it.
class HostProxyController : public Controller
{
public:
    HostProxyController(std::shared_ptr<EditorModel> model, HostContext context);
    ~HostProxyController() override;

    std::shared_ptr<HostProxyEditorModel> proxyModel;
};

} // namespace corvid::hostproxy
