#pragma once

#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class ParameterBase;

// Shows a parameter's display text and follows every change of its value. The text is
// the parameter formatter's, never read as markup.
class ParameterValueLabel : public Label
{
public:
    ParameterValueLabel();
    ~ParameterValueLabel() override;

    // Shows the new parameter's text at once; an empty pointer empties the label.
    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    const std::shared_ptr<ParameterBase>& parameter() const { return parameter_; }
    // Takes the parameter's text when it differs from the shown one.
    void refresh();

    void commitProperties(const DirtyFlags& flags) override;

    // How many pictures of earlier texts are kept besides the shown one.
    static constexpr std::size_t keptTexts = 3;

private:
    // A value moving back and forth shows a few texts again and again: their pictures are
    // kept, so showing one again is a copy rather than drawing the text.
    struct KeptText
    {
        std::wstring text;
        CachePicture picture;
    };
    void forgetKeptTextsIfStale();

    std::shared_ptr<ParameterBase> parameter_;
    std::vector<KeptText> kept_; // the most recently shown last
    uint64_t ownRedraws_ = 0; // redrawCount() after the label's own last change
};

// A one-line edit box bound to a parameter: Return, or leaving the box after an edit,
// sets the typed text through the parameter's formatter and shows the parameter's text
// again (so input that does not read snaps back); Escape puts the parameter's text back.
// A value change from anywhere but the modulation display replaces the text, also while
// the user types. A commit is one change without a gesture: the host adapters bracket it.
class ParameterEditBox : public EditBox
{
public:
    ParameterEditBox();
    ~ParameterEditBox() override;

    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    const std::shared_ptr<ParameterBase>& parameter() const { return parameter_; }

    void commit();
    void revert();
    void refresh();

    // The user changed the text since it last came from the parameter.
    bool edited = false;

private:
    void showParameterText();

    std::shared_ptr<ParameterBase> parameter_;
};

} // namespace corvid
