#pragma once
// The audio spectrum module's settings pane: channels, the microphone row
// with its access row, bands, style, LED steps, colour theme, glow, gain and
// label; peak hold with its time and colour; a note on what is captured; and
// the appearance overrides without a refresh interval (the module ticks at a
// fixed rate). It edits AudioSpectrumSettings directly.

#include "audio/AudioSettingsView.h"

class AudioSpectrumSettings;
class GlobalSettings;
class OverrideColorRow;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class ToggleSwitch;

class AudioSpectrumSettingsView : public AudioSettingsView {
    Q_OBJECT
public:
    AudioSpectrumSettingsView(AudioSpectrumSettings& settings, bool micAuthorized);
    AudioSpectrumSettingsView(AudioSpectrumSettings& settings, bool micAuthorized, GlobalSettings& global,
                              QWidget* parent = nullptr);

    void refresh();

    // The value texts: "Auto", "+6 dB", "-12 dB"; "400 ms"; "—" for a stored
    // value that is not finite or does not fit an integer.
    static QString gainText(bool autoGain, double gainDb);
    static QString holdText(double ms);

    FormSection* spectrumSection() const { return spectrum_; }
    FormSection* peakSection() const { return peak_; }
    SegmentedPicker* channelsPicker() const { return channels_; }
    ToggleSwitch* inputSwitch() const { return input_; }
    QWidget* micRow() const { return micRow_; }
    QComboBox* bandsMenu() const { return bands_; }
    SegmentedPicker* stylePicker() const { return style_; }
    QComboBox* stepsMenu() const { return steps_; }
    QComboBox* themeMenu() const { return theme_; }
    ToggleSwitch* glowSwitch() const { return glow_; }
    ToggleSwitch* autoGainSwitch() const { return autoGain_; }
    QWidget* gainRow() const { return gainRow_; }
    QSlider* gainSlider() const { return gainSlider_; }
    QLabel* gainValue() const { return gainValue_; }
    QLineEdit* labelField() const { return label_; }
    ToggleSwitch* peakHoldSwitch() const { return peakHold_; }
    QWidget* holdRow() const { return holdRow_; }
    QSlider* holdSlider() const { return holdSlider_; }
    QLabel* holdValue() const { return holdValue_; }
    OverrideColorRow* peakColorRow() const { return peakColor_; }
    QLabel* note() const { return note_; }

protected:
    void micAccessChanged() override { refresh(); }

private:
    // A row titled title with a pop-up menu of captions; choose(index) on every pick.
    QComboBox* addMenu(FormSection* section, const QString& title, const QStringList& captions,
                       std::function<void(int)> choose);

    AudioSpectrumSettings& settings_;
    FormSection* spectrum_;
    FormSection* peak_;
    SegmentedPicker* channels_;
    ToggleSwitch* input_;
    QWidget* micRow_;
    QComboBox* bands_;
    SegmentedPicker* style_;
    QComboBox* steps_;
    QWidget* stepsRow_;
    QComboBox* theme_;
    ToggleSwitch* glow_;
    QWidget* glowRow_;
    ToggleSwitch* autoGain_;
    QWidget* gainRow_;
    QSlider* gainSlider_;
    QLabel* gainValue_;
    QLineEdit* label_;
    ToggleSwitch* peakHold_;
    QWidget* holdRow_;
    QSlider* holdSlider_;
    QLabel* holdValue_;
    OverrideColorRow* peakColor_;
    QLabel* note_;
};
