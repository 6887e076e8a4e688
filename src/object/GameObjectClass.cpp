/*
 * Turns ODF files into class records and builds game objects from them. A prototype made by the
 * default constructor registers as a maker; the copying constructor runs ReadOdf, which takes
 * values from a base record and the file and enters the record in the class list and the factory.
 * The model comes later: LoadOnce acquires it, fits the bounding ellipsoid and sphere and sets
 * m_loaded, and the build calls trigger it when needed. ReleaseModel undoes that step, so a record
 * can outlive its model and load again. Name counters, the class list and the factory are shared
 * state.
 */
#include "object/GameObjectClass.h"
#include "services/WorldSave.h"
#include "object/ResourceInterface.h"
#include "object/Upgrade.h"

#include "audio/AudioSound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/LLog.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectServices.h"
#include "object/WeaponSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_Node.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"

// The position in this table is the bit number in m_flags, and the text is the ODF key ReadOdf
// looks up. "SHIP" is entry 1, so it stands for 1u << 1 = 2. Inserting or moving a name shifts the
// bits behind it, so the order has to match the flag constants used in code such as GetBuildTime.
const char* const GameObjectClass::kFlagNames[kFlagCount] = {
    "COMBAT",        "SHIP",         "FACILITY",         "ALERT",      "HAS_ORDERS",     "TRANSPORTER",
    "SELF_DESTRUCT", "BUILDER_SHIP", "BUILDER_FACILITY", "MINER",      "SPATIAL_OBJECT", "HAS_RESOURCE",
    "HAS_HITPOINTS", "HAS_CREW",     "RESEARCH",         "CARGO_SHIP", "TRADE_STATION",  "COLONY_SHIP",
    "REPAIR_SHIP",   "PLANET",       "EVOLVE",           "ASSAULT",    "CAN_REPAIR",     "RECYCLER",
    "CAN_GUARD",     "CAN_SANDD",    "CAN_EXPLORE",      "CAN_UNDOCK", "CAN_UPGRADE",
};

namespace {

// Shared by both constructors and left alone by ResetGameObjectLabelCounters, so serials keep
// rising while the program runs.
int32_t s_classCounter = 0;

// Gives null when there is no engine or no global database, so classes can be read without
// graphics. The static_cast relies on the lookup being limited to sprite elements.
Quarn3D_Sprite* FindEngineSprite(const char* name) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Database* global = engine ? engine->m_globalDatabase : nullptr;
    return global ? static_cast<Quarn3D_Sprite*>(global->FindElement(name, QUARN3D_ELEMENT_SPRITE)) : nullptr;
}
int32_t s_labelCounter = 1000;
// Names physics ships: local to this machine, never the lockstep counter.
int32_t s_localNameCounter = 0;

LogSource& LoadedModels() {
    static LogSource s_log("LoadedModels");
    return s_log;
}

// Built on first call, so a static prototype in another source file can register whatever the
// initialisation order. The list is complete before that prototype's constructor ends, so it is
// also destroyed after the prototype.
std::vector<GameObjectClass*>& Prototypes() {
    static std::vector<GameObjectClass*> s_list;
    return s_list;
}

// The first name found wins: the caller's label, then the class label, then a generated one. The
// generated name takes at most eight characters of the ODF base name plus the counter, so
// "mothership" at 1000 becomes "mothersh1000". The counter advances in that last case alone;
// labelled objects use up no number.
void NameObject(GameObject& o, const GameObjectClass& c, const char* label, int32_t& counter) {
    if (label && label[0]) {
        o.SetName(label);
        return;
    }
    if (c.m_hasLabel && !c.m_label.empty()) {
        o.SetName(c.m_label.c_str());
        return;
    }
    char base[64];
    c.GetOdfId().GetBaseName(base, sizeof(base));
    char name[96];
    std::snprintf(name, sizeof(name), "%.8s%d", base, counter++);
    o.SetName(name);
}

}  // namespace

