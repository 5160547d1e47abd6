/*
 * Builds the settings window's content. Each panel becomes a sidebar row with an icon and a title,
 * plus an on/off switch when the module manager knows the id. A stacked widget holds one page per
 * panel, behind a placeholder page at index 0. Choosing a sidebar item sets selection_ and flips
 * the stack to that panel's page. Toggling a switch records the value in enabled_, redraws the row
 * and forwards the value to the manager. takeSnapshot reloads enabled_ from the manager every time
 * the view is shown.
 */
#include "app/SettingsRootView.h"

#include "framework/ModuleManager.h"
#include "platform/Symbols.h"
#include "settings/SettingsForm.h"
#include "settings/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>

// One entry per panel row, kept in rows_ in sidebar order; the pointers only refer to widgets that
// the sidebar and the row widget own.
struct SettingsRootView::Row {
    QString id;
    QListWidgetItem* item;
    QLabel* icon;
    QLabel* title;
    ToggleSwitch* toggle; // null for "general" and "global"
    QString symbol;
};

SettingsRootView::SettingsRootView(std::vector<SettingsGroup> groups, ModuleManager* moduleManager,
                                   std::optional<QString> initialSelection, QWidget* parent)
    : QWidget(parent), groups_(std::move(groups)), moduleManager_(moduleManager)
{
    setMinimumSize(640, 520);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    sidebar_ = new QListWidget;
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setMinimumWidth(200);
    sidebar_->setMaximumWidth(260);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows follow the sidebar's width when the splitter narrows it: a
    // top-to-bottom list lays its rows out again only when its height
    // changes, so they would keep their first width and the switches would
    // be cut off.
    sidebar_->viewport()->installEventFilter(this);
    split->addWidget(sidebar_);

    detail_ = new QStackedWidget;
    placeholder_ = new QLabel(QStringLiteral("Select a section"));
    placeholder_->setAlignment(Qt::AlignCenter);
    SettingsForm::setSecondary(placeholder_, true);
    detail_->addWidget(placeholder_);
    split->addWidget(detail_);
    split->setStretchFactor(1, 1);
    // The 215/425 split adds up to the 640-pixel minimum width; the stretch factor set just above
    // sends any extra width to the detail pane.
    split->setSizes({215, 425});

    // The first group gets no spacer and a 24-pixel heading. Each later group gets a 32-pixel
    // heading, or a 12-pixel blank row when it has no header.
    bool firstGroup = true;
    for (SettingsGroup& group : groups_) {
        if (group.header) {
            auto* heading = new QListWidgetItem(*group.header, sidebar_);
            // With no item flags, headings and gaps can't become selected or current, and they
            // carry no idRole data.
            heading->setFlags(Qt::NoItemFlags);
            QFont f = heading->font();
            f.setPointSizeF(f.pointSizeF() * 0.85);
            f.setWeight(QFont::DemiBold);
            heading->setFont(f);
            heading->setSizeHint(QSize(0, firstGroup ? 24 : 32));
            heading->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
        } else if (!firstGroup) {
            auto* gap = new QListWidgetItem(sidebar_);
            gap->setFlags(Qt::NoItemFlags);
            gap->setSizeHint(QSize(0, 12));
        }
        firstGroup = false;
        for (SettingsPanel& panel : group.panels) {
            auto* item = new QListWidgetItem(sidebar_);
            item->setData(idRole, panel.id);
            auto* rowWidget = new QWidget;
            auto* h = new QHBoxLayout(rowWidget);
            h->setContentsMargins(6, 2, 8, 2);
            h->setSpacing(6);
            Row row{panel.id, item, new QLabel, new QLabel(panel.title), nullptr, panel.systemImage};
            row.icon->setFixedSize(16, 16);
            h->addWidget(row.icon, 0, Qt::AlignVCenter);
            h->addWidget(row.title, 0, Qt::AlignVCenter);
            h->addStretch(1);
            // The manager given to the constructor decides which rows get a switch; a later
            // setModuleManager redraws the rows but adds no switches.
            if (isModuleId(panel.id)) {
                row.toggle = new ToggleSwitch(panel.title);
                h->addWidget(row.toggle, 0, Qt::AlignVCenter);
                const QString id = panel.id;
                connect(row.toggle, &ToggleSwitch::toggled, this, [this, id](bool on) { switchToggled(id, on); });
            }
            item->setSizeHint(QSize(0, 28));
            sidebar_->setItemWidget(item, rowWidget);

            QWidget* page;
            if (panel.content) {
                auto* scroll = new QScrollArea;
                scroll->setWidgetResizable(true);
                scroll->setFrameShape(QFrame::NoFrame);
                scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                // The scroll area takes the pane as a child while panel.content still holds it;
                // the destructor releases content, so the widget is left to Qt's parent-child
                // deletion.
                scroll->setWidget(panel.content.get());
                page = scroll;
            } else {
                page = new QWidget; // the pane arrives with its module
            }
            // Page indices start at 1, because the placeholder was added first, at index 0.
            const int index = detail_->addWidget(page);
            // With duplicate ids only the first page is ever shown; the pages of later duplicates
            // stay unreachable.
            if (!pageOf_.contains(panel.id))
                pageOf_.insert(panel.id, index);
            rows_.push_back(row);
            // This first draw asks the manager directly, since enabled_ is empty until a snapshot
            // or a toggle fills it.
            redrawRow(row);
        }
    }

    connect(sidebar_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Ignoring a null item keeps the previous selection_ when the current item is cleared.
        if (!item)
            return;
        selection_ = item->data(idRole).toString();
        showSelection();
    });
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, &SettingsRootView::markSelectedRows);

    // An explicit selection wins even when it names no panel; the view then shows the placeholder.
    if (initialSelection) {
        select(initialSelection);
    } else if (!groups_.empty() && !groups_.front().panels.empty()) {
        // Only the first group is looked at.
        select(groups_.front().panels.front().id);
    } else {
        select(std::nullopt);
    }
}

