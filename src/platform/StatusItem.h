#pragma once
// One variable-width cell of the status strip: an image, a tooltip and a
// button that reports left and right mouse-up with the keyboard modifiers.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QMenu;
class QWidget;
class StatusBar;
class StatusCell;

class StatusItem : public QObject {
    Q_OBJECT
public:
    QString autosaveName() const { return autosaveName_; }

    // Sets the image; a template image is tinted with the strip's label colour.
    // The cell repaints only when the image or the template flag changed, and
    // only the device pixels `changed` when the image is the one shown before
    // (cache key changedFrom) drawn again there.
    void setImage(const QImage& image, bool isTemplate, const QRect& changed = {}, qint64 changedFrom = 0);
    QImage image() const { return image_; }
    bool isTemplate() const { return isTemplate_; }

    void setToolTip(const QString& text);
    QString toolTip() const { return toolTip_; }

    // The cell widget (the button), and its rectangle in global coordinates.
    QWidget* button() const;
    QRect globalRect() const;
    // Width of the cell in logical pixels (the image's width plus padding).
    int length() const;

    // Pops the menu up under the item; the menu deletes itself when it closes.
    void popUpMenu(QMenu* menu);

    // How many times the cell painted (to check that unchanged images cost nothing).
    int paintCount() const { return paintCount_; }

signals:
    // Left or right mouse button released over the cell.
    void clicked(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

private:
    friend class StatusBar;
    friend class StatusCell;
    StatusItem(StatusBar& bar, const QString& autosaveName);
    ~StatusItem() override;

    StatusBar& bar_;
    QString autosaveName_;
    QImage image_;
    bool isTemplate_ = false;
    QString toolTip_;
    QPointer<StatusCell> cell_;
    int paintCount_ = 0;
};