// Puts both name counters back to their starting values, so the same run of builds produces the
// same generated names again.
void ResetGameObjectLabelCounters() {
    s_labelCounter = 1000;
    s_localNameCounter = 0;
}

int32_t& GameObjectClass::LabelCounter() { return s_labelCounter; }

// Allocated on first use and never deleted, because prototypes register during static
// initialisation and their destructors still reach the factory while the program exits.
ObjectClassFactory& GameObjectClass::GetFactory() {
    static ObjectClassFactory* s_factory = new ObjectClassFactory();
    return *s_factory;
}

std::vector<GameObjectClass*>& GameObjectClass::GetClassList() {
    // Never destroyed: the static prototypes leave it while the program exits.
    static std::vector<GameObjectClass*>* s_list = new std::vector<GameObjectClass*>();
    return *s_list;
}

// Makes a prototype: it becomes a maker in the factory but does not enter the class list, so
// ReleaseAllModels and DeleteAllClassRecords pass it by.
GameObjectClass::GameObjectClass() {
    m_classSerial = s_classCounter++;
    GetFactory().AddMaker(this);
    Prototypes().push_back(this);
}

GameObjectClass::GameObjectClass(const GameObjectClass& base, ParameterDB& file) { ReadOdf(base, file); }

// Frees what the record owns, then removes its pointer from the four places that may hold it. The
// two vectors are shortened, while the factory arrays get null in place so that other entries keep
// their index; code walking those arrays has to expect null.
GameObjectClass::~GameObjectClass() {
    ReleaseModel();
    delete m_light;
    m_light = nullptr;
    delete m_upgradeHandler;
    m_upgradeHandler = nullptr;
    for (ShipSystemClass*& c : m_systemClasses) {
        delete c;
        c = nullptr;
    }
    std::vector<GameObjectClass*>& list = GetClassList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    LGlobalDynArray<ObjectClass*>& loaded = GetFactory().GetLoaded();
    for (int32_t i = 0; i < loaded.Count(); ++i)
        if (loaded[i] == this) loaded[i] = nullptr;
    std::vector<GameObjectClass*>& protos = Prototypes();
    protos.erase(std::remove(protos.begin(), protos.end(), this), protos.end());
    LGlobalDynArray<ObjectClass*>& makers = GetFactory().GetMakers();
    for (int32_t i = 0; i < makers.Count(); ++i)
        if (makers[i] == this) makers[i] = nullptr;
}

const NamedId* GameObjectClass::GetType() const {
    return NamedIdRegister("GameObjectClass", NamedIdRegister("ObjectClass", nullptr));
}

// Gives back the model and clears m_loaded, which makes the next LoadForBuild or BuildRuntimeClass
// load it again. The stored pointer is compared with the engine's list before it is used, since
// the database may already be gone.
void GameObjectClass::ReleaseModel() {
    // The class's own reference; instances hold theirs. A database the
    // engine no longer lists went with it.
    if (Quarn3D_GraphicsEngine* engine = m_model ? Quarn3D_GraphicsEngine::Get() : nullptr)
        for (Quarn3D_Database* d = engine->GetFirstDatabase(); d; d = engine->GetNextDatabase(d))
            if (d == m_model) {
                m_model->Release();
                // Stops the walk here, so d is not used to step onward after its reference has
                // been given back.
                break;
            }
    m_model = nullptr;
    m_loaded = false;
}

