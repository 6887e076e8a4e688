/*
 * Turns one system of one craft into a picture, a level text and two tooltips. The icon stores a
 * handle to the object and resolves it again for each request, so a craft that has died or is
 * dying yields nothing. Describe decides look, damage share and text from the system's health and
 * last hit; Draw and GetLevelText both call it with the game clock, so picture and text blink
 * together. The tooltip builders are static and take any object and index, without needing an
 * icon. SetSprites has to run before Draw can paint, and a sprite that was not found is skipped.
 */
#include "hud/RepairIcon.h"

#include <cmath>
#include <cstdio>

#include "core/LStr.h"
#include "core/LXML.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/GameObject.h"
#include "object/SensorSystem.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Database.h"
#include "services/GameClock.h"
#include "services/Localized_Strings.h"
#include "ui/InterfaceResources.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardContainer.h"
#include "ui/UIFramework.h"

namespace {

// Null for an empty name or when there is no database. The icon never deletes the sprites it gets
// here.
Quarn3D_Sprite* FindInterfaceSprite(const std::string& name) {
    if (name.empty()) return nullptr;
    Quarn3D_Database* database = GetInterfaceSpriteDatabase();
    return database
               ? static_cast<Quarn3D_Sprite*>(database->FindElement(name.c_str(), QUARN3D_ELEMENT_SPRITE))
               : nullptr;
}

// Indexed by system index, as is kVitalLabels, so both tables must keep the order of the SYSTEM_
// constants.
const char* const kSystemNameKeys[SYSTEM_COUNT] = {"GUI_SD_BAR_HEALTH", "GUI_SD_REPAIR_SYS_SHLD",
                                                   "GUI_SD_REPAIR_SYS_ENG", "GUI_SD_REPAIR_SYS_SENS",
                                                   "GUI_SD_REPAIR_SYS_WPN"};
// The hull entry is empty because VerboseTooltipOf returns from its hull branch before it reads
// this table.
const char* const kVitalLabels[SYSTEM_COUNT] = {
    "", " max strength: ", " top impulse speed: ", " max range: ", " damage/sec: "};

const Quarn3D_Color kWhite(1.0f, 1.0f, 1.0f), kRed(1.0f, 0.0f, 0.0f), kGreen(0.0f, 1.0f, 0.0f);

// A null object passes through the dynamic_cast as null. The range check also protects the
// callers: once a system comes back, the tooltip builders use the same index on the tables above
// without a test of their own.
const ShipSystem* SystemOf(const GameObject* object, int32_t index) {
    const auto* craft = dynamic_cast<const Craft*>(object);
    if (!craft || craft->IsDying() || index < 0 || index >= SYSTEM_COUNT) return nullptr;
    return craft->GetSystem(index);
}

// The buffer holds 47 characters and the terminator; snprintf cuts anything longer. "%g" keeps six
// significant digits, so 250.5 stays "250.5" and 1234567 becomes "1.23457e+06".
std::string Number(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string WholeNumber(int64_t value) { return std::to_string(value); }

}  // namespace

// Keeps the handle, not the pointer, so the object may go away between two frames; 0 stands for no
// object.
void SystemIcon::SetObject(const GameObject* object) { m_object = object ? object->GetHandle() : 0; }

GameObject* SystemIcon::GetLiveCraft() const {
    GameObject* object = m_object ? HandleToLiveGameObject(m_object) : nullptr;
    return object && object->IsCraft() && !object->IsDying() ? object : nullptr;
}

RepairIcon::RepairIcon(StandardContainer* parent, int32_t system, bool levelText)
    : SystemIcon(parent), m_system(system), m_levelScale(levelText ? 0.0f : -1.0f) {}

// A null name is stored as empty and clears its sprite. The names stay beside the pointers because
// DescribeProperties hands them out and ReadProperties uses them as defaults.
void RepairIcon::SetSprites(const char* healthy, const char* disabled, const char* destroyed) {
    m_healthyName = healthy ? healthy : "";
    m_disabledName = disabled ? disabled : "";
    m_destroyedName = destroyed ? destroyed : "";
    m_healthy = FindInterfaceSprite(m_healthyName);
    m_disabled = FindInterfaceSprite(m_disabledName);
    m_destroyed = FindInterfaceSprite(m_destroyedName);
}

const char* RepairIcon::DescribeProperties(UIPropertyDescriber& describer) {
    StandardComponent::DescribeProperties(describer);
    describer.DescribeStringKey("Tooltip", "The short tooltip", m_tooltipKey);
    describer.DescribeStringKey("VerboseTooltip", "The long tooltip", m_verboseKey);
    describer.DescribeSprite("SpriteHealthy", "The base sprite it shows when the system is healthy",
                             m_healthyName);
    describer.DescribeSprite("SpriteDisabled",
                             "The sprite it shows when the system is disabled, makes a clock with it",
                             m_disabledName);
    describer.DescribeSprite("SpriteDestroyed", "The sprite it shows when the system is destroyed",
                             m_destroyedName);
    describer.DescribeRect("LevelRect", "Where the level text shows up", m_levelRect);
    describer.DescribeInt("LevelJustify", "The justification of the level text", m_levelJustify);
    // The editor has no number field of its own: the scale as its text.
    m_levelScaleText = Number("%g", double(m_levelScale));
    describer.DescribeStringKey(
        "LevelScale",
        "Scales the system vital statistic for display, or if 0 shows upgrade level, or if "
        "negative shows nothing.",
        m_levelScaleText);
    return "RepairIcon";
}

// The current values are the defaults, so an attribute missing from the XML leaves its setting as
// it was. The base class reads the element even when it has no "Properties" child.
void RepairIcon::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    if (const LXMLElement* p = element->FindChildElement("Properties")) {
        SetSprites(p->GetAttribute("SpriteHealthy", m_healthyName.c_str()),
                   p->GetAttribute("SpriteDisabled", m_disabledName.c_str()),
                   p->GetAttribute("SpriteDestroyed", m_destroyedName.c_str()));
        ReadXmlRect(p->FindChildElement("LevelRect"), m_levelRect);
        m_levelJustify = p->GetAttributeInt("LevelJustify", m_levelJustify);
        m_levelScale = p->GetAttributeFloat("LevelScale", m_levelScale);
    }
    StandardComponent::ReadProperties(element);
}

