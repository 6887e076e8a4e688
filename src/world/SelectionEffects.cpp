/*
 * Keeps a small hash table of effect records, one per object handle, and draws the marks each
 * record's flags ask for. Flags are set and cleared through the table, UpdateSelectionEffects
 * moves the timers, and DrawSelectionEffects turns both into animated brackets around the object's
 * current screen rectangle. Records hold a handle instead of a pointer, so update and drawing look
 * the object up again and pass over one that is gone. The table owns its records until
 * ClearSelectionEffects deletes them.
 */
#include "world/SelectionEffects.h"

#include <algorithm>
#include <cmath>

#include "object/EntityPointerManager.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_ZSort.h"
#include "services/UserProfile.h"

int32_t g_selectionEffectType = 1;
float g_selectionEffectClock = 0.0f;
Rect2f g_hoverSourceRect{0.0f, 0.0f, 0.0f, 0.0f};

namespace {

// Heads of singly linked lists, chosen by the low four bits of the handle: 0x13 and 0x23 both go
// to bucket 3.
SelectionEffectRecord* s_buckets[16] = {};

// The kind flag is checked before the cast, because a handle may resolve to an entity that is not
// a game object.
GameObject* LiveGameObject(EntityHandle handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

void SetDepthFunction(int function) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_device) engine->m_device->m_depthFunction = function;
}

void SetQueuing(bool on) {
    if (Quarn3D_ZSort* z = Quarn3D_GetZSort()) z->SetEnabled(on);
}

// Handles restart with every game: the table goes with the game.
class SelectionEffectsFeature : public GameFeature {
public:
    const char* GetFeatureName() const override { return "SelectionEffectsFeature"; }
    void GameClose() override { ClearSelectionEffects(); }
} s_feature;

}  // namespace

uint32_t PackLineColor(float r, float g, float b) {
    // Clamping keeps a channel from spilling into its neighbour and a negative value from reaching
    // the unsigned cast. (0.2, 0.4, 0.2) becomes 0xFF336633.
    auto c = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

SelectionEffectRecord* FindSelectionEffectRecord(EntityHandle handle) {
    for (SelectionEffectRecord* r = s_buckets[handle & 15]; r; r = r->next)
        if (r->handle == handle) return r;
    return nullptr;
}

// Touches flags alone: an existing record keeps its timers, and setting the hover bit does not
// start hoverTimer.
SelectionEffectRecord* SetSelectionEffectFlags(GameObject* object, uint32_t bits) {
    if (!object) return nullptr;
    const EntityHandle handle = object->GetHandle();
    if (SelectionEffectRecord* r = FindSelectionEffectRecord(handle)) {
        r->flags |= bits;
        return r;
    }
    auto* record = new SelectionEffectRecord();
    record->flags = bits;
    record->handle = handle;
    // Walking the address of each link lets an empty bucket and a filled one be appended to in the
    // same way.
    SelectionEffectRecord** tail = &s_buckets[handle & 15];
    while (*tail) tail = &(*tail)->next;
    *tail = record;
    return record;
}

SelectionEffectRecord* ClearSelectionEffectFlags(EntityHandle handle, uint32_t bits) {
    SelectionEffectRecord* r = FindSelectionEffectRecord(handle);
    if (r) r->flags &= ~bits;
    return r;
}

void ClearAllSelectionEffectFlags(uint32_t bits) {
    for (SelectionEffectRecord* b : s_buckets)
        for (SelectionEffectRecord* r = b; r; r = r->next) r->flags &= ~bits;
}

void UpdateSelectionEffects(float dt) {
    g_selectionEffectClock += dt;
    for (SelectionEffectRecord* b : s_buckets)
        for (SelectionEffectRecord* r = b; r; r = r->next) {
            if (!LiveGameObject(r->handle)) continue;
            // Hover counts down and stops at 0. The other two count up while their bit is set and
            // fall back to 0 without it, so their animations start afresh the next time.
            r->hoverTimer = std::max(0.0f, r->hoverTimer - dt);
            r->targetTimer = (r->flags & SELECTION_EFFECT_TARGET) ? r->targetTimer + dt : 0.0f;
            r->rangeTimer = (r->flags & SELECTION_EFFECT_IN_RANGE) ? r->rangeTimer + dt : 0.0f;
        }
}

void ClearSelectionEffects() {
    for (SelectionEffectRecord*& b : s_buckets) {
        // b refers to the bucket head itself, so the head ends as null. Record pointers handed out
        // earlier are invalid afterwards.
        while (b) {
            SelectionEffectRecord* next = b->next;
            delete b;
            b = next;
        }
    }
}

const SelectionEffectRecord* SelectionEffectBucket(int index) {
    return index >= 0 && index < 16 ? s_buckets[index] : nullptr;
}

void GetObjectScreenBracketRect(Quarn3D_Camera* camera, GameObject& object, Rect2f& rect, float scale) {
    Matrix34 m = object.GetMatrix();
    if (object.IsPlanet()) {
        // Row 3 is the position. Keeping it on an identity matrix stops the rectangle from
        // changing as the planet turns.
        const Vector3 p = m.GetRow(3);
        m = Matrix34Identity;
        m.SetRow(3, p);
    }
    Vector3 lo, hi;
    object.GetBoundingBox(lo, hi);
    lo = lo * scale;
    hi = hi * scale;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the corner: i = 5 takes hi.x, lo.y and hi.z.
        const Vector3 corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        Vector3 world;
        Matrix34::TransformPoint(world, corner, m);
        const Vector2 s = camera->ProjectToScreen(world);
        // The first corner seeds all four limits; otherwise the starting zeros would stretch the
        // rectangle to the screen's origin.
        if (i == 0 || s.x < x0) x0 = s.x;
        if (i == 0 || s.y < y0) y0 = s.y;
        if (i == 0 || s.x > x1) x1 = s.x;
        if (i == 0 || s.y > y1) y1 = s.y;
    }
    rect = Rect2f{x0, y0, x1 - x0, y1 - y0};
}

