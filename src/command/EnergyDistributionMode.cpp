/*
 * Lets the player split a craft's energy between engines, weapons and shields by moving a dot
 * inside a circle. Update turns stick and mouse into a direction, MoveDot shifts and clamps the
 * dot, and ComputeShares derives the split from its distances to three icons; the set-energy
 * message then sends that split out. FeedbackMarker goes the other way, from the craft's actual
 * split to a point. The dot, centre and radius are in the region's own coordinates, and share
 * arrays run engines, weapons, shields.
 */
#include "command/EnergyDistributionMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/AudioSound.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "core/LConfigValue.h"
#include "core/LXML.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EnergyDistribution.h"
#include "object/GameObject.h"
#include "rules/Race.h"
#include "services/NamedId.h"
#include "ui/InputControls.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"

LCONFIG_DEFINE_FLOAT(cfg_SoundTime, 0.1f, false);
LCONFIG_DEFINE_FLOAT(cfg_FadeInTime, 0.5f, false);
LCONFIG_DEFINE_FLOAT(cfg_BaseFreq, 22050.0f, false);
LCONFIG_DEFINE_FLOAT(cfg_FreqMod, 2.0f, false);
LCONFIG_DEFINE_FLOAT(cfg_energy_distribution_distance_to_optimal_value, 0.07f, false);

namespace {

// Indexed by the same constants as m_named. The region and the dot take their names from the
// layout instead, so Find is given those separately.
const char* const kNames[] = {nullptr, "SweetSpots",  "SnapIcons",   "EnergyDistributionDotFeedback",
                              nullptr, "EnginesIcon", "WeaponsIcon", "ShieldIcon"};

Vector2 RectCentre(const Rect2f& r) { return Vector2(r.x + r.width * 0.5f, r.y + r.height * 0.5f); }

float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

void SendFrame(StandardComponent* component, float percent) {
    if (!component) return;
    UIEvent event{MessageId("UI_SET_ANIMATION_FRAME")};
    event.SetFloat(percent, "percent");
    component->HandleEvent(&event);
}

void SendText(StandardComponent* component, float value) {
    if (!component) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    UIEvent event{MessageId("UI_SET_TEXT"), text};
    component->HandleEvent(&event);
}

// The circle of points whose distances to a and b are in the ratio p : q.
bool ApolloniusCircle(const Vector2& a, const Vector2& b, float p, float q, Vector2& centre, float& radius) {
    // Equal parts describe a straight line, not a circle, and would make 1 - k zero below. The
    // outputs are left untouched.
    if (p <= 0.0f || q <= 0.0f || p == q) return false;
    const float k = p / q;
    // The two points on the line through a and b that have the wanted ratio, one between them and
    // one beyond, are the ends of a diameter. With a at 0, b at 3 and 2 : 1, they are 2 and 6, so
    // the centre is 4 and the radius 2.
    const Vector2 inner((a.x + k * b.x) / (1.0f + k), (a.y + k * b.y) / (1.0f + k));
    const Vector2 outer((a.x - k * b.x) / (1.0f - k), (a.y - k * b.y) / (1.0f - k));
    centre = Vector2((inner.x + outer.x) * 0.5f, (inner.y + outer.y) * 0.5f);
    radius = Distance(inner, outer) * 0.5f;
    return true;
}

struct EnergyIds {
    MessageId center{"UI_CENTER"};
    MessageId setEnergy{"MODE_SET_ENERGY_DISTRIBUTION"};
};

}  // namespace

EnergyDistributionMode::EnergyDistributionMode(StandardContainer* parent) : UIMode(parent) {
    // Starts with a full interval, so the first sound update acts at once and does not wait.
    m_soundTick = cfg_SoundTime;
}

EnergyDistributionMode::~EnergyDistributionMode() {
    // Deleting null does nothing, so slots that never got a sound need no test.
    for (auto& sound : m_sounds) delete sound.Get();
}

void EnergyDistributionMode::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    if (const LXMLElement* p = element->FindChildElement("Properties")) {
        m_stick = ParseStickName(p->GetAttribute("targetingStick", "left"));
        m_deadZone = p->GetAttributeFloat("deadZoneRadius", 0.2f);
        m_regionName = p->GetAttribute("energyRegion", "");
        m_dotName = p->GetAttribute("dotComponent", "");
        m_sensitivity = p->GetAttributeFloat("dotSensitivity", 1.0f);
    }
    UIMode::ReadProperties(element);
}

