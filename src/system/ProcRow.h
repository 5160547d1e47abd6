#pragma once
// One line of a top-process list: the application icon, the name cut with an
// ellipsis when too long, and a right-aligned figure in the caller's colour.

#include "system/ProcStat.h"

#include <QColor>
#include <QString>
#include <QWidget>

class ProcRow : public QWidget {
public:
    ProcRow(ProcStat stat, QString trailing, QColor color, double opacity, QWidget* parent = nullptr);

    const ProcStat& stat() const { return stat_; }
    const QString& trailing() const { return trailing_; }
    QColor color() const { return color_; }
    double opacity() const { return opacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kIconSize = 18;
    static constexpr int kSpacing = 8;
    static constexpr int kMinGap = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont nameFont() const;
    QFont trailingFont() const;
    int trailingWidth() const;

    ProcStat stat_;
    QString trailing_;
    QColor color_;
    double opacity_;
};
