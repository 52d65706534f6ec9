/*
 * Builds the tabs of the modulation area in their fixed order and pairs each page with the ids of
 * the sources it edits. The ids are read from the model's sources on the spot, so the model must
 * not be null.
 */
#include "products/gondra/ui/GondraModulationTabs.h"

#include "products/gondra/GondraEditorModel.h"

#include <utility>

namespace corvid::gondra {

namespace {

// Returns a set page unchanged and puts a plain empty component in place of a null one, so the
// area gets a page for each tab.
std::shared_ptr<UIComponent> pageOrEmpty(std::shared_ptr<UIComponent> page)
{
    return page ? std::move(page) : std::make_shared<UIComponent>();
}

} // namespace

std::shared_ptr<modular::ModulationArea> makeModulationArea(const std::shared_ptr<GondraEditorModel>& model,
                                                            ModulationPages pages)
{
    using modular::ownSourceId;
    auto area = std::make_shared<modular::ModulationArea>(model);
    area->addSingleSourceTab(L"LFO 1", pageOrEmpty(pages.lfos[0]), model, ownSourceId(model->lfos[0].source));
    area->addSingleSourceTab(L"LFO 2", pageOrEmpty(pages.lfos[1]), model, ownSourceId(model->lfos[1].source));
    area->addSingleSourceTab(L"ENV 1", pageOrEmpty(pages.envelopes[0]), model,
                             ownSourceId(model->envelopes[0].source));
    area->addSingleSourceTab(L"ENV 2", pageOrEmpty(pages.envelopes[1]), model,
                             ownSourceId(model->envelopes[1].source));
    area->addSingleSourceTab(L"PITCH", pageOrEmpty(pages.pitch), model, ownSourceId(model->pitch.source));
    // This page edits several sources, so it passes a list where the tabs above pass one id.
    area->addTab(L"MIDI", pageOrEmpty(pages.midi), model, modular::midiPageSources(model->midi));
    area->addTab(L"SNAKE", pageOrEmpty(pages.snake), model, {});
    return area;
}

} // namespace corvid::gondra