// Two lines per corner, running inwards along the edges; ax and ay are the arm lengths in screen
// units.
void DrawCornerBrackets(Quarn3D_Camera* camera, const Rect2f& r, float ax, float ay, uint32_t colour) {
    const float x = r.x, y = r.y, w = r.width, h = r.height;
    camera->DrawLine2D(Vector2(x, y), Vector2(x + ax, y), colour);
    camera->DrawLine2D(Vector2(x, y), Vector2(x, y + ay), colour);
    camera->DrawLine2D(Vector2(x, y + h - ay), Vector2(x, y + h), colour);
    camera->DrawLine2D(Vector2(x, y + h), Vector2(x + ax, y + h), colour);
    camera->DrawLine2D(Vector2(x + w, y), Vector2(x + w - ax, y), colour);
    camera->DrawLine2D(Vector2(x + w, y), Vector2(x + w, y + ay), colour);
    camera->DrawLine2D(Vector2(x + w, y + h - ay), Vector2(x + w, y + h), colour);
    camera->DrawLine2D(Vector2(x + w, y + h), Vector2(x + w - ax, y + h), colour);
}

// Vertical arms of half the height meet in the middle, so the sides become unbroken lines with
// short hooks. A cross spanning the middle third marks the centre.
void DrawTargetBrackets(Quarn3D_Camera* camera, const Rect2f& r, uint32_t colour) {
    DrawCornerBrackets(camera, r, 0.15f * r.width, 0.5f * r.height, colour);
    const float x = r.x, y = r.y, w = r.width, h = r.height;
    camera->DrawLine2D(Vector2(x + w / 2, y + h / 3), Vector2(x + w / 2, y + 2 * h / 3), colour);
    camera->DrawLine2D(Vector2(x + w / 3, y + h / 2), Vector2(x + 2 * w / 3, y + h / 2), colour);
}

