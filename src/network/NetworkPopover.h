#pragma once
// The network popover: current rates, the aggregate graph with peaks and
// totals, the public and Tailscale addresses, one row per counted interface,
// the applications using the network, and buttons for the system monitor and
// the settings. It reads the view model and the settings and writes nothing back.

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class AppRow;
class Dot;
class GraphNSView;
class InterfaceRow;
class IPRow;
class NetworkSettings;
class NetworkViewModel;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class NetworkPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 330;
    static constexpr int kScrollLimit = 460;

    NetworkPopover(NetworkViewModel& model, NetworkSettings& settings, std::function<void()> onOpenSettings,
                   std::function<void()> onOpenSystemApp, QWidget* parent = nullptr);

    // Redraws from the model and the settings now (changes while shown are
    // redrawn at the end of the event-loop turn).
    void refresh();

    QLabel* downRate() const { return downRate_; }
    QLabel* upRate() const { return upRate_; }
    GraphNSView* graph() const { return graph_; }
    QLabel* peakDownLabel() const { return peakDown_; }
    QLabel* peakUpLabel() const { return peakUp_; }
    QLabel* totalsLabel() const { return totals_; }
    IPRow* wanRow() const { return wanRow_; }
    QWidget* tailscaleBlock() const { return tailscaleBlock_; }
    Dot* tailscaleDot() const { return tailscaleDot_; }
    QLabel* tailscaleState() const { return tailscaleState_; }
    IPRow* tailscaleRow() const { return tailscaleRow_; }
    QWidget* interfacesBlock() const { return interfacesBlock_; }
    QLabel* interfacesTitle() const { return interfacesTitle_; }
    std::vector<InterfaceRow*> interfaceRows() const;
    QLabel* appsTitle() const { return appsTitle_; }
    QLabel* noTrafficLabel() const { return noTraffic_; }
    const std::vector<AppRow*>& appRows() const { return appRows_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QToolButton* systemAppButton() const;
    QToolButton* settingsButton() const;

    // The section titles as stored; they are shown in upper case.
    static inline const char* const interfacesTitleText = "Interfaces";
    static inline const char* const appsTitleText = "Top Apps";

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();

    NetworkViewModel& model_;
    NetworkSettings& settings_;
    QLabel* downArrow_ = nullptr;
    QLabel* downRate_ = nullptr;
    QLabel* upArrow_ = nullptr;
    QLabel* upRate_ = nullptr;
    GraphNSView* graph_ = nullptr;
    Dot* peakDownDot_ = nullptr;
    Dot* peakUpDot_ = nullptr;
    QLabel* peakDown_ = nullptr;
    QLabel* peakUp_ = nullptr;
    QLabel* totals_ = nullptr;
    IPRow* wanRow_ = nullptr;
    QWidget* tailscaleBlock_ = nullptr;
    Dot* tailscaleDot_ = nullptr;
    QLabel* tailscaleState_ = nullptr;
    IPRow* tailscaleRow_ = nullptr;
    QWidget* interfacesBlock_ = nullptr;
    QVBoxLayout* interfacesLayout_ = nullptr;
    QLabel* interfacesTitle_ = nullptr;
    std::vector<QString> rowOrder_;
    std::map<QString, InterfaceRow*> rows_;
    QVBoxLayout* appsLayout_ = nullptr;
    QLabel* appsTitle_ = nullptr;
    QLabel* noTraffic_ = nullptr;
    std::vector<AppRow*> appRows_;
    QWidget* content_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* footer_ = nullptr;
    bool refreshPending_ = false;
};
