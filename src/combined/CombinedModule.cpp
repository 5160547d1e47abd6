/*
 * Draws several embeddable monitor modules side by side as one status-bar image and sends clicks
 * on it to the popover of the segment underneath. start creates the status item, listens for
 * settings and appearance notifications and builds the segments; each segment's image callback
 * marks its id dirty and schedules a single queued render. render redraws only dirty or uncached
 * segment images, lays them out with the configured spacing, records their horizontal ranges for
 * hit-testing, and either repaints just the changed regions of the previous picture or composes a
 * new one. The event filter and popoverDidClose together keep a click that closed a popover from
 * reopening it.
 */
#include "combined/CombinedModule.h"

#include "combined/CombinedSettings.h"
#include "framework/ModuleManager.h"
#include "framework/StatusItemModule.h"
#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "platform/StatusBar.h"
#include "platform/StatusItem.h"
#include "platform/Symbols.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsWindowLink.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Falls back to a ratio of 1 when the application object is not a GUI application.
qreal appRatio()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return app->devicePixelRatio();
    return 1.0;
}

// Only an edited or imported settings file can hold these; keep the composed
// image a sane size whatever it says.
double drawableSpacing(double spacing)
{
    // Non-finite values fall back to the default; finite ones are clamped to ±1000 points.
    if (!std::isfinite(spacing))
        return CombinedSettings::defaultSpacing;
    return std::clamp(spacing, -1000.0, 1000.0);
}

// std::round sends halves away from zero: 2.5 gives 3 and −2.5 gives −3.
double roundHalfAway(double v) { return std::round(v); }

} // namespace

CombinedModule::CombinedModule()
    : CombinedModule(CombinedSettings::shared(), catalog())
{
}

// settings is held by reference and must outlive the module.
CombinedModule::CombinedModule(CombinedSettings& settings, std::vector<CatalogRow> catalog)
    : settings_(settings), catalog_(std::move(catalog))
{
}

CombinedModule::~CombinedModule()
{
    // Stopping here drops the observers, the application event filter and the status item.
    if (started_)
        stop();
}

void CombinedModule::start()
{
    if (started_)
        return;
    started_ = true;
    statusItem_ = StatusBar::system().statusItem(QStringLiteral("zorvat.combined"));
    statusItem_->setToolTip(QStringLiteral("Combined monitors"));
    connect(statusItem_, &StatusItem::clicked, this, &CombinedModule::handleClick);
    // Application-wide filter so every mouse press's time stamp is seen before the popover logic
    // needs it.
    qApp->installEventFilter(this);

    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromLatin1(CombinedSettings::notificationName), [this] { combinedChanged(); });
    center.addObserver(this, QString::fromLatin1(GlobalSettings::notificationName), [this] { appearanceChanged(); });

    // Builds and starts the segments and draws the first picture.
    rebuildSegments();
}

void CombinedModule::stop()
{
    if (!started_)
        return;
    started_ = false;
    NotificationCenter::defaultCenter().removeObservers(this);
    qApp->removeEventFilter(this);
    // Each embedded module is stopped before clear() destroys it.
    for (Segment& s : segments_)
        s.module->stopEmbedded();
    segments_.clear();
    if (statusItem_) {
        // Disconnected before removal so no click can arrive after stop.
        disconnect(statusItem_, nullptr, this, nullptr);
        StatusBar::system().removeStatusItem(statusItem_);
        statusItem_ = nullptr;
    }
}

QStringList CombinedModule::segmentIds() const
{
    QStringList ids;
    for (const Segment& s : segments_)
        ids << s.id;
    return ids;
}

void CombinedModule::rebuildSegments()
{
    // Every segment is recreated, so its cached image and dirty mark go too.
    for (Segment& s : segments_)
        s.module->stopEmbedded();
    segments_.clear();
    imageCache_.clear();
    dirty_.clear();

    for (const QString& id : settings_.orderedEnabledIDs()) {
        auto row = std::find_if(catalog_.begin(), catalog_.end(), [&](const CatalogRow& r) { return r.id == id; });
        // Ids with no catalog row, no factory, or a factory that returns null are skipped without
        // a segment.
        if (row == catalog_.end() || !row->make)
            continue;
        std::unique_ptr<EmbeddableModule> module = row->make();
        if (!module)
            continue;
        // The callback may outlive this object; the guarded pointer makes it do nothing then.
        QPointer<CombinedModule> self(this);
        module->setOnImageChanged([self, id] {
            if (!self)
                return;
            self->dirty_.insert(id);
            self->scheduleRender();
        });
        // Started only after it is stored in segments_, with the raw pointer taken before the
        // move.
        EmbeddableModule* raw = module.get();
        segments_.push_back(Segment{id, std::move(module)});
        raw->startEmbedded();
    }
    render();
}

