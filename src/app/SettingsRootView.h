#pragma once
// The settings window's content: a sidebar listing the panels in titled
// groups, with an on/off switch beside every module, and the selected
// panel's pane beside it.

#include "app/SettingsCatalog.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class ModuleManager;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class ToggleSwitch;

class SettingsRootView : public QWidget {
    Q_OBJECT
public:
    // The sidebar items of panels carry their panel id under this role.
    static constexpr int idRole = Qt::UserRole + 1;

    SettingsRootView(std::vector<SettingsGroup> groups, ModuleManager* moduleManager,
                     std::optional<QString> initialSelection, QWidget* parent = nullptr);
    ~SettingsRootView() override;

    const std::vector<SettingsGroup>& groups() const { return groups_; }
    ModuleManager* moduleManager() const;
    // The manager the switches act on (the window outlives a test's manager).
    void setModuleManager(ModuleManager* manager);

    std::optional<QString> selection() const { return selection_; }
    // Selects a panel; an id that names no panel selects nothing visible.
    void select(const std::optional<QString>& id);

    // The pane shown in the detail area, or null (nothing selected, or a panel without a pane).
    QWidget* currentPane() const;
    // True while the detail area shows "Select a section".
    bool showsPlaceholder() const;
    QLabel* placeholder() const { return placeholder_; }

    QListWidget* sidebar() const { return sidebar_; }
    // The switch of a module row, or null for the other rows.
    ToggleSwitch* switchFor(const QString& id) const;
    // Whether the row of `id` is drawn in the primary style.
    bool rowEnabled(const QString& id) const;

    // Takes the module states into the sidebar's snapshot (each time the content is shown).
    void takeSnapshot();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row;
    bool isModuleId(const QString& id) const;
    void switchToggled(const QString& id, bool on);
    void redrawRow(const Row& row);
    void showSelection();
    // The switches of selected rows are drawn for the selection colour.
    void markSelectedRows();

    std::vector<SettingsGroup> groups_;
    QPointer<ModuleManager> moduleManager_;
    std::optional<QString> selection_;
    QHash<QString, bool> enabled_;

    QListWidget* sidebar_;
    QStackedWidget* detail_;
    QLabel* placeholder_;
    std::vector<Row> rows_;
    QHash<QString, int> pageOf_; // first panel with an id → its detail page
};
