// For the life of the object: the built starter data folder is the working
// folder and the data file system's root, loose files win over the pack,
// and the item cache is built over it (and cleared at the end). Tests that
// read the starter data the way the running game does use it.
#pragma once

#include <unistd.h>

#include <climits>
#include <memory>

#include "core/LFileSystem.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"

class StarterDataFolder {
public:
    StarterDataFolder() {
        if (!getcwd(m_previous, sizeof m_previous) || chdir(PALISADE_DATA_DIR) != 0) {
            m_previous[0] = '\0';
            return;
        }
        m_data = std::make_unique<LFileSystem>("");
        m_saved = g_pDataFileSystem;
        g_pDataFileSystem = m_data.get();
        m_savedPack = g_bUsePackFile;
        g_bUsePackFile = 0;
        ItemCacheRebuild();
    }
    ~StarterDataFolder() {
        if (!m_data) return;
        ItemCacheClear();
        g_bUsePackFile = m_savedPack;
        g_pDataFileSystem = m_saved;
        m_data.reset();
        if (chdir(m_previous) != 0) m_previous[0] = '\0';
    }
    StarterDataFolder(const StarterDataFolder&) = delete;
    StarterDataFolder& operator=(const StarterDataFolder&) = delete;

    // False when the folder could not be entered (nothing was changed).
    bool Entered() const { return m_data != nullptr; }

private:
    char m_previous[PATH_MAX] = {};
    std::unique_ptr<LFileSystem> m_data;
    LFileSystem* m_saved = nullptr;
    int m_savedPack = 0;
};
