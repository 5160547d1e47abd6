#pragma once
// The application's table of module registrations, in menu order.

#include "framework/ModuleManager.h"

#include <vector>

namespace ModuleRegistry {
std::vector<ModuleManager::Registration> registrations();
} // namespace ModuleRegistry
