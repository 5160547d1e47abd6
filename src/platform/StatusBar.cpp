#include "platform/StatusBar.h"

#include "platform/StatusItem.h"
#include "platform/SystemColors.h"
#include "platform/UserDefaults.h"
#include "platform/X11Window.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {
constexpr int kCellPadding = 4; // each side of a cell's image

QStringList toStringList(const std::optional<QVariantList>& list)
{
    QStringList out;
    if (!list)
        return out;
    for (const QVariant& v : *list)
        if (v.typeId() == QMetaType::QString)
            out << v.toString();
    return out;
}
} // namespace

// The strip's window: flags first, then the native window, then the dock
// properties, then show (any later flag change would recreate the X window).
class StatusStripWindow : public QWidget {
public:
    StatusStripWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    {
        setWindowTitle(QString::fromLatin1(StatusBar::windowTitle));
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // The strip is never the active window: without this its cells' tooltips never show.
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setFixedHeight(StatusBar::thickness());
        winId();
        applyDockProperties();
    }

    // The width the cells may take: the primary screen's.
    static QRect screenGeometry()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect(0, 0, 800, 600);
    }

    void applyDockProperties()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        X11Window::makeDock(this, screen->geometry(), StatusBar::thickness());
    }

    void placeAndShow(int width)
    {
        const QRect g = screenGeometry();
        const int w = std::clamp(width, 1, std::max(1, g.width()));
        setFixedWidth(w);
        const QRect target(g.right() + 1 - w, g.top(), w, StatusBar::thickness());
        if (geometry() != target)
            setGeometry(target);
        if (!isVisible()) {
            applyDockProperties();
            show();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), StatusBar::panelColor());
    }
};

// The button of one item.
class StatusCell : public QWidget {
public:
    StatusCell(StatusItem& item, QWidget* parent)
        : QWidget(parent), item_(item)
    {
        setFixedHeight(StatusBar::thickness());
        // The cell lays the panel under its image itself, so a repaint of
        // one cell never paints the strip behind it.
        setAttribute(Qt::WA_OpaquePaintEvent);
        updateWidth();
    }

    void updateWidth() { setFixedWidth(item_.length()); }
    StatusItem& item() const { return item_; }
    // The layout that last showed the cell.
    quint64 shownBy = 0;
    // pixels: the image's device pixels that changed; empty: all of them.
    void imageChanged(const QRect& pixels = {})
    {
        tinted_ = QImage();
        if (width() != item_.length()) {
            updateWidth();
            item_.bar_.relayout();
            update();
            return;
        }
        // Only the changed part goes to the X server.
        QRect area = rect();
        if (!pixels.isEmpty()) {
            const QImage& img = item_.image_;
            const qreal dpr = img.devicePixelRatio() > 0 ? img.devicePixelRatio() : 1.0;
            const QRectF logical(pixels.x() / dpr, pixels.y() / dpr, pixels.width() / dpr, pixels.height() / dpr);
            area = logical.translated(imageOrigin()).toAlignedRect().intersected(rect());
        }
        // Painted after the events already posted and before the loop sleeps
        // again: cells that change together (the audio modules tick together,
        // the combined item composes after its segments) reach the X server
        // in one flush.
        update(area);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++item_.paintCount_;
        QPainter p(this);
        p.fillRect(rect(), StatusBar::panelColor());
        const QImage& src = item_.image_;
        if (src.isNull())
            return;
        const QImage& img = item_.isTemplate_ ? tinted() : src;
        p.drawImage(imageOrigin(), img);
    }

    // Where the image's top left lies in the cell.
    QPointF imageOrigin() const
    {
        const QImage& img = item_.image_;
        const qreal dpr = img.devicePixelRatio() > 0 ? img.devicePixelRatio() : 1.0;
        return QPointF(kCellPadding, (height() - img.height() / dpr) / 2.0);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        pressed_ = e->button();
        e->accept();
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const Qt::MouseButton pressed = pressed_;
        pressed_ = Qt::NoButton;
        if (e->button() != pressed || (pressed != Qt::LeftButton && pressed != Qt::RightButton))
            return;
        const QPoint global = e->globalPosition().toPoint();
        // Alt- or Super-drag onto another cell moves the item there.
        if (pressed == Qt::LeftButton && (e->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
            const auto items = item_.bar_.items();
            for (int i = 0; i < int(items.size()); ++i) {
                if (items[i] != &item_ && items[i]->globalRect().contains(global)) {
                    item_.bar_.moveItem(&item_, i);
                    return;
                }
            }
        }
        if (!rect().contains(e->position().toPoint()))
            return;
        emit item_.clicked(pressed, e->modifiers());
    }

private:
    const QImage& tinted()
    {
        if (tinted_.isNull()) {
            const Appearance a = StatusBar::effectiveAppearance();
            tinted_ = item_.image_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter p(&tinted_);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRect(QPoint(0, 0), tinted_.size()), SystemColors::color(SystemColorName::Label, a));
        }
        return tinted_;
    }

