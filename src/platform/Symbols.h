#pragma once
// The named system symbols ("cpu", "gearshape", …): an icon of the desktop's
// icon theme where one matches, else a small SVG of our own.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Symbols {
QIcon icon(const QString& name);
// The symbol at side × side logical pixels, its shape filled with one colour
// (a null pixmap when the name resolves to nothing).
QPixmap tinted(const QString& name, const QColor& color, int side, qreal devicePixelRatio = 1.0);
// The freedesktop icon name for a symbol, or an empty string when none is mapped.
QString themeName(const QString& name);
// The path of our own SVG for a symbol (may not exist).
QString fallbackPath(const QString& name);

// The application's own icon, as installed in the hicolor theme under iconName.
inline constexpr const char* applicationIconName = "org.zorvat.ZorVat";
QIcon applicationIcon();
} // namespace Symbols
