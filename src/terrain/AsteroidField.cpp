/*
 * Builds the asteroid-field class record from its file, places and moves the rocks, and ties a
 * field to a belt path and to the path planner. Placing a field runs SetUpAsteroids, whose result
 * StepOrbits advances in Simulate while the field is drawn; UpdateAsteroidInstances then turns
 * field-relative matrices into world ones for the render instances. The pair functions,
 * ComputeEnergy, Recentre and ServoEnergy all work on the same rock vector and must agree on one
 * energy. The belt side is separate: RegisterBelt finds the closest path point and adds the
 * planner boxes, and after a load it runs from RestoreAfterLoad.
 */
#include "terrain/AsteroidField.h"

#include <algorithm>
#include <cmath>

#include "core/LLog.h"
#include "core/Matrix34.h"
#include "net/AiPath.h"
#include "net/TacticalServices.h"
#include "object/CraftServices.h"
#include "object/GameObjectServices.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"

namespace {

// A function-local static is built at its first use, so the list exists whichever caller comes
// first.
std::vector<AsteroidField*>& FieldList() {
    static std::vector<AsteroidField*> s_list;
    return s_list;
}

// A label longer than this in a save is refused.
constexpr int32_t kMaxBeltLabel = 65000;

// The finite test matters because a key can hold an infinity, which would pass the comparison
// alone and then spread through every position.
bool FiniteAtLeastZero(float v) { return std::isfinite(v) && v >= 0.0f; }

// A bad value falls back to the base record's value instead of being clamped, so -5 over a base of
// 100 gives 100.
float CheckedKey(ParameterDB& file, const char* key, float base) {
    float v = base;
    file.GetFloat(key, v, base);
    if (FiniteAtLeastZero(v)) return v;
    LWARN("%s: \"%s\" must be a number of 0 or more; %g taken\n", file.FileName(), key, double(base));
    return base;
}

// Unlike CheckedKey this clamps to the nearer limit: 100 becomes 64 and -3 becomes 0, whatever the
// base holds.
int32_t CheckedCount(ParameterDB& file, const char* key, int32_t base) {
    int32_t v = base;
    file.GetInt(key, v, base);
    if (v >= 0 && v <= AsteroidFieldClass::kMaxCount) return v;
    const int32_t held = std::clamp(v, 0, AsteroidFieldClass::kMaxCount);
    LWARN("%s: \"%s\" %d is outside 0..%d; %d taken\n", file.FileName(), key, int(v),
          int(AsteroidFieldClass::kMaxCount), int(held));
    return held;
}

// The products are formed in double and narrowed once per component, so a very small or large
// factor is not rounded to float first.
Vector3 Scaled(const Vector3& v, double k) { return Vector3(float(v.x * k), float(v.y * k), float(v.z * k)); }

}  // namespace

// --- the class record ---

const char* const AsteroidFieldClass::kModelNames[kModelCount] = {"master.q3d",  "master1.q3d", "master2.q3d",
                                                                  "master3.q3d", "master4.q3d", "master5.q3d",
                                                                  "master4.q3d", "master7.q3d"};

AsteroidFieldClass::AsteroidFieldClass() {
    m_signature = kSignature;
    m_avoidMe = true;
}

// Both counts are clamped before they are compared, so raising the upper one to the lower cannot
// leave 0..64. With 12 as the fewest and 5 as the most, both end at 12. SetUpAsteroids relies on
// this order: it passes the difference plus 1 to an unsigned draw, which must not go below 1.
AsteroidFieldClass::AsteroidFieldClass(const AsteroidFieldClass& base, ParameterDB& file)
    : TerrainObjectClass(base, file) {
    m_maxAsteroids = CheckedCount(file, "maxAsteroids", base.m_maxAsteroids);
    m_minAsteroids = CheckedCount(file, "minAsteroids", base.m_minAsteroids);
    if (m_maxAsteroids < m_minAsteroids) {
        LWARN("%s: \"maxAsteroids\" %d is below \"minAsteroids\" %d; %d taken\n", file.FileName(),
              int(m_maxAsteroids), int(m_minAsteroids), int(m_minAsteroids));
        m_maxAsteroids = m_minAsteroids;
    }
    m_fieldRadius = CheckedKey(file, "fieldRadius", base.m_fieldRadius);
    m_orbitingSpeed = CheckedKey(file, "orbitingSpeed", base.m_orbitingSpeed);
    m_repelIfWithin = CheckedKey(file, "repelIfWithin", base.m_repelIfWithin);
    m_rotationSpeed = CheckedKey(file, "rotationSpeed", base.m_rotationSpeed);
}

