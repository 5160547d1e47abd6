#pragma once
// A plain-text label that shows at most a given number of lines, wrapping at
// word boundaries and cutting the last line with an ellipsis. text() keeps the
// whole text (the tooltip shows it when it is cut).

#include <QString>
#include <QWidget>

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(int maxLines, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int maxLines() const { return maxLines_; }
    // The lines drawn at the current width, the last one cut when needed.
    QStringList visibleLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // cut: set when the text did not fit.
    QStringList layoutLines(int width, bool* cut = nullptr) const;
    void updateToolTip();

    QString text_;
    int maxLines_;
};
