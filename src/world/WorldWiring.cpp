/*
 * Fills the tables through which the engine, terrain, craft, team and save code call up into the
 * world renderer. InstallWorldHooks only stores entries; the work happens later, when those
 * callers use them. Shadow and cloud hooks are built in a local struct and handed to a setter,
 * while the terrain, dust, craft, effect and team entries are written in place, which leaves the
 * other fields of those tables alone. The lambdas capture nothing and look up their managers at
 * call time.
 */
#include "world/WorldWiring.h"

#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "render/Quarn3D_CloudUtil.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ParticleEmitter.h"
#include "render/Quarn3D_Shadow.h"
#include "render/RenderableManager.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_InstanceWalks.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "services/WorldSave.h"
#include "terrain/TerrainServices.h"
#include "object/WorldEffectHooks.h"
#include "world/BeeColony.h"
#include "world/BuildPlaceholder.h"
#include "world/DecalManager.h"
#include "world/EffectRenderCallback.h"
#include "world/Explosion.h"
#include "world/GameCamera.h"
#include "world/Ghost.h"
#include "world/LoadScreenScene.h"
#include "world/GroundMesh.h"
#include "world/NodeParticleEffect.h"
#include "world/PlanetDatabase.h"
#include "world/ShieldEffect.h"
#include "world/SpaceBackground.h"
#include "world/Starfield.h"
#include "world/WarpStreaks.h"

namespace {

// Copies one object's light state into a record on this stack frame and passes it to the visitor,
// so a visitor must not keep the address. An object whose class has no light leaves type and range
// at their defaults.
void VisitLightObject(GameObject& o, void (*visit)(const Quarn3D_CloudLightObject&, void*), void* context) {
    const GameObjectClass& cls = o.GetClass();
    Quarn3D_CloudLightObject light;
    // A light counts only when the class defines one and this object is switched on. Unlit objects
    // are still visited, with the flag false.
    light.m_hasLight = cls.m_light != nullptr && o.m_lit != 0;
    if (cls.m_light) {
        light.m_lightType = cls.m_light->GetLightType();
        light.m_range = cls.m_light->m_range;
    }
    light.m_color[0] = o.m_lightColor.x;
    light.m_color[1] = o.m_lightColor.y;
    light.m_color[2] = o.m_lightColor.z;
    light.m_matrix = o.GetMatrix();
    visit(light, context);
}

}  // namespace

