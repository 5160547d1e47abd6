#pragma once
// The named system symbols ("cpu", "gearshape", …): an icon of the desktop's
// icon theme where one matches, else a small SVG of our own.

#include <QIcon>
#include <QString>

namespace Symbols {
QIcon icon(const QString& name);
// The freedesktop icon name for a symbol, or an empty string when none is mapped.
QString themeName(const QString& name);
// The path of our own SVG for a symbol (may not exist).
QString fallbackPath(const QString& name);
} // namespace Symbols
