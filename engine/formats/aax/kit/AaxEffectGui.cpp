/*
 * Holds two counted references, to the effect's parameters and to the host's view container, and
 * gives each back when it is replaced or dropped. Initialize and SetViewContainer store their
 * object before calling the matching hook, so an override can already read it. Uninitialize
 * removes the container first, while the parameters are still there for DeleteViewContainer.
 */
#include "engine/formats/aax/kit/AaxEffectGui.h"

namespace corvid::aax {

AAX_CEffectGUI::~AAX_CEffectGUI()
{
    // A virtual call from here would no longer reach a derived DeleteViewContainer, so that hook
    // runs only through Uninitialize or SetViewContainer.
    if (viewContainer)
        viewContainer->Release();
    if (effectParameters)
        effectParameters->Release();
}

int32_t AAX_CEffectGUI::QueryInterface(const acfIID& iid, void** object)
{
    return answerQuery<AAX_IACFEffectGUI>(this, iid, IID_IAAXEffectGUI, object);
}

AAX_Result AAX_CEffectGUI::Initialize(IACFUnknown* parameters)
{
    if (effectParameters) {
        effectParameters->Release();
        effectParameters = nullptr;
    }
    void* object = nullptr;
    if (parameters && parameters->QueryInterface(IID_IAAXEffectParameters, &object) == kAcfOk)
        effectParameters = static_cast<AAX_IACFEffectParameters*>(object);
    CreateViewContents();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::Uninitialize()
{
    dropViewContainer();
    if (effectParameters) {
        effectParameters->Release();
        effectParameters = nullptr;
    }
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::SetViewContainer(IACFUnknown* container)
{
    dropViewContainer();
    void* object = nullptr;
    if (container && container->QueryInterface(IID_IAAXViewContainer, &object) == kAcfOk && object) {
        viewContainer = static_cast<AAX_IACFViewContainer*>(object);
        CreateViewContainer();
    }
    return AAX_SUCCESS;
}

void AAX_CEffectGUI::dropViewContainer()
{
    if (!viewContainer)
        return;
    // The hook needs the container still set.
    DeleteViewContainer();
    viewContainer->Release();
    viewContainer = nullptr;
}

int32_t AAX_CEffectGUI::GetViewContainerType() const
{
    return viewContainer ? viewContainer->GetType() : AAX_eViewContainer_Type_NULL;
}

void* AAX_CEffectGUI::GetViewContainerPtr() const
{
    return viewContainer ? viewContainer->GetPtr() : nullptr;
}

} // namespace corvid::aax
