// The scripting interface's unit orders, craft settings and world slots:
// script orders given straight to the crafts (a script runs on every
// machine in the same game cycle, so an order never travels in a round),
// the world freeze, the game cameras, events, texts and the objects a
// script builds, places, turns, fades and removes.
//
// Threads: main thread. State: simulation state, but for the cameras,
// texts, selection and focus (presentation: a module reads the local
// camera and selection for show only and steers nothing by them).
#pragma once

#include <cstdint>

class Craft;
class GameObject;
class Matrix34;
struct PalScriptTable;

// The handle resolutions every slot shares: any game object, a live one
// (not destroyed, not being removed), a live craft.
GameObject* ScriptAnyObject(uint32_t handle);
GameObject* ScriptLiveObject(uint32_t handle);
Craft* ScriptLiveCraft(uint32_t handle);
// A team of 0..8 (or -1 where allowed); else one "Script error" line per
// slot for the run.
bool ScriptTeamOk(int32_t team, int32_t slot, bool anyAllowed);

// A name a module may hand for a file of the data: bare, with no
// separators, no drive and no leading dot.
bool ScriptBareName(const char* name);

void BindScriptOrderSlots(PalScriptTable& table);
void BindScriptWorldSlots(PalScriptTable& table);

// An object of the named class built at the transform for the team with a
// fade-in (kind 0..2 over the time; 0 s: none), given its process by the
// current mission; null when the name names no class or nothing was built.
GameObject* ScriptBuildObject(const char* odfName, int32_t team, const Matrix34& transform,
                              int32_t transitionKind, float transitionTime);

// The overlay texts a script gave a duration go when it has run out (the
// rule engine's tick: frozen worlds too). Presentation only.
void ExpireScriptOverlayTexts(float dt);
// A game opens or closes: no script text is waited on.
void ResetScriptWorld();
