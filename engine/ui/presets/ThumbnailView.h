#pragma once

#include "engine/presets/BrowserTypes.h"
#include "engine/presets/Future.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class BrowserModel;
class ProgressSpinner;

// The picture area of a preset's grid cell: a spinner until the model has delivered the
// preset's thumbnail, then the thumbnail, or a cross when there is none. The request is
// made at the first paint with something visible, so only cells scrolled into sight load.
// Main thread only.
class ThumbnailView : public UIComponent
{
public:
    ThumbnailView();
    ~ThumbnailView() override;

    // Nothing happens for a node of the same location.
    void setFile(const WujFileNode& file);
    const WujFileNode& file() const { return file_; }
    bool isLoaded() const { return loaded_; }
    const std::shared_ptr<Thumbnail>& thumbnail() const { return thumbnail_; }
    const std::shared_ptr<ProgressSpinner>& spinner() const { return spinner_; }

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    // Assigned by the file item, which invalidates this member's key.
    std::shared_ptr<BrowserModel> model;

private:
    using Request = Future<std::shared_ptr<Thumbnail>>;

    void onRequestDone(Request& request);
    // Cancels the running request and stops listening to it: a dropped request that ends
    // later must not set its picture.
    void dropRequest();

    WujFileNode file_;
    bool loaded_ = false;
    Location requestedLocation_;
    std::shared_ptr<Request> pending_;
    std::shared_ptr<Thumbnail> thumbnail_;
    std::shared_ptr<ProgressSpinner> spinner_;
};

} // namespace corvid