const ShipSystem* RepairIcon::LiveSystem() const { return SystemOf(GetLiveCraft(), m_system); }

// The index picks the subclass to look for; a system of another type gives 0. The hull needs no
// cast, since its statistic is the maximum health that every system has. Values come back
// unscaled: Describe multiplies them by the level scale, the long tooltip rounds them down.
float RepairIcon::GetVitalStatistic(const ShipSystem& system, int32_t index) {
    switch (index) {
        case SYSTEM_HULL:
            return system.m_maxHealth;
        case SYSTEM_SHIELDS:
            if (const auto* s = dynamic_cast<const ShieldSystem*>(&system)) return s->m_maxShieldHitPoints;
            return 0.0f;
        case SYSTEM_ENGINES:
            if (const auto* e = dynamic_cast<const EngineSystem*>(&system))
                return e->GetMaxSpeed(10000.0f, true);
            return 0.0f;
        case SYSTEM_SENSORS:
            if (const auto* s = dynamic_cast<const SensorSystem*>(&system)) return s->GetRange();
            return 0.0f;
        case SYSTEM_WEAPONS:
            if (const auto* w = dynamic_cast<const WeaponSystem*>(&system)) return w->GetBeamDamageRating();
            return 0.0f;
        default:
            return 0.0f;
    }
}

