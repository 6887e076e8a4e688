/*
 * Replaces a builder with the ship it builds and wraps it in a growing cocoon meanwhile.
 * StartConstructionEffect raises the cocoon, and each update turns the seconds done into a shape
 * through ComputeCocoonShape; that shape sets the radius the evolver reports and the transform of
 * the picture. The flag, progress and radius are kept even where no engine draws, so game state
 * must not depend on the instance. FinishBuild passes name and identity to the new ship and
 * removes the evolver last, while the other ways out go through EndCocoon.
 */
#include "terrain/Evolver.h"

#include <cmath>

#include "core/LDetMath.h"
#include "core/LLog.h"
#include "object/AdvisorEvents.h"
#include "object/ObjectAudio.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Database.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "terrain/DebriefingData.h"
#include "terrain/TerrainServices.h"

namespace {
EvolverClass s_evolverPrototype;

constexpr float kThird = 1.0f / 3.0f;
// The growth phase must end on this value: 1 + 3 * 1/3 * 0.8 = 1.8. Changing one without the other
// makes the cocoon jump in size at a third of the build.
constexpr float kFullScale = 1.8f;
constexpr float kHalfPi = 1.57079632679f;
constexpr const char* kCocoonModel = "z47_cocoon";

void Advise(const char* event, const GameObject* at) {
    AudioOverlayPlayEventAt(AdvisorEventNumber(event), at, nullptr);
}

// A null class or one without a model yields an empty box at the origin, so callers need no test
// of their own.
void ClassBox(const GameObjectClass* c, Vector3& lo, Vector3& hi) {
    lo = hi = Vector3();
    if (c && c->m_model) {
        lo = c->m_model->m_boxMin;
        hi = c->m_model->m_boxMax;
    }
}
}  // namespace

// Naming the prototype here ties it to a function that other files call, so a linker taking this
// code from a static library keeps both.
void LinkEvolverKinds() { (void)s_evolverPrototype; }

CocoonShape ComputeCocoonShape(float secondsDone, float buildTime, const Vector3& ownMin,
                               const Vector3& ownMax, float ownRadius, const Vector3& newMin,
                               const Vector3& newMax, float newRadius) {
    CocoonShape s;
    // A build of no time is done at once.
    s.t = buildTime > 0.0f ? secondsDone / buildTime : 1.0f;
    const float t = s.t;
    // Growth phase: the box stays the evolver's own while opacity and scale rise linearly. At t =
    // 0.2 the opacity is 0.6 and the scale 1.48, so an own radius of 10 gives 14.8.
    if (t < kThird) {
        s.opacity = 3.0f * t;
        s.boxMin = ownMin;
        s.boxMax = ownMax;
        s.scale = 1.0f + 3.0f * t * 0.8f;
        s.radius = s.scale * ownRadius;
        return s;
    }
    // Morph phase: the remaining two thirds are stretched onto a quarter turn, and the squared
    // sine eases the change at both ends. At t = 1/3 the angle is 0 and c is 0; at t = 2/3 it is
    // 45 degrees and c is 0.5; at t = 1 it is 90 degrees and c is 1.
    const float sine = LDetMath::SinF((t - kThird) * 1.5f * kHalfPi);
    const float c = sine * sine;
    s.opacity = 1.0f;
    s.morph = c;
    s.boxMin = ownMin + (newMin - ownMin) * c;
    s.boxMax = ownMax + (newMax - ownMax) * c;
    s.scale = kFullScale;
    // The two radii are blended by the same c as the boxes. Halfway, own radius 10 and new radius
    // 20 give 1.8 * 15 = 27.
    s.radius = kFullScale * (c * newRadius + (1.0f - c) * ownRadius);
    return s;
}

// --- the cocoon's picture ---

CocoonInstance::CocoonInstance(Quarn3D_Database* model) {
    if (!model) return;
    // The instance holds the reference the engine handed out.
    SetDatabase(model);
    modelMin = model->m_boxMin;
    modelMax = model->m_boxMax;
    halfExtents = (modelMax - modelMin) * 0.5f;
    const double h = halfExtents.Length();
    // Ratio of the model's sphere to its half diagonal; a model with an empty box takes 1 instead
    // of dividing by zero.
    radiusFactor = h > 0.0 ? float(model->m_sphere.radius / h) : 1.0f;
}

