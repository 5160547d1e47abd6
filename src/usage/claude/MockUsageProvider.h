#pragma once
// Sample usage for accounts without a stored credential: plausible figures
// that differ from account to account, drift slowly with the clock and never
// fail. The completion always runs later, on the main thread.

#include "usage/UsageProvider.h"

#include <QDateTime>

#include <cstddef>

class MockUsageProvider : public UsageProvider {
public:
    // Uses this run's string-hash seed.
    MockUsageProvider();
    // A fixed hash seed (tests only).
    explicit MockUsageProvider(std::size_t hashSeedForTesting);

    void fetch(const AnthropicAccount& account, Completion completion) override;

    // s of an id: (|hash| mod 997) / 997.
    double seedFraction(const QString& id) const;
    // The figures for a seed fraction s at time t (seconds since 2001-01-01 UTC).
    static AccountUsage usage(double s, double t);
    static double referenceTime(const QDateTime& when);

private:
    std::size_t hashSeed_;
};