// Inside a destructor the call resolves to this class's own ReleaseModel, which then calls the
// base version.
AsteroidFieldClass::~AsteroidFieldClass() { ReleaseModel(); }

ObjectClass* AsteroidFieldClass::DeriveFromOdf(ParameterDB& file) {
    return new AsteroidFieldClass(*this, file);
}

const NamedId* AsteroidFieldClass::GetType() const {
    return NamedIdRegister("AsteroidFieldClass", GetTerrainObjectClassTypeNode());
}

GameObject* AsteroidFieldClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<AsteroidField>(*this, outsideLockstep);
}

// Without drawing the spirit gets a null instance, and FillSpirit leaves the rocks out when it
// finds none.
GameObjectSpirit* AsteroidFieldClass::NewSpirit() {
    AsteroidFieldInstance* instance = nullptr;
    if (ObjectsAreDrawn()) {
        instance = new AsteroidFieldInstance();
        instance->m_flags &= ~Quarn3D_Instance::FLAG_ANIMATION_CLOCK;
    }
    return new AsteroidFieldSpirit(*this, instance);
}

void AsteroidFieldClass::HideSpriteNodes(Quarn3D_Database* model) {
    if (!model) return;
    for (Quarn3D_Node* n = model->GetFirstNode(); n; n = model->GetNextNode(n))
        if (n->GetNodeType() == QUARN3D_NODE_SPRITE) n->SetFlags(Quarn3D_Node::FLAG_HIDDEN);
}

void AsteroidFieldClass::LoadModel(ParameterDB& /*file*/) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return;
    for (int32_t i = 0; i < kModelCount; ++i) {
        // A slot that is already filled keeps its reference; acquiring again would overwrite the
        // pointer and lose the one reference that ReleaseModel gives back.
        if (m_models[i]) continue;
        m_models[i] = engine->AcquireDatabase(kModelNames[i], m_modelScale);
        HideSpriteNodes(m_models[i]);
    }
}

void AsteroidFieldClass::ReleaseModel() {
    for (Quarn3D_Database*& m : m_models) {
        if (m) m->Release();
        // Clearing the slot lets a second release pass over it and lets LoadModel fill it again.
        m = nullptr;
    }
    TerrainObjectClass::ReleaseModel();
}

void AsteroidFieldClass::FitEllipsoid() {
    // The floor keeps the inverse finite: a radius of 0 gives an ellipsoid of 0.01 and an inverse
    // of 100, while the sphere below still takes the true radius of 0.
    const float r = std::max(m_fieldRadius, 0.01f);
    m_ellipsoid = Matrix34Identity;
    m_ellipsoidInverse = Matrix34Identity;
    for (int i = 0; i < 3; ++i) {
        m_ellipsoid.m[i][i] = r;
        m_ellipsoidInverse.m[i][i] = 1.0f / r;
    }
    m_sphere.centre = Vector3Zero;
    m_sphere.radius = m_fieldRadius;
}

// The icon covers the field's diameter as a share of the map. A radius of 100 on a map 2000 wide,
// drawn at 256 pixels, gives 100 / 2000 * 2 * 256 = 25.6. Without a map box, or with one of no
// extent, the class's fixed map size is used.
float AsteroidFieldClass::GetMapIconSize(float pixels) const {
    Vector3 lo, hi;
    const GameObjectServices& s = GetGameObjectServices();
    if (!s.mapBox || !s.mapBox(lo, hi)) return static_cast<float>(m_mapSize);
    const float extent = std::max(hi.x - lo.x, hi.z - lo.z);
    return extent > 0.0f ? m_fieldRadius / extent * 2.0f * pixels : static_cast<float>(m_mapSize);
}

// --- the render instances ---

AsteroidFieldInstance::~AsteroidFieldInstance() { Resize(0); }

// The instance owns its rocks through raw pointers. All are deleted and made anew even when the
// count stays the same, so a pointer from GetAsteroid does not outlive this call, and models and
// transforms must be set again.
void AsteroidFieldInstance::Resize(int32_t count) {
    for (AsteroidInstance* a : m_asteroids) delete a;
    m_asteroids.clear();
    for (int32_t i = 0; i < count; ++i) m_asteroids.push_back(new AsteroidInstance());
}

