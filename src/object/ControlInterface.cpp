/*
 * Wraps angles, grants or refuses warp requests, saves the common control state and picks the
 * controller that suits a craft's physics type. CreateControlInterface reads the craft's class and
 * hands back a new controller plus, for the smooth and skarn types, a new impulse interface; the
 * caller has to delete both.
 */
#include "object/ControlInterface.h"

#include <cmath>

#include "core/LDetMath.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/ImpulseInterface.h"
#include "object/SkarnControl.h"
#include "object/SmoothControl.h"
#include "services/File.h"
#include "services/FileReader.h"

bool g_missionAllowWarp = true;

namespace {
constexpr double kTwoPi = double(6.2831855f);
constexpr double kPi = double(3.1415927f);
// Beyond this the add-or-subtract loops would run for a long time.
constexpr double kWrapReduceBeyond = 64.0 * kPi;
}  // namespace

double WrapAngleTwoPi(double a) {
    if (!std::isfinite(a)) return a;
    if (std::fabs(a) > kWrapReduceBeyond) a = LDetMath::Fmod(a, kTwoPi);
    while (a < 0.0) a += kTwoPi;
    while (a > kTwoPi) a -= kTwoPi;
    return a;
}

// The result lies between -pi and pi, both ends included: 4.0 becomes 4.0 - 6.283 = -2.283.
double WrapAnglePi(double a) {
    if (!std::isfinite(a)) return a;
    if (std::fabs(a) > kWrapReduceBeyond) a = LDetMath::Fmod(a, kTwoPi);
    while (a < -kPi) a += kTwoPi;
    while (a > kPi) a -= kTwoPi;
    return a;
}

bool ControlInterface::SetTryWarp(bool request) {
    bool setupAllows = true;
    if (Transport* t = Transport::GetSessionTransport())
        if (GameSetup* s = t->GetGameSetup()) setupAllows = s->IsWarpEnabled();
    // Without a session or a game set-up setupAllows stays true, so the request and the mission's
    // switch decide alone.
    m_tryWarp = request && g_missionAllowWarp && setupAllows;
    return m_tryWarp;
}

bool ControlInterface::Save(FileWriter& w) const {
    return FileWriteBool(w, m_tryWarp, "tryWarp") && FileWriteFloat(w, m_timeOfLastWarp, "timeOfLastWarp") &&
           FileWriteBool(w, m_frozen, "frozen");
}

bool ControlInterface::Load(FileReader& r) {
    // Reads in the order Save writes; an item that fails leaves the later ones unread.
    return FileReadBool(r, m_tryWarp) && FileReadFloat(r, m_timeOfLastWarp) && FileReadBool(r, m_frozen);
}

void StationControl::Simulate(float dt) {
    Matrix34 t;
    Matrix34PreRotateEulerScaled(t, m_craft->GetMatrix(), m_craft->m_omega, dt);
    m_craft->SetTransform(t);
}

ControlInterface* CreateControlInterface(Craft& craft, ImpulseInterface*& impulse) {
    impulse = nullptr;
    const CraftClass& c = craft.GetCraftClass();
    switch (c.m_physicsType) {
        case PHYSICS_SMOOTH:
            // The impulse interface is made only once the parameter set proves to have the right
            // type; otherwise the craft ends up with cNoControl and a null impulse.
            if (const SmoothParameterSet* set = dynamic_cast<const SmoothParameterSet*>(c.m_physicsSet)) {
                impulse = new DefaultImpulseInterface();
                return new SmoothControl(craft, *set);
            }
            break;
        case PHYSICS_SKARN:
            if (const SkarnParameterSet* set = dynamic_cast<const SkarnParameterSet*>(c.m_physicsSet)) {
                impulse = new DefaultImpulseInterface();
                return new SkarnControl(craft, *set);
            }
            break;
        case PHYSICS_STATION:
            return new StationControl(craft);
        default:
            break;
    }
    return new cNoControl();
}