void GameObjectClass::ReadOdf(const GameObjectClass& base, ParameterDB& file) {
    // Start from the base's values; the file's keys replace them.
    *static_cast<ObjectClass*>(this) = static_cast<const ObjectClass&>(base);
    // The assignment above covers the ObjectClass part alone; fields of this class are copied one
    // by one or read with the base's value as default. Owned pointers such as m_light, m_model and
    // m_upgradeHandler must stay out of this, or two destructors would delete the same object.
    m_buildTime = base.m_buildTime;
    m_baseName = base.m_baseName;
    m_cullingDistance = base.m_cullingDistance;
    m_weldingSpeed = base.m_weldingSpeed;
    m_mapSize = base.m_mapSize;
    m_shieldPad = base.m_shieldPad;
    m_avoidMe = base.m_avoidMe;
    m_moveBelowCombatArea = base.m_moveBelowCombatArea;
    m_distanceBelowGrid = base.m_distanceBelowGrid;
    m_race = base.m_race;

    // From here on the bulk release and delete functions reach this record, even though its model
    // is not loaded yet.
    GetClassList().push_back(this);
    GetFactory().AddLoaded(this);
    m_loaded = false;
    m_lightKind = LIGHT_NONE;
    m_light = nullptr;
    m_model = nullptr;
    m_classSerial = s_classCounter++;
    m_signature = base.m_signature;
    m_odfId = file.GetOdfId();

    char baseName[64];
    m_odfId.GetBaseName(baseName, sizeof(baseName));
    // The default is this file's own base name, not the base class's value. LoadModel later asks
    // the engine for a model of this name, and the light choice below compares against it.
    file.GetStdString("baseName", m_baseName, baseName);
    file.GetFloat("buildTime", m_buildTime, m_buildTime);
    file.GetInt("animation", m_animation, 2);
    file.GetString("weldingSpriteName", m_weldingSpriteName, sizeof(m_weldingSpriteName),
                   base.m_weldingSpriteName);
    file.GetFloat("weldingSpeed", m_weldingSpeed, m_weldingSpeed);
    file.GetFloat("weldingAnimSpeed", m_weldingAnimSpeed, base.m_weldingAnimSpeed);
    file.GetFloat("weldingRadius", m_weldingRadius, base.m_weldingRadius);
    file.GetFloat("shieldPad", m_shieldPad, m_shieldPad);
    // Read into a std::string first so the full length can be checked. A name exactly as long as
    // the buffer already counts as too long, because the terminator needs a byte; the copy below
    // then cuts it off.
    std::string unitName;
    file.GetStdString("unitName", unitName, base.m_unitName);
    if (unitName.size() >= sizeof(m_unitName))
        LLOG(LOG_DIAG, LOG_WARN, "Error! UnitName %s in odf %s is too long!\n", unitName.c_str(),
             file.FileName());
    std::snprintf(m_unitName, sizeof(m_unitName), "%s", unitName.c_str());

    file.GetStdString("tooltip", m_tooltip, base.m_tooltip.c_str());
    file.GetStdString("verboseTooltip", m_verboseTooltip, base.m_verboseTooltip.c_str());
    // The read has to stand left of the ||. With the operands swapped, a base that has a label
    // would skip the read and this file's own label would be lost.
    m_hasLabel = file.GetStdString("label", m_label, base.m_label.c_str()) || base.m_hasLabel;
    file.GetString("ambientSound", m_ambientSound, sizeof(m_ambientSound), base.m_ambientSound);
    file.GetFloat("ambientMinimumFactor", m_ambientMinimumFactor, base.m_ambientMinimumFactor);
    file.GetFloat("ambientMaximumFactor", m_ambientMaximumFactor, base.m_ambientMaximumFactor);
    m_damageParticleSystems.clear();
    file.GetStringList("damageParticleSystems", m_damageParticleSystems);
    file.GetFloat("damageModelSizeModifier", m_damageModelSizeModifier, 1.0f);
    file.GetBool("useRadialMenu", m_useRadialMenu, false);
    if (m_ambientSound[0] && !AudioSoundExists(m_ambientSound)) {
        LLOG(LogDefaultSource(), LOG_ERROR, "Ambient Sound %s missing.\n", m_ambientSound);
        // Classes later based on this one inherit the empty name, so they do not report the same
        // missing sound again unless their own file names it.
        m_ambientSound[0] = '\0';
    }

    file.GetString("aiName", m_aiName, sizeof(m_aiName), base.m_aiName);
    char race[64];
    file.GetString("race", race, sizeof(race), "Unknown");
    m_race = RaceLoader::FindRaceByName(race);
    // The size may come from the base, but the flag records whether this file itself has the key.
    m_mapSizePresent = file.GetInt("mapSize", m_mapSize, m_mapSize);
    m_mapSpriteElement = file.GetString("mapSprite", m_mapSprite, sizeof(m_mapSprite), "none")
                             ? FindEngineSprite(m_mapSprite)
                             : nullptr;
    m_mapIconElement = file.GetString("mapIcon", m_mapIcon, sizeof(m_mapIcon), "none")
                           ? FindEngineSprite(m_mapIcon)
                           : nullptr;
    file.GetBool("moveBelowCombatArea", m_moveBelowCombatArea, m_moveBelowCombatArea);
    file.GetFloat("distanceBelowGrid", m_distanceBelowGrid, m_distanceBelowGrid);
    file.GetBool("avoidMe", m_avoidMe, m_avoidMe);
    file.GetBool("hidden", m_hidden, false);
    file.GetFloat("scaleQ3D", m_modelScale, 1.0f);
    file.GetFloat("realLength", m_realLength, -1.0f);
    file.GetFloat("CullingDistance", m_cullingDistance, 20000.0f);

    // "dlight" and "ambientlight" are the scene's light objects; any other
    // class with a point-light colour carries a point light.
    if (m_baseName == "dlight") {
        m_lightKind = LIGHT_DIRECTIONAL;
        m_light = new Quarn3D_Directional_Light(nullptr, nullptr, "dlight");
    } else if (m_baseName == "ambientlight") {
        m_lightKind = LIGHT_AMBIENT;
        m_light = new Quarn3D_AmbientLight(nullptr, nullptr, "ambientlight");
    } else if (file.GetTriple("pointLightColor", m_lightColor, Vector3Zero, true)) {
        m_lightKind = LIGHT_POINT;
        // A file that gives just a colour gets a start of 1000000000 and a range of 0. The start
        // value goes into the light's m_range and the range value into its m_falloff.
        file.GetFloat("pointLightStart", m_pointLightStart, 1000000000.0f);
        file.GetFloat("pointLightRange", m_pointLightRange, 0.0f);
        m_light = new Quarn3D_Point_Light(nullptr, nullptr, "plight");
        m_light->m_color = Quarn3D_Color(m_lightColor.x, m_lightColor.y, m_lightColor.z);
        m_light->m_range = m_pointLightStart;
        m_light->m_falloff = m_pointLightRange;
    }

    // Flags begin at kDefaultFlags and are not inherited from the base. A missing key leaves the
    // default bit, a nonzero value sets it and an explicit 0 clears it, so SHIP = 0 removes bit
    // value 2 even if the default has it.
    m_flags = kDefaultFlags;
    for (int32_t i = 0; i < kFlagCount; ++i) {
        int32_t value = 0;
        if (!file.GetInt(kFlagNames[i], value, 0)) continue;
        if (value != 0)
            m_flags |= 1u << i;
        else
            m_flags &= ~(1u << i);
    }

    file.GetString("resource", m_resource, sizeof(m_resource), "");
    m_resourceClass = m_resource[0] ? ResourceInterfaceClass::Find(m_resource) : nullptr;
    file.GetFloat("cameraRadiusScale", m_cameraRadiusScale, base.m_cameraRadiusScale);
    file.GetFloat("pivotRadiusScale", m_pivotRadiusScale, base.m_pivotRadiusScale);

    // The index selects the system in ShipSystemClass::Create and the slot in m_systemClasses.
    // "hasWeapons" has to stay at index 4, because the code below casts that slot to
    // WeaponSystemClass.
    static const char* const kSystems[5] = {"hasHull", "hasShields", "hasEngines", "hasSensors",
                                            "hasWeapons"};
    for (int32_t i = 0; i < 5; ++i) {
        file.GetBool(kSystems[i], m_hasSystem[i], false);
        m_systemClasses[i] = m_hasSystem[i] ? ShipSystemClass::Create(i, file) : nullptr;
    }
    if (m_hasSystem[4]) {
        file.GetBool("hasTargetingBoost", m_hasTargetingBoost, false);
        static_cast<WeaponSystemClass*>(m_systemClasses[4])->m_hasTargetingBoost = m_hasTargetingBoost;
    }

    static const char* const kHit[HIT_COUNT] = {"Hull", "Shield", "Engine", "Sensor", "Weapon"};
    double sum = 0.0;
    // The chances are relative weights, scaled afterwards to add up to 1. Hull 2, Shield 1 and
    // Engine 1 sum to 4 and become 0.5, 0.25 and 0.25; a missing key counts as 0.
    for (int32_t i = 0; i < HIT_COUNT; ++i) {
        char key[32];
        std::snprintf(key, sizeof(key), "%sHitChance", kHit[i]);
        file.GetFloat(key, m_hitChance[i], 0.0f);
        sum += m_hitChance[i];
    }
    // All zero: nothing to share out, so all stay 0.
    if (sum != 0.0)
        for (float& h : m_hitChance) h = static_cast<float>(h / sum);

    // The class's offer ends at the first missing line or a refused one.
    delete m_upgradeHandler;
    // Each record gets a fresh handler, so upgrades are not inherited from the base. Keys must be
    // numbered from 0 without a gap: with upgrade0, upgrade1 and upgrade3 in the file, the loop
    // stops at 2 and upgrade3 is not read.
    m_upgradeHandler = new UpgradeHandler(nullptr);
    for (int32_t i = 0;; ++i) {
        char key[32], text[257];
        std::snprintf(key, sizeof(key), "upgrade%d", i);
        if (!file.GetString(key, text, sizeof(text), "")) break;
        if (!m_upgradeHandler->AddFromDefinition(text, i)) break;
    }
    file.GetBool("isAsteroid", m_isAsteroid, false);
    file.GetStdString("insideHullDamageMaterial", m_insideHullDamageMaterial, "");
}