// Looks a component up by name and keeps it in the slot while it exists. A failed search is not
// remembered, so a component that appears later is still found. inPanel searches the control panel
// instead of this mode's own children.
StandardComponent* EnergyDistributionMode::Find(LSafePointer<StandardComponent>& slot, const char* name,
                                                bool inPanel) {
    if (slot.Get()) return slot.Get();
    if (!name || !name[0]) return nullptr;
    StandardComponent* found = nullptr;
    if (inPanel) {
        if (StandardComponent* panel = FindByName("ControlPanelShell"))
            found = panel->FindChild(name, nullptr);
    } else {
        found = FindChild(name, nullptr);
    }
    slot = found;
    return found;
}

bool EnergyDistributionMode::HandleEvent(UIEvent* event) {
    const EnergyIds& ids = CurrentIds<EnergyIds>();
    if (event->GetType() == ids.center) return OnCenter(event);
    if (event->GetType() == ids.setEnergy) return OnSetEnergyDistribution(event);
    return UIMode::HandleEvent(event);
}

// Each share is proportional to one over the distance, and the three add up to 1. Distances 1, 2
// and 2 give 1 / (0.5 + 0.5 + 1) = 0.5 for the first and 0.25 for each of the others.
void EnergyDistributionMode::SharesFromDistances(float dE, float dW, float dS, float shares[3]) {
    const float d[3] = {dE, dW, dS};
    int zeros = 0;
    // Each comparison adds 0 or 1. A zero distance must be caught here, before the divisions
    // below.
    for (float v : d) zeros += v == 0.0f;
    if (zeros > 0) {
        // Icons at the dot split it equally; the others get nothing.
        for (int i = 0; i < 3; ++i) shares[i] = d[i] == 0.0f ? 1.0f / zeros : 0.0f;
        return;
    }
    shares[0] = 1.0f / (dE / dW + dE / dS + 1.0f);
    shares[1] = 1.0f / (dW / dE + dW / dS + 1.0f);
    shares[2] = 1.0f / (dS / dE + dS / dW + 1.0f);
}

// Pulls a split close to 80/10/10 onto it exactly and tells which share leads: 1 weapons, 2
// engines, 3 shields, 0 for no preset. All three values must lie within t. With t = 0.07, engines
// 0.14, weapons 0.75 and shields 0.11 become 0.1, 0.8 and 0.1, and the result is 1.
int EnergyDistributionMode::SnapToPreset(float s[3], float t) {
    auto near = [t](float v, float target) { return std::fabs(v - target) < t; };
    int snapped = 0;
    if (near(s[1], 0.8f) && near(s[0], 0.1f) && near(s[2], 0.1f)) {
        s[1] = 0.8f, s[0] = 0.1f, s[2] = 0.1f;
        snapped = 1;
    }
    if (near(s[0], 0.8f) && near(s[1], 0.1f) && near(s[2], 0.1f)) {
        s[0] = 0.8f, s[1] = 0.1f, s[2] = 0.1f;
        snapped = 2;
    }
    if (near(s[2], 0.8f) && near(s[1], 0.1f) && near(s[0], 0.1f)) {
        s[2] = 0.8f, s[1] = 0.1f, s[0] = 0.1f;
        snapped = 3;
    }
    return snapped;
}

