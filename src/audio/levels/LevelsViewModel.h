#pragma once
// What the levels popover shows: the main reading with its unit, the bar
// fraction and the secondary rows, besides the capture state every audio
// module publishes. Written by the levels module only.

#include "audio/AudioViewModel.h"

#include <QString>

#include <utility>
#include <vector>

class LevelsViewModel : public AudioViewModel {
    Q_OBJECT
public:
    using Row = std::pair<QString, QString>; // caption, value text

    using AudioViewModel::AudioViewModel;

    double primary() const { return primary_; }
    QString primaryUnit() const { return primaryUnit_; }
    double fraction() const { return fraction_; }
    const std::vector<Row>& secondary() const { return secondary_; }

    void setPrimary(double value) { assign(primary_, value); }
    void setPrimaryUnit(const QString& value) { assign(primaryUnit_, value); }
    void setFraction(double value) { assign(fraction_, value); }
    void setSecondary(const std::vector<Row>& value) { assign(secondary_, value); }

private:
    double primary_ = 0;
    QString primaryUnit_;
    double fraction_ = 0;
    std::vector<Row> secondary_;
};
