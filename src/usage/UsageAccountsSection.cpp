/*
 * Builds the settings section that lists usage accounts, one editable row per account, and writes
 * each edit back through a source object. UsageAccountRow keeps its own copy of the account's
 * values, updates that copy as the name, colour or folder is edited, and emits a signal. makeRow
 * connects those signals to source_.replace at the row's index. refresh reads source_.accounts()
 * and either updates the existing rows in place or rebuilds them all. Removal goes through a
 * window-modal confirmation box that holds the pending account until a button is clicked.
 */
#include "usage/UsageAccountsSection.h"

#include "platform/Symbols.h"
#include "settings/ColorHex.h"
#include "settings/ColorWell.h"
#include "settings/SettingsForm.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Dark when the window colour's HSL lightness, out of 255, is below 128: a lightness of 127 counts
// as dark and 128 as light.
Appearance appearanceOf(const QWidget* w)
{
    return w->palette().color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

// A symbol drawn in one colour (its shape from the icon's alpha).
QIcon tinted(const QString& symbol, const QColor& color, int size)
{
    // A null icon is returned unchanged, so a missing symbol leaves the button without an icon
    // rather than showing a filled square.
    const QIcon icon = Symbols::icon(symbol);
    if (icon.isNull())
        return icon;
    // The pixmap is drawn at device pixel ratio 2.0 and converted to premultiplied ARGB so the
    // composition below can keep the icon's alpha.
    QImage img = icon.pixmap(QSize(size, size), 2.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    // SourceIn paints the fill colour only where the image has alpha, scaled by that alpha, so the
    // icon's own colours are discarded.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(img.rect(), color);
    p.end();
    return QIcon(QPixmap::fromImage(img));
}

} // namespace

UsageAccountRow::UsageAccountRow(const Texts& texts, const AccountRowValues& values, QWidget* parent)
    : QWidget(parent), texts_(texts), values_(values)
{
    lines_ = new QVBoxLayout(this);
    lines_->setContentsMargins(0, 2, 0, 2);
    lines_->setSpacing(6);

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    remove_ = new QToolButton;
    remove_->setAutoRaise(true);
    // The red is resolved against the palette as it stands when the row is built.
    remove_->setIcon(tinted(QString::fromLatin1(UsageAccountsSection::removeSymbol),
                            SystemColors::color(SystemColorName::Red, appearanceOf(this)), 16));
    remove_->setIconSize(QSize(16, 16));
    remove_->setToolTip(QStringLiteral("Remove Account"));
    remove_->setAccessibleName(QStringLiteral("Remove Account"));
    remove_->setCursor(Qt::PointingHandCursor);
    label_ = new QLineEdit;
    label_->setFrame(false);
    label_->setAccessibleName(QStringLiteral("Name"));
    color_ = new ColorWell(QStringLiteral("Account Color"));
    first->addWidget(remove_, 0, Qt::AlignVCenter);
    first->addWidget(label_, 1, Qt::AlignVCenter);
    first->addWidget(color_, 0, Qt::AlignVCenter);
    lines_->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Config Folder"));
    title->setFont(SettingsForm::captionFont());
    SettingsForm::setSecondary(title, true);
    folder_ = new QLineEdit;
    folder_->setFont(SettingsForm::captionFont());
    folder_->setMinimumWidth(150);
    folder_->setPlaceholderText(texts.folderPrompt);
    folder_->setAccessibleName(QStringLiteral("Config Folder"));
    choose_ = new QPushButton(QStringLiteral("Choose…"));
    choose_->setFont(SettingsForm::captionFont());
    choose_->setAutoDefault(false);
    second->addWidget(title, 0, Qt::AlignVCenter);
    second->addWidget(folder_, 1, Qt::AlignVCenter);
    second->addWidget(choose_, 0, Qt::AlignVCenter);
    lines_->addLayout(second);

    // This runs before the connections below, and setText does not emit textEdited, so filling the
    // fields from code never triggers a write-back.
    setValues(values);

    connect(remove_, &QToolButton::clicked, this, &UsageAccountRow::removeRequested);
    connect(label_, &QLineEdit::textEdited, this, [this](const QString& text) {
        values_.label = text;
        emit labelEdited(text);
    });
    connect(color_, &ColorWell::colorPicked, this, [this](const QColor& picked) {
        // An invalid colour from the well stores the hex of the fallback system colour instead.
        const QString hex = picked.isValid()
                                ? ColorHex::write(picked)
                                : ColorHex::write(DynamicColor::system(texts_.fallbackColor));
        values_.colorHex = hex;
        // The well is set from the stored hex, so it shows exactly what was saved.
        color_->setColor(ColorHex::parse(hex).value_or(QColor()));
        emit colorEdited(hex);
    });
    connect(folder_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Stored as typed; an empty field means the default folder.
        values_.configDir = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        emit folderEdited(values_.configDir);
    });
    connect(choose_, &QPushButton::clicked, this, &UsageAccountRow::chooseConfigDir);
}

void UsageAccountRow::setValues(const AccountRowValues& values)
{
    values_ = values;
    // Text is replaced only when it differs, so a field the user is typing in keeps its cursor and
    // selection when refresh calls back here.
    if (label_->text() != values.label)
        label_->setText(values.label);
    const QString folder = values.configDir.value_or(QString());
    if (folder_->text() != folder)
        folder_->setText(folder);
    const DynamicColor fallback = DynamicColor::system(texts_.fallbackColor);
    // An empty or unparsable hex shows the fallback colour resolved for the current appearance,
    // while values_.colorHex keeps the original string.
    color_->setColor(ColorHex::parse(values.colorHex).value_or(fallback.resolved(appearanceOf(this))));
}

