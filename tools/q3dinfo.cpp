// Prints what a model file holds, as the engine reads it: version,
// lighting materials, the node tree, each mesh's counts and face groups,
// node animations and the bounds. Runs without a device or a data folder.
//
// Usage: q3dinfo <file>   (exit 1 with the reader's message on a refused file)
#include <cstdio>
#include <string>

#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Stream.h"

namespace {

// Keeps the latest text passed to Report so that main can repeat it when ReadDatabase returns
// null. Each new message replaces the one before, warnings included.
std::string s_lastMessage;

// Serves as both the error and the warning hook, and ignores its first two arguments. Writing to
// stderr keeps messages out of the listing on stdout.
void Report(const char*, int, const char* text) {
    s_lastMessage = text;
    fprintf(stderr, "%s\n", text);
}

// Gives printf a non-null string whether the element itself or just its name is missing.
const char* Name(const Quarn3D_DatabaseElement* e) { return e && e->GetName() ? e->GetName() : "(none)"; }

// Prints the node before its children, calling itself one level deeper for each child. Every line
// is indented by depth * 2 spaces, so depth 3 gives six.
void PrintNode(Quarn3D_Node* node, int depth) {
    // The position comes from the node's own local matrix, with no parent transform applied.
    const Vector3 p = node->GetLocalMatrix().GetRow(3);
    printf("%*snode type %d '%s' id %d flags 0x%x at (%g, %g, %g)\n", depth * 2, "", node->GetNodeType(),
           Name(node), node->GetSerialId(), node->GetFlags(), double(p.x), double(p.y), double(p.z));
    if (node->IsMesh()) {
        // The cast is unchecked and relies on the IsMesh test above.
        auto* mesh = static_cast<Quarn3D_Mesh*>(node);
        printf("%*s  mesh: %zu positions, %zu normals, %zu texcoords, %zu face groups, cull %d\n", depth * 2,
               "", mesh->positions.size(), mesh->normals.size(), mesh->texCoords.size(),
               mesh->faceGroups.size(), int(mesh->cullMode));
        for (size_t i = 0; i < mesh->faceGroups.size(); ++i) {
            const Quarn3D_FaceGroup* g = mesh->faceGroups[i];
            // "(default)" means the group has no material, while "(none)" means it has one without
            // a name.
            printf("%*s  group %zu: %d faces, %d corners, material '%s'\n", depth * 2, "", i,
                   g->GetFaceCount(), g->GetCornerCount(),
                   g->GetLightingMaterial() ? Name(g->GetLightingMaterial()) : "(default)");
        }
    } else if (node->GetNodeType() == QUARN3D_NODE_LIGHT) {
        auto* light = static_cast<Quarn3D_Light*>(node);
        printf("%*s  light: kind %d colour (%g, %g, %g) range %g falloff %g\n", depth * 2, "",
               light->GetLightType(), double(light->m_color.r), double(light->m_color.g),
               double(light->m_color.b), double(light->m_range), double(light->m_falloff));
    }
    // Children are kept last-added first; print them in file order.
    std::vector<Quarn3D_Node*> children;
    for (Quarn3D_Node* c = node->GetFirstChild(); c; c = c->GetNextSibling()) children.push_back(c);
    // Children added as A, B, C are linked C, B, A, so walking the vector backwards prints A, B,
    // C.
    for (auto it = children.rbegin(); it != children.rend(); ++it) PrintNode(*it, depth + 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2, which keeps it distinct from the 1 for a file that can't be opened
    // or is refused.
    if (argc != 2) {
        fprintf(stderr, "usage: q3dinfo <file>\n");
        return 2;
    }
    // The hooks must be in place before ReadDatabase runs, or the reason for a refusal would not
    // reach s_lastMessage.
    Quarn3D_Scene().errorHook = &Report;
    Quarn3D_Scene().warningHook = &Report;
    Quarn3D_BinaryFileStream stream;
    if (stream.OpenRead(argv[1], true) != 0) {
        fprintf(stderr, "q3dinfo: cannot open %s\n", argv[1]);
        return 1;
    }
    std::string name = argv[1];
    // Either kind of slash ends the folder part, so "models/ship.x" leaves "ship.x".
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // The engine knows a model by its name without the extension.
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "a.b.x" becomes "a.b". The dot > 0 test keeps a name like ".x"
    // from becoming empty.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    Quarn3D_Database* db = stream.ReadDatabase(name.c_str(), 1.0f);
    // Taken before Close, so the value doesn't depend on what closing does to the stream.
    const float version = stream.GetVersion();
    stream.Close();
    if (!db) {
        fprintf(stderr, "q3dinfo: refused: %s\n", s_lastMessage.c_str());
        return 1;
    }
    printf("model '%s' version %.2f\n", db->GetName(), double(version));
    printf("materials:\n");
    // The cast in the loop relies on GetNextElement staying within the element type the walk began
    // with.
    for (auto* e = db->GetFirstElement(QUARN3D_ELEMENT_LIGHTING_MATERIAL); e; e = db->GetNextElement(e)) {
        auto* m = static_cast<Quarn3D_LightingMaterial*>(e);
        printf("  '%s' kind %d flags 0x%x power %g\n", Name(m), m->m_kind, m->m_flags, double(m->m_power));
    }
    printf("nodes:\n");
    // A model without a root node still gets the heading, with nothing under it.
    if (db->GetRootNode()) PrintNode(db->GetRootNode(), 1);
    printf("animations:\n");
    for (auto* e = db->GetFirstElement(QUARN3D_ELEMENT_ANIMATION_CHANNEL); e; e = db->GetNextElement(e)) {
        const Quarn3D_AnimationChannelReference& r = static_cast<Quarn3D_AnimationChannel*>(e)->m_reference;
        printf("  '%s' type %d keys %d duration %g %s\n", Name(r.m_data), r.m_data->GetTypeCode(),
               r.m_data->GetKeyCount(), double(r.m_data->m_duration), r.m_name ? r.m_name : "(unnamed)");
    }
    printf("next serial id %d\n", db->GetNextSerialId());
    printf("bounds: (%g, %g, %g) to (%g, %g, %g), sphere (%g, %g, %g) radius %g\n", double(db->m_boxMin.x),
           double(db->m_boxMin.y), double(db->m_boxMin.z), double(db->m_boxMax.x), double(db->m_boxMax.y),
           double(db->m_boxMax.z), double(db->m_sphere.centre.x), double(db->m_sphere.centre.y),
           double(db->m_sphere.centre.z), double(db->m_sphere.radius));
    // The database is released last because the nodes, materials and names printed above are
    // reached through it.
    delete db;
    return 0;
}