// Compares squared distances, which avoids a square root, and spheres that merely touch are
// allowed. With radii 50 and 100 the reach is 150: a distance of 149 is refused and 150 passes.
// The target itself and dead or dying objects do not block.
bool GameObjectClass::CanPlaceAt(const Vector3& point, GameObject* target, int32_t /*extra*/) const {
    // The object may not stand inside a standing obstacle (a planet, a
    // station, a black hole): its sphere at the point keeps clear of theirs.
    const double r = GetRadius();
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o == target || o->IsDead() || o->IsDying() || !o->IsPlannerObstacle()) continue;
        const double reach = r + o->GetRadius();
        if (Vector3DistanceSquared(o->GetPosition(), point) < reach * reach) return false;
    }
    return true;
}

// Copies the point, then replaces the height alone, and just for classes that move below the
// combat area when a map box is available. With the box's lower corner at y = -500 and
// m_distanceBelowGrid at 200, the object ends up at y = -700.
void GameObjectClass::AdjustPlacement(const Vector3& point, Vector3& out, GameObject* /*target*/) const {
    out = point;
    Vector3 lo, hi;
    const GameObjectServices& s = GetGameObjectServices();
    if (m_moveBelowCombatArea && s.mapBox && s.mapBox(lo, hi)) out.y = lo.y - m_distanceBelowGrid;
}