void AsteroidFieldInstance::Render(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* /*callback*/) {
    for (AsteroidInstance* a : m_asteroids) a->Draw(camera, nullptr);
}

void AsteroidFieldSpirit::Refresh() {
    // The spirit holds a handle, not a pointer, so once the field is gone the lookup gives null
    // and the last image stays.
    GameObject* o = HandleToLiveGameObject(GetHandle());
    if (o) o->FillSpirit(*this);
}

// --- the field ---

AsteroidField::AsteroidField(AsteroidFieldClass& objectClass, bool outsideLockstep)
    : TerrainObject(objectClass, outsideLockstep),
      m_fieldRadius(objectClass.m_fieldRadius),
      m_spinScale(objectClass.m_rotationSpeed),
      m_forceStrength(objectClass.m_orbitingSpeed),
      m_repelDistance(objectClass.m_repelIfWithin * objectClass.m_fieldRadius) {
    m_kindFlags |= KIND_ASTEROID_FIELD;
    FieldList().push_back(this);
}

AsteroidField::~AsteroidField() {
    // The boxes go first, while the stored positions and margins needed to take them out still
    // exist.
    RemovePlannerObstacle();
    std::vector<AsteroidField*>& list = FieldList();
    // Erasing by remove keeps the remaining fields in creation order.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty()) list.shrink_to_fit();
}

const std::vector<AsteroidField*>& AsteroidField::GetList() { return FieldList(); }

const NamedId* AsteroidField::GetType() const {
    return NamedIdRegister("AsteroidField", GetTerrainObjectTypeNode());
}

void AsteroidField::GetBoundingBox(Vector3& minCorner, Vector3& maxCorner) const {
    minCorner = m_boxMin;
    maxCorner = m_boxMax;
}

Quarn3D_Instance* AsteroidField::CreateRenderInstance() { return new AsteroidFieldInstance(); }

AsteroidFieldInstance* AsteroidField::FieldInstance() const {
    // Null when there is no instance or it is of another type, so callers test the result before
    // touching the rocks.
    return dynamic_cast<AsteroidFieldInstance*>(m_instance);
}

void AsteroidField::RecomputeBounds() {
    const float r = m_fieldRadius;
    m_boxMin = Vector3(-r, -r, -r);
    m_boxMax = Vector3(r, r, r);
}

void AsteroidField::ResetBoundingSphere() {
    if (m_instance) m_instance->m_localSphere = Sphere{Vector3Zero, m_fieldRadius};
}

void AsteroidField::InitTransform(const Matrix34& transform) {
    TerrainObject::InitTransform(transform);
    // The lockstep generator: every machine draws the same numbers here,
    // whatever it draws. A tool without a game has none.
    SRandom fallback(1, false);
    // The fallback starts from a fixed seed, so without a game a lone field gets the same rocks at
    // every placement.
    SetUpAsteroids(g_syncRandom ? *g_syncRandom : fallback);
    Entity::SetTransform(transform);
    // This multiplies by the field's transform, so it has to follow the placement above.
    UpdateAsteroidInstances();
    // Call site: while the scenario editor is active and no saved game is
    // loading, the field takes the main overview's current path as its
    // belt (OverViewImp::GetCurrentPath, editor) and RegisterBelt runs.
}

