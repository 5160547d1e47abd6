/*
 * Builds the combined item's settings pane from three form sections: a checkable module list whose
 * rows can be dragged, a spacing slider from 0 to 24 with its label, and a footnote. Edits in the
 * list and the slider go straight to the CombinedSettings setters. Each setter notifies, and that
 * runs sync, which rebuilds or refreshes the widgets from the settings. syncing_ is raised while
 * sync writes to the widgets, so the change signals this fires are ignored instead of being fed
 * back into the settings. movedRows is the pure reordering rule behind a drag.
 */
#include "combined/CombinedSettingsView.h"

#include "combined/CombinedSettings.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "settings/SettingsForm.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSlider>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Keeps the module id on each item, apart from the title shown.
constexpr int kIdRole = Qt::UserRole + 1;

Appearance appearanceOf(const QWidget* w)
{
    // Dark when the window colour's lightness is under half, e.g. 0.2 gives Dark and 0.9 gives
    // Light.
    return w->palette().color(QPalette::Window).lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
}

// Draws the row as usual, then the drag handle at its trailing edge.
class HandleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        // Narrows the normal drawing by 24 px on the right so the check box and text never run
        // under the handle.
        opt.rect.adjust(0, 0, -24, 0);
        QStyledItemDelegate::paint(painter, opt, index);
        // Loaded once for every row; when the symbol is missing, the else branch draws three lines
        // by hand.
        static const QIcon handle = Symbols::icon(QStringLiteral("line.3.horizontal"));
        const QRect r(option.rect.right() - 20, option.rect.center().y() - 7, 14, 14);
        const Appearance a = option.widget ? appearanceOf(option.widget) : Appearance::Light;
        if (!handle.isNull()) {
            QImage img = handle.pixmap(r.size(), painter->device()->devicePixelRatioF()).toImage();
            img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter p(&img);
            // SourceIn keeps the icon's alpha shape and replaces its colour with the tertiary
            // label colour for the current appearance.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(img.rect(), SystemColors::color(SystemColorName::TertiaryLabel, a));
            p.end();
            painter->drawImage(r, img);
        } else {
            painter->save();
            painter->setPen(QPen(SystemColors::color(SystemColorName::TertiaryLabel, a), 1.5));
            for (int i = 0; i < 3; ++i)
                painter->drawLine(QPointF(r.left() + 1, r.top() + 3.5 + 3.5 * i),
                                  QPointF(r.right() - 1, r.top() + 3.5 + 3.5 * i));
            painter->restore();
        }
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Adds the 24 px taken by the handle and keeps each row at least 24 px tall.
        return QSize(s.width() + 24, std::max(s.height(), 24));
    }
};

} // namespace

CombinedSettingsView::CombinedSettingsView(CombinedSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm;
    outer->addWidget(form);

    FormSection* modules = form->addSection(QStringLiteral("Modules"));
    list_ = new QListWidget;
    list_->setMinimumHeight(listMinimumHeight);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list moves the item itself; the rowsMoved handler below then applies the same move to
    // the settings' order.
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setItemDelegate(new HandleDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    modules->addRow(list_);

    FormSection* spacing = form->addSection(QStringLiteral("Spacing"));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    slider_ = new QSlider(Qt::Horizontal);
    // Whole pixels from 0 to 24, the same bounds sync clamps to.
    slider_->setRange(0, 24);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    spacingLabel_ = new QLabel;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setFamily(QStringLiteral("DejaVu Sans"));
    // 11 px converted to points at 96 dpi, i.e. 8.25 pt.
    mono.setPointSizeF(11.0 * 72.0 / 96.0);
    spacingLabel_->setFont(mono);
    spacingLabel_->setFixedWidth(40);
    spacingLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SettingsForm::setSecondary(spacingLabel_, true);
    rowLayout->addWidget(slider_, 1, Qt::AlignVCenter);
    rowLayout->addWidget(spacingLabel_, 0, Qt::AlignVCenter);
    spacing->addRow(row);

    FormSection* note = form->addSection();
    auto* text = new QLabel(QString::fromUtf8(footnote));
    text->setWordWrap(true);
    text->setFont(SettingsForm::captionFont());
    SettingsForm::setSecondary(text, true);
    note->addRow(text);

    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (syncing_)
            return;
        const QString id = item->data(kIdRole).toString();
        QSet<QString> enabled = settings_.enabled();
        const bool on = item->checkState() == Qt::Checked;
        // itemChanged fires for any change to an item's data, so a change that leaves the check
        // state matching the set is dropped without writing or notifying.
        if (on == enabled.contains(id))
            return;
        if (on)
            enabled.insert(id);
        else
            enabled.remove(id);
        settings_.setEnabled(enabled);
    });
    // The list has already moved the row when this arrives; the settings'
    // order follows with the same move.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int end, const QModelIndex&, int destination) {
                if (syncing_)
                    return;
                // The moved block start..end, with destination passed through to movedRows. After
                // setOrder, sync finds the list already in the new order and only refreshes check
                // states instead of rebuilding.
                QList<int> offsets;
                for (int i = start; i <= end; ++i)
                    offsets << i;
                moveRows(offsets, destination);
            });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        // The slider writes whole numbers only.
        if (!syncing_)
            settings_.setSpacing(double(value));
    });
    connect(&settings_, &CombinedSettings::changed, this, &CombinedSettingsView::sync);
    // Fills the widgets once; after this they follow the settings' changed signal.
    sync();
}