// The result is a cube with half-side GetRadius(), so it does not depend on how the object is
// turned.
void GameObjectClass::GetBoundsAt(Vector3& minCorner, Vector3& maxCorner, const Vector3& p) const {
    const float r = GetRadius();
    minCorner = Vector3(p.x - r, p.y - r, p.z - r);
    maxCorner = Vector3(p.x + r, p.y + r, p.z + r);
}

// The model has to come first, since the fit reads its box and vertices and the material step
// walks its nodes. m_loaded is set even when no model was obtained, so a failed load is not
// repeated until ReleaseModel clears the flag.
void GameObjectClass::LoadOnce(ParameterDB& file) {
    if (m_loaded) return;
    LoadModel(file);
    FitEllipsoid();
    ApplyInsideHullMaterial();
    m_loaded = true;
}

// Puts the damage material on meshes whose node name starts with "in_" in upper or lower case. The
// material is looked up without a database first, then in the engine's global one; if neither has
// it, the model keeps its own materials.
void GameObjectClass::ApplyInsideHullMaterial() {
    if (m_insideHullDamageMaterial.empty() || !m_model) return;
    const char* name = m_insideHullDamageMaterial.c_str();
    Quarn3D_TextureMaterial* material = Quarn3D_FindTextureMaterial(nullptr, name);
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!material && engine && engine->m_globalDatabase)
        material = Quarn3D_FindTextureMaterial(engine->m_globalDatabase, name);
    if (!material) return;
    Quarn3D_DatabaseLock lock;
    for (Quarn3D_Node* n = m_model->GetFirstNode(); n; n = m_model->GetNextNode(n)) {
        auto* mesh = dynamic_cast<Quarn3D_Mesh*>(n);
        if (!mesh || !n->GetName() || strncasecmp(n->GetName(), "in_", 3) != 0) continue;
        for (Quarn3D_FaceGroup* group : mesh->faceGroups) group->SetTextureMaterial(material);
    }
}