// The order of the steps matters: positions first, then the containment sphere they must fit, then
// centring, then velocities that need each rock's outward direction, then removal of the drift.
// The reference energy comes last because it must describe the state the servo will hold.
void AsteroidField::SetUpAsteroids(SRandom& lockstep) {
    const AsteroidFieldClass& c = GetFieldClass();
    // With 7 as the fewest and 10 as the most, the draw is asked for one of 4 values and 7 is
    // added.
    const int32_t count =
        int32_t(lockstep.Rand(uint32_t(c.m_maxAsteroids - c.m_minAsteroids + 1))) + c.m_minAsteroids;
    // The rocks are presentation, and how many draws their set-up takes
    // depends on the models' sizes (the search for a sideways direction):
    // they draw from a generator of their own, seeded from the lockstep
    // one, so every machine takes two lockstep draws per field, with or
    // without models, and fields placed together still differ.
    SRandom random(int32_t(lockstep.Rand(0x7FFFFFFFu)), false);
    m_asteroids.assign(size_t(count), Asteroid());
    m_asteroidModels.assign(size_t(count), nullptr);
    AsteroidFieldInstance* instance = FieldInstance();
    if (instance) instance->Resize(count);

    float largest = 0.0f;
    // The direction of this loop is part of the result, since it decides which rock receives which
    // draws.
    for (int32_t i = count - 1; i >= 0; --i) {
        Asteroid& a = m_asteroids[size_t(i)];
        // The draw is taken whether or not this machine has the model.
        Quarn3D_Database* model = c.m_models[random.Rand(AsteroidFieldClass::kModelCount)];
        m_asteroidModels[size_t(i)] = model;
        if (model) {
            a.modelRadius = model->m_sphere.radius;
            // The extent is measured from the model's origin, so a sphere of radius 10 whose
            // centre lies 3 off counts as 13.
            largest = std::max(largest, float(model->m_sphere.centre.Length()) + model->m_sphere.radius);
            if (instance) {
                // The instance gets a reference of its own, besides the one the class keeps in its
                // model slot.
                model->AddRef();
                instance->GetAsteroid(i)->SetDatabase(model);
            }
        }
        a.velocity = a.acceleration = Vector3Zero;
        a.mass = 1.0f;
        // Separate declarations fix the order of the three draws; as arguments of one call their
        // order would be unspecified.
        const float u1 = random.RandSigned(), u2 = random.RandSigned(), u3 = random.RandSigned();
        // The margin is the largest extent met so far, so a rock placed early may lie farther out
        // than the final one allows. Recentre pulls such rocks in once the containment is known.
        const float f = m_fieldRadius - largest;
        // The height factor is halved, which starts the cluster flatter than it is wide.
        const Vector3 at(f * u3, f * 0.5f * u2, f * u1);
        Matrix34LookDirection(a.matrix, at, random.RandUnitVector());
    }

    ResetBoundingSphere();
    // A radius not above the rocks' extent leaves no room: the rocks stay
    // at the centre (containment 1 keeps the sphere's radius at 0).
    const float room = m_fieldRadius - largest;
    m_containment = room > 1.0f ? room * room : 1.0f;
    Recentre();
    Energy e = ComputeEnergy();

    for (Asteroid& a : m_asteroids) {
        Vector3 d = random.RandUnitVector();
        // A lone rock needs no sideways start: centring puts it at the origin, and taking off the
        // drift below removes its whole velocity.
        if (count > 1) {
            const Vector3 out = Vector3Normalized(a.matrix.GetRow(3));
            // A rock at the very centre has no outward direction to avoid.
            if (out.LengthSquared() > 0.0)
                while (std::fabs(double(d.x) * out.x + double(d.y) * out.y + double(d.z) * out.z) > 0.2)
                    d = random.RandUnitVector();
        }
        a.velocity = d * (2.0f * m_forceStrength);
        // For a spin scale of 0.2, a draw of 1 gives (0.5 + 0.4) * 0.2 = 0.18. The offsets differ
        // by axis, so the spins lean towards positive values, most strongly around z.
        const float sx = (random.RandSigned() * 0.5f + 0.4f) * m_spinScale;
        const float sz = (random.RandSigned() * 0.5f + 0.7f) * m_spinScale;
        const float sy = (random.RandSigned() * 0.5f + 0.2f) * m_spinScale;
        a.spin = Vector3(sx, sy, sz);
    }

    e = ComputeEnergy();
    // Taking the mean velocity off each rock leaves no total momentum, so the cluster's centre
    // does not wander. The test covers a field of no rocks, where the division would be by zero.
    if (e.mass > 0.0) {
        const Vector3 drift = Scaled(e.momentum, 1.0 / e.mass);
        for (Asteroid& a : m_asteroids) a.velocity = a.velocity - drift;
    }
    e = ComputeEnergy();
    m_referenceEnergy = e.kinetic + e.potential;
}

// The energy is s * s * (r0 / r + r / r0), lowest where r equals r0. With s = 5 and r0 = 50 it is
// 50 at distance 50 and 62.5 at distance 25. PairForce is the negative slope of this curve;
// changing one without the other would make the total energy drift at every step.
float AsteroidField::PairPotential(const Asteroid& a, const Asteroid& b) const {
    const double s = m_forceStrength, r0 = m_repelDistance;
    // Rocks on top of each other count at 1e-4 apart.
    const double r = std::max(Vector3DistanceSquared(a.matrix.GetRow(3), b.matrix.GetRow(3)) > 0.0
                                  ? std::sqrt(Vector3DistanceSquared(a.matrix.GetRow(3), b.matrix.GetRow(3)))
                                  : 0.0,
                              1e-4);
    if (!(r0 > 0.0)) return 0.0f;
    return float(s * (r0 / r + r / r0) * a.mass * b.mass * s);
}

