/*
 * Builds the network settings pane from a graph section, an interfaces section and the shared
 * appearance-override block. Each control writes straight into NetworkSettings when the user acts
 * on it. Every change notice, whether from the module settings, the known-interface list or the
 * global settings, calls refresh. refresh pushes the stored values back into the controls with
 * their signals suppressed, so the round trip does not write again. The interface switches are
 * rebuilt from the known interfaces only when that list changes, and are shown only in custom
 * mode.
 */
#include "network/NetworkSettingsView.h"

#include "network/NetworkSettings.h"
#include "settings/AppearanceOverrideSection.h"
#include "settings/GlobalSettings.h"
#include "settings/HexColorPicker.h"
#include "settings/IntervalOptions.h"
#include "settings/SettingsForm.h"
#include "settings/ToggleSwitch.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A row of exclusive buttons, one per choice, identified by index.
QWidget* segmented(const QStringList& labels, QButtonGroup** group, QObject* owner)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    *group = new QButtonGroup(owner);
    (*group)->setExclusive(true);
    // Button ids are the label indices, so an id from idClicked indexes the same NetworkModes
    // array the labels were built from. The group is parented to owner, not to the returned box.
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new SegmentButton(labels[i]);
        row->addWidget(b);
        (*group)->addButton(b, i);
    }
    return box;
}

void checkSilently(QButtonGroup* group, int id)
{
    // Does nothing for an unknown id or a button that is already checked. Otherwise it checks the
    // button with the group's signals blocked, then restores the previous blocking state.
    if (QAbstractButton* b = group->button(id); b && !b->isChecked()) {
        const bool blocked = group->blockSignals(true);
        b->setChecked(true);
        group->blockSignals(blocked);
    }
}

} // namespace

NetworkSettingsView::NetworkSettingsView(NetworkSettings& settings)
    : NetworkSettingsView(settings, GlobalSettings::shared())
{
}

NetworkSettingsView::NetworkSettingsView(NetworkSettings& settings, GlobalSettings& global, QWidget* parent)
    : SettingsForm(parent), settings_(settings)
{
    NetworkSettings* s = &settings;

    graph_ = addSection(QStringLiteral("Graph"));
    QStringList modeLabels, styleLabels, ifaceLabels;
    for (DisplayMode m : NetworkModes::displayModes)
        modeLabels << NetworkModes::label(m);
    for (DisplayStyle st : NetworkModes::displayStyles)
        styleLabels << NetworkModes::label(st);
    for (InterfaceMode m : NetworkModes::interfaceModes)
        ifaceLabels << NetworkModes::label(m);

    graph_->addRow(QStringLiteral("Display Mode"), segmented(modeLabels, &displayMode_, this));
    connect(displayMode_, &QButtonGroup::idClicked, this,
            [s](int id) { s->setDisplayMode(NetworkModes::displayModes[size_t(id)]); });
    graph_->addRow(QStringLiteral("Display Style"), segmented(styleLabels, &displayStyle_, this));
    connect(displayStyle_, &QButtonGroup::idClicked, this,
            [s](int id) { s->setDisplayStyle(NetworkModes::displayStyles[size_t(id)]); });

    // The picker reads and writes through the getter and setter pair and is given system blue as
    // its default colour.
    upColor_ = new HexColorPicker(QStringLiteral("Upload Color"),
                                  {[s] { return s->upColorHex(); }, [s](const QString& v) { s->setUpColorHex(v); }},
                                  DynamicColor::system(SystemColorName::Blue));
    graph_->addRow(upColor_);

    numbers_ = new ToggleSwitch(QStringLiteral("Show Numbers Next to Graph"));
    graph_->addRow(QStringLiteral("Show Numbers Next to Graph"), numbers_);
    connect(numbers_, &ToggleSwitch::toggled, this, [s](bool on) { s->setShowNumbers(on); });

    label_ = new QLineEdit;
    label_->setAccessibleName(QStringLiteral("Label (Optional)"));
    label_->setPlaceholderText(QStringLiteral("Label (Optional)"));
    label_->setMinimumWidth(180);
    graph_->addRow(QStringLiteral("Label (Optional)"), label_);
    // Every keystroke is stored and announced.
    connect(label_, &QLineEdit::textEdited, this, [s](const QString& text) { s->setLabel(text); });

    interfaces_ = addSection(QStringLiteral("Interfaces Shown"));
    interfaces_->addRow(QStringLiteral("Show"), segmented(ifaceLabels, &interfaceMode_, this));
    connect(interfaceMode_, &QButtonGroup::idClicked, this, &NetworkSettingsView::chooseInterfaceMode);

    caption_ = new QLabel;
    caption_->setWordWrap(true);
    caption_->setFont(captionFont());
    setSecondary(caption_, true);
    interfaces_->addRow(caption_);
    switchBox_ = new QWidget;
    switchLayout_ = new QVBoxLayout(switchBox_);
    switchLayout_->setContentsMargins(16, 0, 0, 0);
    interfaces_->addRow(switchBox_);

    appearance_ = new AppearanceOverrideSection(settings, global, true, true, IntervalOptions::values());
    addBlock(appearance_);

    connect(&settings, &NetworkSettings::changed, this, &NetworkSettingsView::refresh);
    connect(&settings, &NetworkSettings::knownInterfacesChanged, this, &NetworkSettingsView::refresh);
    connect(&global, &GlobalSettings::changed, this, &NetworkSettingsView::refresh);
    // Fills every control once from the stored values.
    refresh();
}

