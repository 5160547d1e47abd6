/*
 * Builds the audio spectrum pane from sections and rows, and wires each control so that a pick
 * writes straight to AudioSpectrumSettings. Values flow back only through refresh(), which runs on
 * the settings' and the global settings' changed signals, on mic access changes and once at
 * construction. refresh() re-reads every value and pushes it into the controls with their signals
 * blocked or through the silent setters, so showing a value never writes it back. It also hides or
 * disables rows that the current style and toggles make irrelevant.
 */
#include "audio/spectrum/AudioSpectrumSettingsView.h"

#include "audio/spectrum/AudioSpectrumSettings.h"
#include "settings/GlobalSettings.h"
#include "settings/OverrideColorRow.h"
#include "settings/ToggleSwitch.h"
#include "system/LabelSettingsView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

// The gain slider counts hundredths of a dB, so ±24 dB maps to −2400…2400 and position 250 writes
// 2.5 dB.
constexpr int gainScale = 100; // slider units per dB: a continuous slider
// Hold time moves in 25 ms steps: positions 0…20 cover 0…500 ms.
constexpr int holdStepMs = 25;

// The index of value in options, or −1 when it is not there; a menu given −1 shows no selection,
// so a stored band count of 5 leaves the Bands menu blank.
template <class T, size_t N>
int indexOf(const std::array<T, N>& options, T value)
{
    const auto it = std::find(options.begin(), options.end(), value);
    return it == options.end() ? -1 : int(it - options.begin());
}

// Captions in array order, so a menu index converts back through the same array in the choose
// callbacks.
template <size_t N>
QStringList numberCaptions(const std::array<int, N>& values)
{
    QStringList captions;
    for (int v : values)
        captions << QString::number(v);
    return captions;
}

// A whole number of the value truncated toward zero, when there is one.
std::optional<qint64> truncated(double v)
{
    // The bound keeps the value inside qint64's range (about 9.22e18) so the conversion is
    // defined; NaN and infinities also give nullopt. For example, 6.9 gives 6 and −12.7 gives −12.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
        return std::nullopt;
    return qint64(std::trunc(v));
}

// "Title", a slider filling the row, and a 52-point value text at the right.
QWidget* sliderRow(const QString& title, QSlider* slider, QLabel* value)
{
    // The row owns its layout and, once they are added, the title, the slider and the value label.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("rowTitle"));
    slider->setAccessibleName(title);
    QFont digits(QStringLiteral("DejaVu Sans")); // digits of equal width
    digits.setPointSizeF(SettingsForm::captionFont().pointSizeF());
    value->setFont(digits);
    value->setFixedWidth(52);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setTextFormat(Qt::PlainText);
    SettingsForm::setSecondary(value, true);
    h->addWidget(label);
    h->addWidget(slider, 1);
    h->addWidget(value);
    return row;
}

} // namespace

// Uses the shared global settings for the appearance section and its refreshes.
AudioSpectrumSettingsView::AudioSpectrumSettingsView(AudioSpectrumSettings& settings, bool micAuthorized)
    : AudioSpectrumSettingsView(settings, micAuthorized, GlobalSettings::shared())
{
}

