/*
 * Runs the black hole as a hazard in the simulation. The class record reads and bounds the tuning
 * values, then makes pooled objects that enter one shared list when constructed and leave it when
 * destroyed. Each step turns the hole, then asks the scanner grid for crafts in the gravity radius
 * and lets Pull change their velocity. Killing is separate: the event radius is handed on as the
 * effect radius, and AffectObject marks and destroys a craft. The planner box is remembered by
 * value, so it can be withdrawn with the arguments it was added with.
 */
#include "terrain/BlackHole.h"

#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EngineSystem.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"

LCONFIG_DEFINE_FLOAT(cfg_BLACKHOLE_WARP_SUPPRESSION_RADIUS_MULTIPLIER, 2.0f, true);

namespace {
// A function-local static is built on first use, so the list exists whenever the first hole is
// constructed.
std::vector<BlackHole*>& List() {
    static std::vector<BlackHole*> s_list;
    return s_list;
}
}  // namespace

// --- the class record ---

BlackHoleClass::BlackHoleClass() {
    m_signature = kSignature;
    m_moveBelowCombatArea = true;
}

BlackHoleClass::BlackHoleClass(const BlackHoleClass& base, ParameterDB& file)
    : AreaEffectObjectClass(base, file) {
    const char* name = file.FileName();
    file.GetFloat("GravityRadius", m_gravityRadius, 50.0f);
    file.GetFloat("EventRadius", m_eventRadius, 10.0f);
    file.GetFloat("Rotation", m_rotation, 0.02f);
    file.GetFloat("ScaleSize", m_scaleSize, 1.0f);
    file.GetFloat("GravityForce", m_gravityForce, 50.0f);
    m_gravityRadius = ClampedNonNegative(m_gravityRadius, name, "GravityRadius");
    m_eventRadius = ClampedNonNegative(m_eventRadius, name, "EventRadius");
    m_gravityForce = ClampedNonNegative(m_gravityForce, name, "GravityForce");
    if (!std::isfinite(m_rotation)) {
        LWARN("%s: \"Rotation\" is not a number; 0 taken\n", name);
        m_rotation = 0.0f;
    }
    // The negated comparison also catches a value that is not a number, and zero is refused
    // because InitTransform would flatten the model with it.
    if (!std::isfinite(m_scaleSize) || !(m_scaleSize > 0.0f)) {
        LWARN("%s: \"ScaleSize\" must be a number above 0; 1 taken\n", name);
        m_scaleSize = 1.0f;
    }
    // Must follow the clamping, or a negative or non-finite event radius would reach the effect
    // radius and the planner margin.
    m_effectRadius = m_eventRadius;
}

ObjectClass* BlackHoleClass::DeriveFromOdf(ParameterDB& file) { return new BlackHoleClass(*this, file); }

const NamedId* BlackHoleClass::GetType() const {
    return NamedIdRegister("BlackHoleClass", GetAreaEffectObjectClassTypeNode());
}

GameObject* BlackHoleClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<BlackHole>(*this, outsideLockstep);
}

// --- the object ---

BlackHole::BlackHole(BlackHoleClass& objectClass, bool outsideLockstep)
    : AreaEffectObject(objectClass, outsideLockstep) {
    m_kindFlags |= KIND_BLACK_HOLE;
    List().push_back(this);
}

BlackHole::~BlackHole() {
    // The box goes first, while the members that describe it still exist.
    RemovePlannerObstacle();
    std::vector<BlackHole*>& list = List();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty()) list.shrink_to_fit();
}

const std::vector<BlackHole*>& BlackHole::GetList() { return List(); }

const NamedId* BlackHole::GetType() const {
    return NamedIdRegister("BlackHole", GetAreaEffectObjectTypeNode());
}

float BlackHole::GetWarpSuppressionRadius() const {
    return GetRadius() * cfg_BLACKHOLE_WARP_SUPPRESSION_RADIUS_MULTIPLIER;
}

void BlackHole::InitTransform(const Matrix34& transform) {
    AreaEffectObject::InitTransform(transform);
    const float s = GetBlackHoleClass().m_scaleSize;
    SetScale(Vector3(s, s, s));
    SetScaled(true);
}

