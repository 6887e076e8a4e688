/*
 * Debug console commands that toggle displays, report memory and model statistics, and destroy,
 * break or damage craft. A static table ties each command name to a handler, which takes the
 * argument text and returns the reply to show. Handlers find their targets through a shared set of
 * hooks that other code fills in through GetRenderDebugHooks, and pass them through the same
 * liveness tests before acting.
 */
#include "world/RenderDebugCommands.h"

#include <cstdio>
#include <cstdlib>

#include "core/LDebugCommand.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Mesh.h"
#include "services/MemTrack.h"
#include "world/RenderFrame.h"
#include "world/SelectionEffects.h"

namespace {

// A hook may be unset; each use here tests it first, and an unset one counts as nothing selected
// or found.
RenderDebugHooks s_hooks;

bool LiveObject(const GameObject* o) { return o && !o->IsDead() && !o->IsDying(); }
// The casts to Craft below rely on this test having passed; null fails it as well.
bool LiveCraft(const GameObject* o) { return LiveObject(o) && o->IsCraft(); }

// Returns a separate list, so destroying craft while walking it does not disturb the loop.
std::vector<GameObject*> Selection() {
    std::vector<GameObject*> out;
    if (s_hooks.selection) s_hooks.selection(out);
    return out;
}

// The live craft under the cursor while a battle view owns it, else null.
Craft* TargetedCraft() {
    GameObject* o = s_hooks.battleCursorObject ? s_hooks.battleCursorObject() : nullptr;
    return LiveCraft(o) ? static_cast<Craft*>(o) : nullptr;
}

// Passes the craft's own handle, so no other object is named in the call.
void Destroy(Craft& craft) { craft.ShipDestroyed(craft.GetHandle()); }

const DebugCommandRegistrar s_commands[] = {
    {":Framerate", &DebugToggleFramerate},
    {":ProfileDisplay", &DebugToggleProfileDisplay},
    {":printMemoryCharge", &DebugPrintMemoryCharge},
    {":DBStats", &DebugDatabaseStats},
    {":explode", &DebugExplode},
    {":explodeTargeted", &DebugExplodeTargeted},
    {":fragmentTargeted", &DebugFragmentTargeted},
    {":damageTargeted", &DebugDamageTargeted},
    {":selection_effect", &DebugSelectionEffect},
};

}  // namespace

RenderDebugHooks& GetRenderDebugHooks() { return s_hooks; }

std::string DebugToggleFramerate(const char*) {
    FRAMERATE_DISPLAY = FRAMERATE_DISPLAY ? 0 : 1;
    return "";
}

std::string DebugToggleProfileDisplay(const char*) {
    g_bProfileDisplay = g_bProfileDisplay ? 0 : 1;
    return "";
}

std::string DebugPrintMemoryCharge(const char*) {
    MemTrackWriteReport();
    return "memory stats printed to LOG";
}

std::string DebugDatabaseStats(const char*) {
    GameObject* object = nullptr;
    // Only the first live object is examined, even when several are selected.
    for (GameObject* o : Selection())
        if (LiveObject(o)) {
            object = o;
            break;
        }
    if (!object) return "No object selected.";
    Quarn3D_Instance* instance = object->GetRenderInstance();
    Quarn3D_Database* model = instance ? instance->GetDatabase() : nullptr;
    if (!model) return "No database for object.";
    int meshes = 0, groups = 0, faces = 0, merged = 0;
    for (Quarn3D_Node* n = model->GetFirstNode(); n; n = model->GetNextNode(n)) {
        auto* mesh = n->IsMesh() ? dynamic_cast<Quarn3D_Mesh*>(n) : nullptr;
        if (!mesh) continue;
        ++meshes;
        // Groups and faces must be counted before the merge below, which changes the mesh's group
        // list in place. The merge stays in the model, so a later run starts from the merged
        // groups.
        groups += int(mesh->faceGroups.size());
        for (const Quarn3D_FaceGroup* g : mesh->faceGroups) faces += g->GetFaceCount();
        mesh->MergeFaceGroupsByMaterial();
        merged += int(mesh->faceGroups.size());
    }
    // Four ints of up to 11 characters and the fixed text come to at most 91 characters, so the
    // reply fits.
    char reply[128];
    std::snprintf(reply, sizeof reply, "%i Meshes, %i FaceGroups, %i faces, %i mergedFaceGroups", meshes,
                  groups, faces, merged);
    return reply;
}

std::string DebugExplode(const char*) {
    bool destroyed = false;
    const std::vector<GameObject*> selection = Selection();
    for (GameObject* o : selection)
        if (LiveCraft(o)) {
            Destroy(*static_cast<Craft*>(o));
            destroyed = true;
        }
    // The focus craft is a fallback for an empty selection only. If the selection holds just
    // objects that are not live craft, nothing is destroyed and the reply says that none was
    // selected.
    if (selection.empty() && s_hooks.focusCraft)
        if (GameObject* focus = s_hooks.focusCraft(); LiveCraft(focus)) {
            Destroy(*static_cast<Craft*>(focus));
            destroyed = true;
        }
    return destroyed ? "explode: craft go boom" : "explode: no craft selected";
}

std::string DebugExplodeTargeted(const char*) {
    Craft* craft = TargetedCraft();
    if (!craft) return "explode: no craft selected";
    Destroy(*craft);
    return "explode: craft go boom";
}

std::string DebugFragmentTargeted(const char*) {
    Craft* craft = TargetedCraft();
    if (!craft) return "fragment: no craft selected";
    std::vector<Quarn3D_Node*> fragments;
    if (s_hooks.fragmentNodes) s_hooks.fragmentNodes(*craft, fragments);
    Quarn3D_Instance* instance = craft->GetRenderInstance();
    // An unset hook, an empty node list and a craft without a render instance share this reply.
    if (fragments.empty() || !instance) return "fragment: craft does not have any nodes to fragment";
    const Vector3 at = craft->GetPosition();
    // Only the last node of the list is used, by name, with the craft's position as the point.
    instance->ShatterComponent(at, Vector3Zero, Vector3Zero, fragments.back()->GetName());
    return "fragment: fragmented craft geometry";
}

std::string DebugDamageTargeted(const char*) {
    Craft* craft = TargetedCraft();
    Quarn3D_Instance* instance = craft ? craft->GetRenderInstance() : nullptr;
    // Also the reply for a targeted craft that has no render instance.
    if (!instance) return "damage: no craft selected";
    Vector3 point, normal;
    instance->GetRandomVertexDefault(point, &normal, -1);
    // The hit is placed on a randomly picked vertex and directed against its normal, so repeated
    // commands can mark different spots.
    instance->ApplyHullDamage({}, point, 5.0f, normal * -1.0f);
    return "damaged craft geometry";
}

std::string DebugSelectionEffect(const char* argument) {
    // Without an argument the current type is only reported. "5" gives 5 % 3 = 2, light; text that
    // is not a number gives 0, ellipse; "-1" stays -1, as the remainder keeps the sign, and
    // reaches the default reply.
    if (argument && *argument) g_selectionEffectType = std::atoi(argument) % 3;
    switch (g_selectionEffectType) {
        case 0:
            return "Set selection effect type: ellipse";
        case 1:
            return "Set selection effect type: brackets";
        case 2:
            return "Set selection effect type: light";
        default:
            return "Set unknown selection effect type";
    }
}
