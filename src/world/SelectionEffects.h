// The screen-space marks around game objects in the battle view: the
// interface sets effect bits on a per-object record, the selection display
// advances their timers, and the scene draws every record after the 3D
// world as 2D lines through the camera, clipped to its viewport.
// Threads: main thread. State: presentation only.
#pragma once

#include <cstdint>

#include "core/Rect2f.h"
#include "object/Entity.h"

class GameObject;
class Quarn3D_Camera;

enum : uint32_t {
    SELECTION_EFFECT_SELECTED = 0x01,  // editor mode only
    SELECTION_EFFECT_SECOND_SET = 0x02,
    SELECTION_EFFECT_HOVER = 0x04,  // editor mode only
    SELECTION_EFFECT_PICK = 0x08,
    SELECTION_EFFECT_TARGET = 0x10,
    SELECTION_EFFECT_IN_RANGE = 0x20,
};

struct SelectionEffectRecord {
    uint32_t flags = 0;
    EntityHandle handle = 0;
    Rect2f rect{0.0f, 0.0f, 0.0f, 0.0f};
    float hoverTimer = 0.0f;
    float targetTimer = 0.0f;
    float rangeTimer = 0.0f;
    SelectionEffectRecord* next = nullptr;
};

// 0 ellipse, 1 brackets, 2 light: only 1 draws.
extern int32_t g_selectionEffectType;
extern float g_selectionEffectClock;
extern Rect2f g_hoverSourceRect;

// ORs the bits in, making the record at the end of its bucket (handle & 15)
// when there is none; null for a null object.
SelectionEffectRecord* SetSelectionEffectFlags(GameObject* object, uint32_t bits);
// The record stays even when its flags become 0.
SelectionEffectRecord* ClearSelectionEffectFlags(EntityHandle handle, uint32_t bits);
SelectionEffectRecord* FindSelectionEffectRecord(EntityHandle handle);
void ClearAllSelectionEffectFlags(uint32_t bits);
// The selection display's per-frame step.
void UpdateSelectionEffects(float seconds);
void DrawSelectionEffects(Quarn3D_Camera* camera);
void DrawSelectionEffect(SelectionEffectRecord& record, Quarn3D_Camera* camera);
// The screen rectangle of the object's bounding box (times scale); a
// planet's rotation is left out.
void GetObjectScreenBracketRect(Quarn3D_Camera* camera, GameObject& object, Rect2f& rect, float scale);
void DrawCornerBrackets(Quarn3D_Camera* camera, const Rect2f& rect, float armX, float armY, uint32_t colour);
void DrawTargetBrackets(Quarn3D_Camera* camera, const Rect2f& rect, uint32_t colour);
// Every record unlinked and deleted (the selection display's close, and
// each game's close: handles restart with the next game).
void ClearSelectionEffects();
const SelectionEffectRecord* SelectionEffectBucket(int index);
// The packed colour of the world's lines.
uint32_t PackLineColor(float r, float g, float b);
