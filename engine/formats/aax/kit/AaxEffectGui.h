#pragma once

#include "engine/formats/aax/abi/AaxAbi.h"
#include "engine/formats/aax/kit/AaxKit.h"

namespace corvid::aax {

// The base of an effect's GUI object: the ACF object the host creates through the effect's
// GUI creator, linked to the instance's effect-parameters object and to the host's view
// container while the host shows it. Host's main thread only.
class AAX_CEffectGUI : public AAX_IACFEffectGUI, public CACFUnknown
{
public:
    AAX_CEffectGUI() = default;
    ~AAX_CEffectGUI() override;

    int32_t QueryInterface(const acfIID& iid, void** object) override;
    uint32_t AddRef() override { return addReference(); }
    uint32_t Release() override { return releaseReference(); }

    // Takes the effect-parameters object, then runs CreateViewContents.
    AAX_Result Initialize(IACFUnknown* effectParameters) override;
    // Removes a container still set, then lets the effect-parameters object go.
    AAX_Result Uninitialize() override;
    // A new container is taken and CreateViewContainer runs; null (or a container that
    // answers no view-container interface) removes the current one after DeleteViewContainer.
    AAX_Result SetViewContainer(IACFUnknown* container) override;
    AAX_Result GetViewSize(AAX_Point* size) const override { return AAX_ERROR_UNIMPLEMENTED; }

    virtual void CreateViewContents() {}
    virtual void CreateViewContainer() {}
    virtual void DeleteViewContainer() {}

    // The instance's effect-parameters object, or null.
    AAX_IACFEffectParameters* GetEffectParameters() const noexcept { return effectParameters; }
    // The host's view container while one is set, or null.
    AAX_IACFViewContainer* GetViewContainer() const noexcept { return viewContainer; }
    int32_t GetViewContainerType() const;
    void* GetViewContainerPtr() const;

private:
    void dropViewContainer();

    AAX_IACFEffectParameters* effectParameters = nullptr;
    AAX_IACFViewContainer* viewContainer = nullptr;
};

} // namespace corvid::aax
