#pragma once
// An embeddable module for the combined item's tests: a plain coloured image
// of a chosen width, a popover, and a journal of what it was asked.

#include "framework/EmbeddableModule.h"
#include "platform/Popover.h"

#include <QImage>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class FakeSegment;

// Every instance the catalog created, by id, and what happened to them.
struct SegmentJournal {
    std::map<QString, std::vector<FakeSegment*>> created;
    std::vector<FakeSegment*> alive;
    QStringList events; // "start cpu", "stop cpu"
    std::map<QString, int> widths;
    std::map<QString, bool> templates;
    std::map<QString, bool> noImage;
    std::map<QString, QColor> colours; // instead of the segment's own colour
    std::map<QString, qreal> ratios;   // the image's device-pixel ratio (1 unless set); widths are in pixels

    FakeSegment* latest(const QString& id) const
    {
        auto it = created.find(id);
        return it == created.end() || it->second.empty() ? nullptr : it->second.back();
    }
};

class FakeSegment : public EmbeddableModule {
public:
    FakeSegment(QString id, QColor colour, SegmentJournal& journal)
        : id_(std::move(id)), colour_(colour), journal_(journal)
    {
        journal_.created[id_].push_back(this);
        journal_.alive.push_back(this);
        auto* label = new QLabel(QStringLiteral("Popover of ") + id_);
        label->setFixedSize(200, 100);
        popover_.setContentView(label);
    }
    ~FakeSegment() override { std::erase(journal_.alive, this); }

    void start() override {}
    void stop() override {}
    void startEmbedded() override
    {
        journal_.events << QStringLiteral("start ") + id_;
        running = true;
        announce(); // the first image, as a real module's first render
    }
    void stopEmbedded() override
    {
        journal_.events << QStringLiteral("stop ") + id_;
        running = false;
    }
    std::optional<StatusImage> menubarImage(Appearance) override
    {
        ++imageCalls;
        if (journal_.noImage[id_])
            return std::nullopt;
        const int w = journal_.widths.count(id_) ? journal_.widths[id_] : 20;
        QImage img(w, 24, QImage::Format_ARGB32_Premultiplied);
        img.fill(journal_.colours.count(id_) ? journal_.colours[id_] : colour_);
        if (journal_.ratios.count(id_))
            img.setDevicePixelRatio(journal_.ratios[id_]);
        return StatusImage{img, journal_.templates[id_]};
    }
    Popover* detailPopover() override { return &popover_; }
    void detailPopoverWillShow() override { ++willShow; }
    void detailPopoverDidClose() override { ++didClose; }
    void setOnImageChanged(std::function<void()> callback) override { onImageChanged_ = std::move(callback); }

    // What a module's render does while embedded.
    void announce()
    {
        if (onImageChanged_)
            onImageChanged_();
    }

    QString id() const { return id_; }
    int imageCalls = 0;
    int willShow = 0;
    int didClose = 0;
    bool running = false;

private:
    QString id_;
    QColor colour_;
    SegmentJournal& journal_;
    Popover popover_;
    std::function<void()> onImageChanged_;
};
