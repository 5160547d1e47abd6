#pragma once
// Names the likely cause of a steady hum from its frequency alone.

#include <string>

namespace HumSource {

// One sentence for the hum finder; pure and thread-safe.
std::string guess(double hz);

} // namespace HumSource
