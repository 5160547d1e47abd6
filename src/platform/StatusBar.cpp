#include "platform/StatusBar.h"

#include "platform/StatusItem.h"
#include "platform/SystemColors.h"
#include "platform/UserDefaults.h"
#include "platform/X11Window.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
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
        layout_ = new QHBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);
        winId();
        applyDockProperties();
    }

    QHBoxLayout* cellLayout() const { return layout_; }

    void applyDockProperties()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        X11Window::makeDock(this, screen->geometry(), StatusBar::thickness());
    }

    void placeAndShow(int width)
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect g = screen ? screen->geometry() : QRect(0, 0, 800, 600);
        const int w = std::max(1, width);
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

private:
    QHBoxLayout* layout_ = nullptr;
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
        // Painted and sent to the X server at once: a posted update would
        // wake the event loop a second time for every new image.
        if (isVisible())
            repaint(area);
        else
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
}

QWidget* StatusBar::window() const { return window_; }

std::vector<StatusItem*> StatusBar::items() const { return items_; }

StatusItem* StatusBar::statusItem(const QString& autosaveName)
{
    ensureWindow();
    auto* item = new StatusItem(*this, autosaveName);
    item->cell_ = new StatusCell(*item, window_);

    QStringList order = toStringList(defaults_().array(QString::fromLatin1(orderKey)));
    int rank = order.indexOf(autosaveName);
    if (rank < 0) {
        // A stranger goes to the left end, as new items do.
        order << autosaveName;
        rank = int(order.size()) - 1;
        QVariantList list;
        for (const QString& s : order)
            list << s;
        defaults_().set(QString::fromLatin1(orderKey), list);
    }
    auto pos = std::find_if(items_.begin(), items_.end(), [&](StatusItem* other) {
        const int r = order.indexOf(other->autosaveName());
        return r < 0 || r > rank;
    });
    items_.insert(pos, item);
    relayout();
    return item;
}

void StatusBar::removeStatusItem(StatusItem* item)
{
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end())
        return;
    items_.erase(it);
    if (item->cell_) {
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

    QStringList order = toStringList(defaults_().array(QString::fromLatin1(orderKey)));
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
    QVariantList list;
    for (const QString& s : order)
        list << s;
    defaults_().set(QString::fromLatin1(orderKey), list);
    relayout();
}

void StatusBar::relayout()
{
    if (!window_)
        return;
    QHBoxLayout* layout = window_->cellLayout();
    while (layout->count() > 0)
        delete layout->takeAt(0);
    int width = 0;
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        StatusCell* cell = (*it)->cell_;
        if (!cell)
            continue;
        cell->setToolTip((*it)->toolTip());
        cell->updateWidth();
        layout->addWidget(cell);
        cell->show();
        width += cell->width();
    }
    if (items_.empty()) {
        window_->hide();
        return;
    }
    layout->activate();
    window_->placeAndShow(width);
}

StatusItem* StatusBar::itemAt(const QPoint& global) const
{
    for (StatusItem* item : items_)
        if (item->cell_ && item->cell_->isVisible() && item->globalRect().contains(global))
            return item;
    return nullptr;
}
