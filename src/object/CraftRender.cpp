// What a craft adds to the picture: its craft instance, the repair sprite
// and sweep while a shipyard repairs it, the logo texture, shield impacts,
// parts shown again once repaired, and the module's console commands.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/CraftClass.h"
#include "object/CraftExplosionFXFactory.h"
#include "object/WorldEffectHooks.h"
#include "object/CraftInstance.h"
#include "object/ShipSystem.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_WingedEdgeMesh.h"

namespace {

constexpr float kRepairFade = 0.2f;

// Found in "Global", or made there with the "default" material (warned
// once per run).
Quarn3D_Sprite* RepairSprite(Quarn3D_GraphicsEngine& engine) {
    static bool s_warned = false;
    if (!engine.m_globalDatabase) return nullptr;
    if (auto* s = static_cast<Quarn3D_Sprite*>(
            engine.m_globalDatabase->FindElement("repair_sprite", QUARN3D_ELEMENT_SPRITE)))
        return s;
    if (!s_warned) LWARN("Repair sprite not found; creating default sprite\n");
    s_warned = true;
    auto* sprite = new Quarn3D_Sprite(nullptr, "repair_sprite");
    sprite->SetTextureMaterial("default");
    return sprite;
}

void SetClipPlane(Quarn3D_Device* device, const Vector3& point, const Vector3& normal) {
    if (!device) return;
    device->m_clipPlanePosition[0] = point.x;
    device->m_clipPlanePosition[1] = point.y;
    device->m_clipPlanePosition[2] = point.z;
    device->m_clipPlaneNormal[0] = normal.x;
    device->m_clipPlaneNormal[1] = normal.y;
    device->m_clipPlaneNormal[2] = normal.z;
}

}  // namespace

float RepairSpriteOpacity(float progress) {
    if (progress > 1.0f - kRepairFade) return std::max(0.0f, (1.0f - progress) / kRepairFade);
    if (progress < kRepairFade) return progress / kRepairFade;
    return 1.0f;
}

Quarn3D_Instance* Craft::CreateRenderInstance() { return new CraftInstance(); }

void Craft::DrawObject(Quarn3D_Camera* camera) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    CraftInstance* instance = dynamic_cast<CraftInstance*>(m_instance);
    Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    const bool repairing = m_repairSprite && instance && engine && camera;
    Vector3 forward = m_transform.GetRow(2);
    if (repairing) {
        const float p = m_repairProgress;
        const float opacity = RepairSpriteOpacity(p);
        Quarn3D_Sprite* sprite = RepairSprite(*engine);
        float box[6];
        GetModelBox(box);
        const float u = instance->m_hullDamage;
        const float depth = box[5] - box[2];
        // The sweep: through the box's minimum corner moved along the
        // forward axis, facing backwards.
        Vector3 corner;
        Matrix34::TransformPoint(corner, Vector3(box[0], box[1], box[2]), m_transform);
        SetClipPlane(device, corner + forward * (depth * u), forward * -1.0f);
        if (sprite) {
            sprite->m_alpha = opacity;
            sprite->Animate(engine->GetTime());
            // The repairing shipyard class's repair-sprite width and
            // height; a class that names none, the model's extent.
            float width = box[3] - box[0], height = box[4] - box[1];
            if (const auto size = GetCraftServices().repairSpriteSize)
                size(m_repairingShipyard, width, height);
            const float halfW = opacity * width * 0.5f;
            const float halfH = opacity * height * 0.5f;
            const float z = box[2] + depth * u;
            const Vector3 local[4] = {Vector3(-halfW, halfH, z), Vector3(halfW, halfH, z),
                                      Vector3(halfW, -halfH, z), Vector3(-halfW, -halfH, z)};
            Vector3 world[4];
            for (int i = 0; i < 4; ++i) Matrix34::TransformPoint(world[i], local[i], m_transform);
            sprite->DrawAtWorldPoint(camera, world);
        }
    }
    SpareHook(0);
    if (m_glowList && engine && m_instance) {
        engine->m_glowInstances.push_back(m_instance);
        m_glowList = false;
    }
    if (instance) instance->m_logoTexture = m_logoTexture;
    if (engine) engine->m_craftPass = true;
    GameObject::DrawObject(camera);
    if (repairing) {
        // The part the sweep has passed is drawn whole.
        SetClipPlane(device,
                     Vector3(device ? device->m_clipPlanePosition[0] : 0.0f,
                             device ? device->m_clipPlanePosition[1] : 0.0f,
                             device ? device->m_clipPlanePosition[2] : 0.0f),
                     forward);
        const bool interior = instance->m_showInterior;
        if (instance->GetDatabase()) instance->ShowInterior(false);
        instance->m_drawBrokenWhole = true;
        GameObject::DrawObject(camera);
        instance->m_drawBrokenWhole = false;
        if (instance->GetDatabase()) instance->ShowInterior(interior);
        SetClipPlane(device, Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX), Vector3(1.0f, 0.0f, 0.0f));
    }
    if (engine) engine->m_craftPass = false;
}