// The result acts on a, and b takes its opposite. With s = 5, r0 = 50 and unit masses, a distance
// of 25 gives 25 * (0.08 - 0.02) = 1.5, a push, and a distance of 100 gives 25 * (0.005 - 0.02) =
// -0.375, a pull.
Vector3 AsteroidField::PairForce(const Asteroid& a, const Asteroid& b) const {
    const double s = m_forceStrength, r0 = m_repelDistance;
    // A repel distance of 0 would divide by zero, so it turns the interaction off here as it does
    // in PairPotential.
    if (!(r0 > 0.0)) return Vector3Zero;
    const Vector3 d = a.matrix.GetRow(3) - b.matrix.GetRow(3);
    const double len = std::sqrt(d.LengthSquared());
    const double r = std::max(len, 1e-4);
    // Rocks on top of each other push apart along x.
    const Vector3 unit = len > 0.0 ? Scaled(d, 1.0 / len) : Vector3(1.0f, 0.0f, 0.0f);
    return Scaled(unit, s * s * (r0 / (r * r) - 1.0 / r0) * a.mass * b.mass);
}

AsteroidField::Energy AsteroidField::ComputeEnergy() const {
    Energy e;
    double cx = 0.0, cy = 0.0, cz = 0.0, px = 0.0, py = 0.0, pz = 0.0;
    for (size_t i = 0; i < m_asteroids.size(); ++i) {
        const Asteroid& a = m_asteroids[i];
        e.kinetic += 0.5 * a.mass * a.velocity.LengthSquared();
        // Starting at i + 1 counts each pair once.
        for (size_t j = i + 1; j < m_asteroids.size(); ++j) e.potential += PairPotential(a, m_asteroids[j]);
        e.mass += a.mass;
        const Vector3 p = a.matrix.GetRow(3);
        cx += double(a.mass) * p.x;
        cy += double(a.mass) * p.y;
        cz += double(a.mass) * p.z;
        px += double(a.mass) * a.velocity.x;
        py += double(a.mass) * a.velocity.y;
        pz += double(a.mass) * a.velocity.z;
    }
    e.total = e.kinetic + e.potential;
    // Without mass there is no centre to compute, and the division is left out.
    if (e.mass > 0.0) e.centre = Vector3(float(cx / e.mass), float(cy / e.mass), float(cz / e.mass));
    e.momentum = Vector3(float(px), float(py), float(pz));
    return e;
}

// Shifts the cluster so that its centre of mass is the field's origin, then pulls rocks outside
// the sphere back along their own direction. Velocities are not touched. Pulling a rock in can
// move the centre again, which the next call takes up.
void AsteroidField::Recentre() {
    const Energy e = ComputeEnergy();
    // The containment is a squared radius. At 6400 the limit is the root of 6399, about 79.99, so
    // a rock 100 out is scaled by about 0.8; at the floor of 1 the limit is 0.
    const double limit = std::sqrt(std::max(0.0, double(m_containment) - 1.0));
    for (Asteroid& a : m_asteroids) {
        Vector3 p = a.matrix.GetRow(3) - e.centre;
        const double l2 = p.LengthSquared();
        if (l2 > double(m_containment) - 1.0) p = l2 > 0.0 ? Scaled(p, limit / std::sqrt(l2)) : Vector3Zero;
        a.matrix.SetRow(3, p);
    }
}

// Holds the total energy by scaling speeds alone. It recentres first because moving rocks changes
// the potential that the correction is computed from.
void AsteroidField::ServoEnergy() {
    Recentre();
    const Energy e = ComputeEnergy();
    const double E = e.total, ref = m_referenceEnergy;
    // Energies that sum to nothing or less give no fraction to test.
    if (E + ref > 0.0 && std::fabs(E - ref) / (E + ref) > 0.02) {
        LWARN(
            "Total energy of astroid field changed by more than 1%%, from %g to %g.  Probably because "
            "someone's "
            "messing with the velocities or positions of the asteroids.  Stop it!  Servoing on new total "
            "energy.\n",
            ref, E);
        // A jump this large is accepted as the new level and the velocities stay as they are, so
        // the servo does not fight a deliberate change.
        m_referenceEnergy = E;
        return;
    }
    const double K = E - e.potential, target = ref - e.potential;
    // A potential above the reference leaves no kinetic energy to aim for, and nearly still rocks
    // would need a huge factor; both cases skip the correction.
    if (target >= 0.0 && K > 0.0001) {
        // Kinetic energy grows with the square of speed, hence the root: to go from 100 to 81
        // every velocity is multiplied by 0.9.
        const double k = std::sqrt(target / K);
        for (Asteroid& a : m_asteroids) a.velocity = Scaled(a.velocity, k);
    }
}