void DrawSelectionEffect(SelectionEffectRecord& record, Quarn3D_Camera* camera) {
    GameObject* object = LiveGameObject(record.handle);
    // m_rendered keeps marks off objects that were not drawn.
    if (!object || g_selectionEffectType != 1 || !object->m_rendered || record.flags == 0) return;
    GetObjectScreenBracketRect(camera, *object, record.rect, 1.0f);
    const Rect2f& r = record.rect;
    const float x = r.x, y = r.y, w = r.width, h = r.height;
    Rect2f hover = r;
    if (record.hoverTimer > 0.0f) {
        // Expects hoverTimer to start at 0.2 at most: 0.2 gives m = 0, the source rectangle; 0.1
        // gives 0.5, halfway; and near 0 it reaches the object. A larger start would overshoot the
        // source.
        const float m = (0.2f - record.hoverTimer) * 5.0f;
        const Rect2f& s = g_hoverSourceRect;
        hover = Rect2f{s.x + m * (r.x - s.x), s.y + m * (r.y - s.y), s.width + m * (r.width - s.width),
                       s.height + m * (r.height - s.height)};
    }
    if (g_pUserProfile && g_pUserProfile->IsEditorMode()) {
        if (record.flags & SELECTION_EFFECT_HOVER) {
            const float pulse = 2.0f * float(std::sin(10.0 * g_selectionEffectClock));
            for (int i = 2; i <= 6; ++i) {
                const float t = float(i) + pulse;
                // The arm grows with the offset t, so all five nested brackets end at the same
                // point, hover.width / 8 - 2 from the left edge, while their corners pulse.
                DrawCornerBrackets(
                    camera, Rect2f{hover.x - t, hover.y - t, hover.width + 2 * t, hover.height + 2 * t},
                    t - 2 + hover.width / 8, t - 2 + hover.height / 8,
                    PackLineColor(0.2f + 0.1f * i, 0.4f, 0.1f * i - 0.2f));
            }
        }
        // Four nested brackets, each one pixel further in with arms one pixel shorter, form a
        // solid band four pixels thick.
        if (record.flags & SELECTION_EFFECT_SELECTED)
            for (int i = 0; i < 4; ++i)
                DrawCornerBrackets(camera, Rect2f{x + i, y + i, w - 2 * i, h - 2 * i}, w / 8 - i, h / 8 - i,
                                   PackLineColor(0.2f, 0.4f, 0.2f));
    }
    if (record.flags & SELECTION_EFFECT_PICK)
        camera->DrawCircle2D(Vector2(x + w / 2, y + h / 2), 6.0f, 16, PackLineColor(0.9f, 0.9f, 0.9f),
                             nullptr);
    if (record.flags & SELECTION_EFFECT_TARGET) {
        // Shrinks from three times the object's size to its exact rectangle in half a second,
        // centred throughout: a width of 40 starts at 120 and is 80 after 0.25.
        const float u = record.targetTimer >= 0.5f ? 1.0f : record.targetTimer / 0.5f;
        DrawTargetBrackets(
            camera, Rect2f{x - w + u * w, y - h + u * h, 3 * w + u * (w - 3 * w), 3 * h + u * (h - 3 * h)},
            PackLineColor(0.0f, 0.0f, 0.7f));
    }
    if (record.flags & SELECTION_EFFECT_IN_RANGE) {
        // Grows out of the object's centre over half a second to a rectangle 2 pixels larger on
        // each side.
        const float u = record.rangeTimer >= 0.5f ? 1.0f : record.rangeTimer / 0.5f;
        const float cx = x + w / 2, cy = y + h / 2;
        const Rect2f f{x - 2, y - 2, w + 4, h + 4};
        const Rect2f d{cx + u * (f.x - cx), cy + u * (f.y - cy), u * f.width, u * f.height};
        DrawCornerBrackets(camera, d, d.width / 8, d.height / 8, PackLineColor(0.5f, 0.5f, 0.0f));
    }
}

void DrawSelectionEffects(Quarn3D_Camera* camera) {
    if (!camera) return;
    // Queuing and the depth function are device-wide, so they are changed once around the whole
    // loop. Afterwards they are set to fixed values, not to what they were before.
    SetQueuing(false);
    SetDepthFunction(1);
    for (SelectionEffectRecord* b : s_buckets)
        for (SelectionEffectRecord* r = b; r; r = r->next) DrawSelectionEffect(*r, camera);
    SetDepthFunction(3);
    SetQueuing(true);
}
