/*
 * Builds the override form for one module. Each row gets three things: a Binding onto a
 * ModuleSettingsBase override, a getter for the value that applies when no override is set (taken
 * from GlobalSettings), and a reset value. A change signal from either settings object re-runs
 * refresh(), which re-reads every row that was built. The revert button opens at most one
 * window-modal confirmation at a time. Only its Revert button calls revertAppearanceToGlobal(),
 * and showRevert_ is true while the box is up.
 */
#include "settings/AppearanceOverrideSection.h"

#include "platform/Alert.h"
#include "settings/ColorHex.h"
#include "settings/GlobalSettings.h"
#include "settings/ModuleSettingsBase.h"
#include "settings/OverrideColorRow.h"
#include "settings/OverrideIntervalRow.h"
#include "settings/OverrideToggleRow.h"
#include "settings/SettingsForm.h"

#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Turns a stored global colour string into a colour, falling back to replacement whenever
// ColorHex::parse rejects it, for example "auto" or any text that is not a colour string.
DynamicColor globalOr(const QString& hex, const DynamicColor& replacement)
{
    if (std::optional<QColor> c = ColorHex::parse(hex))
        return *c;
    return replacement;
}

} // namespace

AppearanceOverrideSection::AppearanceOverrideSection(ModuleSettingsBase& settings, GlobalSettings& global,
                                                     bool includeForeground, bool includeInterval,
                                                     QList<double> intervalOptions, QWidget* extraColorRows,
                                                     QWidget* parent)
    : QWidget(parent), settings_(settings), global_(global)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(18);
    overrides_ = new FormSection(QStringLiteral("Appearance (Overrides Global)"));
    v->addWidget(overrides_);

    // The row lambdas capture raw pointers to the two settings objects, so both must outlive every
    // row built here.
    ModuleSettingsBase* s = &settings;
    GlobalSettings* g = &global;
    const QString globalText = QStringLiteral("Global");
    const DynamicColor green = DynamicColor::system(SystemColorName::Green);

    // Without this row foreground_ stays null; refresh() checks for that null and foregroundRow()
    // returns it.
    if (includeForeground) {
        // The arguments are the override binding, the shown fallback (the global foreground, or
        // system green when the global string does not parse) and the reset colour, which is also
        // green.
        foreground_ = new OverrideColorRow(
            QStringLiteral("Foreground Color"),
            {[s] { return s->foregroundHexOverride(); }, [s](const auto& x) { s->setForegroundHexOverride(x); }},
            [g, green] { return globalOr(g->foregroundHex(), green); }, [green] { return green; }, globalText);
        overrides_->addRow(foreground_);
    }
    // Added before the background row, so extra rows sit between foreground and background, or
    // first when there is no foreground row.
    if (extraColorRows)
        overrides_->addRow(extraColorRows);
    background_ = new OverrideColorRow(
        QStringLiteral("Background Color"),
        {[s] { return s->backgroundHexOverride(); }, [s](const auto& x) { s->setBackgroundHexOverride(x); }},
        [g] {
            // Fallback when the global background string does not parse: black at 10% opacity.
            QColor faint(0, 0, 0);
            faint.setAlphaF(0.1f);
            return globalOr(g->backgroundHex(), faint);
        },
        [] { return DynamicColor(QColor(0, 0, 0)); }, globalText);
    overrides_->addRow(background_);
    // The text row takes GlobalSettings::text() as it is, which already maps "auto" and unparsable
    // strings to the system label colour.
    text_ = new OverrideColorRow(
        QStringLiteral("Text Color"),
        {[s] { return s->textHexOverride(); }, [s](const auto& x) { s->setTextHexOverride(x); }},
        [g] { return g->text(); }, [] { return DynamicColor(QColor(255, 255, 255)); }, globalText);
    overrides_->addRow(text_);
    monochrome_ = new OverrideToggleRow(
        QStringLiteral("Monochrome"),
        {[s] { return s->monochromeOverride(); }, [s](const auto& x) { s->setMonochromeOverride(x); }},
        [g] { return g->monochrome(); });
    overrides_->addRow(monochrome_);
    if (includeInterval) {
        // intervalOptions is moved into the row here and is not used again.
        interval_ = new OverrideIntervalRow(
            QStringLiteral("Refresh Interval"),
            {[s] { return s->intervalOverride(); }, [s](const auto& x) { s->setIntervalOverride(x); }},
            [g] { return g->updateInterval(); }, std::move(intervalOptions));
        overrides_->addRow(interval_);
    }

    // A separate section keeps the revert button apart from the override rows, spaced 18 pixels by
    // the outer layout.
    auto* revertSection = new FormSection;
    revert_ = new QPushButton(QStringLiteral("Revert to Global Settings"));
    revert_->setFlat(true);
    // The destructive style.
    revert_->setStyleSheet(QStringLiteral("QPushButton { color: #E0403A; text-align: left; padding: 3px 0; }"));
    revertSection->addRow(revert_);
    v->addWidget(revertSection);
    connect(revert_, &QPushButton::clicked, this, &AppearanceOverrideSection::askToRevert);

    // Both change signals refresh the rows, so edits from the global pane or from
    // revertAppearanceToGlobal show at once.
    connect(&settings, &ModuleSettingsBase::changed, this, &AppearanceOverrideSection::refresh);
    connect(&global, &GlobalSettings::changed, this, &AppearanceOverrideSection::refresh);
}

void AppearanceOverrideSection::refresh()
{
    // Background and text rows are always built; only the foreground row can be null. The
    // monochrome row is always built, so it needs no check.
    for (OverrideColorRow* row : {foreground_, background_, text_})
        if (row)
            row->refresh();
    monochrome_->refresh();
    if (interval_)
        interval_->refresh();
}

QMessageBox* AppearanceOverrideSection::revertConfirmation() const { return confirmation_; }

void AppearanceOverrideSection::askToRevert()
{
    // A second click while the box is up does nothing. confirmation_ is a QPointer, so it turns
    // null once the box deletes itself.
    if (confirmation_)
        return;
    showRevert_ = true;
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("Revert this item's appearance to the global settings? This can't be undone."));
    QPushButton* revert = box->addButton(QStringLiteral("Revert"), QMessageBox::DestructiveRole);
    Alert::setDestructive(revert);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter cancels: dropping the overrides cannot be undone.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    Alert::sizeToTexts(box);
    // Deleting on close frees the box after every answer, and that also clears confirmation_.
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_ = box;
    // Any button clears showRevert_; only the Revert button drops the overrides.
    connect(box, &QMessageBox::buttonClicked, this, [this, revert](QAbstractButton* clicked) {
        showRevert_ = false;
        if (clicked == revert)
            settings_.revertAppearanceToGlobal();
    });
    // finished clears the flag however the box closes, including the title-bar close, which clicks
    // no button.
    connect(box, &QMessageBox::finished, this, [this] { showRevert_ = false; });
    // open() shows the box window-modal and returns at once; the answer arrives only through the
    // two connections above.
    box->open();
}