void AsteroidField::StepOrbits(float dt) {
    for (Asteroid& a : m_asteroids) a.acceleration = Vector3Zero;
    // All forces are gathered before any rock moves, so each pair sees positions of the same
    // moment. Applying equal and opposite forces keeps the total momentum unchanged.
    for (size_t i = 0; i < m_asteroids.size(); ++i)
        for (size_t j = i + 1; j < m_asteroids.size(); ++j) {
            Asteroid &a = m_asteroids[i], &b = m_asteroids[j];
            const Vector3 f = PairForce(a, b);
            a.acceleration = a.acceleration + f * (1.0f / a.mass);
            b.acceleration = b.acceleration - f * (1.0f / b.mass);
        }
    for (Asteroid& a : m_asteroids) {
        // Half of the velocity change goes in before the move and half after, which gives the
        // exact path for a constant acceleration. With speed 10, acceleration 2 and dt 0.5 the
        // rock moves 10.5 * 0.5 = 5.25 and ends at speed 11.
        const Vector3 h = a.acceleration * (dt * 0.5f);
        a.velocity = a.velocity + h;
        a.matrix.SetRow(3, a.matrix.GetRow(3) + a.velocity * dt);
        a.velocity = a.velocity + h;
        Matrix34PreRotateEulerScaled(a.matrix, a.matrix, a.spin, dt);
    }
    // The servo takes out the energy error that finite steps build up.
    ServoEnergy();
}

void AsteroidField::UpdateAsteroidInstances() {
    AsteroidFieldInstance* instance = FieldInstance();
    if (!instance) return;
    // The two counts can differ, because a newly created render instance has no rocks until Resize
    // runs.
    const int32_t n = std::min(instance->GetCount(), int32_t(m_asteroids.size()));
    for (int32_t i = 0; i < n; ++i) {
        Matrix34 world;
        // The rock's matrix is relative to the field, so it comes first and the field's transform
        // second.
        Matrix34::Multiply(world, m_asteroids[size_t(i)].matrix, m_transform);
        instance->GetAsteroid(i)->SetTransform(world);
    }
}

void AsteroidField::Simulate(float dt) {
    // The drawn flag is this machine's alone: only the rocks, which nothing
    // of the simulation reads, depend on it.
    const bool drawn = m_rendered != 0;
    if (drawn) StepOrbits(dt);
    PostBuild();
    TerrainObject::Simulate(dt);
    // This follows the terrain step so that the instances use the transform that step leaves
    // behind.
    if (drawn) UpdateAsteroidInstances();
}

void AsteroidField::FillSpirit(GameObjectSpirit& spirit) const {
    TerrainObject::FillSpirit(spirit);
    auto* into = dynamic_cast<AsteroidFieldInstance*>(spirit.GetInstance());
    const AsteroidFieldInstance* from = FieldInstance();
    if (!into || !from) return;
    // Resizing drops the spirit's earlier rocks, so repeated refreshes do not pile them up.
    into->Resize(from->GetCount());
    for (int32_t i = 0; i < from->GetCount(); ++i) {
        Quarn3D_Database* model = from->GetAsteroid(i)->GetDatabase();
        // The field and the spirit can end at different times, so the copied rock gets its own
        // model reference.
        if (model) model->AddRef();
        into->GetAsteroid(i)->SetDatabase(model);
        into->GetAsteroid(i)->SetTransform(from->GetAsteroid(i)->m_transform);
    }
    into->m_localSphere = Sphere{Vector3Zero, m_fieldRadius};
}

// --- the belt ---

void AsteroidField::RefreshFieldHook() {
    // The field itself has not moved, and its planner boxes depend on its position and radius
    // alone, so they stay as they are.
    if (m_belt) FindClosestBeltPoint();
}

void AsteroidField::OnEditorMoved() {
    // Registering the same belt again recomputes the closest point and replaces the boxes at the
    // new position.
    if (m_belt) RegisterBelt(m_belt);
}

