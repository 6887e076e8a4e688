/*
 * Keeps a screen container over one game object, looked up again from its handle on every update,
 * and manages the script markers built on such containers. Update takes the object's visibility,
 * settles a partial view by where its centre lies, places the container over the bracket or on the
 * parent's edge, and fires a trigger when the state differs from the stored one. The marker
 * functions find trackers by name under one mode and share a list of placements: saving writes it,
 * loading appends to it, and ReplaceMarkers applies it to the trackers, which must exist by then.
 */
#include "command/ObjectTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <unordered_set>

#include "command/InterfaceState.h"
#include "command/UIMode.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "core/LXML.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/SensorSystem.h"
#include "scene/Quarn3D_Camera.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "tactical/AI.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardSprite.h"
#include "ui/UIFramework.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"
#include "world/GameCamera.h"
#include "world/SelectionEffects.h"

namespace {

// The slot Update asks the focus craft for; the result is still cast, so a craft with another
// system there counts as having no sensor.
constexpr int32_t kSensorSystemIndex = 3;

std::vector<MarkerRecord>& Registry() {
    static std::vector<MarkerRecord> registry;
    return registry;
}

// A set, because trackers mark their object again on every update and the repeats must not pile
// up.
std::unordered_set<EntityHandle>& HighPriority() {
    static std::unordered_set<EntityHandle> marks;
    return marks;
}

// Null for a zero handle, a handle without a live object and an object that is already dying, so a
// tracker lets go before the object is gone.
GameObject* LiveObject(EntityHandle handle) {
    GameObject* object = handle ? HandleToLiveGameObject(handle) : nullptr;
    return object && !object->IsDying() ? object : nullptr;
}

// The tracker named under the script mode, with the two warnings.
ObjectTracker* FindMarkerTracker(const char* name) {
    UIMode* mode = FindUIMode("ScriptInterfaceMode");
    if (!mode) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Can't find ScriptInterfaceMode for placing Object\n");
        return nullptr;
    }
    ObjectTracker* tracker = FindObjectTracker(mode, name);
    if (!tracker)
        LLOG(LOG_SYSTEM, LOG_WARN, "Can't find Marker Screen Object %s in ScriptInterfaceMode.xml\n", name);
    return tracker;
}

// The upper bound is held at or above the lower one, since std::clamp is undefined otherwise. A
// tracker 120 wide in a parent 100 wide gives x 60 and width -20, and every point then lands on
// 60.
Vector2 ClampInto(const Vector2& p, const Rect2f& r) {
    return Vector2(std::clamp(p.x, r.x, std::max(r.x, r.x + r.width)),
                   std::clamp(p.y, r.y, std::max(r.y, r.y + r.height)));
}

}  // namespace

ObjectTracker::ObjectTracker(StandardContainer* parent) : StandardContainer(parent) {}

// Markers are not forgotten here: off-screen icons are rebuilt often, and
// each would empty the saved registry.
ObjectTracker::~ObjectTracker() = default;

// The static cast relies on ReadProperties, which stores the child only after a dynamic cast to
// this type has succeeded.
StandardSprite* ObjectTracker::GetPointer() const { return static_cast<StandardSprite*>(m_pointer.Get()); }

StandardContainer* ObjectTracker::GetHealthBar() const {
    return static_cast<StandardContainer*>(m_healthBar.Get());
}

void ObjectTracker::ReadProperties(const LXMLElement* element) {
    StandardContainer::ReadProperties(element);
    if (!element) return;
    if (const LXMLElement* p = element->FindChildElement("Properties")) {
        ReadXmlVector3(p->FindChildElement("Position"), m_position);
        // The current values serve as defaults here and below, so an attribute left out of the
        // layout keeps what was set before.
        const int id = p->GetAttributeInt("objId", int(m_tracked));
        if (EntityHandle(id) != m_tracked) SetTrackedObject(EntityHandle(id));
        m_trackOffscreen = p->GetAttributeBool("trackOffscreen", m_trackOffscreen);
        m_clampToParent = p->GetAttributeBool("clampToParent", m_clampToParent);
        m_checkRange = p->GetAttributeBool("checkRange", m_checkRange);
        m_displayHealthBar = p->GetAttributeBool("displayHealthBar", m_displayHealthBar);
        m_highPriorityTarget = p->GetAttributeBool("highPriorityTarget", m_highPriorityTarget);
    }
    // Looked up even when there is no "Properties" element; a child of the wrong type is stored as
    // null and the features that use it are skipped.
    StandardComponent* pointer = FindChild("Pointer", nullptr);
    m_pointer = dynamic_cast<StandardSprite*>(pointer) ? pointer : nullptr;
    StandardComponent* bar = FindChild("HealthBar", nullptr);
    m_healthBar = dynamic_cast<StandardContainer*>(bar) ? bar : nullptr;
}

