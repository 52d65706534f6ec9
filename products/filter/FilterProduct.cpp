/*
 * Describes the filter and assembles an instance from its two models, controller and processor,
 * with a callback that hands both models the same analysis stream and flag.
 */
#include "products/filter/FilterProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/filter/FilterDsp.h"
#include "products/filter/FilterModels.h"

#include <memory>

namespace corvid::filter {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    return buildProductInstance<FilterDspModel, FilterEditorModel, Controller, FilterDsp>(
        context, makePluginDescriptor(context), L"wtfi.midi",
        [](const std::shared_ptr<FilterDspModel>& dspModel, FilterEditorModel& editorModel) {
            // One stream for the instance: every processor and the panel share it.
            const std::shared_ptr<FilterAnalysis> analysis = makeFilterAnalysis();
            // Both pointers aim at a member but share ownership of the whole FilterAnalysis, so
            // the allocation outlives the local pointer and goes only when the last holder lets
            // go.
            const std::shared_ptr<FilterAnalysisStream> stream(analysis, &analysis->stream);
            const std::shared_ptr<std::atomic<bool>> attached(analysis, &analysis->panelAttached);
            dspModel->analysisStream = stream;
            dspModel->panelAttached = attached;
            editorModel.analysisStream = stream;
            editorModel.panelAttached = attached;
        });
}

} // namespace corvid::filter