    StatusItem& item_;
    QImage tinted_;
    Qt::MouseButton pressed_ = Qt::NoButton;
};

// ---- StatusItem ----

StatusItem::StatusItem(StatusBar& bar, const QString& autosaveName)
    : bar_(bar), autosaveName_(autosaveName)
{
}

StatusItem::~StatusItem()
{
    delete cell_.data();
}

void StatusItem::setImage(const QImage& image, bool isTemplate, const QRect& changed, qint64 changedFrom)
{
    if (isTemplate == isTemplate_ && image.cacheKey() == image_.cacheKey()
        && image.devicePixelRatio() == image_.devicePixelRatio())
        return;
    // The shown image drawn again in part: only that part can differ.
    const bool inPart = changed.isValid() && !image_.isNull() && changedFrom == image_.cacheKey()
                        && isTemplate == isTemplate_ && image.size() == image_.size()
                        && image.devicePixelRatio() == image_.devicePixelRatio();
    if (!inPart && isTemplate == isTemplate_ && image == image_
        && image.devicePixelRatio() == image_.devicePixelRatio())
        return;
    image_ = image;
    isTemplate_ = isTemplate;
    if (cell_)
        cell_->imageChanged(inPart ? changed : QRect());
}

void StatusItem::setToolTip(const QString& text)
{
    toolTip_ = text;
    if (cell_)
        cell_->setToolTip(text);
}

QWidget* StatusItem::button() const { return cell_.data(); }

QRect StatusItem::globalRect() const
{
    if (!cell_)
        return {};
    return QRect(cell_->mapToGlobal(QPoint(0, 0)), cell_->size());
}

int StatusItem::length() const
{
    if (image_.isNull())
        return 2 * kCellPadding;
    const qreal dpr = image_.devicePixelRatio() > 0 ? image_.devicePixelRatio() : 1.0;
    return int(std::ceil(image_.width() / dpr)) + 2 * kCellPadding;
}

void StatusItem::popUpMenu(QMenu* menu)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QRect r = globalRect();
    menu->popup(r.isValid() ? QPoint(r.left(), r.bottom() + 1) : QCursor::pos());
}

// ---- StatusBar ----

StatusBar& StatusBar::system()
{
    static StatusBar* bar = new StatusBar([]() -> UserDefaults& { return UserDefaults::standard(); });
    return *bar;
}

StatusBar::StatusBar(std::function<UserDefaults&()> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults))
{
}

StatusBar::~StatusBar()
{
    if (orderPending_)
        writeOrder();
    shown_.clear();
    for (StatusItem* item : items_)
        delete item;
    delete window_;
}

void StatusBar::ensureWindow()
{
    if (window_)
        return;
    window_ = new StatusStripWindow;
    SystemColors::setEffectiveAppearance(effectiveAppearance());
    // A smaller screen may hide more cells, a larger one show them again.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::geometryChanged, this, &StatusBar::relayout);
}

QWidget* StatusBar::window() const { return window_; }

std::vector<StatusItem*> StatusBar::items() const { return items_; }

StatusItem* StatusBar::statusItem(const QString& autosaveName)
{
    ensureWindow();
    auto* item = new StatusItem(*this, autosaveName);
    item->cell_ = new StatusCell(*item, window_);
    // Shown by a layout that finds room for it, never by the strip's own show.
    item->cell_->hide();

    syncOrder();
    auto known = rank_.constFind(autosaveName);
    if (known == rank_.constEnd()) {
        // A stranger goes to the left end, as new items do.
        known = rank_.insert(autosaveName, int(order_.size()));
        order_ << autosaveName;
        writeOrderLater();
    }
    const int itemRank = *known;
    // Items stand in the order's ranks, so the place is found by halving.
    const auto pos = std::partition_point(items_.begin(), items_.end(), [&](const StatusItem* other) {
        const int r = rank(other);
        return r >= 0 && r < itemRank;
    });
    items_.insert(pos, item);
    relayout();
    return item;
}

