#pragma once
// The grouped form every settings pane is laid out in: sections, each with
// an optional heading over a rounded box of rows, stacked from the top.

#include <QFont>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// One section: an optional heading and a box of rows separated by thin lines.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

    QString header() const { return header_; }
    QLabel* headerLabel() const { return headerLabel_; }
    // Appends a row widget (the section takes it).
    void addRow(QWidget* row);
    // Appends a row that shows `title`, a flexible space and `control`.
    QWidget* addRow(const QString& title, QWidget* control);
    // Appends a row that shows `title` above `control`, which takes the whole
    // width (a control too wide to share a line with its title).
    QWidget* addStackedRow(const QString& title, QWidget* control);
    // The row widgets in display order.
    QList<QWidget*> rows() const { return rows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A line shows only between two visible rows.
    void updateSeparators();

    QString header_;
    QLabel* headerLabel_ = nullptr;
    QFrame* box_;
    QVBoxLayout* boxLayout_;
    QList<QWidget*> rows_;
    QList<QWidget*> separators_;
};

// One button of a segmented picker: it asks for the style's button width but
// narrows to its text and some padding, since the style keeps a text button
// 80 pixels wide at least, which a row of several segments does not have.
class SegmentButton : public QPushButton {
    Q_OBJECT
public:
    explicit SegmentButton(const QString& text, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
};

// The form: sections and other blocks stacked top to bottom.
class SettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    FormSection* addSection(const QString& header = {});
    // Appends a block that holds its own sections (the appearance section).
    void addBlock(QWidget* block);

    // A row widget: `title`, a flexible space, then `control`.
    static QWidget* makeRow(const QString& title, QWidget* control);
    // A row widget: `title` on a line of its own, `control` below it across the row.
    static QWidget* makeStackedRow(const QString& title, QWidget* control);
    // The caption font (10 points).
    static QFont captionFont();
    // The application font at a size in the panes' points (one point a logical pixel).
    static QFont fontOfSize(double points, QFont::Weight weight = QFont::Normal);
    // Draws a label in the secondary (dimmed) or primary style.
    static void setSecondary(QWidget* label, bool secondary);

private:
    QVBoxLayout* layout_;
};
