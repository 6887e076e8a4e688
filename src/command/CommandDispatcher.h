// The bridge from the interface to the lockstep: an "AI_COMMAND" event's
// "val" names one of 24 commands; the dispatcher reads its parameters and
// asks the command palette to issue a unit command to the receiving crafts,
// or writes an order of its own (impulse, energy, direct control, target,
// weapons, repair, use) into the round being built. Without a round the
// orders are dropped.
//
// Main thread only. Presentation state; the world changes only through the
// orders (the local physics ship aside).
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"
#include "net/ModeInfo.h"
#include "net/RoundBuffer.h"
#include "object/Entity.h"

class Craft;
class GameObject;
class NetOrderFlexible;
class UIEvent;

// Receivers of a command ("receiver"): the whole selection, the selection
// without the focus craft, the focus craft alone.
enum CommandReceiver : int32_t { RECEIVER_FLEET = 0, RECEIVER_FLEET_NO_FOCUS = 1, RECEIVER_FOCUS = 2 };

// What the dispatcher asks of the command palette (hud installs it).
struct CommandPaletteHooks {
    // PopupPaletteImp::IssueCommand: kind (with bit 0x4000), a point or
    // none, a target or none, param, the receiver, leaving the focus out.
    bool (*issueCommand)(int32_t kind, const Vector3* point, GameObject* target, int32_t param,
                         int32_t receiver, bool skipFocus) = nullptr;
    // Opens the radial pop-up at the screen point unless it is open.
    void (*openPopupAt)(float x, float y) = nullptr;
};
CommandPaletteHooks& GetCommandPaletteHooks();

// The pending command: what the next click on the world means.
ModeInfo& GetCurrentModeInfo();

bool DispatchUICommand(UIEvent* event);
int32_t GetCommandReceiver(const UIEvent* event);

// Reserves the order's size in the round being built and writes it there;
// false without a round (the order is dropped) or when Reserve refused it.
bool SendOrder(const NetOrderFlexible& order);

// An order of a handle list: as several orders of as many handles as fit a
// round, in order, when one order would not fit. make(handles, count)
// builds the order of one part.
template <typename Make>
int32_t SendHandleOrders(const uint32_t* handles, int32_t count, Make make) {
    const int32_t base = make(handles, 0).GetSize();
    int32_t per = (RoundBuffer::kMaxOrderSize - base) / 4;
    if (per < 1) per = 1;
    int32_t sent = 0;
    for (int32_t first = 0; first < count; first += per) {
        const int32_t n = count - first < per ? count - first : per;
        if (SendOrder(make(handles + first, n))) ++sent;
    }
    return sent;
}

// The crafts an order goes to: the main view's selection's live crafts of
// the local team that are not derelict, in selection order; receiver 1
// leaves the focus craft out, 2 keeps only it. Returns the size of the
// whole selection.
int32_t CollectOrderSelection(std::vector<GameObject*>& out, int32_t receiver);

// The physics ship flown for the focus craft: the only craft the interface
// may change at once, being local to this machine; null when none.
Craft* LocalPhysicsShip();
// The focus craft is flown directly (it is the physics ship or its mirror).
bool UnderDirectControl(const Craft& focus);
// The focus craft when it is there and not dying.
Craft* GetLiveFocusCraft();

// Direct order writers (the focus craft; nothing without a live one).
void SetFocusImpulseSpeed(float modifier);
void SetSelectionEnergyDistribution(float engines, float weapons, float shields, float x, float y);
void SetDirectControl(bool on);
// The same order for the given craft (refused while it is dying or warping).
void SetDirectControlOf(const Craft& craft, bool on);
void SendDirectControlChase(bool on, const Vector3& direction);
void SetFocusTarget(EntityHandle target);
void ClearFocusTarget(int32_t receiver);
void SendDedicatedRepair(EntityHandle object, const bool toggles[5]);
void SendUseCommand(int32_t interaction, EntityHandle object);
void FireFocusWeapon(bool on, const char* kindName);
void SetAutoFire(bool on, EntityHandle object);

// Palette writers.
void IssueDefaultCommand(EntityHandle object, int32_t receiver);
void IssueFreeTargetDefaultCommand(EntityHandle object, int32_t receiver);
void IssueMoveToPoint(const Vector3& point, bool warp, int32_t receiver, bool paramFlag);
void MoveFocusInDirection(const Vector3& direction, bool warp);
void IssueMoveToObject(EntityHandle object, bool warp);
void IssueDockAt(EntityHandle object);
void IssueOrbitNearestPlanet(EntityHandle object);
void IssueAttackNearestEnemy();
void IssueAttackManeuver(const char* name);

// The weapon kind tag of a name ("vexon", "SPECIAL_CLOAK", ...; any case);
// 0 for no weapon kind.
uint32_t WeaponKindTagFromName(const char* name);

// "cfg_MoveDirectionDist": how far moveInDirection sends the selection.
extern float cfg_MoveDirectionDist;