void UsageAccountRow::addLine(QWidget* line) { lines_->addWidget(line); }

void UsageAccountRow::chooseConfigDir()
{
    // While chooser_ still refers to a dialog, a second click brings that dialog forward instead
    // of opening another.
    if (chooser_) {
        chooser_->raise();
        chooser_->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(this, texts_.chooserMessage, QDir::homePath());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // Qt's own chooser: it shows hidden folders (~/.claude, ~/.codex) and our button text.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Use Folder"));
    // The dialog deletes itself when closed, and open() returns at once, so the result arrives
    // only through fileSelected.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (path.isEmpty())
            return;
        // Typed text is replaced with the cleaned absolute path; for example "/home/a/./x/"
        // becomes "/home/a/x".
        const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
        values_.configDir = absolute;
        folder_->setText(absolute);
        emit folderEdited(values_.configDir);
    });
    chooser_ = dialog;
    dialog->open();
}

UsageAccountsSection::UsageAccountsSection(Source source, Texts texts, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), texts_(std::move(texts))
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    section_ = new FormSection(QStringLiteral("Accounts"));
    v->addWidget(section_);

    rowsBox_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(10);
    section_->addRow(rowsBox_);

    add_ = new QPushButton(Symbols::icon(texts_.addSymbol), texts_.addTitle);
    add_->setFlat(true);
    add_->setAutoDefault(false);
    add_->setCursor(Qt::PointingHandCursor);
    add_->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-align: left; padding: 3px 0; }"));
    section_->addRow(add_);
    // The button only calls source_.add(); the new row appears when refresh next runs.
    connect(add_, &QPushButton::clicked, this, [this] { source_.add(); });
}

UsageAccountRow* UsageAccountsSection::makeRow(int index, const AccountRowValues& values)
{
    // The row has no parent until refresh adds it to rowsLayout_.
    auto* row = new UsageAccountRow(texts_.row, values);
    // Each edit writes the row's whole account back at its place in the list.
    const auto write = [this, row, index] { source_.replace(index, row->values()); };
    connect(row, &UsageAccountRow::labelEdited, this, write);
    connect(row, &UsageAccountRow::colorEdited, this, write);
    connect(row, &UsageAccountRow::folderEdited, this, write);
    connect(row, &UsageAccountRow::removeRequested, this, [this, row] { askToRemove(row->values()); });
    // The hook lets the owner add extra lines to the row through addLine before the row is placed.
    if (onRowMade)
        onRowMade(row);
    return row;
}

void UsageAccountsSection::refresh()
{
    const QList<AccountRowValues> accounts = source_.accounts();
    // For example, with rows [a, b], accounts [a, b] only updates the rows in place, while [a, c]
    // or [a, b, c] rebuilds them all.
    bool sameRows = accounts.size() == rows_.size();
    for (qsizetype i = 0; sameRows && i < accounts.size(); ++i)
        sameRows = rows_[i]->values().id == accounts[i].id;
    if (sameRows) {
        for (qsizetype i = 0; i < accounts.size(); ++i)
            rows_[i]->setValues(accounts[i]);
        return;
    }
    // Later: the row may be the sender of the edit that brought us here.
    for (UsageAccountRow* row : std::as_const(rows_)) {
        // Hidden at once because deleteLater removes the row only when control returns to the
        // event loop.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        UsageAccountRow* row = makeRow(int(i), accounts[i]);
        rowsLayout_->addWidget(row);
        rows_.append(row);
    }
    // Without accounts the section holds only the add button.
    rowsBox_->setVisible(!rows_.isEmpty());
}

// For example, the label "Work" gives Remove “Work”?, an empty label gives Remove “this account”?,
// and no pending account gives the generic question.
QString UsageAccountsSection::removalTitle(const std::optional<AccountRowValues>& pending)
{
    if (!pending)
        return QStringLiteral("Remove account?");
    const QString name = pending->label.isEmpty() ? QStringLiteral("this account") : pending->label;
    return QStringLiteral("Remove “") + name + QStringLiteral("”?");
}

void UsageAccountsSection::askToRemove(const AccountRowValues& account)
{
    // Only one confirmation is open at a time. The old box is closed before the new account is
    // stored, so the old box's finished handler clears the previous pending account and not this
    // one.
    if (confirmation_)
        confirmation_->close();
    pendingDelete_ = account;
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(removalTitle(pendingDelete_));
    box->setInformativeText(texts_.removalMessage);
    QPushButton* remove = box->addButton(QStringLiteral("Remove Account"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    confirmation_ = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        // The account is copied and cleared before source_.remove runs, so a refresh triggered by
        // the removal sees nothing pending.
        const std::optional<AccountRowValues> pending = pendingDelete_;
        pendingDelete_.reset();
        if (clicked == remove && pending)
            source_.remove(*pending);
    });
    // This also covers a box closed without either button, for example with Escape, so no stale
    // account stays pending.
    connect(box, &QMessageBox::finished, this, [this] { pendingDelete_.reset(); });
    box->open();
}