bool ObjectTracker::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_SET_OBJECT)) {
        int value = 0;
        event->GetInt(value, "val");
        SetTrackedObject(EntityHandle(value));
        return true;
    }
    return StandardContainer::HandleEvent(event);
}

void ObjectTracker::SetTrackedObject(EntityHandle handle) {
    if (handle == m_tracked) return;
    m_tracked = handle;
    FireEvent(handle ? "NewObject" : "NoObject", nullptr);
    // Forgetting the state makes the next placement fire a visibility trigger for the new object,
    // even if it is in the same state as the old one.
    m_state = STATE_UNKNOWN;
}

void ObjectTracker::SetTrackedObjectFrom(const GameObject* object) {
    SetTrackedObject(object ? object->GetHandle() : 0);
}

void ObjectTracker::PlaceOverBracket(GameObject& object) {
    Quarn3D_Camera* camera = GetMainCamera();
    if (!camera) return;
    GetObjectScreenBracketRect(camera, object, m_work, 1.0f);
    const Rect2f& view = camera->GetViewport();
    // The bracket is cut to the viewport: one from -40 to 60 in a view starting at 0 becomes 0 to
    // 60, and one wholly outside gets size zero rather than a negative one.
    const float x0 = std::max(m_work.x, view.x), y0 = std::max(m_work.y, view.y);
    const float x1 = std::min(m_work.x + m_work.width, view.x + view.width);
    const float y1 = std::min(m_work.y + m_work.height, view.y + view.height);
    m_work = PixelsToLayout(Rect2f(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)));
    SetWidth(m_work.width);
    SetHeight(m_work.height);
    Vector2 centre(m_work.x + m_work.width * 0.5f, m_work.y + m_work.height * 0.5f);
    StandardContainer* parent = GetParent();
    if (parent) {
        const Rect2f origin = parent->GetScreenRect();
        centre.x -= origin.x;
        centre.y -= origin.y;
        if (m_clampToParent) {
            // Read after the new width and height are set. The inset is relative to the parent,
            // like the centre by now: a tracker 100 wide in a parent 400 wide may have its centre
            // from 50 to 350.
            const Rect2f size = GetRegion();
            const Rect2f inset(size.width * 0.5f, size.height * 0.5f, origin.width - size.width,
                               origin.height - size.height);
            centre = ClampInto(centre, inset);
        }
    }
    SetCenter(centre);
}

void ObjectTracker::PlaceOffscreen(GameObject& object) {
    Quarn3D_Camera* camera = GetMainCamera();
    StandardContainer* parent = GetParent();
    if (!camera || !parent) return;
    const Rect2f origin = parent->GetScreenRect();
    const Rect2f size = GetRegion();
    // Unlike in PlaceOverBracket, this inset includes the parent's origin, because the projected
    // point is in whole-screen layout coordinates; the origin is taken off only at the end.
    const Rect2f inset(origin.x + size.width * 0.5f, origin.y + size.height * 0.5f, origin.width - size.width,
                       origin.height - size.height);
    Vector3 view;
    Matrix34::TransformPoint(view, object.GetPosition(), camera->GetViewMatrix());
    Vector2 point;
    if (view.z > 0.0f || camera->m_orthographic) {
        const Vector3 eye = camera->GetPosition();
        Vector3 towards = object.GetPosition() - eye;
        const double length = towards.Length();
        // Projects a point 100 units from the eye in the object's direction, so an object 2000
        // units away is scaled by 0.05. The test avoids dividing by zero when the object is at the
        // eye.
        if (length > 0.0) towards = towards * float(100.0 / length);
        point = PixelsToLayoutPoint(camera->ProjectToScreen(eye + towards));
    } else {
        // Behind the camera the projection flips: mirror it back through
        // the screen's centre.
        const Vector2 p = camera->ProjectToScreen(object.GetPosition());
        const Rect2f& vp = camera->GetViewport();
        const Vector2 mid(vp.x + vp.width * 0.5f, vp.y + vp.height * 0.5f);
        point = PixelsToLayoutPoint(Vector2(2.0f * mid.x - p.x, 2.0f * mid.y - p.y));
    }
    // Kept so that the pointer's angle can come from the line between the true projection and the
    // clamped point.
    const Vector2 unclamped = point;
    point = ClampInto(point, inset);
    Vector2 reference = unclamped;
    const float right = inset.x + inset.width, bottom = inset.y + inset.height;
    if (point.x > inset.x && point.x < right && point.y > inset.y && point.y < bottom) {
        // Still inside: push to the nearest vertical and horizontal edges.
        const bool toLeft = point.x - inset.x < right - point.x;
        const bool toTop = point.y - inset.y < bottom - point.y;
        const float dx = toLeft ? point.x - inset.x : right - point.x;
        const float dy = toTop ? point.y - inset.y : bottom - point.y;
        // Only the nearer edge is used: 150 from the left and 80 from the top moves the point to
        // the top. The reference goes 100 beyond that edge, which makes the pointer's angle
        // perpendicular to it.
        if (dx < dy) {
            point.x = toLeft ? inset.x : right;
            reference = Vector2(toLeft ? point.x - 100.0f : point.x + 100.0f, point.y);
        } else {
            point.y = toTop ? inset.y : bottom;
            reference = Vector2(point.x, toTop ? point.y - 100.0f : point.y + 100.0f);
        }
    }
    if (StandardSprite* pointer = GetPointer())
        pointer->SetAngle(std::atan2(point.y - reference.y, point.x - reference.x));
    SetCenter(Vector2(point.x - origin.x, point.y - origin.y));
}

