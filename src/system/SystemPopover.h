#pragma once
// The frame every system popover shares, at a fixed width with the height
// following the content: a header with the title and a percentage, a body
// with the history graph, the module's own figures and the top-process list,
// a divider and the footer with the system-monitor and settings buttons. It
// redraws from the view model and the settings on every change while shown.

#include "platform/SystemColors.h"
#include "system/SystemPopoverParts.h"

#include <QString>
#include <QWidget>

#include <functional>

class LineGraphNSView;
class ModuleSettingsBase;
class QLabel;
class QVBoxLayout;
class SystemViewModel;

class SystemPopover : public QWidget {
    Q_OBJECT
public:
    // Redraws what changed since the last time.
    void refresh();

    QLabel* percentageLabel() const { return percentage_; }
    LineGraphNSView* graph() const { return graph_; }
    SystemPopoverParts::TopAppsList* topAppsList() const { return topApps_; }

protected:
    struct Shape {
        int width;
        QString title;
        int bodySpacing;
        int graphHeight;
        SystemPopoverParts::TopAppsList::Trailing trailing;
    };
    // The subclass adds its figures with addFigures() and then calls refresh().
    SystemPopover(SystemViewModel& model, ModuleSettingsBase& settings, Shape shape,
                  std::function<void()> onOpenSettings, std::function<void()> onOpenSystemApp, QWidget* parent);

    // Places `figures` in the body, between the graph and the top-process list.
    void addFigures(QWidget* figures);

    // The header's percentage as a fraction.
    virtual double fraction() const = 0;
    // Redraws the module's own figures in the foreground colour fg.
    virtual void refreshFigures(const DynamicColor& fg) = 0;

    void showEvent(QShowEvent* event) override;

private:
    SystemViewModel& model_;
    ModuleSettingsBase& settings_;
    QVBoxLayout* body_ = nullptr;
    QLabel* percentage_ = nullptr;
    LineGraphNSView* graph_ = nullptr;
    SystemPopoverParts::TopAppsList* topApps_ = nullptr;
    bool dirty_ = true;
    bool appsDirty_ = true;
};
