#pragma once
// The combined item's pane: the catalog modules in the user's order with a
// checkbox each (drag a row to reorder), the spacing slider and a note.
// It edits CombinedSettings directly and redraws when the settings change.

#include <QList>
#include <QStringList>
#include <QWidget>

class CombinedSettings;
class QLabel;
class QListWidget;
class QSlider;

class CombinedSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int listMinimumHeight = 140;
    static inline const char* const footnote =
        "The combined item draws each enabled module side by side in one status-strip slot, using that module's own "
        "settings. Drag to reorder. Disable a module's own item in the sidebar so it isn't shown twice.";

    explicit CombinedSettingsView(CombinedSettings& settings, QWidget* parent = nullptr);

    // Moves the rows at `offsets` so they land before `destination` (an index
    // of the list before the move), keeping their relative order.
    static QStringList movedRows(const QStringList& list, QList<int> offsets, int destination);
    // A drag in the list: applies the move to the settings' order.
    void moveRows(const QList<int>& offsets, int destination);
    // The label under the slider for a stored spacing ("6 px").
    static QString spacingText(double spacing);

    QListWidget* list() const { return list_; }
    QSlider* slider() const { return slider_; }
    QLabel* spacingLabel() const { return spacingLabel_; }

private:
    void sync();

    CombinedSettings& settings_;
    QListWidget* list_;
    QSlider* slider_;
    QLabel* spacingLabel_;
    bool syncing_ = false;
};
