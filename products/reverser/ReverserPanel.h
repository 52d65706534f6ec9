#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class HListContainer;
class SyncTimeBlock;
class TipletKnob;

namespace reverser {

class ReverserEditorModel;

// The reverser's panel, made when a window first shows it: the section length on top (a free
// time or a note-value fraction, swapped by the MS/SYNC buttons), then Crossfade and Mix
// centred in one row. Main thread only.
class ReverserPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 125;

    explicit ReverserPanel(const std::shared_ptr<Controller>& controller);
    ~ReverserPanel() override;

    const std::shared_ptr<SyncTimeBlock>& timeBlock() const { return timeBlock_; }
    const std::shared_ptr<HListContainer>& knobRow() const { return knobRow_; }
    const std::shared_ptr<TipletKnob>& crossfadeKnob() const { return crossfadeKnob_; }
    const std::shared_ptr<TipletKnob>& mixKnob() const { return mixKnob_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<ReverserEditorModel> model_;
    std::shared_ptr<SyncTimeBlock> timeBlock_;
    std::shared_ptr<HListContainer> knobRow_;
    std::shared_ptr<TipletKnob> crossfadeKnob_;
    std::shared_ptr<TipletKnob> mixKnob_;
};

} // namespace reverser
} // namespace corvid