AudioSpectrumSettingsView::AudioSpectrumSettingsView(AudioSpectrumSettings& settings, bool micAuthorized,
                                                     GlobalSettings& global, QWidget* parent)
    : AudioSettingsView(settings, micAuthorized, parent), settings_(settings)
{
    // The callbacks below keep this plain pointer, so the settings must outlive the pane.
    AudioSpectrumSettings* s = &settings;
    spectrum_ = addSection(QStringLiteral("Spectrum"));

    // Built in the order of the options arrays, so each picker's index maps back through the same
    // array in its callback.
    QStringList channelCaptions, styleCaptions, themeCaptions;
    for (ChannelMode m : SpectrumOptions::channelModes)
        channelCaptions << SpectrumOptions::caption(m);
    for (SpectrumStyle st : SpectrumOptions::styles)
        styleCaptions << SpectrumOptions::caption(st);
    for (ColorTheme t : SpectrumTheme::allThemes)
        themeCaptions << SpectrumTheme::caption(t);

    channels_ = addModePicker(spectrum_, QStringLiteral("Channels"), channelCaptions,
                              [s](int i) { s->setChannelMode(SpectrumOptions::channelModes[size_t(i)]); });

    const QString inputTitle = QStringLiteral("Show Input Spectrum (Mono Mic)");
    input_ = new ToggleSwitch(inputTitle);
    spectrum_->addRow(inputTitle, input_);
    connect(input_, &ToggleSwitch::toggled, this, [s](bool on) { s->setInputEnabled(on); });

    // Its visibility is decided in refresh() from the input switch and mic authorisation.
    micRow_ = addMicRow(spectrum_);

    bands_ = addMenu(spectrum_, QStringLiteral("Bands"), numberCaptions(SpectrumOptions::bandCounts),
                     [s](int i) { s->setBandCount(SpectrumOptions::bandCounts[size_t(i)]); });
    style_ = addModePicker(
        spectrum_, QStringLiteral("Style"), styleCaptions,
        [s](int i) { s->setStyle(SpectrumOptions::styles[size_t(i)]); }, PickerPlacement::belowTitle);
    steps_ = addMenu(spectrum_, QStringLiteral("dB Steps"), numberCaptions(SpectrumOptions::ledSteps),
                     [s](int i) { s->setLedSteps(SpectrumOptions::ledSteps[size_t(i)]); });
    // The whole row around the menu, kept so refresh() can hide it for every style except LEDs.
    stepsRow_ = steps_->parentWidget();
    theme_ = addMenu(spectrum_, QStringLiteral("Color Theme"), themeCaptions,
                     [s](int i) { s->setColorTheme(SpectrumTheme::allThemes[size_t(i)]); });

    glow_ = new ToggleSwitch(QStringLiteral("Glow"));
    // Kept so refresh() can hide the row for styles that draw no glow.
    glowRow_ = spectrum_->addRow(QStringLiteral("Glow"), glow_);
    connect(glow_, &ToggleSwitch::toggled, this, [s](bool on) { s->setGlow(on); });

    autoGain_ = new ToggleSwitch(QStringLiteral("Auto-Gain"));
    spectrum_->addRow(QStringLiteral("Auto-Gain"), autoGain_);
    connect(autoGain_, &ToggleSwitch::toggled, this, [s](bool on) { s->setAutoGain(on); });

    gainSlider_ = new QSlider(Qt::Horizontal);
    gainSlider_->setRange(-24 * gainScale, 24 * gainScale);
    gainValue_ = new QLabel;
    gainRow_ = sliderRow(QStringLiteral("Gain"), gainSlider_, gainValue_);
    spectrum_->addRow(gainRow_);
    // Fires on drags and key steps too; each write triggers refresh(), which blocks this slider's
    // signals while setting its position, so the two do not loop.
    connect(gainSlider_, &QSlider::valueChanged, this, [s](int v) { s->setGainDb(double(v) / gainScale); });

    label_ = LabelSettingsView::addLabelField(spectrum_, [s](const QString& text) { s->setLabel(text); });

    peak_ = addSection(QStringLiteral("Peak Hold"));
    peakHold_ = new ToggleSwitch(QStringLiteral("Peak Hold"));
    peak_->addRow(QStringLiteral("Peak Hold"), peakHold_);
    connect(peakHold_, &ToggleSwitch::toggled, this, [s](bool on) { s->setPeakHold(on); });

    holdSlider_ = new QSlider(Qt::Horizontal);
    // Positions 0…20, and a page step moves a single 25 ms step.
    holdSlider_->setRange(0, 500 / holdStepMs);
    holdSlider_->setPageStep(1);
    holdValue_ = new QLabel;
    holdRow_ = sliderRow(QStringLiteral("Hold Time"), holdSlider_, holdValue_);
    peak_->addRow(holdRow_);
    // Position 16 writes 400 ms.
    connect(holdSlider_, &QSlider::valueChanged, this, [s](int v) { s->setPeakHoldMs(double(v * holdStepMs)); });

    // Both colour callbacks give white; the pair reads and writes the optional hex override, with
    // "Auto" shown when there is none.
    const DynamicColor white(QColor(Qt::white));
    peakColor_ = new OverrideColorRow(
        QStringLiteral("Peak Color"),
        {[s] { return s->peakColorHexOverride(); }, [s](const auto& v) { s->setPeakColorHexOverride(v); }},
        [white] { return white; }, [white] { return white; }, QStringLiteral("Auto"));
    peak_->addRow(peakColor_);

    FormSection* about = addSection();
    note_ = caption(QStringLiteral("Visualizes the system audio output. The sound server lets it capture audio without "
                                   "asking permission. Requires PulseAudio or PipeWire."));
    about->addRow(note_);

    addAppearanceSection(global);

    // Every settings change refreshes the whole pane; the first refresh fills the controls before
    // they are shown.
    connect(&settings, &AudioSpectrumSettings::changed, this, &AudioSpectrumSettingsView::refresh);
    connect(&global, &GlobalSettings::changed, this, &AudioSpectrumSettingsView::refresh);
    refresh();
}

