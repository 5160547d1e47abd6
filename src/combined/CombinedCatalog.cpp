// The combined item's catalog: the embeddable modules it can draw, in its
// default segment order (graphics before memory, unlike the registry).

#include "combined/CombinedModule.h"

#include "audio/hum/HumModule.h"
#include "audio/levels/LevelsModule.h"
#include "audio/musician/MusicianModule.h"
#include "audio/spectrum/AudioSpectrumModule.h"
#include "combined/CombinedSettings.h"
#include "network/NetworkModule.h"
#include "system/CPUModule.h"
#include "system/GPUModule.h"
#include "system/MemoryModule.h"

// One row per available settings entry, in that order, each then given a factory by id; rows
// without a factory keep an empty make, which rebuildSegments skips.
std::vector<CombinedModule::CatalogRow> CombinedModule::catalog()
{
    std::vector<CatalogRow> rows;
    for (const CombinedSettings::Entry& e : CombinedSettings::available())
        rows.push_back(CatalogRow{e.id, e.title, {}});
    // An id with no matching row is ignored.
    const auto set = [&rows](const char* id, std::function<std::unique_ptr<EmbeddableModule>()> make) {
        for (CatalogRow& row : rows)
            if (row.id == QLatin1String(id))
                row.make = std::move(make);
    };
    set("network", [] { return std::make_unique<NetworkModule>(); });
    set("cpu", [] { return std::make_unique<CPUModule>(); });
    set("gpu", [] { return std::make_unique<GPUModule>(); });
    set("memory", [] { return std::make_unique<MemoryModule>(); });
    set("audio", [] { return std::make_unique<AudioSpectrumModule>(); });
    set("levels", [] { return std::make_unique<LevelsModule>(); });
    set("musician", [] { return std::make_unique<MusicianModule>(); });
    set("hum", [] { return std::make_unique<HumModule>(); });
    // Rows are returned by value; each CombinedModule keeps its own copy.
    return rows;
}
