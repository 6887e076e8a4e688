// The interface messages the HUD sends its children, built once per call
// (the layout's components answer them as any sender's).
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>

class StandardComponent;

namespace hudmsg {

void SetText(StandardComponent* component, const char* text);
void SetImage(StandardComponent* component, const char* image);
void SetState(StandardComponent* component, const char* state);
void SetVisible(StandardComponent* component, bool visible);
void SetAngleDegrees(StandardComponent* component, float degrees);
void PlayAnimation(StandardComponent* component);
void ResetAnimation(StandardComponent* component);
void SetAnimationPercent(StandardComponent* component, float percent, bool playTo);
void SetAnimationTime(StandardComponent* component, float time, bool playTo);
// Nothing for colour 0 (no team: the table's "empty" entry).
void SetColorFromIndex(StandardComponent* component, int32_t colour);

}  // namespace hudmsg

// A campaign game: the transport is a plain local one (not instant action).
bool IsHudCampaignGame();

#include <string>

class GameObject;
// The HUD's image of an object's class: "hi_" and the class's icon name
// (its base name); the object's decimal handle, which names no image, for
// a class without one.
std::string HudClassIcon(const GameObject* object);
// Hit during the last frame of dt seconds.
bool HudWasHitLastFrame(const GameObject* object, float dt);
