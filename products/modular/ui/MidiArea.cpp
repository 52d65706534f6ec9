/*
 * Lays out two wheels and two columns of source rows, giving each control the model parameters it
 * works on. All building happens in the constructor, and no member keeps the children, so they are
 * reached through the component tree. Afterwards only the background colour is refreshed here, in
 * commitProperties.
 */
#include "products/modular/ui/MidiArea.h"

#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/modular/HostConstants.h"
#include "products/modular/SourceEditorModels.h"
#include "products/modular/ui/ModulationSourceBinder.h"
#include "products/modular/ui/ModulationSourceWheel.h"

namespace corvid::modular {

MidiArea::MidiArea(const std::shared_ptr<MidiEditorModel>& model, const MidiAreaLayout& layout)
{
    setBackgroundColor(getStyle<styles::MainBackgroundColor>());

    auto wheels = std::make_shared<HListContainer>();
    // In the multiband layout the 70-wide wheels cover x 20 to 90 and 98 to 168, clear of the
    // fixed column at 188, whose 182-wide rows end at 370, before the learnable column at 385.
    wheels->setMarginsLeftTop(layout.wheels.x, layout.wheels.y);
    wheels->setSpacing(layout.wheelSpacing);
    wheels->addChild(std::make_shared<ModulationSourceWheel>(model->share(&model->pitchWheel.value),
                                                             model->pitchWheel.source.getIndex(), L"Pitch", true));
    wheels->addChild(std::make_shared<ModulationSourceWheel>(model->share(&model->modWheel.value),
                                                             model->modWheel.source.getIndex(), L"Mod", false));
    addChild(wheels);

    // Note, velocity and pressure are bound to fixed slots: their rows learn nothing and show
    // what the processor makes of them.
    auto fixed = std::make_shared<VListContainer>();
    fixed->setMarginsLeftTop(layout.fixedSources.x, layout.fixedSources.y);
    fixed->setSpacing(0);
    for (int k = 0; k < rowsPerColumn; ++k) {
        MidiModulationSourceEditorModel& source = model->sources[static_cast<size_t>(k)];
        // Output k is paired with source k, so both arrays must keep the same order.
        MidiModulationSourceOutputEditorModel& output = model->outputs[static_cast<size_t>(k)];
        fixed->addChild(std::make_shared<ModulationSourceBinder>(
            model->share(&source.value), model->share(&output.value), source.source.getIndex(), false));
    }
    addChild(fixed);

    // Only the first three learnable sources have a row.
    auto learnable = std::make_shared<VListContainer>();
    learnable->setMarginsLeftTop(layout.learnableSources.x, layout.learnableSources.y);
    learnable->setSpacing(0);
    for (int k = 0; k < rowsPerColumn; ++k) {
        // The learnable sources are the last kLearnableCount entries. midiPageSources picks the
        // same rows as 3 + row, so both must change together or a tab glows for sources its page
        // lacks.
        MidiModulationSourceEditorModel& source =
            model->sources[static_cast<size_t>(kMidiSourceCount - kLearnableCount + k)];
        const auto value = model->share(&source.value);
        learnable->addChild(std::make_shared<ModulationSourceBinder>(value, value, source.source.getIndex(), true));
    }
    addChild(learnable);
}

MidiArea::~MidiArea() = default;

void MidiArea::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // The colour set in the constructor is a copy, so a style change must set it again.
    if (flags.contains(&typeid(styles::MainBackgroundColor)))
        setBackgroundColor(getStyle<styles::MainBackgroundColor>());
}

} // namespace corvid::modular
