#pragma once
// The musician popover: in tuner mode the held note, large, over a cents
// scale whose dot moves left for flat and right for sharp (green when in
// tune), the deviation and the frequency; in key-detector mode the estimated
// key, its confidence as a number and a bar, and a line on where it comes
// from. In the shared frame of the audio popovers, 280 points wide.

#include "audio/AudioPopover.h"

class FillBar;
class MusicianSettings;
class MusicianViewModel;

// The tuner's cents scale: a track, the centre tick and, with a pitch, the dot.
class CentsScale : public QWidget {
public:
    explicit CentsScale(QWidget* parent = nullptr);
    void set(bool hasPitch, double cents, const QColor& dot);
    // Where the dot's centre is drawn, in the strip's coordinates; none without a pitch.
    std::optional<QPointF> dotCentre() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool hasPitch_ = false;
    double cents_ = 0;
    QColor dot_;
};

class MusicianPopover : public AudioPopover {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    MusicianPopover(MusicianViewModel& model, MusicianSettings& settings, std::function<void()> onOpenSettings,
                    QWidget* parent = nullptr);

    QWidget* tunerView() const { return tuner_; }
    QWidget* keyView() const { return keyView_; }
    QLabel* noteLabel() const { return note_; }
    CentsScale* scale() const { return scale_; }
    QLabel* centsLabel() const { return centsText_; }
    QLabel* frequencyLabel() const { return freq_; }
    QLabel* keyLabel() const { return key_; }
    QLabel* confidenceLabel() const { return confidence_; }
    FillBar* confidenceBar() const { return confidenceBar_; }

    // "73%": the integer part of confidence × 100.
    static QString percentText(double confidence);

protected:
    QString title() const override;
    QString source() const override;
    void refreshReadings(const QColor& fg) override;

private:
    MusicianViewModel& model_;
    MusicianSettings& settings_;
    QWidget* tuner_;
    QLabel* note_;
    CentsScale* scale_;
    QLabel* centsText_;
    QLabel* freq_;
    QWidget* keyView_;
    QLabel* key_;
    QLabel* confidence_;
    FillBar* confidenceBar_;
};
