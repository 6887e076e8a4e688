// The craft process's part of the debug display: the craft panel's text for
// the ship-systems and energy views, and the goal, heading and formation
// lines of the other views. Presentation only: it reads the craft and its
// systems and writes nothing the simulation keeps.
#include <locale>
#include <sstream>

#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EnergyDistribution.h"
#include "object/SensorSystem.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "rules/RtsConfig.h"
#include "core/Matrix34.h"
#include "core/Rect2f.h"
#include "net/AiPath.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"

namespace {

// The two view numbers that get a text panel; DebugDraw sends these to DebugPanelLines and handles
// every other number with lines in the world.
constexpr int32_t kViewSystems = 6;
constexpr int32_t kViewEnergy = 7;

// Numbers as the stream prints floats, whatever the global locale.
class Line {
public:
    // The classic locale prints 1234.5 as "1234.5"; a global locale with digit grouping or a
    // decimal comma could otherwise change the panel text.
    Line() { m_out.imbue(std::locale::classic()); }
    // A member template, so it can be called on a temporary: the one-line `(Line() << ...).Text()`
    // uses below depend on that.
    template <class T>
    Line& operator<<(const T& v) {
        m_out << v;
        return *this;
    }
    // Counts significant digits, not decimals, because the stream stays in its default float
    // format: with 4, 12.3456 prints as 12.35. Without this call the stream uses 6.
    Line& Precision(int digits) {
        m_out.precision(digits);
        return *this;
    }
    std::string Text() const { return m_out.str(); }

private:
    std::ostringstream m_out;
};

// "Name" current " / " maximum, then the state word of the disabled flags.
std::string SystemLine(const char* name, const ShipSystem* s, const char* on, const char* off) {
    // A missing system prints as "0 / 0" with the `off` word, so the panel keeps its line count
    // whatever the craft carries. A null `on` leaves the state word out altogether, and `off` is
    // then not looked at.
    Line l;
    l << name << (s ? s->m_health : 0.0f) << " / " << (s ? s->m_maxHealth : 0.0f);
    if (on) l << (s && !s->IsDisabled() ? on : off);
    return l.Text();
}

}  // namespace