void BlackHole::Simulate(float dt) {
    const BlackHoleClass& c = GetBlackHoleClass();
    Matrix34 spun;
    Matrix34PreRotateEulerScaled(spun, GetMatrix(), Vector3(0.0f, 1.0f, 0.0f), dt * c.m_rotation);
    // Made orthonormal again, as a planet's turn is: the rounding of each
    // turn would drift the frame, and a saved frame that is not orthonormal
    // is rebuilt on load, so the loaded hole would turn apart.
    const Vector3 position = spun.GetRow(3);
    Matrix34FromUpForward(spun, spun.GetRow(1), spun.GetRow(2));
    spun.SetRow(3, position);
    SetTransform(spun);
    // The results are chained through resultLink, which is read after Pull returns, so Pull must
    // leave the entries alone. It changes only the velocity.
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(GetPosition(), c.m_gravityRadius); e;
         e = e->resultLink)
        if (Craft* craft = static_cast<Craft*>(e->owner)) Pull(*craft, dt);
}

void BlackHole::Pull(Craft& craft, float dt) const {
    const BlackHoleClass& c = GetBlackHoleClass();
    if (craft.IsDead()) return;
    const Vector3 toward = GetPosition() - craft.GetPosition();
    const double s = toward.LengthSquared();
    const double d = s > 0.0 ? std::sqrt(s) : 0.0;
    if (d > c.m_gravityRadius) return;
    if (craft.IsSystemWorking(SYSTEM_ENGINES)) return;
    // No engine system: no speed to cap the fall with, so no fall.
    const auto* engines = dynamic_cast<const EngineSystem*>(craft.GetSystem(SYSTEM_ENGINES));
    if (!engines) return;
    // The configured force is the acceleration at the rim, rising with the inverse square inward.
    // With force 50 and radius 50, g is 125000: 50 at distance 50, 200 at distance 25. Below
    // distance 1 it stays at g, so the division cannot blow up.
    const double g = double(c.m_gravityForce) * c.m_gravityRadius * c.m_gravityRadius;
    const double a = s >= 1.0 ? g / s : g;
    // At the centre there is no direction to pull in.
    const Vector3 unit = d > 0.0 ? toward * float(1.0 / d) : Vector3Zero;
    const Vector3 v = craft.m_velocity + unit * float(a * dt);
    // The engines' own top speed: a disabled engine's performance would
    // hold the fall at nearly nothing.
    const float cap = engines->GetMaxSpeed(10000.0f, false);
    const double speed = v.Length();
    // The whole velocity is capped, not just the pull's part: length 80 under a cap of 40 is
    // halved.
    if (cap > speed)
        craft.m_velocity = v;
    else
        craft.m_velocity = speed > 0.0 ? v * float(cap / speed) : Vector3Zero;
}

void BlackHole::AddPlannerObstacle() {
    const CraftPlannerServices& planner = GetCraftPlannerServices();
    if (!planner.addCostBox) return;
    // Dropping the old box first makes a repeated call move the obstacle instead of adding a
    // second one.
    RemovePlannerObstacle();
    const float margin = BLACKHOLE_PATHING_SAFETY_COEFFICIENT * GetBlackHoleClass().m_effectRadius;
    if (!(margin > 0.0f)) return;
    const int32_t cost = static_cast<int32_t>(BLACKHOLE_PATHING_COST);
    // Kept because removal must name the same box even if the hole has moved since.
    m_boxAt = GetPosition();
    m_boxMargin = margin;
    m_boxRegistered = planner.addCostBox(m_boxAt, m_boxAt, margin, margin * 0.25f, &cost);
}

void BlackHole::RemovePlannerObstacle() {
    if (!m_boxRegistered) return;
    m_boxRegistered = false;
    const CraftPlannerServices& planner = GetCraftPlannerServices();
    if (planner.removeCostBox) planner.removeCostBox(m_boxAt, m_boxAt, m_boxMargin, m_boxMargin * 0.25f);
}

void BlackHole::AffectObject(Craft& craft, float /*dt*/) {
    // Destroyed again every cycle, a dying craft would have its dying cut
    // short again and again.
    if (craft.IsDying()) return;
    // Centre and flag are set before ShipDestroyed, so they are in place for whatever it sets off.
    craft.m_blackHoleCenter = GetPosition();
    craft.m_blackHoleDeath = true;
    craft.ShipDestroyed(0);
}

// Walks backwards, so the newest match wins, not the nearest. The caller squares the range: 900
// for 30 units.
BlackHole* FindBlackHoleNear(const Vector3& point, float squaredDistance) {
    const std::vector<BlackHole*>& list = List();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (Vector3DistanceSquared((*it)->GetPosition(), point) < squaredDistance) return *it;
    return nullptr;
}