QStringList CombinedSettingsView::movedRows(const QStringList& list, QList<int> offsets, int destination)
{
    // Rows are collected by walking the list, so moved rows keep their list order whatever the
    // order of offsets; offsets outside the list never match.
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    QStringList moved;
    QStringList rest;
    // Example: [a,b,c,d,e] with offsets [1,3] and destination 5 moves b and d, before is 2, rest
    // is [a,c,e], at is 3, and the result is [a,c,e,b,d].
    int before = 0; // moved rows that sat before the destination
    for (int i = 0; i < list.size(); ++i) {
        if (offsets.contains(i)) {
            moved << list[i];
            if (i < destination)
                ++before;
        } else {
            rest << list[i];
        }
    }
    // The clamp keeps the insertion point inside rest, e.g. destination 99 appends the moved rows
    // at the end.
    const int at = std::clamp(destination - before, 0, int(rest.size()));
    for (int i = 0; i < moved.size(); ++i)
        rest.insert(at + i, moved[i]);
    return rest;
}

void CombinedSettingsView::moveRows(const QList<int>& offsets, int destination)
{
    // setOrder persists and notifies, which runs sync.
    settings_.setOrder(movedRows(settings_.order(), offsets, destination));
}

QString CombinedSettingsView::spacingText(double spacing)
{
    // Only an edited settings file holds a spacing without a whole-number form.
    if (!std::isfinite(spacing) || std::fabs(spacing) >= 9.2e18)
        return QStringLiteral("– px");
    // The cast truncates toward zero: 6.7 shows "6 px", -3.5 shows "-3 px".
    return QString::asprintf("%lld", static_cast<long long>(spacing)) + QStringLiteral(" px");
}

void CombinedSettingsView::sync()
{
    // clear, setCheckState and setValue below all fire the handlers connected in the constructor;
    // this flag makes them return early.
    syncing_ = true;
    const QStringList order = settings_.order();
    const QSet<QString> enabled = settings_.enabled();
    QStringList shown;
    for (int i = 0; i < list_->count(); ++i)
        shown << list_->item(i)->data(kIdRole).toString();
    // Rebuilds only when the ids differ, so a drag already done in the list or a toggle keeps the
    // existing items and selection.
    if (shown != order) {
        list_->clear();
        for (const QString& id : order) {
            auto* item = new QListWidgetItem(CombinedSettings::title(id), list_);
            item->setData(kIdRole, id);
            // Items lack ItemIsDropEnabled, so a dragged row cannot be dropped onto another row.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        }
    }
    const Appearance a = appearanceOf(this);
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const bool on = enabled.contains(item->data(kIdRole).toString());
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        // Disabled modules are drawn in the secondary label colour.
        item->setForeground(on ? QApplication::palette().color(QPalette::WindowText)
                               : SystemColors::color(SystemColorName::SecondaryLabel, a));
    }
    const double spacing = settings_.spacing();
    // NaN or infinity leaves the slider where it is; an out-of-range value moves the handle to the
    // end but keeps its own label, e.g. 30 sets the slider to 24 and the label to "30 px".
    if (std::isfinite(spacing))
        slider_->setValue(int(std::clamp(spacing, 0.0, 24.0)));
    spacingLabel_->setText(spacingText(spacing));
    syncing_ = false;
}