void CombinedModule::render()
{
    // Without a button nothing is drawn and dirty_ is kept for the next render.
    if (!statusItem_ || !statusItem_->button())
        return;
    ++renderCount_;
    const double height = StatusBar::thickness();
    const Appearance appearance = StatusBar::system().effectiveAppearance();
    const double spacing = drawableSpacing(settings_.spacing());

    std::vector<std::pair<QString, const StatusImage*>> parts;
    parts.reserve(segments_.size());
    QSet<QString> redrawn;
    for (Segment& s : segments_) {
        // A null or absent image removes the entry, so that segment takes no room in the picture.
        if (dirty_.contains(s.id) || !imageCache_.contains(s.id)) {
            redrawn.insert(s.id);
            std::optional<StatusImage> image = s.module->menubarImage(appearance);
            if (image && !image->image.isNull())
                imageCache_.insert(s.id, std::move(*image));
            else
                imageCache_.remove(s.id);
        }
    }
    dirty_.clear();
    const QStringList ids = segmentIds();
    // Entries for ids no longer among the segments are dropped.
    for (auto it = imageCache_.begin(); it != imageCache_.end();) {
        if (!ids.contains(it.key()))
            it = imageCache_.erase(it);
        else
            ++it;
    }
    for (const Segment& s : segments_) {
        auto it = imageCache_.constFind(s.id);
        if (it != imageCache_.constEnd())
            parts.emplace_back(s.id, &it.value());
    }

    // With nothing to draw the placeholder is shown, ranges_ is cleared so clicks pick no segment,
    // and the kept picture is dropped so the next render composes from scratch.
    if (parts.empty()) {
        const StatusImage placeholder = placeholderImage(height);
        statusItem_->setImage(placeholder.image, placeholder.isTemplate);
        ranges_.clear();
        composed_ = QImage();
        composedParts_.clear();
        return;
    }

    // Total width is the parts' widths plus spacing between neighbours: 20 and 30 with spacing 4
    // give 54; negative spacing can drive it to zero or below, hence the floor of 1.
    double width = spacing * double(parts.size() - 1);
    for (const auto& part : parts)
        width += part.second->size().width();
    width = std::max(1.0, width);

    // Lower-left corner of each part at (x, 0): its top sits height − its height down.
    std::vector<std::pair<QString, QRectF>> placed;
    placed.reserve(parts.size());
    std::vector<Range> ranges;
    ranges.reserve(parts.size());
    bool allTemplate = true;
    double x = 0;
    for (const auto& [id, image] : parts) {
        const QSizeF size = image->size();
        // Drawing positions are rounded to whole points while ranges_ keeps the exact x; each part
        // is aligned to the bottom edge.
        placed.emplace_back(id, QRectF(QPointF(roundHalfAway(x), height - size.height()), size));
        ranges.push_back(Range{id, x, x + size.width()});
        x += spacing + size.width();
        // The picture is a template only if every part is.
        allTemplate = allTemplate && image->isTemplate;
    }
    ranges_ = std::move(ranges);

    const qreal ratio = appRatio();
    // The small subtraction stops a product a hair above a whole number, from floating-point
    // error, from adding a pixel; the minimum is 1.
    const QSize pixels(std::max(1, int(std::ceil(width * ratio - 1e-6))),
                       std::max(1, int(std::ceil(height * ratio - 1e-6))));
    // The partial repaint is used only when size, ratio, template flag and every part's id and
    // rectangle match the previous composition.
    const bool samePlaces = !composed_.isNull() && composed_.size() == pixels && composed_.devicePixelRatio() == ratio
                            && composedTemplate_ == allTemplate && composedParts_ == placed;
    if (samePlaces) {
        // Only the segments drawn again differ: those parts of the picture
        // are drawn again, and only they go to the screen.
        if (redrawn.isEmpty())
            return; // a painter would copy the picture for nothing
        // Cache key of the picture as last shown, taken before the painter alters it and passed
        // along with the changed region.
        const qint64 shown = composed_.cacheKey();
        // toAlignedRect rounds outward, so a fractional rectangle covers every pixel it touches.
        const auto devicePixels = [ratio](const QRectF& at) {
            return QRectF(at.x() * ratio, at.y() * ratio, at.width() * ratio, at.height() * ratio).toAlignedRect();
        };
        QRect changed;
        {
            QPainter painter(&composed_);
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (!redrawn.contains(parts[i].first))
                    continue;
                // Parts can overlap (negative spacing, fractional widths at a
                // ratio above 1): the whole picture is composed again inside
                // this part's pixels, so its neighbours keep theirs.
                const QRect pixelsOfPart = devicePixels(placed[i].second).intersected(composed_.rect());
                if (pixelsOfPart.isEmpty())
                    continue;
                // The clip is set in points because the painter works in device-independent units
                // on an image with a pixel ratio.
                painter.setClipRect(QRectF(pixelsOfPart.x() / ratio, pixelsOfPart.y() / ratio,
                                           pixelsOfPart.width() / ratio, pixelsOfPart.height() / ratio));
                // Clear mode wipes the clipped pixels to transparent before the overlapping parts
                // are drawn back over them.
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
                painter.fillRect(composed_.rect(), Qt::transparent);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                // Every part touching the region is redrawn in layout order, so overlaps stack as
                // in a full composition.
                for (std::size_t j = 0; j < parts.size(); ++j)
                    if (devicePixels(placed[j].second).intersects(pixelsOfPart))
                        painter.drawImage(placed[j].second.topLeft(), parts[j].second->image);
                // QRect's |= keeps the bounding rectangle of all repainted regions.
                changed |= pixelsOfPart;
            }
        }
        if (!changed.isEmpty())
            statusItem_->setImage(composed_, allTemplate, changed.intersected(composed_.rect()), shown);
        return;
    }

    // Full composition whenever the layout or image properties differ from the kept picture.
    QImage composed(pixels, QImage::Format_ARGB32_Premultiplied);
    composed.setDevicePixelRatio(ratio);
    composed.fill(Qt::transparent);
    {
        QPainter painter(&composed);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (std::size_t i = 0; i < parts.size(); ++i)
            painter.drawImage(placed[i].second.topLeft(), parts[i].second->image);
    }
    statusItem_->setImage(composed, allTemplate);
    // Kept, with its template flag and placement, for the partial-repaint test of the next render.
    composed_ = composed;
    composedTemplate_ = allTemplate;
    composedParts_ = std::move(placed);
}

