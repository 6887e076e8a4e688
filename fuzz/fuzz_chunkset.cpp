// Random bytes as chunk files: the first byte picks a chunk material file or
// a chunk set file. Readers refuse or accept, never crash or leak; an
// accepted set is prepared as the chunk worker does and asked for its
// explosion response.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/LLog.h"
#include "scene/Quarn3D_ChunkDatabase.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_Stream.h"

namespace {

void Quiet(const char*, int, const char*) {}

constexpr int kMaterialBlocks = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_quiet = [] {
        for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext()) s->SetEnabled(false);
        Quarn3D_Scene().errorHook = &Quiet;
        Quarn3D_Scene().warningHook = &Quiet;
        return true;
    }();
    (void)s_quiet;
    if (size < 1 || size > 1 << 20) return 0;
    Quarn3D_BinaryFileStream stream;
    stream.OpenMemory(data + 1, size - 1, "fuzz");
    if (stream.ReadHeader() != 0) return 0;
    std::vector<Quarn3D_FaceGroup*> materials;
    if (data[0] & 1) {
        int variants = 0;
        if (Quarn3D_ReadChunkMaterialRecord(stream, materials, variants) == 0)
            for (Quarn3D_FaceGroup* m : materials) delete m;
        return 0;
    }
    // Material blocks for every index a root's material file can give (the
    // starter ships have 13), so the seeds' sets get past their indices.
    for (int i = 0; i < kMaterialBlocks; ++i) materials.push_back(new Quarn3D_FaceGroup);
    Quarn3D_ChunkSet set;
    if (Quarn3D_ReadChunkSetRecord(stream, set, "fuzz", 0, materials, {1, 2}) == 0) {
        for (Quarn3D_ChunkDatabase_Imp* c : set.chunks) {
            c->Prepare();
            Vector3 push, turn, inertia;
            c->ComputeExplosionResponse(Vector3(1, 2, 3), push, turn, inertia);
        }
        set.DestroyChunks();
    }
    for (Quarn3D_FaceGroup* m : materials) delete m;
    return 0;
}