SettingsRootView::~SettingsRootView()
{
    // The scroll areas own the panes now.
    for (SettingsGroup& group : groups_)
        for (SettingsPanel& panel : group.panels)
            (void)panel.content.release();
}

ModuleManager* SettingsRootView::moduleManager() const { return moduleManager_; }

void SettingsRootView::setModuleManager(ModuleManager* manager)
{
    // Re-reads the module states from the new manager right away, so the switches reflect it at
    // once.
    moduleManager_ = manager;
    takeSnapshot();
}

bool SettingsRootView::isModuleId(const QString& id) const
{
    // While no manager is set, or once the QPointer has seen it destroyed, no id counts as a
    // module id.
    return moduleManager_ && moduleManager_->registration(id) != nullptr;
}

void SettingsRootView::select(const std::optional<QString>& id)
{
    selection_ = id;
    // Signals stay blocked while the selection is cleared and set, so the currentItemChanged
    // handler doesn't run in between; showSelection runs once, at the end. An unknown id leaves no
    // item selected.
    const QSignalBlocker block(sidebar_);
    sidebar_->clearSelection();
    sidebar_->setCurrentItem(nullptr);
    if (id) {
        for (const Row& row : rows_) {
            if (row.id == *id) {
                sidebar_->setCurrentItem(row.item);
                row.item->setSelected(true);
                break;
            }
        }
    }
    showSelection();
}

void SettingsRootView::showSelection()
{
    // Falls back to page 0, the placeholder, when nothing is selected or the id has no page; for
    // example, select("nope") shows "Select a section".
    const int page = selection_ ? pageOf_.value(*selection_, 0) : 0;
    detail_->setCurrentIndex(page);
    markSelectedRows();
}

void SettingsRootView::markSelectedRows()
{
    for (const Row& row : rows_)
        if (row.toggle)
            row.toggle->setOnSelection(row.item->isSelected());
}

QWidget* SettingsRootView::currentPane() const
{
    // Panels without a pane have a plain QWidget page, and the placeholder is a label, so in both
    // cases the cast fails and null comes back.
    if (auto* scroll = qobject_cast<QScrollArea*>(detail_->currentWidget()))
        return scroll->widget();
    return nullptr;
}

bool SettingsRootView::showsPlaceholder() const { return detail_->currentWidget() == placeholder_; }

ToggleSwitch* SettingsRootView::switchFor(const QString& id) const
{
    for (const Row& row : rows_)
        if (row.id == id)
            return row.toggle;
    return nullptr;
}

bool SettingsRootView::rowEnabled(const QString& id) const
{
    // Rows that are not modules always draw as enabled. Module rows prefer the snapshot value and
    // ask the manager only when the snapshot has no value for the id.
    if (!isModuleId(id))
        return true;
    if (enabled_.contains(id))
        return enabled_.value(id);
    return moduleManager_->isEnabled(id);
}

void SettingsRootView::redrawRow(const Row& row)
{
    const bool on = rowEnabled(row.id);
    SettingsForm::setSecondary(row.title, !on);
    // Symbols take the text's colour, so they read on light and dark palettes alike.
    const QColor color = row.title->palette().color(QPalette::WindowText);
    row.icon->setPixmap(Symbols::tinted(row.symbol, color, 16, devicePixelRatioF()));
    if (row.toggle)
        row.toggle->setCheckedSilently(on);
}

void SettingsRootView::switchToggled(const QString& id, bool on)
{
    // The snapshot is updated before the manager call, so the row redraws with the new value even
    // when no manager is left to tell.
    enabled_.insert(id, on);
    for (const Row& row : rows_)
        if (row.id == id)
            redrawRow(row);
    if (moduleManager_)
        moduleManager_->setEnabled(on, id);
}

void SettingsRootView::takeSnapshot()
{
    // Every row is redrawn, modules or not, so each icon is tinted again from the title's current
    // palette.
    for (const Row& row : rows_) {
        if (isModuleId(row.id))
            enabled_.insert(row.id, moduleManager_->isEnabled(row.id));
        redrawRow(row);
    }
}

bool SettingsRootView::eventFilter(QObject* watched, QEvent* event)
{
    // Comparing the old width with the current one skips resizes that change only the height.
    if (watched == sidebar_->viewport() && event->type() == QEvent::Resize
        && static_cast<QResizeEvent*>(event)->oldSize().width() != sidebar_->viewport()->width())
        sidebar_->doItemsLayout();
    // The event is passed on, not consumed, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void SettingsRootView::showEvent(QShowEvent* event)
{
    // The snapshot comes before the base handler, so the rows already show current states as the
    // view is shown.
    takeSnapshot();
    QWidget::showEvent(event);
}