// Samples the belt instead of solving for the nearest point, so the result is exact to one
// hundredth of the path parameter. For a path of 3 points the samples run from 0 to just below 3.
void AsteroidField::FindClosestBeltPoint() {
    if (!m_belt) return;
    const TacticalServices& s = GetTacticalServices();
    const Vector3 at = GetTransformPosition();
    const int32_t points = m_belt->GetPointCount();
    // Only points nearer than this count; the first of equals wins.
    double best = 99999.0;
    bool found = false;
    float bestT = 0.0f;
    Vector3 bestPoint;
    // Counted in hundredths, as the belt was laid.
    for (int32_t step = 0; float(step) * 0.01f < float(points); ++step) {
        const float t = float(step) * 0.01f;
        Vector3 p;
        // Without the path service, or at its first failure, the search ends with the best point
        // found so far.
        if (!s.pathPositionAt || !s.pathPositionAt(*m_belt, t, p)) break;
        const double d = Vector3DistanceSquared(at, p);
        if (d < best) {
            best = d;
            bestT = t;
            bestPoint = p;
            found = true;
        }
    }
    // When no point was near enough the earlier closest values stay, but the time and speed below
    // are still set from them and from the belt.
    if (found) {
        m_closest_t_on_path = bestT;
        m_closest_offset = at - bestPoint;
    }
    m_asteroid_belt_time = m_closest_t_on_path;
    m_asteroid_belt_speed_coefficient = m_belt->asteroid_belt_speed;
}

void AsteroidField::RegisterBelt(AiPath* path) {
    // A path of another type is treated like no path, so it also clears a belt and boxes the field
    // had before.
    if (path && path->pathType != AiPath::TYPE_ASTEROID_BELT) path = nullptr;
    m_belt = path;
    if (!m_belt) {
        RemovePlannerObstacle();
        return;
    }
    FindClosestBeltPoint();
    AddPlannerObstacle();
}

void AsteroidField::AddPlannerObstacle() {
    // Removing first makes repeated calls replace the boxes rather than register them twice.
    RemovePlannerObstacle();
    if (!m_belt) return;
    const CraftPlannerServices& planner = GetCraftPlannerServices();
    if (!planner.addCostBox) return;
    const int32_t cost = static_cast<int32_t>(ASTEROID_BELT_PATHING_COST);
    const Vector3 at = GetTransformPosition();
    // For a radius of 100 the margins are 400 and 100, and the value passed after each is a
    // quarter of it, 100 and 25. Only the outer box carries the belt cost.
    const float margins[2] = {m_fieldRadius + 300.0f, m_fieldRadius};
    for (int i = 0; i < 2; ++i) {
        PlannerBox& box = m_boxes[i];
        box.at = at;
        box.margin = margins[i];
        if (!(box.margin > 0.0f)) continue;
        box.registered = planner.addCostBox(at, at, box.margin, box.margin * 0.25f, i == 0 ? &cost : nullptr);
    }
}

// Works from the stored position and margin, not the current ones, because a removal must name the
// same box that was added even after the field has moved. The flag makes a second call do nothing.
void AsteroidField::RemovePlannerObstacle() {
    const CraftPlannerServices& planner = GetCraftPlannerServices();
    for (PlannerBox& box : m_boxes) {
        if (!box.registered) continue;
        box.registered = false;
        if (planner.removeCostBox) planner.removeCostBox(box.at, box.at, box.margin, box.margin * 0.25f);
    }
}

// --- saves ---

bool AsteroidField::Save(FileWriter& w) {
    // The flag goes first and tells Load whether the belt values follow. Their order here must
    // match the reads there.
    const bool belted = m_belt != nullptr;
    bool ok = FileWriteBool(w, belted, "have_belt");
    if (ok && belted) {
        const char* label = m_belt->GetLabel() ? m_belt->GetLabel() : "";
        const int32_t length = int32_t(std::strlen(label));
        ok = FileWriteVector(w, m_closest_offset, "m_closest_offset") &&
             FileWriteFloat(w, m_closest_t_on_path, "m_closest_t_on_path") &&
             FileWriteFloat(w, m_asteroid_belt_time, "m_asteroid_belt_time") &&
             FileWriteFloat(w, m_asteroid_belt_speed_coefficient, "m_asteroid_belt_speed_coefficient") &&
             FileWriteInt(w, length, "label_length") &&
             (length == 0 || FileWriteString(w, label, length, "undefstring"));
    }
    return ok && TerrainObject::Save(w);
}