StatusImage CombinedModule::placeholderImage(double height)
{
    const qreal ratio = appRatio();
    // placeholderWidth points wide at the current ratio, at least one pixel tall.
    QImage image(int(std::ceil(placeholderWidth * ratio)), std::max(1, int(std::ceil(height * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const QIcon icon = Symbols::icon(QStringLiteral("rectangle.3.group"));
    if (!icon.isNull()) {
        // A 16 × 14 point box at x = 3, centred vertically: a bar height of 22 puts it at y = 4.
        const QRectF target(3, (height - 14) / 2.0, 16, 14);
        const QPixmap pixmap = icon.pixmap(QSize(16, 14), ratio);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Drawn as a template: only its opacity counts.
        QImage mask = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&mask);
            // SourceIn with black keeps each pixel's alpha and makes its colour black.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRect(QPoint(0, 0), mask.size()), Qt::black);
        }
        // Carrying the pixmap's ratio over makes the drawn size come out in points, centred in the
        // target box.
        mask.setDevicePixelRatio(pixmap.devicePixelRatio());
        const QSizeF drawn = mask.deviceIndependentSize();
        painter.drawImage(QRectF(target.x() + (target.width() - drawn.width()) / 2.0,
                                 target.y() + (target.height() - drawn.height()) / 2.0, drawn.width(), drawn.height()),
                          mask);
    }
    return StatusImage{image, true};
}

void CombinedModule::scheduleRender()
{
    // Any number of changes before the event loop runs collapse into one render.
    if (renderScheduled_)
        return;
    renderScheduled_ = true;
    QPointer<CombinedModule> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // Cleared before rendering, so a change raised during render schedules another.
            self->renderScheduled_ = false;
            self->render();
        },
        Qt::QueuedConnection);
}

void CombinedModule::appearanceChanged()
{
    // An appearance change makes every segment's image stale.
    for (const Segment& s : segments_)
        dirty_.insert(s.id);
    scheduleRender();
}

void CombinedModule::combinedChanged()
{
    QPointer<CombinedModule> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // Queued so the settings are read after the notification has finished; a stopped
            // module ignores it.
            if (!self || !self->started_)
                return;
            // With the same ids in the same order, only a re-render is needed (for example a
            // spacing change); otherwise the segments are rebuilt.
            if (self->segmentIds() == self->settings_.orderedEnabledIDs())
                self->render();
            else
                self->rebuildSegments();
        },
        Qt::QueuedConnection);
}

