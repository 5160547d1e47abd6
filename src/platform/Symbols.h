#pragma once
// The named system symbols ("cpu", "gearshape", …): an icon of the desktop's
// icon theme where one matches, else a small SVG of our own.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Symbols {
QIcon icon(const QString& name);
// The freedesktop icon name for a symbol, or an empty string when none is mapped.
QString themeName(const QString& name);
// The path of our own SVG for a symbol (may not exist).
QString fallbackPath(const QString& name);
// The symbol drawn side × side in one colour (its opacity kept); null when there is none.
QPixmap tinted(const QString& name, const QColor& color, int side);
} // namespace Symbols