std::vector<std::string> CraftProcess::DebugPanelLines(int32_t view) const {
    std::vector<std::string> lines;
    if (!me) return lines;
    if (view == kViewSystems) {
        // The casts are unchecked, so each slot has to hold the class named here. An empty slot
        // stays null through the cast, and each use below tests for it.
        const ShipSystem* engines = me->GetSystem(SYSTEM_ENGINES);
        const auto* shields = static_cast<const ShieldSystem*>(me->GetSystem(SYSTEM_SHIELDS));
        const auto* weapons = static_cast<const WeaponSystem*>(me->GetSystem(SYSTEM_WEAPONS));
        const auto* sensors = static_cast<const SensorSystem*>(me->GetSystem(SYSTEM_SENSORS));
        lines.push_back(SystemLine("Engines: ", engines, " en", " dis"));
        lines.push_back(SystemLine("Shield Gen : ", shields, " up", " down"));
        {
            Line l;
            // This is the shield's hit points, apart from the generator's health on the line
            // before. The word follows m_shieldsDown rather than IsDisabled, so the two lines can
            // disagree, for example an enabled generator with its shields down.
            l << "Shield HP : " << (shields ? shields->m_shieldHitPoints : 0.0f) << " / "
              << (shields ? shields->m_maxShieldHitPoints : 0.0f)
              << (shields && !shields->m_shieldsDown ? " up" : " down");
            lines.push_back(l.Text());
        }
        lines.push_back(
            (Line() << "Shield Recharge : " << (shields ? shields->m_rechargeRate : 0.0f)).Text());
        lines.push_back(SystemLine("Weapons: ", weapons, " en", " dis"));
        lines.push_back((Line() << "Weapon Pool : " << (weapons ? weapons->GetEnergyPool() : 0.0f)).Text());
        lines.push_back((Line() << "Vorlance Range : " << (weapons ? weapons->m_maxBeamRange : 0.0f)).Text());
        lines.push_back((Line() << "Vexon Range : " << (weapons ? weapons->m_maxTorpedoRange : 0.0f)).Text());
        lines.push_back(
            (Line() << "Weapon Range : " << (weapons ? weapons->m_maxRangeNonSpecial : 0.0f)).Text());
        lines.push_back(SystemLine("Sensors: ", sensors, " en", " dis"));
        lines.push_back((Line() << "Sensor Range : " << (sensors ? sensors->GetRange() : 0.0f)).Text());
        lines.push_back(SystemLine("Hull: ", me->GetSystem(SYSTEM_HULL), nullptr, nullptr));
        lines.push_back((Line() << "Mass: " << me->GetCraftClass().m_mass).Text());
        float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
        Matrix34GetEulerAngles(me->GetMatrix(), pitch, yaw, roll);
        lines.push_back(
            (Line().Precision(4) << "p:      " << pitch << " y:      " << yaw << " r:      " << roll).Text());
        // Call sites: a direct-control proxy adds its partner's angles, up
        // vectors and steering values (direct control), and the first
        // weapon of kind "CLKD" its warp duration and cooldown (weapons).
        return lines;
    }
    if (view == kViewEnergy) {
        // Any autonomy value other than 1 ends the panel after this one line, so neither the
        // combat state nor the energy shares are shown.
        if (EnergyTriangleAutonomy != 1) {
            lines.push_back("Manual Energy Triangle");
            return lines;
        }
        const bool noShields = !me->GetSystem(SYSTEM_SHIELDS);
        const bool lowShields = me->GetShieldFraction() < cfgEnergyTriangleLowShields;
        // Tactics 0 counts as combat even without a recent hit or shot, and it always reaches the
        // plain "In combat" line, since the low-shield branch excludes it. With Tactics 1 and a
        // hit in the last 6 units of time, low or missing shields select the second line.
        if (me->WasHitWithin(6.0f) || me->HasShotWithin(6.0f) || Tactics == 0) {
            if (Tactics == 2)
                lines.push_back("In combat: defensive Tactics");
            else if (Tactics != 0 && (lowShields || noShields))
                lines.push_back("In combat: Low shields, tactics not aggressive");
            else
                lines.push_back("In combat");
        } else {
            lines.push_back(lowShields ? "Not in combat: shields low" : "Not in combat");
        }
        // The array is ordered engines, weapons, shields, but the text prints engines, shields,
        // weapons: {0.5, 0.2, 0.3} gives "E: 0.5 S: 0.3 W: 0.2". Swapping either order alone would
        // mislabel the shares.
        const EnergyDistribution* e = me->GetEnergyDistribution();
        const float engines = e ? e->m_current[0] : 0.0f, weapons = e ? e->m_current[1] : 0.0f,
                    shields = e ? e->m_current[2] : 0.0f;
        lines.push_back((Line() << "E: " << engines << " S: " << shields << " W: " << weapons).Text());
    }
    return lines;
}

void CraftProcess::DebugDraw(const Rect2f& area, int32_t view) {
    if (!me) return;
    const CraftProcessServices& s = GetCraftProcessServices();
    // The text views return here even when no text callback is set, so they never fall through to
    // the line drawing.
    if (view == kViewSystems || view == kViewEnergy) {
        if (s.debugText) s.debugText(area, DebugPanelLines(view));
        return;
    }
    if (!s.debugLine) return;
    const Vector3 at = me->GetTransformPosition();
    const Vector3 zero;
    // The yellow line needs a planned path, a non-negative path number and a goal that differs
    // from the zero vector, which is taken as no goal.
    if (PlannedPath && PrimaryPathNum >= 0 && (CurrentGoal - zero).LengthSquared() > 0.0) {
        const float yellow[3] = {1.0f, 1.0f, 0.0f};
        s.debugLine(at, CurrentGoal, yellow);
    }
    if (const ControlInterface* c = me->GetControl()) {
        const float green[3] = {0.0f, 1.0f, 0.0f};
        s.debugLine(at, at + c->GetHeading() * c->m_arrivalRadius, green);
    }
    if (IsOwnFleetLeader()) {
        Vector3 orientation;
        const FormationServices& f = GetFormationServices();
        // The callback is optional and fills `orientation` through its argument; the line is drawn
        // only when it reports success. A unit orientation gives a line of 200 units.
        if (f.fleetOrientation && f.fleetOrientation(me->m_AIFleet, orientation)) {
            const float blue[3] = {0.0f, 0.5f, 1.0f};
            s.debugLine(at, at + orientation * 200.0f, blue);
        }
    }
}