void GameObjectClass::LoadModel(ParameterDB& /*file*/) {
    // The model is simulation input: the engine's database list loads it
    // without a device. Without an engine (or a model reader) there is no
    // model and the ellipsoid comes from an empty box.
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return;
    // The default of -1 means the file gives no real length, and m_modelScale applies directly.
    // Anything above it, 0 included, asks for a model sized to that length, and the engine gets a
    // pointer through which it can update m_modelScale.
    if (m_realLength > -1.0f)
        m_model = engine->AcquireDatabaseScaledToSize(m_baseName.c_str(), m_realLength, &m_modelScale);
    else
        m_model = engine->AcquireDatabase(m_baseName.c_str(), m_modelScale);
}

// Builds an axis-aligned ellipsoid around a box, with its inverse and an enclosing sphere. Half
// the box side times the square root of 3 puts the box corners exactly on the surface: a side of
// 20 gives a half-axis of about 17.32. A positive farthestSquared then rescales the axes so that
// the farthest vertex lies on the surface: 0.64 multiplies them by 0.8, giving about 13.86.
void GameObjectClass::FitEllipsoidToBox(const Vector3& boxMin, const Vector3& boxMax, double farthestSquared,
                                        float pad, Matrix34& ellipsoid, Matrix34& inverse, Sphere& sphere) {
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z}, hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    float h[3], c[3];
    for (int i = 0; i < 3; ++i) {
        // A flat model would give a zero axis and divide by it.
        h[i] = std::max(0.01f, (hi[i] - lo[i]) * 1.7320508f * 0.5f);
        c[i] = (hi[i] + lo[i]) * 0.5f;
    }
    if (farthestSquared > 0.0) {
        const float s = static_cast<float>(std::sqrt(farthestSquared));
        for (float& v : h) v *= s;
    }
    const float m = std::max(h[0], std::max(h[1], h[2]));
    // The longest half-axis grows by exactly pad and the others in proportion, which keeps the
    // shape. With a longest axis of 20 and a pad of 5 the factor is 1.25, so an axis of 8 becomes
    // 10 rather than 13.
    const float v = pad / m + 1.0f;
    for (float& x : h) x *= v;
    ellipsoid = Matrix34Identity;
    inverse = Matrix34Identity;
    for (int i = 0; i < 3; ++i) {
        ellipsoid.m[i][i] = h[i];
        ellipsoid.m[3][i] = c[i];
        inverse.m[i][i] = 1.0f / h[i];
        // The inverse's position follows the final half-axes, so the two
        // matrices stay inverses of each other.
        inverse.m[3][i] = -c[i] / h[i];
    }
    sphere.centre = Vector3(c[0], c[1], c[2]);
    // The longest half-axis, so the sphere contains the whole ellipsoid.
    sphere.radius = std::max(h[0], std::max(h[1], h[2]));
}

