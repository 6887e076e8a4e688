// A private data tree for the fuzz targets: a fresh folder below /tmp that
// the data file system (and, after Remount, the item cache) is built over.
// The working directory is never changed, so libFuzzer's paths stay valid.
// Each target makes its tree once and never destroys it: the string pools its names live in are
// torn down first at exit.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "services/OdfId.h"

class FuzzTree {
public:
    explicit FuzzTree(const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        m_root = pattern;
        // Quiet: every report would otherwise go to standard error.
        for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext()) s->SetEnabled(false);
    }
    const std::string& Root() const { return m_root; }

    // Writes bytes to path (with '/', below the root; folders are made).
    std::string Write(const std::string& path, const uint8_t* data, size_t size) const {
        const std::filesystem::path full = std::filesystem::path(m_root) / path;
        std::filesystem::create_directories(full.parent_path());
        std::FILE* f = std::fopen(full.c_str(), "wb");
        if (!f) std::abort();
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
        return full.string();
    }

    // A new data file system over the tree (sizes are taken at the scan) and,
    // when asked, a rebuilt item cache.
    void Remount(bool itemCache) {
        g_pDataFileSystem = nullptr;
        m_fs = std::make_unique<LFileSystem>(m_root.c_str());
        g_pDataFileSystem = m_fs.get();
        if (itemCache) ItemCacheRebuild();
    }

private:
    std::string m_root;
    std::unique_ptr<LFileSystem> m_fs;
};
