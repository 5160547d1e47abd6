#pragma once
// The network popover's companions: a labelled address with a copy button
// (IPRow), the copy button itself (CopyButton), one interface row with its
// sparkline (InterfaceRow) and one application row (AppRow).

#include "framework/Dot.h"
#include "network/AppUsage.h"
#include "network/GraphConfig.h"
#include "network/NetworkViewModel.h"

#include <QColor>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <optional>

class GraphNSView;
class QLabel;

// Puts its text on the clipboard and shows a green checkmark for a second.
class CopyButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kResetMs = 1000;

    explicit CopyButton(const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    bool copied() const { return copied_; }

    // What a press does: clipboard, checkmark, a reset a second later.
    void copy();

private:
    void setCopied(bool copied);

    QString text_;
    bool copied_ = false;
};

class IPRow : public QWidget {
    Q_OBJECT
public:
    IPRow(const QString& label, const std::optional<QString>& value, const QString& systemImage, bool indent,
          QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setValue(const std::optional<QString>& value);

    QLabel* labelView() const { return label_; }
    QLabel* valueView() const { return value_; }
    QLabel* dashView() const { return dash_; }
    CopyButton* copyButton() const { return copy_; }
    // The leading 16-wide slot: the symbol, an empty slot (indent), or none.
    QWidget* leadingSlot() const { return slot_; }

private:
    QString fullLabel_;
    QLabel* label_;
    QLabel* value_;
    QLabel* dash_;
    CopyButton* copy_;
    QWidget* slot_ = nullptr;
};

class InterfaceRow : public QWidget {
    Q_OBJECT
public:
    explicit InterfaceRow(QWidget* parent = nullptr);

    void update(const InterfaceState& iface, const GraphConfig& config, const QColor& downColor,
                const QColor& upColor);
    const InterfaceState& iface() const { return iface_; }

    GraphNSView* sparkline() const { return graph_; }
    QLabel* nameView() const { return name_; }
    QLabel* addressView() const { return address_; }
    CopyButton* copyButton() const { return copy_; }
    QLabel* downView() const { return down_; }
    QLabel* upView() const { return up_; }

private:
    InterfaceState iface_;
    GraphNSView* graph_;
    QLabel* name_;
    QWidget* addressRow_;
    QLabel* address_;
    CopyButton* copy_;
    QLabel* down_;
    QLabel* up_;
};

class AppRow : public QWidget {
    Q_OBJECT
public:
    AppRow(const AppUsage& app, const QColor& downColor, const QColor& upColor, QWidget* parent = nullptr);

    QLabel* iconView() const { return icon_; }
    QLabel* nameView() const { return name_; }
    QLabel* downView() const { return down_; }
    QLabel* upView() const { return up_; }

private:
    QLabel* icon_;
    QLabel* name_;
    QLabel* down_;
    QLabel* up_;
};

namespace NetworkPopoverStyle {
// The system font with digits of equal width, at points.
QFont digitsFont(double points);
// A label's text colour.
void setTextColor(QLabel* label, const QColor& color);
} // namespace NetworkPopoverStyle
