/*
 * Provides a StatusItemModule whose menubar image is a solid block of one colour, `width` pixels
 * wide and 18 high, and whose popover is a fixed 220×120 label showing the module id. It counts
 * ticks and image requests, lets a test set the interval through `override_`, and passes its stop
 * to `onEvent`, which the strip host turns into lines on stdout.
 */
#pragma once
// A module on the common shell that records what the shell asks of it.

#include "framework/StatusItemModule.h"

#include <QImage>
#include <QLabel>

class FakeModule : public StatusItemModule {
public:
    explicit FakeModule(const QString& id = QStringLiteral("fake"), QColor colour = Qt::red,
                        TimerKind kind = TimerKind::RunLoop, double rate = 0)
        : StatusItemModule(Shell{id, QStringLiteral("Fake usage"), QStringLiteral("Fake Settings…"),
                                 id + QStringLiteral("SettingsChanged"), kind, 0.15, rate, {}, {}})
        , colour_(colour)
    {
    }

    // When empty, the interval is left to the shell; a value set here is what intervalOverride
    // returns.
    std::optional<double> override_;
    int ticks = 0;
    int images = 0;
    // The strip host sets 24, and the strip test expects cells 8 pixels wider than the image.
    int width = 20;
    std::function<void(const char*)> onEvent;

    std::optional<StatusImage> menubarImage(Appearance) override
    {
        ++images;
        QImage img(width, 18, QImage::Format_ARGB32_Premultiplied);
        img.fill(colour_);
        return StatusImage{img, false};
    }

protected:
    void tick() override
    {
        ++ticks;
        // Each tick is counted before rendering, so a test can compare ticks with images to see
        // how many renders asked for a picture.
        render();
    }
    QWidget* makePopoverView() override
    {
        auto* label = new QLabel(QStringLiteral("Fake popover of ") + shell().id);
        label->setFixedSize(220, 120);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("background: #2a6; color: white; font-size: 16px;"));
        return label;
    }
    std::optional<double> intervalOverride() const override { return override_; }
    void onStop() override
    {
        // The callback is optional; with none set, a stop leaves no trace.
        if (onEvent)
            onEvent("stopped");
    }

private:
    QColor colour_;
};