int StatusBar::rank(const StatusItem* item) const
{
    return rank_.value(item->autosaveName(), -1);
}

void StatusBar::syncOrder()
{
    if (orderPending_)
        return;
    const QVariantList stored = defaults_().array(QString::fromLatin1(orderKey)).value_or(QVariantList());
    if (stored.constData() == orderSeen_.constData() && stored.size() == orderSeen_.size())
        return;
    orderSeen_ = stored;
    order_ = toStringList(stored);
    rank_.clear();
    rank_.reserve(order_.size());
    for (int i = 0; i < int(order_.size()); ++i)
        if (!rank_.contains(order_[i])) // a name listed twice keeps its first place
            rank_.insert(order_[i], i);
}

void StatusBar::writeOrder()
{
    orderPending_ = false;
    QVariantList list;
    list.reserve(order_.size());
    for (const QString& name : order_)
        list << name;
    UserDefaults& defaults = defaults_();
    defaults.set(QString::fromLatin1(orderKey), list);
    orderSeen_ = defaults.array(QString::fromLatin1(orderKey)).value_or(QVariantList());
}

void StatusBar::writeOrderLater()
{
    // Many items made in one turn (a start-up) write the order once.
    if (orderPending_)
        return;
    orderPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        if (orderPending_)
            writeOrder();
    }, Qt::QueuedConnection);
}

void StatusBar::removeStatusItem(StatusItem* item)
{
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end())
        return;
    items_.erase(it);
    if (item->cell_) {
        std::erase(shown_, item->cell_.data());
        item->cell_->hide();
        item->cell_->setParent(nullptr);
    }
    item->deleteLater();
    relayout();
}

void StatusBar::moveItem(StatusItem* item, int index)
{
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end())
        return;
    items_.erase(it);
    index = std::clamp(index, 0, int(items_.size()));
    items_.insert(items_.begin() + index, item);

    syncOrder();
    QStringList& order = order_;
    order.removeAll(item->autosaveName());
    if (index + 1 < int(items_.size())) {
        const int at = order.indexOf(items_[index + 1]->autosaveName());
        order.insert(at < 0 ? order.size() : at, item->autosaveName());
    } else if (index > 0) {
        const int at = order.indexOf(items_[index - 1]->autosaveName());
        order.insert(at < 0 ? order.size() : at + 1, item->autosaveName());
    } else {
        order << item->autosaveName();
    }
    rank_.clear();
    for (int i = 0; i < int(order.size()); ++i)
        if (!rank_.contains(order[i]))
            rank_.insert(order[i], i);
    writeOrder();
    relayout();
}

void StatusBar::relayout()
{
    if (!window_)
        return;
    if (items_.empty()) {
        for (StatusCell* cell : shown_)
            cell->hide();
        shown_.clear();
        window_->hide();
        return;
    }
    // From the right edge leftwards, as long as the cells fit on the screen;
    // every cell further left is hidden already or was shown last time.
    static quint64 layouts = 0;
    const quint64 stamp = ++layouts;
    const int room = std::max(1, StatusStripWindow::screenGeometry().width());
    std::vector<StatusCell*> shown;
    int width = 0;
    for (StatusItem* item : items_) {
        StatusCell* cell = item->cell_;
        if (!cell)
            continue;
        const int w = item->length();
        if (width + w > room)
            break;
        width += w;
        cell->shownBy = stamp;
        shown.push_back(cell);
    }
    for (StatusCell* cell : shown_)
        if (cell->shownBy != stamp)
            cell->hide();
    int right = width;
    for (StatusCell* cell : shown) {
        cell->updateWidth();
        const QRect place(right - cell->width(), 0, cell->width(), thickness());
        right = place.left();
        if (cell->geometry() != place)
            cell->setGeometry(place);
        if (!cell->isVisible())
            cell->show();
    }
    shown_ = std::move(shown);
    window_->placeAndShow(width);
}

StatusItem* StatusBar::itemAt(const QPoint& global) const
{
    for (StatusCell* cell : shown_)
        if (cell->isVisible() && QRect(cell->mapToGlobal(QPoint(0, 0)), cell->size()).contains(global))
            return &cell->item();
    return nullptr;
}
