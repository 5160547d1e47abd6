#include "platform/Alert.h"

#include "platform/SystemColors.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace {
// Room the window manager takes on the title bar for its icon, buttons and
// padding (openbox and xfwm4 take up to about this much).
constexpr int kTitleBarChrome = 160;
// Informative texts wrap at this width at most, as the other platform's alerts do.
constexpr int kTextWidth = 420;
} // namespace

namespace Alert {

void sizeToTexts(QMessageBox* box)
{
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid)
        return;
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
    const int title = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + kTitleBarChrome;
    const QFontMetrics text(box->font());
    const int informative = std::min(text.horizontalAdvance(box->informativeText()), kTextWidth);
    // The box's own sizing keeps its layout's minimum width: a spacer across
    // the whole grid sets that minimum.
    const int width = std::max(title, informative);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

void setDestructive(QPushButton* button)
{
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, SystemColors::color(SystemColorName::Red, SystemColors::appearanceOf(p)));
    button->setPalette(p);
}

} // namespace Alert
