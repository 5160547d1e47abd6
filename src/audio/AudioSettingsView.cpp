/*
 * Provides the shared parts of the audio modules' settings forms: a segmented picker for exclusive
 * modes, caption labels, a microphone-access row and the appearance section. The form tracks
 * whether microphone access is granted. It is told by the "micPermissionChanged" notification, by
 * the answer to its own access request and by each show, and all three routes run
 * refreshMicAuthorized(). That method always relabels the button, but calls micAccessChanged()
 * only when the authorized flag actually flips.
 */
#include "audio/AudioSettingsView.h"

#include "audio/MicPermission.h"
#include "platform/NotificationCenter.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "settings/AppearanceOverrideSection.h"
#include "settings/IntervalOptions.h"
#include "settings/ModuleSettingsBase.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

SegmentedPicker::SegmentedPicker(const QStringList& labels, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    // Each button's id is its label's index, so current() and chosen report positions in labels.
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new SegmentButton(labels[i]);
        row->addWidget(b);
        group_->addButton(b, i);
    }
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedPicker::chosen);
}

int SegmentedPicker::current() const
{
    // QButtonGroup gives -1 while no segment is checked.
    return group_->checkedId();
}

void SegmentedPicker::setCurrentSilently(int index)
{
    // An index with no button or an already checked segment does nothing. Group signals are
    // blocked and then restored to their prior state, so a programmatic choice never reaches
    // chosen.
    if (QAbstractButton* b = group_->button(index); b && !b->isChecked()) {
        const bool blocked = group_->blockSignals(true);
        b->setChecked(true);
        group_->blockSignals(blocked);
    }
}

AudioSettingsView::AudioSettingsView(ModuleSettingsBase& settings, bool micAuthorized, QWidget* parent)
    : SettingsForm(parent), settings_(settings), micAuthorized_(micAuthorized)
{
    QPointer<AudioSettingsView> self(this);
    // The QPointer guards against the view being destroyed between the notification and the queued
    // call. Queuing moves the refresh onto the view's event loop.
    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(micPermissionChanged), [self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->refreshMicAuthorized();
            },
            Qt::QueuedConnection);
    });
}

AudioSettingsView::~AudioSettingsView()
{
    // Removes the observer added in the constructor, so the notification no longer targets this
    // view.
    NotificationCenter::defaultCenter().removeObservers(this);
}

QWidget* AudioSettingsView::addMicRow(FormSection* section)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("micRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* symbol = new QLabel;
    // The orange comes from the appearance in effect when the row is built and is not recomputed
    // later.
    symbol->setPixmap(Symbols::tinted(QStringLiteral("mic.slash"),
                                      SystemColors::color(SystemColorName::Orange, SystemColors::effectiveAppearance()),
                                      14));
    layout->addWidget(symbol);
    QLabel* text = caption(QStringLiteral("Microphone access is required."));
    // Wrapping is off so the sentence stays on one line beside the button.
    text->setWordWrap(false);
    layout->addWidget(text);
    layout->addStretch(1);
    micButton_ = new QPushButton;
    micButton_->setObjectName(QStringLiteral("micButton"));
    micButton_->setFont(captionFont());
    layout->addWidget(micButton_);
    QPointer<AudioSettingsView> self(this);
    connect(micButton_, &QPushButton::clicked, this, [self] {
        // The request answers later; the guard skips the refresh if the form is gone by then.
        MicPermission::request([self](bool) {
            if (self)
                self->refreshMicAuthorized();
        });
    });
    section->addRow(row);
    // Sets the initial button text, since no refresh may have run yet.
    updateMicButton();
    return row;
}

void AudioSettingsView::updateMicButton()
{
    // micButton_ is null on forms that never added a microphone row.
    if (micButton_)
        micButton_->setText(MicPermission::authorizationStatus() == MicPermission::Status::notDetermined
                                ? QStringLiteral("Grant Microphone Access")
                                : QStringLiteral("Open Microphone Settings\u2026"));
}

void AudioSettingsView::refreshMicAuthorized()
{
    updateMicButton();
    const bool now = MicPermission::authorizationStatus() == MicPermission::Status::authorized;
    // Example: micAuthorized_ false and status now authorized sets it true and calls
    // micAccessChanged() once. A repeated notification with the same status only relabels the
    // button.
    if (now == micAuthorized_)
        return;
    micAuthorized_ = now;
    micAccessChanged();
}

QLabel* AudioSettingsView::caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(captionFont());
    label->setWordWrap(true);
    setSecondary(label, true);
    return label;
}

SegmentedPicker* AudioSettingsView::addModePicker(FormSection* section, const QString& title,
                                                  const QStringList& labels, std::function<void(int)> choose,
                                                  PickerPlacement placement)
{
    auto* picker = new SegmentedPicker(labels);
    picker->setAccessibleName(title);
    if (placement == PickerPlacement::belowTitle)
        section->addStackedRow(title, picker);
    else
        section->addRow(title, picker);
    // choose receives the clicked segment's index.
    connect(picker, &SegmentedPicker::chosen, this, [choose = std::move(choose)](int index) { choose(index); });
    return picker;
}

void AudioSettingsView::addAppearanceSection(GlobalSettings& global)
{
    appearance_ = new AppearanceOverrideSection(settings_, global, true, false, IntervalOptions::values());
    addBlock(appearance_);
}

void AudioSettingsView::showEvent(QShowEvent* event)
{
    // Access may have changed while the form was hidden, so the flag and button are checked again
    // before it appears.
    refreshMicAuthorized();
    SettingsForm::showEvent(event);
}
