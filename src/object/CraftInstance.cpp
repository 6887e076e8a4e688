#include "object/CraftInstance.h"

#include <strings.h>

#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/InstanceScaleFactors.h"
#include "object/ShipSystem.h"
#include "rules/Race.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Mesh.h"
#include "services/File.h"
#include "services/FileReader.h"

namespace {

bool IsLogoName(const char* name) {
    if (!name) return false;
    for (const char* logo : {"vxlogo", "logo", "l_logo", "r_logo"})
        if (strcasecmp(name, logo) == 0) return true;
    return false;
}

}  // namespace

int UpdateLogoTextureCallback::Visit(Quarn3D_Node* node) {
    VisitNode(node);
    auto* mesh = node->IsMesh() ? dynamic_cast<Quarn3D_Mesh*>(node) : nullptr;
    if (!mesh || !IsLogoName(node->GetName())) return 0;
    if (!m_texture && !mesh->faceGroups.empty()) return 0;
    // Call site: the material's texture-stage value 64 (the rendering
    // engine keeps no texture stages).
    for (Quarn3D_FaceGroup* g : mesh->faceGroups) g->textures.diffuse = m_texture;
    return 0;
}

bool CraftInstance::Draw(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) {
    // The factors multiply into the scale the owner set, never into the
    // last draw's result: nothing compounds from frame to frame.
    const Vector3 scale = m_scale;
    const uint32_t scaled = m_flags & FLAG_SCALED;
    ApplyInstanceScaleFactors(*this, GetSerial());
    const bool drawn = GameObjectInstance::Draw(camera, callback);
    m_scale = scale;
    m_flags = (m_flags & ~uint32_t(FLAG_SCALED)) | scaled;
    return drawn;
}

void CraftInstance::Render(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) {
    // A working system shows its effect node's children; a failed one
    // hides them unless the part broke off, whose "break" piece the render
    // scope shows. No weapon node exists in the class.
    Quarn3D_Node* nodes[3] = {nullptr, nullptr, nullptr};
    const bool active[3] = {m_shieldsActive, m_enginesActive, m_sensorsActive};
    if (m_class) {
        // The class keeps its model's nodes untyped.
        nodes[0] = static_cast<Quarn3D_Node*>(const_cast<void*>(m_class->m_shieldsNode));
        nodes[1] = static_cast<Quarn3D_Node*>(const_cast<void*>(m_class->m_enginesNode));
        nodes[2] = static_cast<Quarn3D_Node*>(const_cast<void*>(m_class->m_sensorsNode));
    }
    for (int i = 0; i < 3; ++i) {
        if (!nodes[i]) continue;
        bool brokenOff = false;
        for (const Quarn3D_Node* n : m_hiddenComponents) brokenOff = brokenOff || n == nodes[i];
        if (active[i] || brokenOff)
            nodes[i]->ClearFlags(Quarn3D_Node::FLAG_HIDE_CHILDREN);
        else
            nodes[i]->SetFlags(Quarn3D_Node::FLAG_HIDE_CHILDREN);
    }
    if (m_model) {
        UpdateLogoTextureCallback logo(Quarn3D_InstanceLevel(this), m_logoTexture);
        m_model->Traverse(m_transform, logo);
    }
    GameObjectInstance::Render(camera, callback);
    // Other instances of the class start from shown children.
    for (Quarn3D_Node* n : nodes)
        if (n) n->ClearFlags(Quarn3D_Node::FLAG_HIDE_CHILDREN);
}

void CraftInstance::UpdateFromObject(GameObject& object) {
    if (!object.IsCraft()) return;
    Craft& craft = static_cast<Craft&>(object);
    const Race* skarn = RaceLoader::FindRaceByName("skarn");
    m_skarnified = skarn && craft.m_race == skarn;
    m_shieldsActive = craft.IsSystemWorking(SYSTEM_SHIELDS);
    m_enginesActive = craft.IsSystemWorking(SYSTEM_ENGINES);
    m_weaponsActive = craft.IsSystemWorking(SYSTEM_WEAPONS);
    m_sensorsActive = craft.IsSystemWorking(SYSTEM_SENSORS);
    const float maximum = craft.GetMaxCrew();
    float scale = craft.GetCrewDamageScale();
    // A race scale at or below 0 would divide by it: it counts as 1.
    if (!(scale > 0.0f)) scale = 1.0f;
    m_crewDamage = (maximum == 0.0f ? 1.0f : craft.GetCrew() / maximum) / scale;
}

bool CraftInstance::Save(FileWriter& w) const {
    return GameObjectInstance::Save(w) && FileWriteBool(w, m_shieldsActive, "ShieldsActive") &&
           FileWriteBool(w, m_enginesActive, "EnginesActive") &&
           FileWriteBool(w, m_weaponsActive, "WeaponsActive") &&
           FileWriteBool(w, m_sensorsActive, "SensorsActive") &&
           FileWriteBool(w, m_skarnified, "Skarnified") && FileWriteFloat(w, m_crewDamage, "CrewDamage");
}

bool CraftInstance::Load(FileReader& r) {
    return GameObjectInstance::Load(r) && FileReadBool(r, m_shieldsActive) &&
           FileReadBool(r, m_enginesActive) && FileReadBool(r, m_weaponsActive) &&
           FileReadBool(r, m_sensorsActive) && FileReadBool(r, m_skarnified) &&
           FileReadFloat(r, m_crewDamage);
}