// activated is emitted only for a user's pick, not for setCurrentIndex, so refresh() moving the
// index never calls choose.
QComboBox* AudioSpectrumSettingsView::addMenu(FormSection* section, const QString& title, const QStringList& captions,
                                              std::function<void(int)> choose)
{
    auto* menu = new QComboBox;
    menu->addItems(captions);
    section->addRow(title, menu);
    connect(menu, &QComboBox::activated, this, [choose = std::move(choose)](int index) { choose(index); });
    return menu;
}

// Auto-gain wins even over an unreadable stored gain. The sign comes from gainDb and the digits
// from the truncated value, so −0.4 reads "0 dB" without a sign.
QString AudioSpectrumSettingsView::gainText(bool autoGain, double gainDb)
{
    if (autoGain)
        return QStringLiteral("Auto");
    const std::optional<qint64> whole = truncated(gainDb);
    if (!whole)
        return QStringLiteral("—");
    return (gainDb >= 0 ? QStringLiteral("+") : QString()) + QString::number(*whole) + QStringLiteral(" dB");
}

QString AudioSpectrumSettingsView::holdText(double ms)
{
    const std::optional<qint64> whole = truncated(ms);
    // For example, 412.5 reads "412 ms".
    return whole ? QString::number(*whole) + QStringLiteral(" ms") : QStringLiteral("—");
}

void AudioSpectrumSettingsView::refresh()
{
    const AudioSpectrumSettings& s = settings_;
    const SpectrumStyle style = s.style();
    // Blocks the menu's signals while its index is set.
    const auto showMenu = [](QComboBox* menu, int index) {
        const QSignalBlocker block(menu);
        menu->setCurrentIndex(index);
    };
    channels_->setCurrentSilently(indexOf(SpectrumOptions::channelModes, s.channelMode()));
    input_->setCheckedSilently(s.inputEnabled());
    // The mic access row shows only while the input row is on and mic access is not authorised.
    micRow_->setVisible(s.inputEnabled() && !micAuthorized());
    // bandCount() is clamped, but a value inside the range that is not an offered count gives
    // index −1 and a blank menu.
    showMenu(bands_, indexOf(SpectrumOptions::bandCounts, s.bandCount()));
    style_->setCurrentSilently(indexOf(SpectrumOptions::styles, style));
    showMenu(steps_, indexOf(SpectrumOptions::ledSteps, s.ledSteps()));
    stepsRow_->setVisible(style == SpectrumStyle::leds);
    showMenu(theme_, indexOf(SpectrumTheme::allThemes, s.colorTheme()));
    glow_->setCheckedSilently(s.glow());
    // Bars and waterfall draw no glow, so the switch is hidden for them.
    glowRow_->setVisible(style == SpectrumStyle::leds || style == SpectrumStyle::graph ||
                         style == SpectrumStyle::needle);
    autoGain_->setCheckedSilently(s.autoGain());
    {
        const QSignalBlocker block(gainSlider_);
        // The slider gets a clamped value, and 0 for NaN or infinity, while the text below shows
        // the stored value: a stored 30 dB puts the slider at its end and reads "+30 dB".
        const double g = std::isfinite(s.gainDb()) ? std::clamp(s.gainDb(), -24.0, 24.0) : 0.0;
        gainSlider_->setValue(int(std::lround(g * gainScale)));
    }
    gainValue_->setText(gainText(s.autoGain(), s.gainDb()));
    // Under auto-gain the slider stays visible but cannot be moved.
    gainRow_->setEnabled(!s.autoGain());
    LabelSettingsView::showLabel(label_, s.label());

    peakHold_->setCheckedSilently(s.peakHold());
    {
        const QSignalBlocker block(holdSlider_);
        // A stored 412 ms gives lround(16.48) = 16, position 400 ms, while the text still reads
        // "412 ms".
        const double ms = std::isfinite(s.peakHoldMs()) ? std::clamp(s.peakHoldMs(), 0.0, 500.0) : 0.0;
        holdSlider_->setValue(int(std::lround(ms / holdStepMs)));
    }
    holdValue_->setText(holdText(s.peakHoldMs()));
    holdRow_->setVisible(s.peakHold());
    // The colour row re-reads the override through its getter.
    peakColor_->refresh();
    // The hold time and colour rows show only while peak hold is on.
    peakColor_->setVisible(s.peakHold());
}