bool Craft::ShowShieldHit(const Vector3& point) {
    if (!GetSystem(SYSTEM_SHIELDS)) return false;
    Vector3 unit;
    WorldToUnit(point, nullptr, unit);
    if (unit.LengthSquared() < 1e-12) return false;
    Matrix34 frame;
    Matrix34LookDirection(frame, Vector3Zero, unit);
    return CreateShieldHitVia(this, unit, frame, 0, 0.1f, 1) != -1;
}

void Craft::RestoreBrokenPart(const char* node) {
    if (m_instance && node) m_instance->ShowNamedComponent(node);
}

CraftExplosionFXFactory* Craft::NewExplosionFactory(bool breakOff) const {
    const CraftClass& c = GetCraftClass();
    // The class's lists: major, minor, secondary, break major, break
    // secondary, chunk smoke, chunk fire; sound groups: explosion major,
    // explosion minor, break major, break minor.
    const std::vector<std::string>* l = c.m_particleLists;
    return new CraftExplosionFXFactory(&l[5], &l[6], breakOff ? &l[3] : &l[0], &l[1],
                                       breakOff ? &l[4] : &l[2], c.m_soundGroups[breakOff ? 2 : 0],
                                       c.m_soundGroups[breakOff ? 3 : 1], m_handle);
}

// --- console commands ---
// The console hook the craft module registers them with takes the names and
// does nothing, so they are never offered; they work on a selection.
void RegisterCraftConsoleCommand(const char* /*name*/, CraftConsoleCommand /*command*/) {}

std::string CraftConsoleSetEngineHealth(const std::vector<GameObject*>& selection, const char* argument) {
    if (selection.empty()) return "SetEngineHealth: no craft selected";
    const int n = argument ? std::atoi(argument) : 0;
    for (GameObject* o : selection) {
        if (!o || o->IsDead() || !o->IsCraft()) continue;
        if (ShipSystem* engines = o->GetSystem(SYSTEM_ENGINES))
            engines->m_health = engines->m_maxHealth * ((float(n) - 0.5f) * 0.5f);
    }
    return "SetEngineHealth(): health level set";
}

std::string CraftConsoleShowDamage(const std::vector<GameObject*>& selection, const char* argument) {
    if (selection.empty()) return "show_damage: no craft selected";
    const int n = argument ? std::atoi(argument) : 0;
    std::string last;
    for (GameObject* o : selection) {
        if (!o || o->IsDead() || !o->IsCraft()) continue;
        Craft& craft = static_cast<Craft&>(*o);
        // Damage node n: the n-th child of the model's "damage" node.
        const Quarn3D_Database* model = craft.GetCraftClass().m_model;
        Quarn3D_Node* node = model && model->m_damageNode ? model->m_damageNode->GetFirstChild() : nullptr;
        for (int i = 0; node && i < n; ++i) node = node->GetNextSibling();
        if (n < 0 || !node || !node->GetName()) continue;
        last = node->GetName();
        craft.BreakOffPart(last.c_str());
    }
    if (last.empty()) return "no damage node found.";
    char text[160];
    std::snprintf(text, sizeof text, "showing damage node %s", last.c_str());
    return text;
}

std::string CraftConsoleConvexify(const std::vector<GameObject*>& selection) {
    GameObject* first = nullptr;
    for (GameObject* o : selection)
        if (o && !o->IsDead()) {
            first = o;
            break;
        }
    if (!first) return "Convexify(): no object selected";
    Quarn3D_Instance* instance = first->GetRenderInstance();
    Quarn3D_Database* model = instance ? instance->GetDatabase() : nullptr;
    if (!model) return "Convexify(): no database.";
    // The meshes keep no plane BSP: each is built and let go.
    for (Quarn3D_Node* n = model->GetFirstNode(); n; n = model->GetNextNode(n))
        if (auto* mesh = n->IsMesh() ? dynamic_cast<Quarn3D_Mesh*>(n) : nullptr)
            delete Quarn3D_ConvexifyMesh(*mesh, false);
    return "Database convexified";
}

namespace {
struct ConsoleRegistrar {
    ConsoleRegistrar() {
        RegisterCraftConsoleCommand(":SetEngineHealth", nullptr);
        RegisterCraftConsoleCommand(":show_damage", nullptr);
        RegisterCraftConsoleCommand(":Convexify", nullptr);
    }
} s_consoleRegistrar;
}  // namespace

void Craft::HideBrokenParts() {
    if (!m_instance) return;
    // A system's node i broke off when its health fell to i node units
    // (repairs reattach only at full health, so this is the least broken).
    for (int32_t k = 0; k < SYSTEM_COUNT; ++k) {
        const ShipSystem* system = GetSystem(k);
        if (!system || system->m_maxHealth <= 0.0f) continue;
        const ShipSystemClass& c = system->GetClass();
        const float units = float(c.m_breakNodeCount) * system->m_health / system->m_maxHealth;
        for (int32_t i = 0; i < c.m_breakNodeCount; ++i)
            if (units <= float(i)) m_instance->HideNamedComponent(c.m_breakNodes[i].c_str());
    }
}