// Fits in two passes. The first uses the box alone, without pad, to get a space in which the
// ellipsoid is a unit sphere; the second corrects the size by the farthest vertex and then adds
// the shield pad. Padding the first pass would distort the measurement.
void GameObjectClass::FitEllipsoid() {
    Vector3 lo, hi;
    if (m_model) {
        lo = m_model->m_boxMin;
        hi = m_model->m_boxMax;
    }
    // The first fit, then every mesh vertex measured in its unit space.
    Matrix34 ellipsoid, inverse;
    Sphere sphere;
    FitEllipsoidToBox(lo, hi, 0.0, 0.0f, ellipsoid, inverse, sphere);
    double farthest = 0.0;
    if (m_model) {
        Quarn3D_Node::Collector points;
        for (Quarn3D_Node* n = m_model->GetFirstNode(); n; n = m_model->GetNextNode(n)) {
            Matrix34 world;
            // Nodes have their own transforms, so vertices are brought into one common space
            // before they are measured against the box.
            n->GetWorldMatrix(world);
            n->AddTransformedVertices(points, world);
        }
        for (const Vector3& p : points) {
            Vector3 u;
            // In this space a length of 1 lies on the first ellipsoid's surface. Vertices within
            // the box give at most 1, so the second pass can shrink the fit but not enlarge it for
            // them.
            Matrix34::TransformPoint(u, p, inverse);
            farthest = std::max(farthest, u.LengthSquared());
        }
    }
    // Without vertices farthest stays 0, the rescaling is skipped, and the box and pad alone
    // decide the size.
    FitEllipsoidToBox(lo, hi, farthest, m_shieldPad, m_ellipsoid, m_ellipsoidInverse, m_sphere);
}

// Gives null for an unknown id and also for a factory class that is not a GameObjectClass, because
// of the dynamic_cast.
GameObjectClass* GameObjectClass::FindRuntimeClass(OdfId id) {
    return dynamic_cast<GameObjectClass*>(GetFactory().GetClass(id));
}

GameObjectClass* GameObjectClass::FindRuntimeClassByName(const char* fileName) {
    OdfId id;
    id.SetName(fileName);
    return FindRuntimeClass(id);
}

// Finds the record and loads its model if that has not happened yet. The ODF is opened again by id
// because the record does not keep its ParameterDB. The load bar advances for a record that was
// already loaded too; an unknown id returns null without a step.
GameObjectClass* GameObjectClass::BuildRuntimeClass(OdfId id) {
    GameObjectClass* record = FindRuntimeClass(id);
    if (record && !record->m_loaded) {
        ParameterDB file(id);
        record->LoadOnce(file);
    }
    if (record) LoadBarStep(LOADBAR_GAME_OBJECT_CLASS, "Building runtime class '%s'", id.GetName());
    return record;
}

GameObjectClass* GameObjectClass::BuildRuntimeClassByName(const char* fileName) {
    OdfId id;
    id.SetName(fileName);
    return BuildRuntimeClass(id);
}

void GameObjectClass::LoadForBuild() {
    // Class records outlive a game, their models do not (each game's close
    // releases them): a class first built in a later game, found by name
    // rather than built as a runtime class, loads again here.
    if (m_loaded || !m_odfId.Get()) return;
    ParameterDB file(m_odfId);
    LoadOnce(file);
}