bool CocoonInstance::GetOpacityOverride(float* alpha) {
    // A full cocoon reports no override, and alpha is then left unwritten.
    if (opacity >= 1.0f) return false;
    if (alpha) *alpha = opacity;
    return true;
}

// --- the class ---

EvolverClass::EvolverClass() { m_signature = kSignature; }

EvolverClass::EvolverClass(const EvolverClass& base, ParameterDB& file) : ProducerClass(base, file) {
    m_signature = kSignature;
}

ObjectClass* EvolverClass::DeriveFromOdf(ParameterDB& file) { return new EvolverClass(*this, file); }

const NamedId* EvolverClass::GetType() const {
    return NamedIdRegister("EvolverClass", ProducerClass::GetType());
}

GameObject* EvolverClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<Evolver>(*this, outsideLockstep);
}

// --- the evolver ---

Evolver::Evolver(EvolverClass& evolverClass, bool outsideLockstep) : Producer(evolverClass, outsideLockstep) {
    m_pBuildPlacement = new BuildPlacement;
}

Evolver::~Evolver() = default;

const NamedId* Evolver::GetType() const { return NamedIdRegister("Evolver", Producer::GetType()); }

// The shape is computed from Producer::GetRadius(), never from this override; otherwise each
// update would scale the radius that the last one had already scaled.
float Evolver::GetRadius() const { return m_hasCocoon ? m_cocoonRadius : Producer::GetRadius(); }

bool Evolver::StartBuild() {
    // The advisor speaks only once the producer has accepted the build.
    if (!Producer::StartBuild()) return false;
    Advise("ShipUpgradeBegin", this);
    return true;
}

bool Evolver::StartConstructionEffect() {
    // Must be set before the first update below, which returns at once without a cocoon.
    m_hasCocoon = true;
    m_progress = 0.0f;
    m_cocoonRadius = Producer::GetRadius();
    // The picture: presentation, where an engine draws.
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Database* model = engine ? engine->AcquireDatabase(kCocoonModel, 1.0f) : nullptr;
    m_cocoon = std::make_unique<CocoonInstance>(model);
    UpdateConstructionEffect(0.0f);
    return true;
}

void Evolver::UpdateConstructionEffect(float seconds) {
    if (!m_hasCocoon) return;
    Vector3 ownMin, ownMax, newMin, newMax;
    ClassBox(&GetClass(), ownMin, ownMax);
    ClassBox(m_pBuildClassCurrent, newMin, newMax);
    // With no class being built the radius morphs towards the evolver's own, so it stays put apart
    // from the scale.
    const float newRadius = m_pBuildClassCurrent ? m_pBuildClassCurrent->GetRadius() : Producer::GetRadius();
    m_shape = ComputeCocoonShape(seconds, m_buildTimeTotal, ownMin, ownMax, Producer::GetRadius(), newMin,
                                 newMax, newRadius);
    m_progress = m_shape.t;
    m_cocoonRadius = m_shape.radius;
    CocoonInstance* c = m_cocoon.get();
    if (!c) return;
    c->opacity = m_shape.opacity;
    // The cocoon model scaled per axis onto the target box, centred on it.
    const Vector3 size = m_shape.boxMax - m_shape.boxMin;
    const Vector3 model = c->modelMax - c->modelMin;
    const auto axis = [&](float want, float have) {
        // A box 30 wide around a model 10 wide gives 1.8 * 3 = 5.4. A flat model axis takes the
        // bare scale, which avoids a division by zero.
        return m_shape.scale * (have > 0.0f ? want / have : 1.0f);
    };
    const Vector3 k(axis(size.x, model.x), axis(size.y, model.y), axis(size.z, model.z));
    const Vector3 modelCentre = (c->modelMin + c->modelMax) * 0.5f;
    const Vector3 boxCentre = (m_shape.boxMin + m_shape.boxMax) * 0.5f;
    // Scaling also moves the model's centre away from its origin, so the offset uses the scaled
    // centre. With a box centre of 0, a model centre of 2 and a factor of 5.4, the offset is
    // -10.8.
    const Vector3 offset(boxCentre.x - modelCentre.x * k.x, boxCentre.y - modelCentre.y * k.y,
                         boxCentre.z - modelCentre.z * k.z);
    Matrix34 m = GetMatrix();
    // The offset is in the evolver's frame; rows 0 to 2 are its axes and turn it into world space
    // before it is added to the position in row 3.
    m.SetRow(3, m.GetRow(3) + m.GetRow(0) * offset.x + m.GetRow(1) * offset.y + m.GetRow(2) * offset.z);
    c->SetTransform(m);
    c->SetScale(k.x, k.y, k.z, 0.0f, 0.0f, 0.0f);
}

