#pragma once
// The popover's drawing views. SpectrumNSView draws one row of band levels
// over its whole area in the bars, LED, analyser or needle style (the
// waterfall style draws nothing here); WaterfallNSView draws one row of
// waterfall history, oldest first. Both draw unflipped (the bars rise from
// the bottom edge), redraw on every assignment, and draw unlit parts in the
// tertiary label colour at alpha 0.25.

#include "audio/spectrum/AudioSpectrumSettings.h"
#include "audio/spectrum/SpectrumTheme.h"
#include "platform/SystemColors.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <vector>

class SpectrumNSView : public QWidget {
    Q_OBJECT
public:
    explicit SpectrumNSView(QWidget* parent = nullptr);

    const std::vector<double>& bands() const { return bands_; }
    const std::optional<std::vector<double>>& peaks() const { return peaks_; }
    SpectrumStyle style() const { return style_; }
    ColorTheme theme() const { return theme_; }
    QColor color() const { return color_; }
    std::optional<QColor> peakColor() const { return peakColor_; }
    int ledSteps() const { return ledSteps_; }
    bool glow() const { return glow_; }

    void setBands(const std::vector<double>& v);
    void setPeaks(const std::optional<std::vector<double>>& v);
    void setStyle(SpectrumStyle v);
    void setTheme(ColorTheme v);
    void setColor(const QColor& v);
    void setPeakColor(const std::optional<QColor>& v);
    void setLedSteps(int v);
    void setGlow(bool v);

    // The colour of unlit parts in an appearance.
    static QColor trackColor(Appearance appearance);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> bands_;
    std::optional<std::vector<double>> peaks_;
    SpectrumStyle style_ = SpectrumStyle::bars;
    ColorTheme theme_ = ColorTheme::single;
    QColor color_;
    std::optional<QColor> peakColor_;
    int ledSteps_ = 12;
    bool glow_ = false;
};

class WaterfallNSView : public QWidget {
    Q_OBJECT
public:
    explicit WaterfallNSView(QWidget* parent = nullptr);

    const std::vector<std::vector<double>>& frames() const { return frames_; }
    ColorTheme theme() const { return theme_; }
    QColor color() const { return color_; }

    void setFrames(const std::vector<std::vector<double>>& v);
    void setTheme(ColorTheme v);
    void setColor(const QColor& v);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::vector<double>> frames_;
    ColorTheme theme_ = ColorTheme::single;
    QColor color_;
};
