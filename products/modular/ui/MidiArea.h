#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid::modular {

class MidiEditorModel;

// Where a host puts the MIDI page's three groups: the wheel row and the two columns of source
// rows, by their top-left corners. The page's contents are the same in both hosts.
struct MidiAreaLayout
{
    Point wheels;
    float wheelSpacing;
    Point fixedSources;
    Point learnableSources;

    static MidiAreaLayout multibandHost() { return {{20, 8}, 8, {188, 8}, {385, 8}}; }
    static MidiAreaLayout smallHost() { return {{50, 8}, 20, {252, 8}, {446, 8}}; }
};

// The "MIDI" page of a modular host's modulation area: the pitch and mod wheels, then a
// column of the three fixed sources (note, velocity, pressure; their bars show the outputs
// computed from them) and a column of the first three learnable sources (their bars show
// their own values). It keeps nothing of its own; its background follows the main background
// style wherever that changes. Main thread only.
class MidiArea : public UIComponent
{
public:
    static constexpr int rowsPerColumn = 3;

    MidiArea(const std::shared_ptr<MidiEditorModel>& model, const MidiAreaLayout& layout);
    ~MidiArea() override;

    void commitProperties(const DirtyFlags& flags) override;
};

} // namespace corvid::modular
