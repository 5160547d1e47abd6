#pragma once
// The override block at the end of every module's pane: foreground,
// background and text colour, monochrome and refresh interval, each following
// the global setting or set for this module, and a button that drops all of
// them after a confirmation.

#include <QList>
#include <QPointer>
#include <QWidget>

class FormSection;
class GlobalSettings;
class ModuleSettingsBase;
class OverrideColorRow;
class OverrideIntervalRow;
class OverrideToggleRow;
class QMessageBox;
class QPushButton;

class AppearanceOverrideSection : public QWidget {
    Q_OBJECT
public:
    // extraColorRows (may be null) goes between the foreground and the
    // background row; the section takes it.
    AppearanceOverrideSection(ModuleSettingsBase& settings, GlobalSettings& global, bool includeForeground,
                              bool includeInterval, QList<double> intervalOptions, QWidget* extraColorRows = nullptr,
                              QWidget* parent = nullptr);

    // Re-reads the overrides and the global values.
    void refresh();

    FormSection* overridesSection() const { return overrides_; }
    OverrideColorRow* foregroundRow() const { return foreground_; } // null unless included
    OverrideColorRow* backgroundRow() const { return background_; }
    OverrideColorRow* textRow() const { return text_; }
    OverrideToggleRow* monochromeRow() const { return monochrome_; }
    OverrideIntervalRow* intervalRow() const { return interval_; } // null unless included
    QPushButton* revertButton() const { return revert_; }

    // Whether the revert confirmation is on screen, and the confirmation itself.
    bool showRevert() const { return showRevert_; }
    QMessageBox* revertConfirmation() const;

private:
    void askToRevert();

    ModuleSettingsBase& settings_;
    GlobalSettings& global_;
    FormSection* overrides_;
    OverrideColorRow* foreground_ = nullptr;
    OverrideColorRow* background_ = nullptr;
    OverrideColorRow* text_ = nullptr;
    OverrideToggleRow* monochrome_ = nullptr;
    OverrideIntervalRow* interval_ = nullptr;
    QPushButton* revert_ = nullptr;
    bool showRevert_ = false;
    QPointer<QMessageBox> confirmation_;
};
