/*
 * Turns highlight requests and key states into a choice of enemy. A highlight event carries either
 * a handle or a word, which ChooseHandle resolves through the enemy list, a nearest-enemy search
 * or the focus craft's target; OnSetHighlight then looks the handle up and sets or clears the
 * highlight. Update fires the layout's triggers from the held keys and notes when the stick has
 * come back to rest after activation.
 */
#include "command/EnemyTargetingMode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "core/LXML.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "ui/InputControls.h"
#include "ui/InterfaceUtil.h"
#include "ui/LController.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "world/GameCamera.h"

namespace {

// The values index both kControls and m_controls, so the three must keep one order.
enum { C_ENEMY_LIST, C_RIGHT, C_LEFT, C_UP, C_DOWN };
const char* const kControls[5] = {"toggle_Enemy_List", "pitch_right", "pitch_left", "pitch_up", "pitch_down"};

// A control that was not found reads as not held.
bool Held(const int32_t* control) { return control && *control != 0; }

bool IsLive(Entity* entity) {
    auto* object = dynamic_cast<GameObject*>(entity);
    return object && !object->IsDying();
}

}  // namespace

EnemyTargetingMode::EnemyTargetingMode(StandardContainer* parent) : TargetingMode(parent) {}

EntityHandle EnemyTargetingMode::ChooseHandle(const char* val) {
    if (!val) return 0;
    if (std::strcmp(val, "next") == 0 || std::strcmp(val, "previous") == 0) {
        // The heads-up display's list unless the mode has one of its own.
        auto* list = dynamic_cast<StandardContainer*>(FindPanel("EnemyList"));
        const int count = list ? list->GetChildCount() : 0;
        if (count == 0) return 0;
        const EntityHandle highlighted = GetHighlightHandle();
        int index = -1;
        // The list entries are named by their handles in decimal, which is how the highlighted one
        // is found.
        for (int i = 0; i < count; ++i) {
            const char* name = list->GetChild(i)->GetName();
            if (highlighted != 0 && std::strtoul(name, nullptr, 10) == highlighted) {
                index = i;
                break;
            }
        }
        const int step = val[0] == 'n' ? 1 : -1;
        // Adding count keeps a step back from going negative. With five entries, next from 4 gives
        // 10 % 5 = 0 and previous from 0 gives 4 % 5 = 4. With nothing highlighted, next starts at
        // entry 0.
        const int chosen = (index + step + count) % count;
        return static_cast<EntityHandle>(std::strtoul(list->GetChild(chosen)->GetName(), nullptr, 10));
    }
    if (std::strcmp(val, "closestEnemy") == 0) return GetNearestEnemy(false);
    if (std::strcmp(val, "closestThreat") == 0) {
        const EntityHandle threat = GetNearestEnemy(true);
        // With no threat about, the nearest enemy of any kind serves.
        return threat ? threat : GetNearestEnemy(false);
    }
    if (std::strcmp(val, "target") == 0) {
        Craft* focus = GetFocusCraft(false);
        GameObject* target = focus ? GetFocusCraftTarget(focus) : nullptr;
        // A dying target is passed over for the nearest enemy.
        if (target && !target->IsDying()) return target->GetHandle();
        return GetNearestEnemy(false);
    }
    return 0;
}

bool EnemyTargetingMode::OnSetHighlight(UIEvent* event) {
    // While inactive the event is still reported as handled, but nothing changes.
    if (!IsActive()) return true;
    int value = 0;
    event->GetInt(value, "val");
    EntityHandle handle = static_cast<EntityHandle>(value);
    if (handle == 0) {
        // Zero means the event held no usable number, so the value is read as a word.
        LStr text;
        if (event->GetString(text, "val")) handle = ChooseHandle(text.c_str());
    }
    if (handle == 0) {
        // Finding no target leaves the present highlight alone, unlike a handle that resolves to
        // nothing usable, which clears it below.
        FireEvent("NoTarget", nullptr);
        return true;
    }
    Entity* entity = GetEntityPointerManager().Lookup(handle);
    // A dead craft, an object that is no craft or a stale handle clears it.
    if (dynamic_cast<Craft*>(entity) && IsLive(entity))
        SetHighlight(static_cast<Craft*>(entity));
    else
        SetHighlight(nullptr);
    return true;
}

void EnemyTargetingMode::Update(float dt) {
    // The key maps are read after the layouts are built.
    if (!m_controls[0])
        for (int i = 0; i < 5; ++i) m_controls[i] = ControlsGetPointer(kControls[i]);
    if (IsActive() && Transport::GetWorldTransport() && GetMainCamera()) {
        // A trigger runs whatever the layout binds to it, which may end the mode or destroy it.
        // The safe pointer is therefore tested again before members are used.
        LSafePointer<StandardComponent> self(this);
        if (!ControllerButtonState(9) && !Held(m_controls[C_ENEMY_LIST]))
            FireEvent("RShoulderRelease", nullptr);
        static const struct {
            int control;
            const char* trigger;
        } kFaces[4] = {{C_UP, "YPress"}, {C_LEFT, "XPress"}, {C_DOWN, "APress"}, {C_RIGHT, "BPress"}};
        for (const auto& face : kFaces) {
            if (!self || !IsActive()) return;
            // This tests the key's state and not its change, so the trigger fires on every update
            // while the key is down.
            if (Held(m_controls[face.control])) FireEvent(face.trigger, nullptr);
        }
        if (!self) return;
        Vector2 stick;
        ReadStick(stick, GetTargetingStick(), 0.0f);
        const float threshold = GetStickDeadZone();
        // Both axes must be inside the dead zone at once. The flag then stays set until the next
        // activation.
        if (std::fabs(stick.x) < threshold && std::fabs(stick.y) < threshold) m_stickReleased = true;
    }
    TargetingMode::Update(dt);
}

bool EnemyTargetingMode::Activate() {
    // The stick may still be pushed over from before, so it does not count as released until
    // Update sees it at rest.
    m_stickReleased = false;
    return TargetingMode::Activate();
}

bool EnemyTargetingMode::Deactivate() {
    // Leaving an inactive mode reports false and does not touch the stick flag.
    if (!IsActive()) return false;
    m_stickReleased = true;
    return TargetingMode::Deactivate();
}
