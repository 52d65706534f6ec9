/*
 * Shows the version as a single label in a row, built at construction and rebuilt by
 * updateContent, and takes its background from the inherited style when that is flagged as
 * changed.
 */
#include "engine/ui/presets/VersionInfo.h"

#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

#include <typeinfo>

namespace corvid {

VersionInfo::VersionInfo(const std::wstring& version) : version_(version) { updateContent(); }

VersionInfo::~VersionInfo() = default;

void VersionInfo::updateContent()
{
    // Drops the row of an earlier call, so a rebuild replaces it instead of adding a second.
    removeAllChildren();
    auto row = std::make_shared<HListContainer>();
    row->setMargins(0, 10, 0, 10);
    auto label = std::make_shared<Label>();
    label->setVerticalAlignment(Center);
    label->setMarkup(false);
    // "1.2" shows as "v1.2"; an empty version leaves just "v".
    label->setText(L"v" + version_);
    row->addChild(label);
    // No help text here, even under an ancestor that has one.
    row->setStyle<styles::DocTag>(std::wstring());
    addChild(row);
}

void VersionInfo::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::MainBackgroundColor)))
        setBackgroundColor(getStyle<styles::MainBackgroundColor>());
}

} // namespace corvid