Vector2 EnergyDistributionMode::ClampToCircle(const Vector2& dot, const Vector2& centre, float radius) {
    const float dx = dot.x - centre.x, dy = dot.y - centre.y;
    // Comparing squares spares the root for a dot that is already inside.
    if (dx * dx + dy * dy <= radius * radius) return dot;
    // Outside, the direction is kept and only the length is cut: (6, 8) about the origin with
    // radius 5 becomes (3, 4).
    const float a = std::atan2(dy, dx);
    return Vector2(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
}

// Undoes SharesFromDistances: the ratio of two shares fixes a circle of possible points, and the
// point sought lies where the engine-weapon circle crosses the engine-shield circle. out is
// written only on success.
bool EnergyDistributionMode::FeedbackPoint(const Vector2& E, const Vector2& W, const Vector2& S,
                                           const float s[3], const Vector2& near, Vector2& out) {
    Vector2 c1, c2;
    float r1 = 0.0f, r2 = 0.0f;
    // Distances are inverse to shares: |P-E| : |P-W| = w : e.
    if (!ApolloniusCircle(E, W, s[1], s[0], c1, r1) || !ApolloniusCircle(E, S, s[2], s[0], c2, r2))
        return false;
    const float d = Distance(c1, c2);
    // Circles that share a centre, lie too far apart or lie one inside the other have no usable
    // crossing.
    if (d == 0.0f || d > r1 + r2 || d < std::fabs(r1 - r2)) return false;
    // a is the way from c1 along the line of centres to the chord through both crossings, and h is
    // half that chord. Radii of 5 and 5 at distance 8 give a = 64 / 16 = 4 and h = 3.
    const float a = (r1 * r1 - r2 * r2 + d * d) / (2.0f * d);
    // When the circles just touch, rounding can push the difference below zero, and the root would
    // not be a number.
    const float h = std::sqrt(std::max(0.0f, r1 * r1 - a * a));
    const Vector2 m(c1.x + a * (c2.x - c1.x) / d, c1.y + a * (c2.y - c1.y) / d);
    const Vector2 p1(m.x + h * (c2.y - c1.y) / d, m.y - h * (c2.x - c1.x) / d);
    const Vector2 p2(m.x - h * (c2.y - c1.y) / d, m.y + h * (c2.x - c1.x) / d);
    // The crossings mirror each other across the line of centres; the one closer to the given
    // point wins.
    out = Distance(p1, near) <= Distance(p2, near) ? p1 : p2;
    return true;
}

// Measures the space the dot may move in. ComputeShares and the clamp rely on these values, so
// this runs when the focus changes and when the mode is activated.
void EnergyDistributionMode::RegionGeometry() {
    StandardComponent* region = Find(m_named[N_REGION], m_regionName.c_str(), false);
    StandardComponent* dot = Find(m_named[N_DOT], m_dotName.c_str(), true);
    if (region) {
        const Rect2f r = region->GetRegion();
        m_centre = Vector2(r.width * 0.5f, r.height * 0.5f);
        m_radius = std::min(r.width * 0.5f, r.height * 0.5f);
    }
    if (dot) {
        const Rect2f d = dot->GetRegion();
        m_dot = Vector2(d.x + d.width * 0.5f, d.y + d.height * 0.5f);
        // Half the dot's shorter side comes off, so that the drawn dot and not just its centre
        // keeps inside the rim. A region of 200 x 160 with a dot of 20 x 20 gives 80 - 10 = 70.
        m_radius -= d.width < d.height ? d.width * 0.5f : d.height * 0.5f;
    }
}

// Moves the drawn component only. m_dot keeps its value, so the two may differ while the dot rests
// on a sweet spot.
void EnergyDistributionMode::PlaceDot(const Vector2& centre) {
    StandardComponent* dot = Find(m_named[N_DOT], m_dotName.c_str(), true);
    if (!dot) return;
    Rect2f r = dot->GetRegion();
    r.x = centre.x - r.width * 0.5f;
    r.y = centre.y - r.height * 0.5f;
    dot->SetRegion(r);
}

void EnergyDistributionMode::ComputeShares() {
    // The drawn dot jumps to the middle of a sweet spot, but m_dot stays where the player steered
    // it. If the jump were written back, small steps would be undone on each frame and the dot
    // could hardly leave the spot.
    Vector2 centre = m_dot;
    if (StandardContainer* spots =
            dynamic_cast<StandardContainer*>(Find(m_named[N_SWEET], kNames[N_SWEET], false))) {
        for (int i = 0; i < spots->GetChildCount(); ++i) {
            const Rect2f r = spots->GetChild(i)->GetRegion();
            // The edges count as inside, and where spots overlap the first child wins.
            if (m_dot.x >= r.x && m_dot.x <= r.x + r.width && m_dot.y >= r.y && m_dot.y <= r.y + r.height) {
                centre = RectCentre(r);
                break;
            }
        }
    }
    PlaceDot(centre);
    StandardComponent* dot = Find(m_named[N_DOT], m_dotName.c_str(), true);
    StandardComponent* icons[3] = {Find(m_named[N_ENGINES_ICON], kNames[N_ENGINES_ICON], true),
                                   Find(m_named[N_WEAPONS_ICON], kNames[N_WEAPONS_ICON], true),
                                   Find(m_named[N_SHIELD_ICON], kNames[N_SHIELD_ICON], true)};
    // With the dot or an icon missing, the shares keep their last values.
    if (dot && icons[0] && icons[1] && icons[2]) {
        // Read after PlaceDot, so the shares match what is drawn. Screen rectangles are used
        // because the dot and the icons need not have the same parent.
        const Vector2 at = RectCentre(dot->GetScreenRect());
        SharesFromDistances(Distance(at, RectCentre(icons[0]->GetScreenRect())),
                            Distance(at, RectCentre(icons[1]->GetScreenRect())),
                            Distance(at, RectCentre(icons[2]->GetScreenRect())), m_shares);
    }
    if (StandardComponent* panel = FindByName("ControlPanelShell")) {
        SendText(panel->FindChild("ShieldsText", nullptr), m_shares[2]);
        SendText(panel->FindChild("WeaponsText", nullptr), m_shares[1]);
        SendText(panel->FindChild("EnginesText", nullptr), m_shares[0]);
    }
}

bool EnergyDistributionMode::OnCenter(UIEvent*) {
    // Only the dot's position is set; the shares follow from it as they do for any other position.
    m_dot = m_centre;
    ComputeShares();
    return true;
}

bool EnergyDistributionMode::OnSetEnergyDistribution(UIEvent*) {
    Craft* focus = GetFocusCraft(false);
    if (!focus) return true;
    // The physics ship is local: it takes the split at once.
    if (UnderDirectControl(*focus))
        if (Craft* ship = LocalPhysicsShip())
            ship->SetEnergyDistribution(m_shares[0], m_shares[1], m_shares[2]);
    // Works on m_shares in place, so the order sent below carries the exact preset values.
    const int snapped = SnapToPreset(m_shares, cfg_energy_distribution_distance_to_optimal_value);
    if (snapped) {
        // In the order of SnapToPreset's results, which start at 1; hence the index snapped - 1.
        static const char* const kSnaps[3] = {"WeaponsSnap", "EnginesSnap", "ShieldSnap"};
        if (StandardComponent* snaps = Find(m_named[N_SNAPS], kNames[N_SNAPS], false))
            if (StandardComponent* snap = snaps->FindChild(kSnaps[snapped - 1], nullptr)) {
                const Rect2f r = snap->GetRegion();
                m_dot = Vector2(r.x, r.y);
            }
    }
    SetSelectionEnergyDistribution(m_shares[0], m_shares[1], m_shares[2], m_dot.x, m_dot.y);
    return true;
}

// Moves the dot by direction, sensitivity and time, so the speed does not depend on the frame
// rate: a full push of 1 with sensitivity 100 and dt 0.02 moves it 2 units. Returns false when
// there was no movement.
bool EnergyDistributionMode::MoveDot(const Vector2& v, float dt) {
    if (v.x == 0.0f && v.y == 0.0f) {
        if (m_soundsStarted) StopSounds();
        return false;
    }
    m_dot = ClampToCircle(Vector2(m_dot.x + v.x * m_sensitivity * dt, m_dot.y + v.y * m_sensitivity * dt),
                          m_centre, m_radius);
    // Must come before UpdateSounds, which does nothing until the sounds are marked as started.
    if (!m_soundsStarted) StartSounds();
    ComputeShares();
    UpdateSounds(dt);
    return true;
}

void EnergyDistributionMode::StartSounds() {
    const Race* race = LocalRace;
    if (race) {
        const char* names[3] = {race->edEngineSound, race->edWeaponSound, race->edShieldSound};
        for (int i = 0; i < 3; ++i) {
            AudioSound* sound = m_sounds[i].Get();
            // Each looping sound is created once and then replayed after a stop. Creating or
            // restarting one also restarts the fade-in clock.
            if (!sound) {
                sound = AudioPlaySound2D(names[i], kSoundLoops | kSoundFrequencyControl, nullptr);
                m_sounds[i] = sound;
                m_sinceStart = 0.0f;
            } else if (!sound->IsPlaying()) {
                sound->Play();
                m_sinceStart = 0.0f;
            }
        }
    }
    // Set even when there is no local race, so a silent movement does not come back here on every
    // frame.
    m_soundsStarted = true;
}

void EnergyDistributionMode::UpdateSounds(float dt) {
    if (!m_soundsStarted) return;
    // Both clocks run on every call, but frequency and volume change only once more than
    // cfg_SoundTime seconds have built up.
    m_soundTick += dt;
    m_sinceStart += dt;
    if (m_soundTick <= cfg_SoundTime) return;
    m_soundTick = 0.0f;
    // A zero radius gives no volume rather than 0/0.
    const float reach = m_radius > 0.0f ? Distance(m_dot, m_centre) / m_radius : 0.0f;
    for (int i = 0; i < 3; ++i) {
        AudioSound* sound = m_sounds[i].Get();
        if (!sound) continue;
        // The pitch rises with the share: with the default settings a share of 0.5 gives 22050 + 2
        // * 22050 * 0.5 = 44100.
        sound->SetFrequency(static_cast<uint32_t>(cfg_BaseFreq + cfg_FreqMod * cfg_BaseFreq * m_shares[i]));
        // Silent at the centre and loudest at the rim, where a share of 0.8 gives 0.8 * 1.25 = 1.
        float volume = std::max(0.0f, m_shares[i] * 1.25f * reach);
        const float current = sound->GetVolume();
        // Within the fade-in time a rising volume climbs in steps. By default a step is 0.1 / 0.5,
        // a fifth of the wanted volume, so 0.5 is approached by 0.1 at a time. A falling volume is
        // set at once.
        if (m_sinceStart < cfg_FadeInTime && volume > current)
            volume = std::min(1.0f, current + volume * cfg_SoundTime / cfg_FadeInTime);
        sound->SetPlayVolume(volume);
    }
}

// Stops playback but keeps the sound objects, which StartSounds plays again.
void EnergyDistributionMode::StopSounds() {
    for (auto& slot : m_sounds)
        if (AudioSound* sound = slot.Get(); sound && sound->IsPlaying()) sound->Stop();
    m_soundsStarted = false;
}

// The preview shows the split being chosen and the actual indicator the craft's present one.
// Without a focus craft only the preview is refreshed.
void EnergyDistributionMode::Indicators() {
    StandardComponent* panel = FindByName("ControlPanelShell");
    if (!panel) return;
    static const char* const kPreview[3] = {"EngineEnergyIndicatorPreview", "WeaponEnergyIndicatorPreview",
                                            "ShieldEnergyIndicatorPreview"};
    static const char* const kActual[3] = {"EngineEnergyIndicatorActual", "WeaponEnergyIndicatorActual",
                                           "ShieldEnergyIndicatorActual"};
    Craft* focus = GetFocusCraft(false);
    const EnergyDistribution* energy = focus ? focus->GetEnergyDistribution() : nullptr;
    for (int i = 0; i < 3; ++i) {
        SendFrame(panel->FindChild(kPreview[i], nullptr), m_shares[i]);
        if (energy) SendFrame(panel->FindChild(kActual[i], nullptr), energy->m_current[i]);
    }
}

// Marks the place in the circle that corresponds to the split the craft has now, which can differ
// from the one being chosen.
void EnergyDistributionMode::FeedbackMarker() {
    Craft* focus = GetFocusCraft(false);
    const EnergyDistribution* energy = focus ? focus->GetEnergyDistribution() : nullptr;
    StandardComponent* marker = Find(m_named[N_FEEDBACK], kNames[N_FEEDBACK], false);
    if (!energy || !marker) return;
    const float* s = energy->m_current;
    Vector2 point = m_centre;
    // An even split belongs to the centre and gives no circles to cross, so it is settled without
    // FeedbackPoint.
    if (!(s[0] == s[1] && s[1] == s[2])) {
        StandardComponent* icons[3] = {Find(m_named[N_ENGINES_ICON], kNames[N_ENGINES_ICON], true),
                                       Find(m_named[N_WEAPONS_ICON], kNames[N_WEAPONS_ICON], true),
                                       Find(m_named[N_SHIELD_ICON], kNames[N_SHIELD_ICON], true)};
        StandardComponent* region = Find(m_named[N_REGION], m_regionName.c_str(), false);
        if (!icons[0] || !icons[1] || !icons[2] || !region) return;
        // A zero share has no circle: the marker stays where it is.
        if (s[0] <= 0.0f || s[1] <= 0.0f || s[2] <= 0.0f) return;
        const Rect2f r = region->GetScreenRect();
        // The icons are measured on the screen, so the region's centre is moved there for the
        // search and the point found is moved back by the same offset.
        const Vector2 nearScreen(m_centre.x + r.x, m_centre.y + r.y);
        Vector2 found;
        if (FeedbackPoint(RectCentre(icons[0]->GetScreenRect()), RectCentre(icons[1]->GetScreenRect()),
                          RectCentre(icons[2]->GetScreenRect()), s, nearScreen, found))
            point = Vector2(found.x - r.x, found.y - r.y);
        else
            point = Vector2(0.0f, 0.0f);
    }
    Rect2f m = marker->GetRegion();
    m.x = point.x - m.width * 0.5f;
    m.y = point.y - m.height * 0.5f;
    marker->SetRegion(m);
}

void EnergyDistributionMode::Update(float dt) {
    Craft* focus = GetFocusCraft(false);
    const uint32_t handle = focus ? focus->GetHandle() : 0;
    // Runs for an inactive mode too, so the panel follows a change of focus. No focus counts as
    // handle 0.
    if (handle != m_lastFocus) {
        m_lastFocus = handle;
        // Must come before the marker is read: it sets m_dot from the drawn dot, and the craft's
        // own marker then replaces that.
        RegionGeometry();
        if (const EnergyDistribution* energy = focus ? focus->GetEnergyDistribution() : nullptr)
            m_dot = Vector2(energy->m_marker[0], energy->m_marker[1]);
        ComputeShares();
    }
    // An inactive mode refreshes the indicators and takes no input.
    if (!IsActive()) {
        Indicators();
        return;
    }
    if (focus) {
        // The circle shows one of two images, plating or shield, by the craft's class.
        const bool plating = focus->GetCraftClass().m_hasHullPlating;
        if (StandardComponent* panel = FindByName("ControlPanelShell")) {
            if (StandardComponent* c = panel->FindChild("EnergyCircleImagePlating", nullptr))
                c->SetHidden(!plating);
            if (StandardComponent* c = panel->FindChild("EnergyCircleImageShield", nullptr))
                c->SetHidden(plating);
        }
    }
    Vector2 v;
    ReadStick(v, m_stick, m_deadZone);
    if (!m_toggle) m_toggle = ControlsGetPointer("toggle_NRG_Dist");
    const Vector2 mouse = MouseDirection();
    // Stick and mouse add up, so either one alone can steer. Having neither gives a zero vector,
    // which stops the sounds.
    MoveDot(Vector2(v.x + mouse.x, v.y + mouse.y), dt);
    FeedbackMarker();
    Indicators();
    UIMode::Update(dt);
}

// Gives the mouse offset as a direction of length 1, so a mouse far from the middle steers no
// faster than a near one: (3, 4) becomes (0.6, 0.8). It is zero unless the toggle control is held.
Vector2 EnergyDistributionMode::MouseDirection() {
    if (!m_toggle) m_toggle = ControlsGetPointer("toggle_NRG_Dist");
    if (!m_toggle || *m_toggle == 0) return Vector2(0.0f, 0.0f);
    // Only the panel's own mode of that name steers by mouse.
    UIMode* named = FindUIMode("EnergyDistribution");
    if (!named || !named->IsActive()) return Vector2(0.0f, 0.0f);
    Vector2 move;
    MouseOffset(move, 0.0f);
    const float length = std::sqrt(move.x * move.x + move.y * move.y);
    // A mouse with no offset has no direction, and dividing by its length would fail.
    if (!(length > 0.0f)) return Vector2(0.0f, 0.0f);
    return Vector2(move.x / length, move.y / length);
}

bool EnergyDistributionMode::Activate() {
    if (!UIMode::Activate()) return false;
    // As in Update, the geometry comes first because it overwrites m_dot.
    RegionGeometry();
    if (Craft* focus = GetFocusCraft(false))
        if (const EnergyDistribution* energy = focus->GetEnergyDistribution()) {
            // ComputeShares replaces these from the dot's position; they remain in force when the
            // dot or an icon cannot be found.
            for (int i = 0; i < 3; ++i) m_shares[i] = energy->m_current[i];
            m_dot = Vector2(energy->m_marker[0], energy->m_marker[1]);
        }
    ComputeShares();
    // Call site: the cursor interface's cursor 4 for this mode (no request
    // entry in the cursor interface yet).
    return true;
}

bool EnergyDistributionMode::Deactivate() {
    if (!IsActive()) return false;
    // The sounds loop, and an inactive mode no longer reaches MoveDot, which would otherwise stop
    // them.
    StopSounds();
    return UIMode::Deactivate();
}
