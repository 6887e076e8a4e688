#include "world/Ghost.h"

#include "scene/Quarn3D_Color.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/Spirit.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_MeshServices.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "services/UserProfile.h"

namespace {

// A saved ghost is at least a class name, two ints, a matrix, two flags and
// a vector.
constexpr int64_t kGhostBytes = 64;

// Without the service the mask is 0, so no object counts as seen or lost and Simulate neither adds
// nor drops a ghost by sight.
uint32_t LocalTeamMask() {
    const GameObjectServices& s = GetGameObjectServices();
    return s.localTeamMask ? s.localTeamMask() : 0u;
}

bool InCutscene() { return g_cameraKind == CAMERA_KIND_CUTSCENE; }

}  // namespace

Ghost& GetGhostFeature() {
    static Ghost s_ghost;
    return s_ghost;
}

namespace {
struct RegisterGhost {
    // Creates the feature during static initialisation instead of at its first use.
    RegisterGhost() { GetGhostFeature(); }
} s_registerGhost;
}  // namespace

bool GhostsEnabled() {
    const Transport* t = Transport::GetWorldTransport();
    // Without a world transport or a game setup, ghosts are off.
    const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
    return setup && setup->GetGhostDisplay();
}

Ghost::~Ghost() { Clear(); }

// Whatever isn't a craft qualifies; a craft does only if its class is a starbase.
bool Ghost::Qualifies(const GameObject& object) {
    if (!object.IsCraft()) return true;
    const auto* c = dynamic_cast<const CraftClass*>(&object.GetClass());
    return c && c->m_isStarbase;
}

void Ghost::Add(GameObject& object) {
    // The object's class chooses the kind of ghost and may give none, in which case the object
    // leaves no trace.
    GameObjectSpirit* spirit = object.GetClass().NewSpirit();
    if (!spirit) return;
    object.FillSpirit(*spirit);
    m_ghosts.push_back(spirit);
}

void Ghost::Clear() {
    for (GameObjectSpirit* g : m_ghosts) delete g;
    m_ghosts.clear();
}

void Ghost::GameOpenPreLoad() {
    OdfId id;
    id.SetName("light");
    ParameterDB file(id);
    file.GetFloat("ghostTeamColorFactor", m_teamColorFactor, 0.0f);
    Vector3 ambient, diffuse, specular;
    file.GetTriple("ghostAmbient", ambient, Vector3Zero);
    file.GetTriple("ghostDiffuse", diffuse, Vector3Zero);
    file.GetTriple("ghostSpecular", specular, Vector3Zero);
    // A material left from an earlier opening is freed first, and the pointer stays null when
    // there is no graphics engine.
    delete m_material;
    m_material = nullptr;
    // Only drawing reads it: headless there is nothing to light.
    if (Quarn3D_GraphicsEngine::Get())
        m_material = new Quarn3D_LightingMaterial(
            nullptr, "ghost_light", Quarn3D_LightingMaterial::KIND_PLAIN, Quarn3D_ColorOf(ambient),
            Quarn3D_ColorOf(diffuse), Quarn3D_ColorOf(specular), 10.0f, 0);
}

void Ghost::GameOpenPostLoad() {
    for (GameObjectSpirit* g : m_ghosts) g->Refresh();
}

void Ghost::GameClose() {
    Clear();
    delete m_material;
    m_material = nullptr;
}

void Ghost::Simulate(float) {
    // During a cutscene the list is frozen: nothing is added, dropped or cleared.
    if (InCutscene() || !GameObject::GetFirst()) return;
    if (!GhostsEnabled()) {
        Clear();
        return;
    }
    const uint32_t mask = LocalTeamMask();
    // An object is lost when the local bit was set before and isn't now. With mask 2, wasVisible 6
    // and isVisible 4, 6 & 2 is set and 4 & 2 is not, so it gets a ghost.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if ((o->wasVisible & mask) && !(o->isVisible & mask) && Qualifies(*o) && !o->IsNebulaSet()) Add(*o);
    for (auto it = m_ghosts.begin(); it != m_ghosts.end();) {
        auto* seen = dynamic_cast<GameObject*>(GetEntityPointerManager().Lookup((*it)->GetHandle()));
        // A handle that no longer finds an object keeps its ghost, as the team hasn't seen that it
        // is gone. If several ghosts share a handle, all of them go when the object is seen.
        if (seen && (seen->isVisible & mask)) {
            delete *it;
            it = m_ghosts.erase(it);
        } else {
            ++it;
        }
    }
}

