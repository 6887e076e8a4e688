// Random bytes as a model file: the reader refuses or accepts, never
// crashes or leaks; what it accepts has its mesh geometry prepared as every
// headless load does (face planes, trees, centroids), is walked, laid out
// (levels of detail, bounds) and its node bodies written back.
#include <cstddef>
#include <cstdint>

#include "core/LLog.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_Stream.h"

namespace {

void Quiet(const char*, int, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_quiet = [] {
        for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext()) s->SetEnabled(false);
        Quarn3D_Scene().errorHook = &Quiet;
        Quarn3D_Scene().warningHook = &Quiet;
        return true;
    }();
    (void)s_quiet;
    if (size > 1 << 20) return 0;
    Quarn3D_Database* db = Quarn3D_ReadModelMemory(data, size, 1.0f, "fuzz");
    if (!db) return 0;
    Quarn3D_PrepareMeshGeometry(db);
    Quarn3D_MemoryStream out;
    for (Quarn3D_Node* n = db->GetFirstNode(); n; n = db->GetNextNode(n)) {
        n->SelectLODRecursive(0);
        n->Write(out);
    }
    db->ComputeBounds();
    delete db;
    return 0;
}