double CombinedModule::imageOffset() const
{
    // Requires a status item with a button.
    QWidget* button = statusItem_->button();
    const QImage& current = statusItem_->image();
    const double imageWidth = current.isNull() ? double(button->width()) : current.deviceIndependentSize().width();
    // The image is centred in the button: a 60-point button showing a 54-point image gives an
    // offset of 3.
    return roundHalfAway((double(button->width()) - imageWidth) * 0.5);
}

void CombinedModule::handleClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    handleClickAt(button, modifiers, QCursor::pos());
}

void CombinedModule::handleClickAt(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pointer)
{
    if (!statusItem_ || !statusItem_->button())
        return;
    QWidget* cell = statusItem_->button();

    // The menu is all a right click or Control-click does.
    if (button == Qt::RightButton || (modifiers & Qt::ControlModifier)) {
        showMenu();
        return;
    }
    // A click while a popover is shown only closes it.
    if (openPopover_ && openPopover_->isShown()) {
        openPopover_->performClose();
        return;
    }
    // The press of this click already closed the popover that was open.
    if (closingPressTime_ && *closingPressTime_ == lastPressTime_)
        return;
    // With no segments a click opens the combined settings instead.
    if (segments_.empty()) {
        if (openPopover_)
            openPopover_->performClose();
        SettingsWindowLink::show(QStringLiteral("combined"));
        return;
    }

    if (!cell->window())
        return;
    const double offset = imageOffset();
    const double left = cell->mapToGlobal(QPoint(0, 0)).x();
    // Pointer position in points from the left edge of the drawn picture.
    const double x = double(pointer.x()) - left - offset;

    if (ranges_.empty())
        return;
    const Range* picked = nullptr;
    for (const Range& r : ranges_) {
        if (r.minX <= x && x < r.maxX) {
            picked = &r;
            break;
        }
    }
    if (!picked)
        picked = x < ranges_.front().minX ? &ranges_.front() : &ranges_.back();

    auto seg = std::find_if(segments_.begin(), segments_.end(), [&](const Segment& s) { return s.id == picked->id; });
    if (seg == segments_.end())
        return;
    EmbeddableModule* module = seg->module.get();
    const Range range = *picked;
    module->detailPopoverWillShow();
    Popover* popover = module->detailPopover();
    if (!popover)
        return;
    // An earlier connection from this module to the same popover is dropped, so reopening does not
    // stack handlers.
    disconnect(popover, &Popover::didClose, this, nullptr);
    QPointer<Popover> guarded(popover);
    connect(popover, &Popover::didClose, this, [this, guarded] {
        if (guarded)
            popoverDidClose(guarded);
    });
    openPopover_ = popover;
    const QPoint origin = cell->mapToGlobal(QPoint(0, 0));
    // The anchor spans the segment's range: offset 3 with a range from 24.5 to 50 starts 27 points
    // in and is 26 wide, at least 1.
    const QRect anchor(origin.x() + int(std::floor(offset + range.minX)), origin.y(),
                       std::max(1, int(std::ceil(range.maxX - range.minX))), cell->height());
    popover->show(anchor);
}

void CombinedModule::popoverDidClose(Popover* popover)
{
    if (!popover)
        return;
    // Only the first segment whose popover matches is told it closed.
    for (Segment& s : segments_) {
        if (s.module->detailPopover() == popover) {
            s.module->detailPopoverDidClose();
            break;
        }
    }
    if (openPopover_ == popover) {
        openPopover_ = nullptr;
        // A press on the item closes a transient popover before the item sees
        // the click (a replayed press keeps its time stamp): that click only closes.
        if (statusItem_ && QGuiApplication::mouseButtons() != Qt::NoButton
            && statusItem_->globalRect().contains(QCursor::pos()))
            closingPressTime_ = lastPressTime_;
    }
}

bool CombinedModule::eventFilter(QObject* watched, QEvent* event)
{
    // Every press in the application is stamped here, including presses replayed to the item.
    if (event->type() == QEvent::MouseButtonPress)
        lastPressTime_ = static_cast<QMouseEvent*>(event)->timestamp();
    return QObject::eventFilter(watched, event);
}

void CombinedModule::showMenu()
{
    if (!statusItem_)
        return;
    // The menu is rebuilt on every request and kept in menu_.
    menu_ = StatusItemModule::buildMenu(QStringLiteral("Combined Settings…"), QKeySequence(), this,
                                        [this] { openSettingsFromMenu(); }, [this] { quit(); });
    statusItem_->popUpMenu(menu_);
}

void CombinedModule::openSettingsFromMenu()
{
    SettingsWindowLink::show(QStringLiteral("combined"));
}

void CombinedModule::quit()
{
    QCoreApplication::quit();
}
