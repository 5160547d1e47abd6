#pragma once
// The pieces the processor, memory and graphics popovers share: fonts in
// points, the captions, the rounded backdrop behind graphs and bars, the
// top-process list, the rows and the footer with its two buttons.

#include "platform/SystemColors.h"
#include "system/ProcStat.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class ProcRow;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace SystemPopoverParts {

// The application font at `points` points (one point is one logical pixel).
QFont font(double points, QFont::Weight weight = QFont::Normal);
// The light or dark appearance a widget is drawn in.
Appearance appearanceOf(const QWidget* widget);
// A label in a system style colour, recoloured when the palette changes.
QLabel* styledLabel(const QString& text, double points, QFont::Weight weight, SystemColorName style);
// An upper-case group caption: 9 points (or `points`), semibold, secondary, tracking 0.5.
QLabel* caption(const QString& text, double points = 9);
// "%lld%" of fraction × 100 rounded half away from zero (0% when not finite).
QString percentText(double fraction);

// Hosts one child over a faint rounded backdrop (the primary colour at 5 %),
// the child clipped to the rounded shape.
class Backdrop : public QWidget {
public:
    Backdrop(QWidget* child, double radius, int height, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* child_;
    double radius_;
};

// "TOP APPS" over one ProcRow per process, or "Sampling…" while there are none.
class TopAppsList : public QWidget {
public:
    using Trailing = std::function<QString(double value)>;
    TopAppsList(Trailing trailing, QWidget* parent = nullptr);
    // Rebuilds the rows.
    void setApps(const std::vector<ProcStat>& apps, const QColor& color);
    QLabel* samplingLabel() const { return sampling_; }
    const std::vector<ProcRow*>& rows() const { return rows_; }

private:
    Trailing trailing_;
    QVBoxLayout* layout_;
    QLabel* sampling_;
    std::vector<ProcRow*> rows_;
};

// Header row: the title on the left, the returned value label on the right.
QWidget* header(const QString& title, QLabel** value);
// A borderless button showing a symbol `size` points high with a tooltip; it
// calls `action` (if any) when clicked, while `context` (default: the button) lives.
// `name` is its object name.
QToolButton* symbolButton(const char* name, const QString& symbol, int size, const QString& tip,
                          std::function<void()> action, QObject* context = nullptr);
// Footer row: the chart button (system monitor) and the gear button (settings).
QWidget* footer(std::function<void()> onOpenSystemApp, std::function<void()> onOpenSettings);
// A row with `leading` at the left edge and `trailing` at the right, both vertically centred.
QWidget* spreadRow(QWidget* leading, QWidget* trailing);
// A thin horizontal divider.
QWidget* divider();

} // namespace SystemPopoverParts
