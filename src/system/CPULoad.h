#pragma once
// One processor reading: the busy fraction of each logical processor
// (efficiency cores first) and their mean.

#include <vector>

struct CPULoad {
    std::vector<double> perCore; // 0…1 each
    double overall = 0;          // mean of perCore; 0 when empty

    static CPULoad zero() { return {}; }
};