bool AsteroidField::Load(FileReader& r) {
    m_hasHeldLabel = false;
    m_heldLabel.clear();
    // Saves from before this version carry no belt part, so reading one would consume the base
    // record's data.
    if (r.GetVersion() >= kSaveFirstFullGameState) {
        bool belted = false;
        if (!FileReadBool(r, belted)) return false;
        if (belted) {
            Vector3 offset;
            float t = 0.0f, time = 0.0f, speed = 0.0f;
            int32_t length = 0;
            if (!FileReadVector(r, offset) || !FileReadFloat(r, t) || !FileReadFloat(r, time) ||
                !FileReadFloat(r, speed) || !FileReadInt(r, length))
                return false;
            // The length is checked before it sizes a buffer, so a damaged save cannot ask for a
            // huge or negative allocation.
            if (length < 0 || length > kMaxBeltLabel || length > r.Remaining()) {
                LERROR(
                    "AsteroidField::Load(): a belt label of %d characters with %lld bytes left is refused\n",
                    int(length), static_cast<long long>(r.Remaining()));
                return false;
            }
            if (!Vector3IsFinite(offset) || !std::isfinite(t) || !std::isfinite(time) ||
                !std::isfinite(speed)) {
                LERROR("AsteroidField::Load(): belt values that are not finite are refused\n");
                return false;
            }
            // The extra character holds the terminator, and also gives room for the longer read
            // used when the save is not binary.
            std::vector<char> label(size_t(length) + 1, '\0');
            if (length > 0 && !FileReadString(r, label.data(), r.IsBinary() ? length : length + 1))
                return false;
            label[size_t(length)] = '\0';
            // Members change only after the whole belt part has been read and checked, so a
            // refused one leaves them as they were.
            m_closest_offset = offset;
            m_closest_t_on_path = t;
            m_asteroid_belt_time = time;
            m_asteroid_belt_speed_coefficient = speed;
            m_heldLabel = label.data();
            m_hasHeldLabel = true;
        }
    }
    return TerrainObject::Load(r);
}

// Turns the held label into a path by name. An unknown name passes null on, which leaves the field
// without a belt or boxes. A found path goes through the full registration, so the closest point
// and belt time are set again from it.
bool AsteroidField::RestoreAfterLoad() {
    if (m_hasHeldLabel) {
        AiPath* path = AiPath::Find(m_heldLabel.c_str());
        if (!path)
            LWARN("AsteroidField: the belt path \"%s\" of %s does not exist; the field has no belt\n",
                  m_heldLabel.c_str(), GetName() ? GetName() : "a field");
        m_heldLabel.clear();
        m_hasHeldLabel = false;
        RegisterBelt(path);
    }
    return TerrainObject::RestoreAfterLoad();
}

// --- the hooks of the paths ---

bool AsteroidFieldSpacing(const char* className, float& spacing) {
    auto* c = dynamic_cast<AsteroidFieldClass*>(GameObjectClass::BuildRuntimeClassByName(className));
    if (!c) return false;
    // Neighbours laid at this distance just touch: a radius of 100 gives 200.
    spacing = 2.0f * c->m_fieldRadius;
    return true;
}

AsteroidField* BuildAsteroidField(const char* className, const Vector3& position, AiPath* path) {
    auto* c = dynamic_cast<AsteroidFieldClass*>(GameObjectClass::BuildRuntimeClassByName(className));
    if (!c) return nullptr;
    Matrix34 t = Matrix34Identity;
    t.SetRow(3, position);
    auto* field = dynamic_cast<AsteroidField*>(c->BuildObject(t, 0, 0, nullptr, false, 0, 0.0f, 2, -1));
    // The belt comes after the object is built, because the closest point and the boxes are taken
    // from its position.
    if (field) field->RegisterBelt(path);
    return field;
}

void DeleteAsteroidFieldsAlong(AiPath* path) {
    if (!path) return;
    for (AsteroidField* field : FieldList())
        if (field->GetBelt() == path) {
            // The field drops the pointer first. The planner boxes can still be removed
            // afterwards, since they are found by their own records and not through the belt.
            field->ForgetBelt();
            field->RemovePlannerObstacle();
            // A field that is already dead is not removed a second time.
            if (!field->IsDead()) field->Remove();
        }
}