void Ghost::AddGhostsForLostVision(int32_t s, int32_t r) {
    // Team numbers become bits of a 32-bit mask, so a number outside 0 to 31 would make the shift
    // undefined.
    if (s < 0 || s >= 32 || r < 0 || r >= 32) return;
    const uint32_t seer = 1u << s, other = 1u << r;
    // Compares two teams at the same moment instead of one team over time: with s = 1 and r = 3
    // the masks are 2 and 8, and an object with isVisible 2 gets a ghost.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if ((o->isVisible & seer) && !(o->isVisible & other) && Qualifies(*o)) Add(*o);
}

void Ghost::RequestMips(int32_t) {
    for (GameObjectSpirit* g : m_ghosts)
        if (Quarn3D_Instance* instance = g->GetInstance()) instance->RequestMips();
}

void Ghost::Render(Quarn3D_Camera* camera, bool) {
    if (InCutscene() || (g_pUserProfile && g_pUserProfile->IsEditorMode()) || m_ghosts.empty()) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return;
    Quarn3D_MeshServices& mesh = Quarn3D_GetMeshServices();
    // The override material and the colour multiplier are shared by all drawing, so both are saved
    // here and put back after the loop.
    Quarn3D_LightingMaterial* saved = mesh.overrideLightingMaterial;
    const float savedFactor = engine->m_colorMultiplier;
    mesh.overrideLightingMaterial = m_material;
    // Sprites of a ghost (its model's glows) at half their colour.
    engine->m_colorMultiplier = 0.5f;
    for (GameObjectSpirit* g : m_ghosts) {
        const Team* team = GetTeam(g->GetTeam());
        // The factor dims the team colour: (1, 0.5, 0) at 0.5 gives (0.5, 0.25, 0). A ghost
        // without a team gets black.
        const Vector3 colour = team ? team->color * m_teamColorFactor : Vector3Zero;
        engine->m_teamColor = Quarn3D_ColorOf(colour);
        g->Draw(camera);
    }
    engine->m_colorMultiplier = savedFactor;
    mesh.overrideLightingMaterial = saved;
}

bool Ghost::SaveGhosts(FileWriter& w) {
    const Ghost& g = GetGhostFeature();
    if (!FileWriteSection(w, "[Ghosts]") || !FileWriteInt(w, int32_t(g.m_ghosts.size()), "NumGhosts"))
        return false;
    // The class name goes before the ghost's own data, because loading needs the class to create
    // the right kind of ghost before it can read the rest.
    for (const GameObjectSpirit* s : g.m_ghosts)
        if (!s->GetClass().GetOdfId().Save(w, "ObjectClass") || !s->Save(w)) return false;
    return true;
}

bool Ghost::LoadGhosts(FileReader& r) {
    Ghost& g = GetGhostFeature();
    int32_t count = 0;
    if (!FileReadSection(r, "[Ghosts]") || !FileReadInt(r, count)) return false;
    // Checked before anything is created, so a damaged count can't start a huge load: with 640
    // bytes left, 10 ghosts are accepted and 11 refused.
    if (count < 0 || count > r.Remaining() / kGhostBytes) {
        LERROR("Ghosts: %d saved ghosts can't fit the %lld bytes left: the saved game is refused\n",
               int(count), static_cast<long long>(r.Remaining()));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        OdfId id;
        if (!id.Load(r)) return false;
        GameObjectClass* c = GameObjectClass::BuildRuntimeClass(id);
        if (!c) {
            LERROR(
                "Ghosts: saved ghost %d is of class \"%s\", which can't be found: the saved game is "
                "refused\n",
                int(i), id.GetName());
            return false;
        }
        GameObjectSpirit* spirit = c->NewSpirit();
        if (!spirit) return false;
        if (!spirit->Load(r)) {
            // Not in the list yet, so nothing else would free it. Ghosts read before a failure
            // stay in the list, which frees them in Clear.
            delete spirit;
            return false;
        }
        g.m_ghosts.push_back(spirit);
    }
    return true;
}
