#pragma once
// The frame of the audio modules' panes: a settings form that knows whether
// microphone access is granted (given by the catalog, read again whenever the
// pane comes into view and on every "micPermissionChanged"), a segmented
// picker for the module's mode with its explanation, and the appearance
// section as the audio modules have it (foreground row, no refresh interval:
// their rates are fixed).
//
// How a pane uses it:
//
//   LevelsSettingsView(LevelsSettings& s, bool micAuthorized, GlobalSettings& g)
//       : AudioSettingsView(s, micAuthorized) {
//       FormSection* meter = addSection("Meter");
//       mode_ = addModePicker(meter, "Mode", {"Loudness (LUFS)", "Room Level (SPL)"},
//                             [&s](int i) { s.setMode(…); });
//       … rows of its own …
//       addAppearanceSection(g);
//   }
//   void micAccessChanged() override { refresh(); }  // show or hide its microphone row

#include "settings/SettingsForm.h"

#include <QStringList>

#include <functional>

class AppearanceOverrideSection;
class GlobalSettings;
class ModuleSettingsBase;
class QButtonGroup;
class QLabel;
class QPushButton;

// A row of exclusive buttons, one per choice, identified by index. Each
// segment can narrow to its text, so a picker of many choices fits a pane.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& labels, QWidget* parent = nullptr);
    int current() const;
    // Selects index without emitting chosen().
    void setCurrentSilently(int index);
    QButtonGroup* group() const { return group_; }

signals:
    // The user picked index.
    void chosen(int index);

private:
    QButtonGroup* group_;
};

class AudioSettingsView : public SettingsForm {
    Q_OBJECT
public:
    ~AudioSettingsView() override;

    bool micAuthorized() const { return micAuthorized_; }
    QPushButton* micButton() const { return micButton_; }
    // Reads the access status again; micAccessChanged() when it changed.
    void refreshMicAuthorized();

    AppearanceOverrideSection* appearanceSection() const { return appearance_; }

    // An explanation under a control: caption font, secondary style, wrapping.
    static QLabel* caption(const QString& text);

protected:
    AudioSettingsView(ModuleSettingsBase& settings, bool micAuthorized, QWidget* parent = nullptr);

    // Where a picker goes: beside its title, or below it across the row (for
    // choices too many to share a line with the title).
    enum class PickerPlacement { besideTitle, belowTitle };
    // Adds a row titled title with a picker of labels; choose(index) on every pick.
    SegmentedPicker* addModePicker(FormSection* section, const QString& title, const QStringList& labels,
                                   std::function<void(int)> choose,
                                   PickerPlacement placement = PickerPlacement::besideTitle);
    // Adds the microphone row to section: "mic.slash", "Microphone access is
    // required." and the microphone button, whose answer updates micAuthorized().
    // The pane shows or hides it.
    QWidget* addMicRow(FormSection* section);
    // The last block: the appearance overrides of the audio modules.
    void addAppearanceSection(GlobalSettings& global);

    virtual void micAccessChanged() {}

    void showEvent(QShowEvent* event) override;

private:
    void updateMicButton();

    ModuleSettingsBase& settings_;
    bool micAuthorized_;
    AppearanceOverrideSection* appearance_ = nullptr;
    QPushButton* micButton_ = nullptr;
};
