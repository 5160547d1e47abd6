#pragma once
// The pieces both usage popovers draw their account sections with: the
// one-line plain-text label, the thin usage bar, the plan
// capsule, the section header, the title-and-percentage row, the token block
// and the number texts.

#include "platform/SystemColors.h"
#include "usage/UsageModel.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>

namespace UsagePopoverParts {

// A label for one line of text that may come from outside: always plain text
// (never read as markup), cut with an ellipsis when the room is too narrow
// (the whole text is then its tooltip). Its colour is a system style that
// follows the appearance, or a fixed colour.
class Label : public QLabel {
    Q_OBJECT
public:
    Label(const QString& text, const QFont& font, SystemColorName style, QWidget* parent = nullptr);
    Label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as drawn at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolor();
    std::optional<SystemColorName> style_;
    QColor color_;
};

// The filled share of a rounded track: the primary text colour at 10 % under
// a fill of `color` as wide as the fraction (clamped to 0…1) of the width.
class UsageBar : public QWidget {
    Q_OBJECT
public:
    UsageBar(double fraction, const QColor& color, double height, QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    QColor color() const { return color_; }
    // The fill's width in a bar `width` wide.
    static double fillWidth(double fraction, double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    QColor color_;
};

// A short text on a capsule of the secondary colour at 15 %.
class Capsule : public Label {
    Q_OBJECT
public:
    Capsule(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The application font at `points` points; digits of equal width when `digits`.
QFont textFont(double points, QFont::Weight weight = QFont::Normal, bool digits = false);
// An account's colour: its colour string when it parses, else the fallback.
QColor accountColor(const QString& colorHex, SystemColorName fallback, Appearance appearance);
// "$12.50"; a value that is not finite counts as 0.
QString dollars(double amount);
// The whole part of a count, toward zero; a value that is not finite counts as 0.
QString wholePart(double value);

// The account's header row: an 8-point dot, the label, a flexible space, then `trailing` if any.
QWidget* sectionHeader(const QString& label, const QColor& color, QWidget* trailing);
// The title on the left, the percentage of `fraction` in `color` on the right.
QWidget* percentRow(const QString& title, double fraction, const QColor& color);
// The caption over three equal columns: today, week and all time.
QWidget* tokenBlock(const QString& caption, const TokenUsage& tokens, const QColor& color);
// A vertical stack of the given spacing around `children`.
QWidget* stack(int spacing, std::initializer_list<QWidget*> children);

} // namespace UsagePopoverParts