RepairIcon::Shown RepairIcon::Describe(float gameMs) const {
    Shown shown;
    const ShipSystem* system = LiveSystem();
    if (!system) return shown;
    // The last hit is kept in seconds, the argument is in milliseconds.
    const float sinceHit = gameMs - system->m_lastDamageTime * 1000.0f;
    // Bit 128 splits the clock into 128 ms off and 128 ms on: at 1050 ms the bit is clear and the
    // icon is hidden, at 1000 ms it is set and the icon shows. The phase follows the clock and not
    // the hit, so icons hit at different times blink in step. A hit time of 0 counts as never hit.
    if (system->m_lastDamageTime > 0.0f && sinceHit < kBlinkMs && (int64_t(gameMs) & 128) == 0) {
        shown.look = LOOK_BLINK_OFF;
        return shown;
    }
    // A maximum of 0 is no health.
    const float f = system->GetHealthFraction();
    const bool destroyed = system->m_health <= 0.0f;
    // The hull has no disabled or destroyed look; at zero health it is a clock with damage 1.
    if (m_system == SYSTEM_HULL) {
        shown.look = f != 1.0f ? LOOK_CLOCK : LOOK_HEALTHY;
    } else if (f == 1.0f) {
        // Full health is tested first, so the disabled and destroyed looks need some loss of
        // health.
        shown.look = LOOK_HEALTHY;
    } else if (system->IsDisabled()) {
        shown.look = LOOK_DISABLED;
    } else if (destroyed) {
        shown.look = LOOK_DESTROYED;
    } else {
        shown.look = LOOK_CLOCK;
    }
    // With 75 of 100 health f is 0.75 and the damage 0.25; the other looks leave it at 0.
    shown.damage = shown.look == LOOK_CLOCK ? 1.0f - f : 0.0f;
    if (m_levelScale >= 0.0f) {
        if (f == 1.0f) {
            // Scale 0 gives the upgrade level, "+2" for level 2. Any other scale multiplies the
            // statistic and drops the fraction: 255 at scale 0.5 is 127.5 and reads "127".
            if (m_levelScale != 0.0f)
                shown.text = WholeNumber(int64_t(GetVitalStatistic(*system, m_system) * m_levelScale));
            else
                shown.text = "+" + WholeNumber(system->m_level);
            shown.textColour = kGreen;
        } else {
            // Cut, not rounded, so a slightly damaged system at 0.999 reads "99%" and not "100%".
            shown.text = WholeNumber(int64_t(f * 100.0f)) + "%";
            // Disabled wins over destroyed: a destroyed and disabled system reads red.
            shown.textColour = system->IsDisabled() ? kRed : destroyed ? kWhite : kGreen;
        }
    }
    return shown;
}

// On false, text and colour stay untouched. The hidden blink phase returns false too, which makes
// the text blink with the sprite.
bool RepairIcon::GetLevelText(std::string& text, Quarn3D_Color& colour) const {
    const Shown shown = Describe(GameClockGetTime() * 1000.0f);
    if (shown.look == LOOK_NOTHING || shown.look == LOOK_BLINK_OFF || shown.text.empty()) return false;
    text = shown.text;
    colour = shown.textColour;
    return true;
}

void RepairIcon::Draw() {
    const Shown shown = Describe(GameClockGetTime() * 1000.0f);
    auto paint = [this](Quarn3D_Sprite* sprite, float fraction, bool clockwise, const Quarn3D_Color& colour,
                        bool tint) {
        if (!sprite) return;
        if (tint) sprite->SetColor(colour);
        DrawRadialWipe(sprite, fraction, clockwise);
    };
    // When both names lead to one sprite, colour alone tells healthy from lost, so it is set anew
    // before each paint. Separate sprites are not tinted and keep the colour they have.
    const bool sameHealthyDisabled = m_healthy && m_healthy == m_disabled;
    switch (shown.look) {
        case LOOK_HEALTHY:
            paint(m_healthy, 1.0f, false, kWhite, sameHealthyDisabled);
            break;
        case LOOK_DISABLED:
            paint(m_disabled, 1.0f, false, kRed, sameHealthyDisabled);
            break;
        case LOOK_DESTROYED:
            paint(m_destroyed, 1.0f, false, kRed, m_destroyed && m_destroyed == m_healthy);
            break;
        case LOOK_CLOCK:
            // The two wipes run in opposite directions and their fractions add up to 1: damage
            // 0.25 paints 0.75 of the healthy sprite and 0.25 of the disabled one.
            paint(m_healthy, 1.0f - shown.damage, false, kWhite, sameHealthyDisabled);
            paint(m_disabled, shown.damage, true, kRed, sameHealthyDisabled);
            break;
        default:
            break;
    }
}