void ObjectTracker::Update(float dt) {
    StandardContainer::Update(dt);
    GameObject* object = LiveObject(m_tracked);
    if (!object) {
        // Clearing the handle first makes this trigger fire once per lost object, not on every
        // later update.
        if (m_tracked) {
            m_tracked = 0;
            FireEvent("NoObject", nullptr);
            m_state = STATE_UNKNOWN;
        }
        return;
    }
    // Done before the range check, so an object out of sensor range is marked too. The mark
    // outlasts the tracking and goes only with ClearHighPriorityTargets.
    if (m_highPriorityTarget) MarkHighPriorityTarget(m_tracked);
    if (m_checkRange) {
        Craft* focus = GetFocusCraft(false);
        SensorSystem* sensor =
            focus ? dynamic_cast<SensorSystem*>(focus->GetSystem(kSensorSystemIndex)) : nullptr;
        if (!sensor) return;
        // The distance never counts as less than the focus craft's own radius: 50 from a craft of
        // radius 200 is taken as 200.
        const float distance = std::max(SurfaceDistance(*focus, *object), focus->GetRadius());
        // Out of range, the update ends with the position and the stored state as they were.
        if (distance > sensor->GetRange()) {
            FireEvent("NoObject", nullptr);
            return;
        }
        FireEvent("NewObject", nullptr);
    }
    int32_t state = ObjectVisibility(object);
    if (state == STATE_PARTIAL) {
        bool centreOut = false;
        if (m_trackOffscreen) {
            if (Quarn3D_Camera* camera = GetMainCamera()) {
                Vector3 view;
                Matrix34::TransformPoint(view, object->GetPosition(), camera->GetViewMatrix());
                const Vector2 p = camera->ProjectToScreen(object->GetPosition());
                const Rect2f& vp = camera->GetViewport();
                // The depth test comes first because a point behind the camera can still project
                // inside the viewport.
                centreOut = view.z <= 0.0f || p.x < vp.x || p.y < vp.y || p.x > vp.x + vp.width ||
                            p.y > vp.y + vp.height;
            }
        }
        // Partial ends here as inside or outside; without off-screen tracking it counts as inside,
        // so the bracket placement still runs.
        state = centreOut ? STATE_OUTSIDE : STATE_INSIDE;
    }
    // An object outside, with off-screen tracking off, leaves the container where it was; the
    // trigger is then the layout's only notice.
    if (state == STATE_INSIDE)
        PlaceOverBracket(*object);
    else if (m_trackOffscreen)
        PlaceOffscreen(*object);
    if (state != m_state)
        FireEvent(state == STATE_INSIDE    ? "VisibilityInside"
                  : state == STATE_OUTSIDE ? "VisibilityOutside"
                                           : "VisibilityPartial",
                  nullptr);
    if (m_displayHealthBar) {
        if (StandardContainer* bar = GetHealthBar()) {
            bar->SetVisible(state == STATE_INSIDE);
            if (state == STATE_INSIDE)
                bar->GetAnimationPlayer().SetFramePercent(object->GetHullFraction(), false);
        }
    }
    m_state = state;
}

ObjectTracker* FindObjectTracker(StandardContainer* container, const char* name) {
    return container ? dynamic_cast<ObjectTracker*>(container->FindChild(name, nullptr)) : nullptr;
}

