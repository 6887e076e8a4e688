// Generates the starter ships' hull chunks with the engine's own fracturing
// code: for every ship the root ("<model>_root") and its components
// ("<model>_engines", "_shields", "_sensors"), from the generation files in
// odf/chunkgen/. Needs no display. The bytes depend only on the models and
// those files (each generation seeds its own generator from its file).
//
// Usage: make_chunks <data folder>   (reads q3d/*.q3d, writes q3d/chunks/ and
// textures/chunkdamageinterior.tga)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/LFileSystem.h"
#include "scene/Quarn3D_ChunkDatabase.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_Stream.h"
#include "services/OdfId.h"

namespace {

const char* const kRaces[] = {"concord", "varrak", "sorvani", "skarn"};
const char* const kClasses[] = {"scout", "frigate", "cruiser", "starbase", "mining"};
const char* const kComponents[] = {"engines", "shields", "sensors"};

Quarn3D_Node* FindNode(Quarn3D_Node* node, const char* name) {
    for (; node; node = node->GetNextSibling()) {
        if (node->GetName() && std::string(node->GetName()) == name) return node;
        if (Quarn3D_Node* found = FindNode(node->GetFirstChild(), name)) return found;
    }
    return nullptr;
}

Quarn3D_SimpleMesh* FirstMesh(Quarn3D_Database* db) {
    for (Quarn3D_Node* n = db ? db->GetFirstNode() : nullptr; n; n = db->GetNextNode(n))
        if (auto* m = dynamic_cast<Quarn3D_Mesh*>(n)) return m;
    return nullptr;
}

// The burnt interior every cut surface shows: dark, with glowing seams.
bool WriteInteriorTexture() {
    const int n = 64;
    FILE* f = std::fopen("textures/chunkdamageinterior.tga", "wb");
    if (!f) return false;
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, n, 0, n, 0, 24, 0};
    std::fwrite(header, 1, sizeof header, f);
    uint32_t state = 12345;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            state = state * 1103515245u + 12345u;
            const int noise = int((state >> 16) & 31);
            const bool seam = (x + 2 * y) % 23 == 0 || (3 * x - y + 64) % 29 == 0;
            const unsigned char bgr[3] = {static_cast<unsigned char>(20 + noise / 2),
                                          static_cast<unsigned char>(seam ? 90 + noise : 24 + noise / 2),
                                          static_cast<unsigned char>(seam ? 200 + noise : 30 + noise)};
            std::fwrite(bgr, 1, 3, f);
        }
    return std::fclose(f) == 0;
}

bool Generate(const std::string& name, Quarn3D_Node* node) {
    Quarn3D_ChunkDatabase_Imp* d = Quarn3D_CreateChunkDatabase(name.c_str(), node);
    const bool ok = d && !d->variants.empty();
    if (!ok) std::fprintf(stderr, "make_chunks: no chunks for %s\n", name.c_str());
    delete d;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_chunks <data folder>\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        std::fprintf(stderr, "make_chunks: can't enter %s\n", argv[1]);
        return 1;
    }
    mkdir("textures", 0755);
    if (!WriteInteriorTexture()) {
        std::fprintf(stderr, "make_chunks: can't write textures/chunkdamageinterior.tga\n");
        return 1;
    }
    LFileSystem data("");
    g_pDataFileSystem = &data;
    // The generation files are object definitions, served by the item cache.
    ItemCacheRebuild();
    Quarn3D_CreateNameTable();
    auto* global = new Quarn3D_Database("Global", 1.0f);
    global->AddRef();
    Quarn3D_Scene().globalDatabase = global;

    Quarn3D_Database* spikes = Quarn3D_ReadModelFile("q3d/damagespikes.q3d", 1.0f, "damagespikes");
    if (spikes) spikes->AddRef();
    Quarn3D_InitHullDamageWithTemplate(FirstMesh(spikes));
    g_bGenerateChunks = 1;
    bool ok = spikes != nullptr;
    for (const char* race : kRaces)
        for (const char* cls : kClasses) {
            const std::string model = std::string(race) + "_" + cls;
            Quarn3D_Database* db =
                Quarn3D_ReadModelFile(("q3d/" + model + ".q3d").c_str(), 1.0f, model.c_str());
            if (!db || !db->GetRootNode()) {
                std::fprintf(stderr, "make_chunks: can't read %s\n", model.c_str());
                ok = false;
                continue;
            }
            db->AddRef();
            Quarn3D_Node* root = db->GetRootNode();
            // The highest detail is what breaks.
            root->SelectLODRecursive(0);
            ok = Generate(model + "_root", root) && ok;
            for (const char* component : kComponents)
                if (Quarn3D_Node* node = FindNode(root, component))
                    ok = Generate(model + "_" + component, node) && ok;
            db->Release();
        }
    Quarn3D_ShutdownHullDamage();
    if (spikes) spikes->Release();
    Quarn3D_StopChunkScheduler();
    ItemCacheClear();
    g_pDataFileSystem = nullptr;
    return ok ? 0 : 1;
}
