#pragma once
// The frame the audio measurement popovers share (levels, musician, hum,
// sound recognition): a fixed width, a header with the module's title and
// its audio source, a content block showing exactly one state, a divider and
// a footer with the settings button. The states, first that applies:
//   permission  - needsMicPermission: "mic.slash", the module's sentence and
//                 the microphone button ("Grant Microphone Access" while access
//                 is not determined, else "Open Microphone Settings…");
//   unavailable - hardUnavailable: "exclamationmark.triangle" (or the shape's
//                 symbol) and the reason;
//   readings    - the module's own widget.
// A subclass passes its Shape, fills the column addReadings() gives it, says its
// header texts and redraws its readings in refreshReadings(); the frame
// redraws on every change of the view model and of the settings.

#include "platform/SystemColors.h"

#include <QString>
#include <QWidget>

#include <functional>

class AudioViewModel;
class ModuleSettingsBase;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A horizontal bar: a rounded track in the label colour at trackOpacity,
// filled from the leading edge to fraction of its width (nothing for a
// fraction below 0 or not a number, the whole width above 1).
class FillBar : public QWidget {
public:
    FillBar(int height, double radius, double trackOpacity, QWidget* parent = nullptr);
    void setFraction(double fraction);
    void setColor(const QColor& color);
    double fraction() const { return fraction_; }
    // The filled width for the bar's current width.
    double fillWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    double trackOpacity_;
    double fraction_ = 0;
    QColor color_;
};

class AudioPopover : public QWidget {
    Q_OBJECT
public:
    enum class State { permission, unavailable, readings };

    // Redraws the header, the state and the readings.
    void refresh();

    // The fixed width, and as tall as wrapped text needs at that width, so a
    // long sentence makes the popover taller instead of being cut.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    State state() const { return state_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* sourceLabel() const { return source_; }
    QWidget* permissionState() const { return permission_; }
    QPushButton* micButton() const { return micButton_; }
    QWidget* unavailableState() const { return unavailable_; }
    QLabel* reasonLabel() const { return reason_; }
    QWidget* readings() const { return readings_; }

    // The application font at `points` points (one point is one logical
    // pixel), with digits of equal width when monoDigits.
    static QFont font(double points, QFont::Weight weight = QFont::Normal, bool monoDigits = false);
    // The symbol tinted in color, side points square (Symbols::tinted).
    static QPixmap tintedSymbol(const QString& symbol, const QColor& color, int side);
    // The platform's colour for name in the appearance widget is drawn in.
    static QColor systemColor(SystemColorName name, const QWidget* widget);
    // Sets a label's text colour.
    static void setTextColor(QLabel* label, const QColor& color);

protected:
    struct Shape {
        int width;              // 280 or 300
        int stateHeight;        // height of the permission and unavailable blocks
        QString permissionText; // e.g. "Room Level needs microphone access."
        QString unavailableSymbol = QStringLiteral("exclamationmark.triangle");
    };
    AudioPopover(AudioViewModel& model, ModuleSettingsBase& settings, Shape shape,
                 std::function<void()> onOpenSettings, QWidget* parent);

    // Makes the readings block in the content and returns its column, with
    // spacing between the module's rows.
    QVBoxLayout* addReadings(int spacing);
    // Or places a readings widget of the module's own; the frame takes it.
    void setReadings(QWidget* readings);

    virtual QString title() const = 0;
    virtual QString source() const = 0;
    // Redraws the readings; fg is the effective foreground colour, resolved.
    virtual void refreshReadings(const QColor& fg) = 0;

    void showEvent(QShowEvent* event) override;

private:
    AudioViewModel& model_;
    ModuleSettingsBase& settings_;
    QLabel* title_ = nullptr;
    QLabel* source_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QWidget* permission_ = nullptr;
    QLabel* micSymbol_ = nullptr;
    QPushButton* micButton_ = nullptr;
    QWidget* unavailable_ = nullptr;
    QLabel* warningSymbol_ = nullptr;
    QString unavailableSymbol_;
    QLabel* reason_ = nullptr;
    QWidget* readings_ = nullptr;
    State state_ = State::readings;
};
