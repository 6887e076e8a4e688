// The engine's list of model databases: found by name and scale, loaded from
// model files on first use with the "DEFAULT" model as the fallback, and
// sized for models asked for by size.
#include <strings.h>

#include <cstring>
#include <string>

#include "core/LFileSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"

namespace {

Quarn3D_SceneDatabaseHooks s_hooks;

// Model files are about 305 units deep at the size the game calls 112.316696.
constexpr float kSizeNumerator = 112.316696f;
constexpr float kSizeDepth = 305.0f;

bool NameEquals(const Quarn3D_Database* db, const char* name) {
    const char* own = s_hooks.getName ? s_hooks.getName(db) : nullptr;
    return own && strcasecmp(own, name) == 0;
}

}  // namespace

void Quarn3D_SetSceneDatabaseHooks(const Quarn3D_SceneDatabaseHooks& hooks) { s_hooks = hooks; }
const Quarn3D_SceneDatabaseHooks& Quarn3D_GetSceneDatabaseHooks() { return s_hooks; }

void Quarn3D_GraphicsEngine::AddDatabase(Quarn3D_Database* database) {
    if (!database) return;
    std::lock_guard<std::recursive_mutex> lock(m_databaseLock);
    m_databases.push_back({database, false});
}

void Quarn3D_GraphicsEngine::RemoveDatabase(Quarn3D_Database* database) {
    std::lock_guard<std::recursive_mutex> lock(m_databaseLock);
    for (auto it = m_databases.begin(); it != m_databases.end(); ++it) {
        if (it->database == database) {
            m_databases.erase(it);
            return;
        }
    }
}

Quarn3D_Database* Quarn3D_GraphicsEngine::GetFirstDatabase() {
    std::lock_guard<std::recursive_mutex> lock(m_databaseLock);
    return m_databases.empty() ? nullptr : m_databases.front().database;
}

Quarn3D_Database* Quarn3D_GraphicsEngine::GetNextDatabase(Quarn3D_Database* database) {
    std::lock_guard<std::recursive_mutex> lock(m_databaseLock);
    for (size_t i = 0; i + 1 < m_databases.size(); ++i)
        if (m_databases[i].database == database) return m_databases[i + 1].database;
    return nullptr;
}

int Quarn3D_GraphicsEngine::GetDatabaseCount() {
    std::lock_guard<std::recursive_mutex> lock(m_databaseLock);
    return static_cast<int>(m_databases.size());
}

Quarn3D_Database* Quarn3D_GraphicsEngine::Find(const char* name, float scale, bool sized, bool anyScale) {
    if (!name) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_databaseLock);
    for (const DatabaseEntry& e : m_databases) {
        if (!anyScale) {
            if (e.sized != sized) continue;
            if (!s_hooks.getModelScale || s_hooks.getModelScale(e.database) != scale) continue;
        }
        if (NameEquals(e.database, name)) return e.database;
    }
    return nullptr;
}

Quarn3D_Database* Quarn3D_GraphicsEngine::FindDatabase(const char* name, float scale) {
    return Find(name, scale, false, false);
}

Quarn3D_Database* Quarn3D_GraphicsEngine::FindDatabaseByName(const char* name) {
    return Find(name, 0.0f, false, true);
}

Quarn3D_Database* Quarn3D_GraphicsEngine::LoadDatabaseFile(const char* name, float scale) {
    if (!name || !name[0]) return nullptr;
    std::string file = name;
    if (file.find('.') == std::string::npos) file += ".Q3D";
    LFileSystem::File* entry = g_pDataFileSystem ? g_pDataFileSystem->FindFileByPath(file.c_str()) : nullptr;
    if (!entry) return nullptr;
    if (!s_hooks.readModelFile) {
        // Call site: the model reader (Q3D files; a later issue) is not wired.
        Quarn3D_LogWarning("LoadDatabaseFile(): no model reader for '%s'", file.c_str());
        return nullptr;
    }
    LStr diskPath;
    entry->GetDiskPath(diskPath);
    return s_hooks.readModelFile(diskPath.c_str(), scale, name);
}

Quarn3D_Database* Quarn3D_GraphicsEngine::AcquireDatabase(const char* name, float scale) {
    if (!name || !name[0] || !s_hooks.addRef) return nullptr;
    if (Quarn3D_Database* found = FindDatabase(name, scale)) {
        s_hooks.addRef(found);
        return found;
    }
    Quarn3D_Database* db = LoadDatabaseFile(name, scale);
    if (!db) db = LoadDatabaseFile("DEFAULT", scale);
    // Neither the model nor "DEFAULT": nothing to hand out.
    if (!db) return nullptr;
    if (s_hooks.buildMeshBuffers) s_hooks.buildMeshBuffers(db);
    s_hooks.addRef(db);
    return db;
}

Quarn3D_Database* Quarn3D_GraphicsEngine::AcquireDatabaseScaledToSize(const char* name, float size,
                                                                      float* outScale) {
    if (!name || !name[0] || !s_hooks.addRef) return nullptr;
    // Sized databases are known by their size, apart from the scaled ones,
    // so a size never hands out a database loaded at that scale.
    if (Quarn3D_Database* found = Find(name, size, true, false)) {
        s_hooks.addRef(found);
        return found;
    }
    Quarn3D_Database* db = LoadDatabaseFile(name, 1.0f);
    if (!db) db = LoadDatabaseFile("DEFAULT", 1.0f);
    if (!db) return nullptr;
    float minZ = 0.0f, maxZ = 0.0f;
    if (s_hooks.getBoundsZ) s_hooks.getBoundsZ(db, &minZ, &maxZ);
    const float depth = maxZ - minZ;
    // A flat model has no depth to size by: it keeps its own size.
    const float scale = depth != 0.0f ? size * kSizeNumerator / (depth * kSizeDepth) : 1.0f;
    if (outScale) *outScale = scale;
    if (s_hooks.applySizeScale) s_hooks.applySizeScale(db, scale);
    if (s_hooks.setModelScale) s_hooks.setModelScale(db, size);
    {
        std::lock_guard<std::recursive_mutex> lock(m_databaseLock);
        for (DatabaseEntry& e : m_databases)
            if (e.database == db) e.sized = true;
    }
    s_hooks.addRef(db);
    return db;
}

void Quarn3D_GraphicsEngine::DestroyAllDatabases() {
    for (;;) {
        Quarn3D_Database* first = GetFirstDatabase();
        if (!first) return;
        if (s_hooks.destroy) s_hooks.destroy(first);
        // A database that does not remove itself would loop for ever.
        if (GetFirstDatabase() == first) RemoveDatabase(first);
    }
}
