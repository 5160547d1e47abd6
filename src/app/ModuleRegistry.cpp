/*
 * Builds the application's module registration table afresh on each call. Each row pairs an id and
 * a menu title with a flag and a factory lambda that creates a new module instance. The order of
 * the returned vector is the menu order.
 */
#include "app/ModuleRegistry.h"

#include "audio/hum/HumModule.h"
#include "audio/levels/LevelsModule.h"
#include "audio/musician/MusicianModule.h"
#include "audio/spectrum/AudioSpectrumModule.h"
#include "combined/CombinedModule.h"
#include "framework/MenubarModule.h"
#include "network/NetworkModule.h"
#include "system/CPUModule.h"
#include "system/GPUModule.h"
#include "system/MemoryModule.h"
#include "usage/claude/AnthropicModule.h"
#include "usage/codex/CodexModule.h"

// Each module's factory is added here as its class lands; a registration
// without one is listed in the "Modules" menu but cannot start.
std::vector<ModuleManager::Registration> ModuleRegistry::registrations()
{
    // Eleven rows. Each lambda returns a fresh std::unique_ptr, so every start gets its own
    // instance. The ids have to match the settings catalog's panel ids, because the settings
    // sidebar shows a switch only for ids that ModuleManager::registration finds; "general" and
    // "global" are left out here and so get no switch.
    return {
        {QStringLiteral("network"), QStringLiteral("Network Graph"), true, [] { return std::make_unique<NetworkModule>(); }},
        {QStringLiteral("cpu"), QStringLiteral("CPU Graph"), true, [] { return std::make_unique<CPUModule>(); }},
        {QStringLiteral("memory"), QStringLiteral("Memory Bar"), true, [] { return std::make_unique<MemoryModule>(); }},
        {QStringLiteral("gpu"), QStringLiteral("GPU Bar"), true, [] { return std::make_unique<GPUModule>(); }},
        {QStringLiteral("audio"), QStringLiteral("Audio Spectrum"), false, [] { return std::make_unique<AudioSpectrumModule>(); }},
        {QStringLiteral("levels"), QStringLiteral("Levels"), false, [] { return std::make_unique<LevelsModule>(); }},
        {QStringLiteral("musician"), QStringLiteral("Musician"), false, [] { return std::make_unique<MusicianModule>(); }},
        {QStringLiteral("hum"), QStringLiteral("Hum Hunter"), false, [] { return std::make_unique<HumModule>(); }},
        {QStringLiteral("anthropic"), QStringLiteral("Claude Usage"), true, [] { return std::make_unique<AnthropicModule>(); }},
        {QStringLiteral("codex"), QStringLiteral("Codex Usage"), true, [] { return std::make_unique<CodexModule>(); }},
        {QStringLiteral("combined"), QStringLiteral("Combined"), false, [] { return std::make_unique<CombinedModule>(); }},
    };
}
