/*
 * Resolves a symbol name to an icon: a fixed table maps it to a freedesktop theme name, which is
 * used when the current icon theme has that icon, and otherwise an SVG bundled in the Qt resources
 * is used and cached per path for the whole run. tinted() renders icon() at a given size and
 * recolours its shape, and applicationIcon() reads its own resource file. The resources must be
 * registered before any resource path is looked up, so both icon() and applicationIcon() call
 * ensureResources() first.
 */
#include "platform/Symbols.h"

#include <QFile>
#include <QHash>
#include <QPainter>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this free function outside
// Symbols.
static void initSymbolResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace Symbols {

QString themeName(const QString& name)
{
    static const QHash<QString, QString> map = {
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("paintpalette"), QStringLiteral("preferences-desktop-theme")},
        {QStringLiteral("network"), QStringLiteral("network-wired")},
        {QStringLiteral("cpu"), QStringLiteral("computer")},
        {QStringLiteral("cpu.fill"), QStringLiteral("video-display")},
        {QStringLiteral("memorychip"), QStringLiteral("media-flash")},
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("tuningfork"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("waveform.path"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("sparkles"), QStringLiteral("starred")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("text-x-script")},
        {QStringLiteral("rectangle.3.group"), QStringLiteral("view-grid")},
        {QStringLiteral("app.dashed"), QStringLiteral("application-x-executable")},
        {QStringLiteral("safari"), QStringLiteral("web-browser-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("mic.slash"), QStringLiteral("microphone-disabled-symbolic")},
        {QStringLiteral("speaker.slash"), QStringLiteral("audio-volume-muted-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("person.badge.plus"), QStringLiteral("contact-new")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
    };
    // Unmapped names get a default-constructed, empty QString, which icon() treats as no theme
    // icon; for example "cpu.fill" gives "video-display", while an unknown name gives "".
    return map.value(name);
}

QString fallbackPath(const QString& name)
{
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

static void ensureResources()
{
    // A function-local static is initialised once, thread-safely, so the resources are registered
    // on the first call only.
    static const bool initialised = (initSymbolResources(), true);
    (void)initialised;
}

QIcon icon(const QString& name)
{
    ensureResources();
    const QString theme = themeName(name);
    // A mapped name still falls back to the bundled SVG when the active theme lacks that icon.
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    // One icon per bundled file for the whole run: an icon's pixmaps are cached
    // under that icon's own key, so a fresh icon on every call (every paint of
    // a popover row) would fill the pixmap cache with copies never used again.
    static auto* bundled = new QHash<QString, QIcon>;
    const QString path = fallbackPath(name);
    if (auto it = bundled->constFind(path); it != bundled->constEnd())
        return *it;
    // Only files that exist are cached, so an unknown name returns a null icon and checks the file
    // again on every call.
    if (QFile::exists(path))
        return *bundled->insert(path, QIcon(path));
    return {};
}

QPixmap tinted(const QString& name, const QColor& color, int side, qreal devicePixelRatio)
{
    // The size is in logical pixels: side 16 at ratio 2.0 gives a pixmap of 32×32 device pixels.
    QPixmap pm = icon(name).pixmap(QSize(side, side), devicePixelRatio);
    if (pm.isNull())
        return pm;
    QPainter p(&pm);
    // SourceIn keeps each pixel's alpha and takes its colour from the fill, so the shape keeps its
    // edges and transparent parts stay transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // A painter on a pixmap with a device pixel ratio works in logical units, so the logical size
    // is what covers the whole image.
    p.fillRect(QRect(QPoint(0, 0), pm.deviceIndependentSize().toSize()), color);
    return pm;
}

QIcon applicationIcon()
{
    // Our own drawing, the same file the install puts in the hicolor theme.
    ensureResources();
    // Unlike bundled symbols, this icon is not cached: each call builds a new QIcon.
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(applicationIconName)));
}

} // namespace Symbols