// Shared end of the removed, deconstructed and stopped effect. The shatter needs the instance, so
// it comes before the reset; a repeated call finds no instance and just sets the same end state.
void Evolver::EndCocoon() {
    // The shatter is presentation: only where the local team sees it.
    if (m_cocoon && m_hasCocoon && IsVisibleToLocalTeam() && m_cocoon->GetDatabase())
        m_cocoon->ShatterIntoChunks(GetPosition(), m_velocity, Vector3());
    m_cocoon.reset();
    m_hasCocoon = false;
    m_progress = 1.0f;
}

void Evolver::DrawObject(Quarn3D_Camera* camera) {
    bool drawn = false;
    // An instance made without a model has no database and draws nothing, though the cocoon still
    // counts as standing.
    if (m_cocoon && m_cocoon->GetDatabase()) {
        m_cocoon->Render(camera, nullptr);
        drawn = true;
    }
    // Past the first third the cocoon alone stands for the evolver.
    if (m_hasCocoon && m_progress > kThird) {
        m_rendered = drawn ? 1 : 0;
        return;
    }
    Producer::DrawObject(camera);
}

bool Evolver::CancelBuild() {
    // Without a running build nothing is announced, and the caller gets false.
    if (!m_pBuildClassCurrent) return false;
    AudioPlaySound3DOnEntity("VX_NOSOUND", this, 0, nullptr);
    Advise("ShipUpgradeCancelled", this);
    return Producer::CancelBuild();
}

GameObject* Evolver::FinishBuild() {
    GameObject* ship = Producer::FinishBuild();
    // When the producer delivers no ship the evolver stays in play, and nothing is recorded or
    // announced.
    if (!ship) return nullptr;
    if (ship->IsCraft() && static_cast<Craft*>(ship)->GetCraftClass().m_isStarbase) {
        // A starbase stands level: only its heading is kept.
        Vector3 forward = ship->GetMatrix().GetRow(2);
        // A ship pointing straight up or down has no heading left after this, so world z is taken
        // instead of a zero direction.
        forward.y = 0.0f;
        Matrix34 level;
        Matrix34LookDirection(level, ship->GetPosition(),
                              forward.LengthSquared() > 0.0 ? forward : Vector3(0.0f, 0.0f, 1.0f));
        ship->SetTransform(level);
    }
    AudioPlaySound3DOnEntity("VX_NOSOUND", ship, 0, nullptr);
    Advise("ShipUpgradeComplete", ship);
    if (g_debriefingData) {
        if (ship->IsCraft()) g_debriefingData->SetCraftOrigin(*ship, CraftData::kEvolved);
        // Closes the evolver's own record as evolved away, while the new ship's record is marked
        // as begun by evolving.
        g_debriefingData->RecordCraftEvent(*this, CraftData::kEvolvedAway);
    }
    if (ship->IsCraft()) static_cast<Craft*>(ship)->SetCraftName(GetCraftName());
    if (GetTerrainServices().takeOverIdentity) GetTerrainServices().takeOverIdentity(*this, *ship);
    // Comes last because the record, the craft name and the identity above are all taken from this
    // object.
    Remove();
    return ship;
}

bool Evolver::Save(FileWriter& w) {
    bool ok = true;
    if (w.IsSavedGame()) ok = FileWriteVector(w, m_starbasePosition, "undef_vector3");
    // The producer's part is written even after a failed vector, but the failure is still
    // returned.
    return Producer::Save(w) && ok;
}

bool Evolver::Load(FileReader& r) {
    if (r.IsSavedGame()) {
        Vector3 p;
        // Read into a local first, so a short or non-finite value leaves the member as it was. The
        // vector precedes the producer's data, as in Save.
        if (!FileReadVector(r, p)) return false;
        if (!Vector3IsFinite(p)) {
            LERROR("Evolver::Load(): the remembered position is not finite\n");
            return false;
        }
        m_starbasePosition = p;
    }
    return Producer::Load(r);
}
