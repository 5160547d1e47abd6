#pragma once
// One sample of an interface's (or a sum of interfaces') rates, bytes per second.

struct NetSample {
    double down = 0; // received
    double up = 0;   // sent

    bool operator==(const NetSample&) const = default;
};
