// The map-edit extension is a marker file in the working folder, read once
// (ProductExtensionsRead): read in a folder of the test's own under its
// config folder, with or without the marker.
#pragma once

#include <filesystem>
#include <fstream>

#include "services/ProductExtensions.h"

inline void ReadMapEditMarker(const std::filesystem::path& config, bool marker) {
    const std::filesystem::path home = std::filesystem::current_path();
    const std::filesystem::path folder = config / "markers";
    std::filesystem::create_directories(folder);
    if (marker)
        std::ofstream(folder / "unsupportedextension_mapedit") << "";
    else
        std::filesystem::remove(folder / "unsupportedextension_mapedit");
    std::filesystem::current_path(folder);
    ProductExtensionsRead();
    std::filesystem::current_path(home);
}