// The hull percentage is rounded to the nearest number, the others are cut: 0.996 reads 100 for
// the hull and 99 for another system. Zero health is tested before disabled here, while Describe
// tests disabled first.
std::string RepairIcon::ShortTooltipOf(const GameObject* object, int32_t index) {
    const ShipSystem* system = SystemOf(object, index);
    if (!system) return std::string();
    const float f = system->GetHealthFraction();
    std::string text = LocalizedText(kSystemNameKeys[index]);
    if (index == SYSTEM_HULL) {
        text += ' ';
        text += WholeNumber(std::lround(f * 100.0f));
        text += LocalizedText("GUI_CP_PERCENT");
        return text;
    }
    if (system->m_health <= 0.0f)
        text += " destroyed ";
    else if (system->IsDisabled())
        text += " disabled ";
    else
        text += " " + WholeNumber(int64_t(f * 100.0f)) + "%";
    return text;
}

// The hull gets its percentage, then current and maximum health between localized separators.
// Other systems get the upgrade level and one state: destroyed, disabled, damaged with its
// percentage, or, at full health, their vital statistic.
std::string RepairIcon::VerboseTooltipOf(const GameObject* object, int32_t index) {
    const ShipSystem* system = SystemOf(object, index);
    if (!system) return std::string();
    const float f = system->GetHealthFraction();
    std::string text = LocalizedText(kSystemNameKeys[index]);
    if (index == SYSTEM_HULL) {
        text += ' ';
        text += WholeNumber(std::lround(f * 100.0f));
        text += LocalizedText("GUI_CP_PERCENT");
        text += ' ';
        text += LocalizedText("GUI_CP_START_EXTRA");
        text += Number("%g", double(system->m_health));
        text += LocalizedText("GUI_CP_AMOUNT_SEPARATE");
        text += Number("%g", double(system->m_maxHealth));
        text += LocalizedText("GUI_CP_END_EXTRA");
        return text;
    }
    const std::string percent = WholeNumber(int64_t(f * 100.0f));
    text += " (+" + WholeNumber(system->m_level) + ") ";
    if (system->m_health <= 0.0f)
        text += " destroyed";
    else if (system->IsDisabled())
        text += " disabled";
    else if (f < 1.0f)
        text += " at " + percent + "% health fraction";
    else
        text += kVitalLabels[index] + WholeNumber(int64_t(std::floor(GetVitalStatistic(*system, index))));
    // Added for partial health whatever the state above, so a disabled system still tells how much
    // health it has left.
    if (system->m_health > 0.0f && system->m_health < system->m_maxHealth)
        text += "\n" + percent + "% health";
    return text;
}

// Without a live craft the text is empty and out keeps what it held; the long tooltip does the
// same.
void RepairIcon::GetShortTooltip(LStr& out) {
    const std::string text = ShortTooltipOf(GetLiveCraft(), m_system);
    if (!text.empty()) out.Set(text.c_str());
}

void RepairIcon::GetVerboseTooltip(LStr& out) {
    const std::string text = VerboseTooltipOf(GetLiveCraft(), m_system);
    if (!text.empty()) out.Set(text.c_str());
}