// Builds a full simulation object, or returns null if construction fails. The transform is set
// before the bounds are computed, and the bounds are computed again after PostBuild and
// ResyncControl to take in what those changed, before the object can become a planner obstacle.
GameObject* GameObjectClass::BuildObject(const Matrix34& transform, int32_t team, EntityHandle handle,
                                         const char* label, bool noObstacle, int32_t kind, float duration,
                                         int32_t curve, int32_t fleetIndex) {
    // A requested handle (a loaded object) is taken by the object's own
    // construction: taking another slot first would disturb the free list.
    LoadForBuild();
    GameObject* o = GetEntityPointerManager().BuildOnHandle(handle, [this] { return NewObject(false); });
    if (!o) return nullptr;
    o->Build();
    o->SetTransition(kind, duration, true, curve);
    o->InitTransform(transform);
    // Uses the lockstep counter, so machines in the same game must build the same objects in the
    // same order for generated names to agree.
    NameObject(*o, *this, label, s_labelCounter);
    o->RecomputeBounds();
    o->PostBuild();
    o->ResyncControl();
    o->RecomputeBounds();
    if (!noObstacle) o->AddPlannerObstacle();
    o->m_FleetIndex = fleetIndex;
    o->InitTeam(team);
    o->SetPerceivedTeam(team);
    LLOG(LoadedModels(), LOG_LOG, "%s\n", GetOdfName());
    return o;
}

// Builds an object outside the handle scheme of BuildObject: no requested handle, transition,
// PostBuild, planner obstacle or fleet index. Generated names use the local counter, so these
// builds do not shift the numbers BuildObject hands out.
GameObject* GameObjectClass::BuildCurrentObject(const Matrix34& transform, int32_t team, const char* label) {
    LoadForBuild();
    GameObject* o = NewObject(true);
    if (!o) return nullptr;
    o->BuildAsCurrent();
    o->InitTransform(transform);
    NameObject(*o, *this, label, s_localNameCounter);
    o->RecomputeBounds();
    o->ChangeTeam(team);
    o->SetPerceivedTeam(team);
    LLOG(LoadedModels(), LOG_LOG, "%s\n", GetOdfName());
    return o;
}

// Scales the class's build time by up to three factors, where an unset service counts as 1. A
// computer team in slots 3 to 6 gets the computer factor and a handicap: 3 is easy, 4 medium, 5
// and 6 hard.
float GameObjectClass::GetBuildTime(int32_t team) const {
    float t = m_buildTime;
    const GameObjectServices& s = GetGameObjectServices();
    int32_t slot = 0;
    if (s.isComputerTeam && s.isComputerTeam(team, slot) && slot >= 3 && slot <= 6) {
        const float factor = s.computerBuildFactor ? s.computerBuildFactor() : 1.0f;
        const float handicap = slot == 3   ? EASY_AI_SPEED_HANDICAP
                               : slot == 4 ? MEDIUM_AI_SPEED_HANDICAP
                                           : HARD_AI_SPEED_HANDICAP;
        t = t * factor * handicap;
    }
    // Applies to human and computer teams alike, but just to classes flagged SHIP or EVOLVE. With
    // a factor of 1.5, a ship's 60 becomes 90, while the named mothership stays at 60. The name
    // comparison is case-sensitive.
    if ((m_flags & (SHIP | EVOLVE)) && std::strcmp(GetOdfName(), "z47_mothership.odf") != 0)
        t *= s.buildTimeFactor ? s.buildTimeFactor() : 1.0f;
    return t;
}

// Keeps the records themselves; with m_loaded cleared, each one loads its model again the next
// time it is built.
void GameObjectClass::ReleaseAllModels() {
    for (GameObjectClass* c : GetClassList()) c->ReleaseModel();
}

void GameObjectClass::DeleteAllClassRecords() {
    // Works on a copy because the destructor erases the record from the live list, which would
    // invalidate a loop running over it.
    std::vector<GameObjectClass*> list = GetClassList();
    for (GameObjectClass* c : list) delete c;
    GetClassList().clear();
    // Comes after the records are gone, since they hold m_resourceClass pointers to these classes.
    ResourceInterfaceClass::ReleaseAll();
}