void NetworkSettingsView::chooseInterfaceMode(int index)
{
    // Ignores ids outside the interface-mode array.
    if (index < 0 || index >= int(NetworkModes::interfaceModes.size()))
        return;
    const InterfaceMode mode = NetworkModes::interfaceModes[size_t(index)];
    // A first custom selection starts from every interface the module knows.
    if (mode == InterfaceMode::custom && settings_.selectedInterfaces().isEmpty()) {
        // For example, with an empty selection and known interfaces en0 and utun3, both become
        // selected, so every switch shows on. The selection is stored before the mode, so two
        // change notices, and two refreshes, follow.
        const QStringList& known = settings_.knownInterfaces();
        settings_.setSelectedInterfaces(QSet<QString>(known.begin(), known.end()));
    }
    settings_.setInterfaceMode(mode);
}

void NetworkSettingsView::rebuildSwitches()
{
    const QStringList& known = settings_.knownInterfaces();
    // An unchanged list leaves the existing switches and their connections alone, so a refresh
    // does not recreate them.
    if (known == switchNames_)
        return;
    // Deleting each switch's parent removes the whole row that makeRow built around it.
    for (ToggleSwitch* sw : switches_)
        delete sw->parentWidget();
    switches_.clear();
    switchNames_ = known;
    for (const QString& name : known) {
        auto* sw = new ToggleSwitch(name);
        switchLayout_->addWidget(makeRow(name, sw));
        // Each switch edits a copy of the current selection and captures its name by value, so
        // toggling one interface keeps the others selected.
        connect(sw, &ToggleSwitch::toggled, this, [this, name](bool on) {
            QSet<QString> selection = settings_.selectedInterfaces();
            if (on)
                selection.insert(name);
            else
                selection.remove(name);
            settings_.setSelectedInterfaces(selection);
        });
        switches_.push_back(sw);
    }
}

void NetworkSettingsView::refresh()
{
    // The button id is the enum's integer value, so this relies on each enum's order matching its
    // NetworkModes array.
    checkSilently(displayMode_, int(settings_.displayMode()));
    checkSilently(displayStyle_, int(settings_.displayStyle()));
    upColor_->refresh();
    numbers_->setCheckedSilently(settings_.showNumbers());
    // Only differing text is written back, so the echo of the user's own keystroke does not reset
    // the field while they type.
    if (label_->text() != settings_.label())
        label_->setText(settings_.label());

    const InterfaceMode mode = settings_.interfaceMode();
    checkSilently(interfaceMode_, int(mode));
    rebuildSwitches();
    // Switch states follow the stored selection on every refresh, even when the switches were not
    // rebuilt.
    for (int i = 0; i < switches_.size(); ++i)
        switches_[i]->setCheckedSilently(settings_.selectedInterfaces().contains(switchNames_[i]));
    const bool custom = mode == InterfaceMode::custom;
    // Switches show only in custom mode with at least one known interface. Otherwise the caption
    // shows, and in custom mode it reports that no interfaces have been detected.
    switchBox_->setVisible(custom && !switches_.isEmpty());
    if (mode == InterfaceMode::all)
        caption_->setText(QStringLiteral("Every network interface is included in the graph."));
    else if (mode == InterfaceMode::automatic)
        caption_->setText(QStringLiteral(
            "Only interfaces that currently have an address or are passing traffic are included — so VPNs like "
            "Tailscale that create and switch between interfaces are followed automatically."));
    else
        caption_->setText(QStringLiteral("No active interfaces detected yet."));
    caption_->setVisible(!custom || switches_.isEmpty());
}
