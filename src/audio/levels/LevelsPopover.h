#pragma once
// The levels popover: the reading as a large number with its unit, a level
// bar, the secondary rows and, while no audio arrives, the reason as a
// caption; in the shared frame of the audio popovers, 280 points wide.

#include "audio/AudioPopover.h"

#include <vector>

class FillBar;
class LevelsSettings;
class LevelsViewModel;
class QVBoxLayout;

class LevelsPopover : public AudioPopover {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    LevelsPopover(LevelsViewModel& model, LevelsSettings& settings, std::function<void()> onOpenSettings,
                  QWidget* parent = nullptr);

    QLabel* primaryLabel() const { return primary_; }
    QLabel* unitLabel() const { return unit_; }
    FillBar* levelBar() const { return bar_; }
    // Caption and value label of each secondary row, in order.
    const std::vector<std::pair<QLabel*, QLabel*>>& rows() const { return rowLabels_; }
    QLabel* captionLabel() const { return caption_; }

protected:
    QString title() const override;
    QString source() const override;
    void refreshReadings(const QColor& fg) override;

private:
    LevelsViewModel& model_;
    LevelsSettings& settings_;
    QLabel* primary_;
    QLabel* unit_;
    FillBar* bar_;
    QVBoxLayout* rowsLayout_;
    std::vector<std::pair<QLabel*, QLabel*>> rowLabels_;
    std::vector<QWidget*> rowWidgets_;
    QLabel* caption_;
};
