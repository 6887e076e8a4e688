/*
 * Turns plain calls into the interface messages that drive HUD components. Each hudmsg helper
 * builds an event on the stack, stores its argument under a key such as "val", "percent" or
 * "time", and passes it to the component's HandleEvent before returning. A null component is
 * ignored, so callers can pass the result of a failed child lookup. Two queries on game objects,
 * for the icon name and for recent hits, complete the set.
 */
#include "hud/HudMessages.h"

#include "ui/StandardComponent.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

namespace hudmsg {

namespace {
// A null value is sent as an empty string.
void SendString(StandardComponent* component, UIMessageType type, const char* value) {
    if (!component) return;
    UIEvent event(UIMessage(type));
    event.SetString(value ? value : "", "val");
    component->HandleEvent(&event);
}
}  // namespace

void SetText(StandardComponent* component, const char* text) { SendString(component, UIMSG_SET_TEXT, text); }
void SetImage(StandardComponent* component, const char* image) {
    SendString(component, UIMSG_SET_IMAGE, image);
}
void SetState(StandardComponent* component, const char* state) {
    SendString(component, UIMSG_SET_STATE, state);
}

void SetVisible(StandardComponent* component, bool visible) {
    if (!component) return;
    UIEvent event(UIMessage(UIMSG_SET_VISIBLE));
    event.SetInt(visible ? 1 : 0, "val");
    component->HandleEvent(&event);
}

void SetAngleDegrees(StandardComponent* component, float degrees) {
    if (!component) return;
    UIEvent event(UIMessage(UIMSG_SET_ANGLE));
    event.SetFloat(degrees, "val");
    component->HandleEvent(&event);
}

void PlayAnimation(StandardComponent* component) {
    if (!component) return;
    UIEvent event(UIMessage(UIMSG_PLAY_ANIMATION));
    component->HandleEvent(&event);
}

void ResetAnimation(StandardComponent* component) {
    if (!component) return;
    UIEvent event(UIMessage(UIMSG_RESET_ANIMATION));
    component->HandleEvent(&event);
}

void SetAnimationPercent(StandardComponent* component, float percent, bool playTo) {
    if (!component) return;
    UIEvent event(UIMessage(UIMSG_SET_ANIMATION_FRAME));
    // The key is left out when playTo is false, not sent as false.
    if (playTo) event.SetBool(true, "playTo");
    event.SetFloat(percent, "percent");
    component->HandleEvent(&event);
}

void SetAnimationTime(StandardComponent* component, float time, bool playTo) {
    if (!component) return;
    UIEvent event(UIMessage(UIMSG_SET_ANIMATION_FRAME));
    if (playTo) event.SetBool(true, "playTo");
    event.SetFloat(time, "time");
    component->HandleEvent(&event);
}

void SetColorFromIndex(StandardComponent* component, int32_t colour) {
    // Index 0 and negative indices send nothing, so the component keeps its colour.
    if (!component || colour <= 0) return;
    UIEvent event(UIMessage(UIMSG_SET_COLOR_FROM_INDEX));
    event.SetInt(colour, "val");
    component->HandleEvent(&event);
}

}  // namespace hudmsg

#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "services/GameClock.h"

// A base name of "scout" gives "hi_scout"; with no base name the handle's digits are returned,
// which callers can tell by the missing prefix.
std::string HudClassIcon(const GameObject* object) {
    if (!object) return std::string();
    const std::string& base = object->GetClass().m_baseName;
    if (base.empty()) return std::to_string(object->GetHandle());
    return "hi_" + base;
}

bool HudWasHitLastFrame(const GameObject* object, float dt) {
    // With the clock at 10.0 and dt 0.1, a hit at 9.95 counts and one at 9.8 does not.
    return object && object->WhenLastHit >= GameClockGetTime() - dt;
}