void InstallWorldHooks() {
    // Every load step redraws the loading screen.
    GetSaveGameServices().drawLoadingScreen = [](const char* message) { DrawLoadScreenScene(message); };
    Quarn3D_ShadowHooks shadows;
    // Hands out the address of the camera frame's own list, not a copy, so the shadow code sees
    // whatever the list holds when it asks.
    shadows.worldObjects = []() -> const std::vector<Quarn3D_ShadowCandidate*>* {
        return &GetGameCameraFrame().worldCandidates;
    };
    // Ground meshes (planets) draw their shared sphere at their own size.
    shadows.drawFlaggedMesh = [](Quarn3D_SimpleMesh* mesh, Quarn3D_Effect* effect) {
        // The shadow walk hands over mesh nodes only.
        if (auto* ground = dynamic_cast<GroundMesh*>(static_cast<Quarn3D_Mesh*>(mesh)))
            ground->DrawShadowGeometry(effect);
    };
    Quarn3D_SetShadowHooks(shadows);

    TerrainServices& terrain = GetTerrainServices();
    terrain.buildPlanetModel = [](ParameterDB& file, float radius) -> Quarn3D_Database* {
        return BuildPlanetDatabase(file, radius);
    };
    terrain.setCaptureLayer = &SetPlanetCaptureLayer;
    terrain.drawCorona = [](Quarn3D_Database* model, const Matrix34& transform) {
        // The hook receives the base type; a database that is not a planet, or a null one, fails
        // the cast and gets no corona.
        if (auto* planet = dynamic_cast<Planet_Database*>(model)) planet->DrawCorona(transform);
    };
    terrain.drawBuildPlaceholder = &DrawBuildPlaceholder;

    Quarn3D_CloudHooks clouds;
    clouds.forEachLightObject = [](void (*visit)(const Quarn3D_CloudLightObject&, void*), void* context) {
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            VisitLightObject(*o, visit, context);
        // The current object gets a visit of its own after the list walk. If it were linked in the
        // list as well, the visitor would see it twice.
        if (GameObject* current = GameObject::GetCurrent()) VisitLightObject(*current, visit, context);
    };
    clouds.findDominantLight = &Quarn3D_FindDominantLight;
    Quarn3D_SetCloudHooks(clouds);

    // focusCraft (command interface) and chaseDistance (the chase camera)
    // are installed by their owners, in place.
    Quarn3D_DustHooks& dust = Quarn3D_GetDustHooks();
    // Having no transport counts as not running, the same as a paused one.
    dust.transportRunning = [] {
        const Transport* transport = Transport::GetWorldTransport();
        return transport != nullptr && !transport->IsPaused();
    };

    // An instance with an override effect draws every mesh of its walk once
    // with that effect.
    Quarn3D_SetEffectInstanceDraw(
        [](Quarn3D_Instance* instance, Quarn3D_Effect* effect, Quarn3D_Camera* camera) {
            if (!instance || !camera) return;
            // Without an override effect the instance is drawn the ordinary way, with no callback.
            if (!effect) {
                instance->Render(camera, nullptr);
                return;
            }
            // The callback object lives on the stack for this one Render call.
            EffectRenderCallback walk(effect);
            instance->Render(camera, &walk);
        });

    GetCraftServices().warpFlash = [](Craft& craft, float forwardOffset) {
        AddWarpStreak(craft, forwardOffset);
    };

    WorldEffectHooks& effects = GetWorldEffectHooks();
    effects.createShieldHit = &CreateShieldHit;
    effects.updateShieldHit = &UpdateShieldHit;
    effects.destroyShieldHit = &DestroyShieldHit;
    // Shield hits and decals are kept in separate stores, and a craft being forgotten has to be
    // dropped from both.
    effects.forgetCraft = [](Craft& craft) {
        RemoveShieldHitsOf(&craft);
        GetDecalManager().RemoveCraftDecals(craft);
    };
    effects.spawnExplosion = &SpawnExplosionNamed;
    effects.shieldEffectIndex = &ShieldEffectIndex;
    effects.createHardpointFlare = &CreateHardpointFlare;
    effects.removeHardpointFlare = &RemoveHardpointFlare;
    // Drones and worker bees live in two colonies that both offer ReleaseWorkers(key). The key has
    // to go to the colony the entry belongs to, and the compiler would not notice a mix-up.
    effects.spawnDroneSwarm = [](Weapon& weapon) { return GetDroneColony().SpawnForWeapon(weapon); };
    effects.releaseDroneSwarm = [](int32_t key) { GetDroneColony().ReleaseWorkers(key); };
    effects.spawnWorkerBees = [](GameObject& rig) { return GetWorkerBee().SpawnBees(&rig); };
    effects.releaseWorkers = [](int32_t key) { GetWorkerBee().ReleaseWorkers(key); };
    effects.allowWorkersHome = [](int32_t key) { GetWorkerBee().AllowWorkersHome(key); };
    // Each call pairs a block name with its writer and reader, so a change to what one writes
    // needs the same change in the other.
    SetWorldBlock("Explosions", &ExplosionFeature::SaveExplosions, &ExplosionFeature::LoadExplosions);
    SetWorldBlock("Ghosts", &Ghost::SaveGhosts, &Ghost::LoadGhosts);
    SetWorldBlock("CraftDecals", &DecalManager::SaveDecals, &DecalManager::LoadDecals);
    // What only the viewed team saw was seen through the grant: the viewer
    // keeps ghosts of it.
    GetTeamServices().leaveViewGhosts = [](int32_t viewer, int32_t viewed) {
        // The argument order is reversed here: the hook passes the viewer first, the ghost call
        // takes the viewed team first. Both are plain int32_t, so a swap would compile silently.
        GetGhostFeature().AddGhostsForLostVision(viewed, viewer);
    };

    SetWorldBlock("Background", &WriteBackgroundSettings, &ReadBackgroundSettings);
    SetWorldBlock("Starfield", &WriteStarfieldSettings, &ReadStarfieldSettings);
    g_rebuildStarField = [](int32_t starCount) {
        // The new limit is stored even when there is no graphics engine; only the rebuild needs
        // one.
        SetStarfieldMaxStars(starCount);
        if (Quarn3D_GraphicsEngine::Get()) RebuildStarfield();
    };
}
