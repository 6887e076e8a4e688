// The engine's model databases: found by name and scale in the scene
// engine's database list, loaded from model files on first use with the
// "DEFAULT" model as the fallback, and sized for models asked for by size.
#include <strings.h>

#include <cstring>
#include <string>

#include "core/LFileSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_LODControlNode.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_Stream.h"

namespace {

Quarn3D_ModelReader s_modelReader = nullptr;

// Model files are about 305 units deep at the size the game calls 112.316696.
constexpr float kSizeNumerator = 112.316696f;
constexpr float kSizeDepth = 305.0f;

bool NameEquals(const Quarn3D_Database* db, const char* name) {
    const char* own = db->GetName();
    return own && strcasecmp(own, name) == 0;
}

// Level-of-detail nodes fix level 4 and drop the others; positions and
// meshes take the scale; the bounds follow.
void ApplySizeScale(Quarn3D_Database* db, float scale) {
    Quarn3D_DatabaseLock lock;
    for (Quarn3D_Node* n = db->GetFirstNode(); n; n = db->GetNextNode(n)) {
        if (n->GetNodeType() != QUARN3D_NODE_LOD) continue;
        n->SelectLOD(4);
        static_cast<Quarn3D_LODControlNode*>(n)->RemoveHiddenLevels();
    }
    for (Quarn3D_Node* n = db->GetFirstNode(); n; n = db->GetNextNode(n)) {
        Matrix34 m = n->GetLocalMatrix();
        m.SetRow(3, n->GetTransform().GetRow(3) * scale);
        n->SetTransformChecked(m);
        if (n->IsMesh() && scale != 1.0f) {
            n->Scale(scale, scale, scale);
            if (auto* mesh = dynamic_cast<Quarn3D_Mesh*>(n))
                mesh->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);
        }
    }
    db->ComputeBounds();
}

}  // namespace

void Quarn3D_SetModelReader(Quarn3D_ModelReader reader) { s_modelReader = reader; }

Quarn3D_Database* Quarn3D_GraphicsEngine::GetFirstDatabase() { return Quarn3D_GetFirstDatabase(); }

Quarn3D_Database* Quarn3D_GraphicsEngine::GetNextDatabase(Quarn3D_Database* database) {
    if (!database) return nullptr;
    Quarn3D_DatabaseLock lock;
    return database->GetNextInList();
}

int Quarn3D_GraphicsEngine::GetDatabaseCount() {
    Quarn3D_DatabaseLock lock;
    int count = 0;
    for (Quarn3D_Database* d = GetFirstDatabase(); d; d = d->GetNextInList()) ++count;
    return count;
}

Quarn3D_Database* Quarn3D_GraphicsEngine::Find(const char* name, float scale, bool sized, bool anyScale) {
    if (!name) return nullptr;
    Quarn3D_DatabaseLock lock;
    for (Quarn3D_Database* d = GetFirstDatabase(); d; d = d->GetNextInList()) {
        if (!anyScale) {
            if (d->IsKnownBySize() != sized) continue;
            if (d->GetModelScale() != scale) continue;
        }
        if (NameEquals(d, name)) return d;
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
    if (!s_modelReader) {
        // The whole file through the data file system (archives included),
        // read from memory.
        LStr path;
        entry->GetFullPath(path);
        return Quarn3D_ReadModelFile(path.c_str(), scale, name);
    }
    LStr diskPath;
    entry->GetDiskPath(diskPath);
    return s_modelReader(diskPath.c_str(), scale, name);
}

Quarn3D_Database* Quarn3D_GraphicsEngine::AcquireDatabase(const char* name, float scale) {
    if (!name || !name[0]) return nullptr;
    if (Quarn3D_Database* found = FindDatabase(name, scale)) {
        found->AddRef();
        return found;
    }
    Quarn3D_Database* db = LoadDatabaseFile(name, scale);
    if (!db) db = LoadDatabaseFile("DEFAULT", scale);
    // Neither the model nor "DEFAULT": nothing to hand out.
    if (!db) return nullptr;
    // Headless loads have no device to hold buffers, but rays and decals
    // still need the face planes.
    if (m_device)
        Quarn3D_BuildMeshBuffers(db);
    else
        Quarn3D_PrepareMeshGeometry(db);
    db->AddRef();
    return db;
}

Quarn3D_Database* Quarn3D_GraphicsEngine::AcquireDatabaseScaledToSize(const char* name, float size,
                                                                      float* outScale) {
    if (!name || !name[0]) return nullptr;
    // Sized databases are known by their size, apart from the scaled ones,
    // so a size never hands out a database loaded at that scale.
    if (Quarn3D_Database* found = Find(name, size, true, false)) {
        found->AddRef();
        return found;
    }
    Quarn3D_Database* db = LoadDatabaseFile(name, 1.0f);
    if (!db) db = LoadDatabaseFile("DEFAULT", 1.0f);
    if (!db) return nullptr;
    const float depth = db->m_boxMax.z - db->m_boxMin.z;
    // A flat model has no depth to size by: it keeps its own size.
    const float scale = depth != 0.0f ? size * kSizeNumerator / (depth * kSizeDepth) : 1.0f;
    if (outScale) *outScale = scale;
    ApplySizeScale(db, scale);
    // A changed scale has rebuilt every mesh already.
    if (scale == 1.0f) {
        if (m_device)
            Quarn3D_BuildMeshBuffers(db);
        else
            Quarn3D_PrepareMeshGeometry(db);
    }
    db->SetModelScale(size);
    db->SetKnownBySize();
    db->AddRef();
    return db;
}

void Quarn3D_GraphicsEngine::DestroyAllDatabases() {
    Quarn3D_DatabaseLock lock;
    while (Quarn3D_Database* first = GetFirstDatabase()) delete first;
}
