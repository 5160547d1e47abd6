#pragma once
// A module that the combined item can also draw inside its own status item.

#include "framework/MenubarModule.h"
#include "framework/StatusImage.h"
#include "platform/SystemColors.h"

#include <functional>
#include <optional>

class Popover;

class EmbeddableModule : public MenubarModule {
public:
    // Start without a status item of its own; images go to onImageChanged.
    virtual void startEmbedded() = 0;
    virtual void stopEmbedded() = 0;
    // The current status image drawn for the given appearance; none: nothing to show.
    virtual std::optional<StatusImage> menubarImage(Appearance appearance) = 0;
    virtual Popover* detailPopover() = 0;
    virtual void detailPopoverWillShow() = 0;
    virtual void detailPopoverDidClose() = 0;
    virtual void setOnImageChanged(std::function<void()> callback) = 0;
};
