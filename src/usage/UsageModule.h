#pragma once
// What the two coding-assistant usage modules share on top of the common
// shell: the refresh timer at the settings' timer interval (a fifth of it as
// tolerance), a refresh on every tick, start and settings notice, the copy of
// the accounts into the view model, and the status image of one bar column
// per account. A subclass says how it refreshes and what its columns hold.

#include "framework/StatusItemModule.h"
#include "usage/UsageBarsImage.h"

#include <QList>

class UsageSettingsBase;

class UsageModule : public StatusItemModule {
    Q_OBJECT
public:
    // Copies the accounts, starts the shell (item, popover, observers, timer,
    // first image), then refreshes.
    void start() override;
    std::optional<StatusImage> menubarImage(Appearance appearance) override;
    // The image at a given pixel ratio (0: the application's).
    StatusImage image(Appearance appearance, qreal devicePixelRatio = 0);

    // Asks for new figures; results arrive later and redraw.
    virtual void refresh() = 0;
    // Refreshes what the popover shows (prepareToShow), then builds it anew if
    // its data changed, so it opens at the size of what it shows.
    void detailPopoverWillShow() override;

protected:
    UsageModule(Shell shell, UsageSettingsBase& settings, UsageBarsImage::Style style);

    void tick() override { refresh(); }
    std::optional<double> intervalOverride() const override;
    // A settings notice: copy the accounts, restart the timer, refresh, redraw.
    void onSettingsChanged() override;

    // What opening the popover refreshes.
    virtual void prepareToShow() { refresh(); }
    // Results usually arrive several in one turn of the event loop: one
    // redraw on the next turn for all of them.
    void scheduleRender();
    // Copies the settings' accounts into the view model.
    virtual void copyAccounts() = 0;
    // One column per account of the settings, in list order.
    virtual QList<UsageColumn> columns() const = 0;

private:
    UsageSettingsBase& settings_;
    UsageBarsImage image_;
    bool renderScheduled_ = false;
};