void MarkHighPriorityTarget(EntityHandle handle) {
    // Zero is left out, so a tracker without an object never reads as a high-priority target.
    if (handle) HighPriority().insert(handle);
}
bool IsHighPriorityTarget(EntityHandle handle) { return HighPriority().count(handle) != 0; }
void ClearHighPriorityTargets() { HighPriority().clear(); }

// The result tells whether the tracker was found, not whether the owner lives: a dead owner
// empties the tracker, leaves its visibility alone and still returns true.
bool PlaceMarkerObject(const char* name, EntityHandle owner, bool visible) {
    ObjectTracker* tracker = FindMarkerTracker(name);
    if (!tracker) return false;
    if (GameObject* object = LiveObject(owner)) {
        tracker->SetVisible(visible);
        tracker->SetTrackedObject(object->GetHandle());
    } else {
        tracker->SetTrackedObject(0);
    }
    return true;
}

bool PlaceMarker(const char* name, EntityHandle owner, bool visible) {
    if (!PlaceMarkerObject(name, owner, visible)) return false;
    MarkerRecord record{};
    // The record starts zeroed and at most 199 characters are copied, so the name stays
    // terminated.
    std::strncpy(record.name, name, sizeof(record.name) - 1);
    record.visible = visible ? 1 : 0;
    record.owner = owner;
    // Records are not merged by name; when a marker is placed twice, ReplaceMarkers applies both
    // in order and the later owner stays.
    Registry().push_back(record);
    return true;
}

bool SetMarkerVisible(bool visible, const char* name) {
    ObjectTracker* tracker = FindMarkerTracker(name);
    if (!tracker) return false;
    tracker->SetVisible(visible);
    // Updates each record of that name, ignoring case, so that a replay after loading shows the
    // marker as it was last set.
    for (MarkerRecord& record : Registry())
        if (strcasecmp(record.name, name) == 0) record.visible = visible ? 1 : 0;
    return true;
}

// Goes through PlaceMarkerObject because PlaceMarker would append to the list being walked. A
// missing tracker is only logged and the rest are still placed.
void ReplaceMarkers() {
    for (const MarkerRecord& record : Registry())
        PlaceMarkerObject(record.name, record.owner, record.visible != 0);
}

// The order of count, then name, visibility and owner for each record, must match LoadMarkers.
bool SaveMarkers(FileWriter& w) {
    const std::vector<MarkerRecord>& registry = Registry();
    if (!FileWriteInt(w, int32_t(registry.size()), "size")) return false;
    for (const MarkerRecord& record : registry) {
        if (!FileWriteString(w, record.name, int32_t(sizeof(record.name)), "ObjectTrackerName") ||
            !FileWriteBool(w, record.visible != 0, "isVisible") ||
            !FileWriteInt(w, int32_t(record.owner), "ownerID"))
            return false;
    }
    return true;
}

bool LoadMarkers(FileReader& r) {
    int32_t count = 0;
    if (!FileReadInt(r, count)) {
        LLOG(LOG_SYSTEM, LOG_WARN, "The markers' block can't be read: no count\n");
        return false;
    }
    // The least room one record takes in each form bounds the count.
    const int64_t least = r.IsBinary() ? int64_t(sizeof(MarkerRecord::name) + 1 + 4) : 24;
    // Checked before the reserve, so a damaged count can't ask for huge memory. In binary form a
    // record takes 200 + 1 + 4 = 205 bytes, so 1000 remaining bytes allow at most 4.
    if (count < 0 || count > r.Remaining() / least) {
        LLOG(LOG_SYSTEM, LOG_WARN, "The markers' block is refused: %d records can't fit in it\n", count);
        return false;
    }
    // Records gather here first, so a failure halfway leaves the registry untouched.
    std::vector<MarkerRecord> loaded;
    loaded.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        MarkerRecord record{};
        bool visible = false;
        int32_t owner = 0;
        if (!FileReadString(r, record.name, int32_t(sizeof(record.name))) || !FileReadBool(r, visible) ||
            !FileReadInt(r, owner)) {
            LLOG(LOG_SYSTEM, LOG_WARN, "The markers' block is refused: record %d is incomplete\n", i);
            return false;
        }
        record.name[sizeof(record.name) - 1] = 0;
        record.visible = visible ? 1 : 0;
        record.owner = EntityHandle(owner);
        loaded.push_back(record);
    }
    // Appends to what is there; without a ClearMarkers before it, old and loaded records stand
    // together.
    Registry().insert(Registry().end(), loaded.begin(), loaded.end());
    return true;
}

// This is the live list, so references to its records may dangle after PlaceMarker or LoadMarkers
// adds to it.
const std::vector<MarkerRecord>& GetMarkers() { return Registry(); }
void ClearMarkers() { Registry().clear(); }
