#pragma once

// A modular host's compact panel as a module of another modular host, shown through its proxy
// and rendered off screen: the set-up both hosts' compact-panel benchmarks share.
#include "bench/ViewBenchRig.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/gfx/Surface.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "products/hostproxy/HostProxyModels.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace bench {

template <class Model>
struct HostedCompactRig
{
    // `prepare` sets the module's model up (modulations, names) before the panel is made.
    HostedCompactRig(uint32_t productId, float scale, const std::function<void(Model&)>& prepare)
    {
        corvid::hosting::startHosting();
        instance = std::dynamic_pointer_cast<corvid::TipletInstanceImpl>(corvid::TipletFactory::instance()->createInstance(productId, 1, 1));
        model = std::dynamic_pointer_cast<Model>(instance->moduleInstance().editorModel);
        proxyModel = std::dynamic_pointer_cast<corvid::hostproxy::HostProxyEditorModel>(instance->frontInstance().editorModel);
        prepare(*model);
        model->setSampleRate(48000);
        proxy = std::make_shared<corvid::UITipletProxy>(instance, nullptr);
        bridge = proxy->bridge();
        bridge->setScales(scale, 1);
        for (int i = 0; i < 3; ++i)
            bridge->update();
        const corvid::ISize size = bridge->moduleSize();
        surface = corvid::Surface::make(int32_t(float(size.width) * scale), int32_t(float(size.height) * scale));
        renderFull();
    }
    ~HostedCompactRig() { corvid::hosting::stopHosting(); }
    HostedCompactRig(const HostedCompactRig&) = delete;
    HostedCompactRig& operator=(const HostedCompactRig&) = delete;

    void renderFull() { bridge->render(surface->canvas(), surface->width(), surface->height(), true); }
    void renderChanged() { bridge->render(surface->canvas(), surface->width(), surface->height(), false); }

    std::shared_ptr<corvid::TipletInstanceImpl> instance;
    std::shared_ptr<Model> model;
    std::shared_ptr<corvid::hostproxy::HostProxyEditorModel> proxyModel;
    std::shared_ptr<corvid::UITipletProxy> proxy;
    std::shared_ptr<corvid::TipletUiBridge> bridge;
    std::shared_ptr<corvid::Surface> surface;
};

} // namespace bench
