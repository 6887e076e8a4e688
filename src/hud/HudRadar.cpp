// The HUD's spatial items: the sensor radar around the focus ship in the 3D
// view; in the strategic map view the strategic markers, the fleet's
// waypoints with their lines, and the minimap with the camera's region.
// Markers and blips are named with their object's handle and found through
// a map by handle kept beside their container.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "command/InterfaceState.h"
#include "command/ObjectTracker.h"
#include "command/OverView.h"
#include "hud/GameHud.h"
#include "hud/HudMessages.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/SensorSystem.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "terrain/Producer.h"
#include "terrain/TerrainObject.h"
#include "ui/StandardSprite.h"
#include "ui/UIRegion.h"
#include "world/GameCamera.h"
#include "world/SelectionEffects.h"

namespace {

// Added to relative yaws before they are sent as picture angles, and to the angle of the waypoint
// line, whose length runs along its height. A ship heading the way the camera looks has relative
// yaw 0 and is sent 90 degrees.
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kDegreesPerRadian = 57.29578f;

// Yaw of a frame: the heading of its forward row about the vertical.
float YawOf(const Matrix34& m) {
    // Row 2 is the frame's forward axis. Yaw is 0 along +z and grows towards +x: a forward of (1,
    // 0, 0) gives atan2(1, 0), about 1.57. The vertical part is ignored, so pitch does not change
    // the heading of a level ship.
    const Vector3 forward = m.GetRow(2);
    return std::atan2(forward.x, forward.z);
}

float YawOfObject(const GameObject* object) {
    // A craft is asked for its facing matrix rather than its object matrix, so blips and markers
    // show the heading the craft reports as its facing. Other objects have just the plain matrix.
    if (const auto* craft = dynamic_cast<const Craft*>(object)) return YawOf(craft->GetFacingMatrix());
    return YawOf(object->GetMatrix());
}

float CameraYaw() {
    const Corvane_Camera* camera = GetMainCamera();
    // Without a main camera the yaw is 0, which leaves the radar unrotated with +z at the top.
    return camera ? YawOf(camera->m_cameraMatrix) : 0.0f;
}

bool IsDirectControlCraft(const GameObject* object) {
    // The cast yields null for a null object and for one that is not a craft, so both answer
    // false.
    const auto* craft = dynamic_cast<const Craft*>(object);
    return craft && craft->IsPhysicsShip();
}

// A live craft of the fleet as the radar and the waypoints take it.
Craft* LiveFleetCraft(EntityHandle handle) {
    auto* craft = dynamic_cast<Craft*>(HandleToLiveGameObject(handle));
    // Three kinds are turned away besides dead handles: producers, and physics ships, which are
    // flown directly. Callers take null as "draw nothing for this fleet entry".
    if (!craft || dynamic_cast<Producer*>(craft) || craft->IsPhysicsShip()) return nullptr;
    return craft;
}

const std::vector<uint32_t>* LocalFleet() {
    const Team* team = GetTeam(GetLocalPlayerTeam());
    // The pointer leads into the team's own list, so it is for use within the call and must not be
    // kept. It is null when there is no local team, which callers test.
    return team ? &team->GetCraftList() : nullptr;
}

// The minimap's picture of a planet: "mm_" and its class's base name.
std::string MiniMapImage(const GameObject* object) { return "mm_" + object->GetClass().m_baseName; }

}  // namespace

// Turns a position relative to the focus ship into an offset from the radar's centre. The length
// is capped at 1000 units first, keeping the direction. With scale 0.1, (3000, 0, 4000) has length
// 5000, shrinks by 0.2 to (600, 0, 800) and gives (60, -80). Z is negated because layout y grows
// downwards and ahead should be up.
Vector2 RadarBlipOffset(const Vector3& relative, float scale) {
    Vector3 r = relative;
    // The vertical part counts towards the length though it is not drawn, so beyond the cap a
    // contact far above or below the ship is pulled towards the centre.
    const double lengthSquared = double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z;
    if (lengthSquared > 1000000.0) {
        const float k = float(1000.0 / std::sqrt(lengthSquared));
        r = Vector3(r.x * k, r.y * k, r.z * k);
    }
    return Vector2(r.x * scale, -r.z * scale);
}

bool FitMiniMap(float areaWidth, float areaDepth, float pw, float ph, Rect2f& out) {
    // Written as negated comparisons so that NaN is refused as well as zero and negative sizes. On
    // false, out is left untouched and the caller must not use it.
    if (!(areaWidth > 0.0f) || !(areaDepth > 0.0f) || !(ph > 0.0f) || !(pw > 0.0f)) return false;
    // The largest rectangle with the area's proportions, centred in the parent. A 2000 by 1000
    // area in a 300 by 300 parent has a = 2 against a parent ratio of 1, so the full width is
    // used: (0, 75, 300, 150). A 1000 by 1000 area in 400 by 200 uses the full height: (100, 0,
    // 200, 200).
    const float a = areaWidth / areaDepth;
    if (pw / ph > a)
        out = Rect2f((pw - ph * a) / 2.0f, 0.0f, ph * a, ph);
    else
        out = Rect2f(0.0f, (ph - pw / a) / 2.0f, pw, pw / a);
    return true;
}

// Looks a marker up by handle and returns null when one has to be created. It also ties the map to
// its container, so it must run before AddMarker: an entry added while the map still belonged to
// another container would be cleared by the next lookup.
StandardComponent* GameHud::FindMarker(MarkerMap& map, StandardContainer* container, EntityHandle handle) {
    // A new container (a layout read again) starts a new map.
    if (map.container.Get() != container) {
        map.container = container;
        map.byHandle.clear();
    }
    auto found = map.byHandle.find(handle);
    if (found == map.byHandle.end()) return nullptr;
    // The entry holds a safe pointer, which reads null once the component has been destroyed
    // elsewhere. The stale entry is dropped so that the caller makes a new marker.
    if (!found->second.Get()) {
        map.byHandle.erase(found);
        return nullptr;
    }
    return found->second.Get();
}

void GameHud::AddMarker(MarkerMap& map, EntityHandle handle, StandardComponent* marker) {
    // The decimal handle as name lets a component be traced back to its object without the map.
    marker->SetName(std::to_string(handle).c_str());
    map.byHandle[handle] = marker;
}

void GameHud::PruneMarkers(MarkerMap& map, StandardContainer* container) {
    // The entries of a map tied to another container are not children of this one, so removing
    // them here would be wrong. FindMarker clears such a map at its next call.
    if (map.container.Get() != container) return;
    for (auto it = map.byHandle.begin(); it != map.byHandle.end();) {
        StandardComponent* marker = it->second.Get();
        // An entry stays as long as its handle still resolves to an object. Whether a living
        // object's marker is shown is decided by the update methods, not here.
        if (marker && HandleToGameObject(it->first)) {
            ++it;
            continue;
        }
        // The object is gone: so is its marker.
        if (marker) {
            // Taken out of the container before it is deleted, so the container is not left with a
            // pointer to freed memory. The map entry goes right after, and erase supplies the next
            // iterator.
            container->RemoveChild(marker);
            delete marker;
        }
        it = map.byHandle.erase(it);
    }
}

// Drops the blips of objects that are gone, hides the remaining children, then lets
// UpdateRadarBlip show again those that qualify this frame. A contact that has left both the enemy
// list and the fleet therefore disappears without a search for it, while its blip is kept for
// later.
void GameHud::UpdateRadar(float /*dt*/) {
    Craft* focus = GetFocusCraft(false);
    StandardContainer* sensors = CachedContainer("SensorComponents");
    if (!CachedChild("Radar") || !focus || !sensors) return;
    PruneMarkers(m_radarBlips, sensors);
    for (int i = 0; i < sensors->GetChildCount(); ++i) sensors->GetChild(i)->SetHidden(true);
    // The messages sent by a blip update can run handlers that destroy this HUD. The safe pointer
    // then reads null, and the check has to come before the loop touches m_enemyTargets or another
    // member again.
    LSafePointer<StandardComponent> self(this);
    for (EntityHandle handle : m_enemyTargets) {
        GameObject* object = HandleToLiveGameObject(handle);
        if (object && !object->IsDying()) UpdateRadarBlip(focus, object);
        if (!self) return;
    }
    if (const std::vector<uint32_t>* fleet = LocalFleet())
        for (uint32_t handle : *fleet) {
            if (Craft* craft = LiveFleetCraft(handle)) UpdateRadarBlip(focus, craft);
            if (!self) return;
        }
}

// Creates the blip on first sight, then sets its visibility, size, place, heading and state. It
// relies on UpdateRadar having hidden and pruned the blips beforehand, since the early returns
// leave a blip as it was.
void GameHud::UpdateRadarBlip(Craft* focus, GameObject* object) {
    StandardContainer* sensors = CachedContainer("SensorComponents");
    if (!focus || !object || !sensors) return;
    const EntityHandle handle = object->GetHandle();
    StandardComponent* blip = FindMarker(m_radarBlips, sensors, handle);
    if (!blip) {
        const bool planet = object->IsPlanet();
        const LXMLElement* look = sensors->FindTemplate(planet ? "Planet" : "Ship");
        if (!look) return;
        blip = sensors->CreateChildFromXml(look, -1);
        if (!blip) return;
        AddMarker(m_radarBlips, handle, blip);
        // The picture is set once, at creation, as it depends on the object's class. Place, size,
        // angle and state below are refreshed with the frame.
        hudmsg::SetImage(blip, planet ? MiniMapImage(object).c_str() : HudClassIcon(object).c_str());
    }
    const auto* sensor = dynamic_cast<const SensorSystem*>(focus->GetSystem(3));
    // A focus ship without a sensor system has range 0, which hides contacts at a distance from
    // it.
    const float range = sensor ? sensor->GetRange() : 0.0f;
    const float w = sensors->GetRegion().width;
    // Half the radar's width stands for 1000 units, the length at which RadarBlipOffset caps: a
    // width of 200 gives scale 0.1, and 1000 units become 100, the rim.
    const float scale = w * 0.0005f;
    const Vector3 d = object->GetPosition() - focus->GetPosition();
    const double distanceSquared = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
    // Distances are squared in double to spare a square root and keep precision at large
    // coordinates. A contact exactly at sensor range is still shown.
    blip->SetHidden(!(object->IsVisibleToLocalTeam() && distanceSquared <= double(range) * range));
    const float size = object->GetRadius() * scale;
    blip->SetWidth(size);
    blip->SetHeight(size);
    // The contact in the frame of the focus ship turned as the camera looks.
    const float c = CameraYaw();
    const float cs = std::cos(c), sn = std::sin(c);
    // Rotates the difference by the camera's yaw so that the view direction points up. With the
    // camera looking along +x (c about 1.57), a contact at d = (100, 0, 0) becomes (0, 0, 100),
    // that is straight ahead.
    const Vector3 relative(d.x * cs - d.z * sn, d.y, d.x * sn + d.z * cs);
    const Vector2 offset = RadarBlipOffset(relative, scale);
    // Both axes use half the width, so the radar is laid out as a square whatever the container's
    // height. In the example above, with width 200, the blip's centre is (100, 90).
    blip->SetCenter(Vector2(w / 2.0f + offset.x, w / 2.0f + offset.y));
    const float angle = YawOfObject(object) - c + kQuarterTurn;
    hudmsg::SetAngleDegrees(blip, angle * kDegreesPerRadian);
    // Planets take no friend or enemy state and can't be the focus decoration, so they are
    // finished here.
    if (object->IsPlanet()) return;
    if (object == focus) {
        // The focus ship sits at the centre, where the decorations stand for it. Its blip is
        // hidden and its angle and class picture go to them instead.
        blip->SetHidden(true);
        if (auto* decorations = dynamic_cast<StandardContainer*>(CachedChild("FocusDecorations"))) {
            for (int i = 0; i < decorations->GetChildCount(); ++i)
                hudmsg::SetAngleDegrees(decorations->GetChild(i), angle * kDegreesPerRadian);
            if (StandardComponent* icon = decorations->FindChild("FocusIcon", nullptr))
                hudmsg::SetImage(icon, HudClassIcon(focus).c_str());
        }
        return;
    }
    // The enemy list is asked before the fleet, so a handle in both would show as "Enemy". One in
    // neither keeps the state it had.
    if (std::find(m_enemyTargets.begin(), m_enemyTargets.end(), handle) != m_enemyTargets.end()) {
        hudmsg::SetState(blip, "Enemy");
        return;
    }
    const std::vector<uint32_t>* fleet = LocalFleet();
    if (fleet && std::find(fleet->begin(), fleet->end(), handle) != fleet->end())
        hudmsg::SetState(blip, "Friend");
}

// Updates the map view's reticle, the four waypoints and then the ship markers. The markers follow
// the same scheme as the radar: prune, hide the lot, then show again those that pass
// UpdateStrategicMarker's tests.
void GameHud::UpdateStrategicComponents(float /*dt*/) {
    StandardContainer* strategic = CachedContainer("StrategicComponents");
    if (!strategic || !strategic->IsVisible()) return;
    Craft* focus = GetFocusCraft(false);
    if (auto* reticle = dynamic_cast<ObjectTracker*>(strategic->FindChild("FocusReticle", nullptr))) {
        // Called with null too when there is no focus ship, so that the reticle lets go of the
        // last one. UpdateReticleInfo then returns at once.
        reticle->SetTrackedObjectFrom(focus);
        UpdateReticleInfo(reticle, focus);
    }
    LSafePointer<StandardComponent> self(this);
    for (int32_t i = 0; i < 4; ++i) {
        UpdateWaypoint(i);
        // Tested before the next waypoint, because the animation messages of the last one may have
        // destroyed the HUD.
        if (!self) return;
    }
    auto* icons = dynamic_cast<StandardContainer*>(strategic->FindChild("StrategicIcons", nullptr));
    if (!icons) return;
    PruneMarkers(m_strategicMarkers, icons);
    for (int i = 0; i < icons->GetChildCount(); ++i) icons->GetChild(i)->SetHidden(true);
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (dynamic_cast<const TerrainObject*>(o) || o->IsPlanet()) continue;
        // With the flag off, markers are also updated for objects the local team can't see.
        if (!m_strategicIconsOnlyVisible || o->IsVisibleToLocalTeam()) UpdateStrategicMarker(o, icons);
        if (!self) return;
    }
}

// Shows an icon over an object that has become small on the screen. Once the object's bracket
// outgrows the icon in either direction, the icon stays hidden, as UpdateStrategicComponents has
// hidden it for this frame.
void GameHud::UpdateStrategicMarker(GameObject* object, StandardContainer* icons) {
    Corvane_Camera* camera = GetMainCamera();
    if (!object || !icons || !camera) return;
    const EntityHandle handle = object->GetHandle();
    StandardComponent* marker = FindMarker(m_strategicMarkers, icons, handle);
    if (!marker) {
        const LXMLElement* look = icons->FindTemplate("Ship");
        if (!look) return;
        marker = icons->CreateChildFromXml(look, -1);
        if (!marker) return;
        AddMarker(m_strategicMarkers, handle, marker);
        hudmsg::SetImage(marker, HudClassIcon(object).c_str());
        marker->SetHidden(true);
    }
    Rect2f bracket(0.0f, 0.0f, 0.0f, 0.0f);
    GetObjectScreenBracketRect(camera, *object, bracket, 1.0f);
    // The bracket is in pixels, the marker in layout units.
    const Rect2f onLayout = PixelsToLayout(bracket);
    const Rect2f size = marker->GetRegion();
    // For an icon of 24 by 24, a bracket of 10 by 10 shows it and one of 30 by 10 does not: one
    // side too large is enough.
    if (onLayout.width > size.width || onLayout.height > size.height) return;
    // Placed on the object at its own size: sized to the bracket it would
    // count as smaller than the object the next frame and stay hidden.
    const bool inView = ObjectVisibility(object) != Quarn3D_Camera::OUTSIDE;
    marker->SetHidden(!inView);
    if (!inView) return;
    // The bracket is relative to the screen while a child is placed relative to its container, so
    // the container's own corner is subtracted.
    const Rect2f origin = icons->GetScreenRect();
    marker->SetCenter(Vector2(onLayout.x + onLayout.width * 0.5f - origin.x,
                              onLayout.y + onLayout.height * 0.5f - origin.y));
    hudmsg::SetAngleDegrees(marker, (YawOfObject(object) - CameraYaw() + kQuarterTurn) * kDegreesPerRadian);
    const int32_t local = GetLocalPlayerTeam();
    if (IsHudCampaignGame()) {
        // The first match wins. Hostility is tested before team membership, and the own team
        // before friendship, so that the player's ships read "Fleet" and not "Friend".
        const char* state = object->IsPlanet()                ? "Neutral"
                            : object->IsHostileToTeam(local)  ? "Enemy"
                            : object->GetTeam() == local      ? "Fleet"
                            : object->IsFriendlyToTeam(local) ? "Friend"
                                                              : "Neutral";
        hudmsg::SetState(marker, state);
    } else {
        // Team numbers from 0 down are not looked up and give colour 0, for which
        // SetColorFromIndex sends nothing.
        const Team* team = object->GetTeam() > 0 ? GetTeam(object->GetTeam()) : nullptr;
        hudmsg::SetColorFromIndex(marker, team ? team->colorIndex : 0);
    }
    if (HudWasHitLastFrame(object, m_lastDt)) hudmsg::PlayAnimation(marker);
}

// Shows where one ship of the fleet is heading: a destination sign and a line from the ship to it.
// The index is both the number in the component names and the place in the fleet's list, and the
// range check also guards m_waypointShown.
void GameHud::UpdateWaypoint(int32_t index) {
    if (index < 0 || index > 3) return;
    StandardContainer* strategic = CachedContainer("StrategicComponents");
    const std::string destinationName = "WaypointDestination" + std::to_string(index);
    const std::string lineName = "DestinationLine" + std::to_string(index);
    StandardComponent* destination = CachedChild(destinationName.c_str());
    auto* line = dynamic_cast<StandardSprite*>(CachedChild(lineName.c_str()));
    if (!strategic || !strategic->IsVisible() || !destination || !line) return;
    const std::vector<uint32_t>* fleet = LocalFleet();
    // The list can be shorter than four, so its size is tested before the access. A ship flown
    // directly comes back null and has its waypoint hidden below.
    Craft* craft =
        fleet && int32_t(fleet->size()) > index ? LiveFleetCraft((*fleet)[size_t(index)]) : nullptr;
    Vector3 goal;
    Corvane_Camera* camera = GetMainCamera();
    if (!craft || !camera || !GetCraftDestination(craft, goal)) {
        destination->SetHidden(true);
        // The line goes with its destination: left alone it would point at
        // where the ship went last.
        line->SetHidden(true);
        m_waypointShown[index] = false;
        return;
    }
    const Vector2 to = PixelsToLayoutPoint(camera->ProjectToScreen(goal));
    const Vector2 from = PixelsToLayoutPoint(camera->ProjectToScreen(craft->GetPosition()));
    destination->SetHidden(false);
    destination->SetCenter(to);
    // The sign's animation is restarted just when it appears, not while it stays. The flag is
    // cleared where the sign is hidden, so the next order plays it again.
    if (!m_waypointShown[index]) {
        hudmsg::ResetAnimation(destination);
        hudmsg::PlayAnimation(destination);
    }
    m_waypointShown[index] = true;
    const Vector2 middle((from.x + to.x) / 2.0f, (from.y + to.y) / 2.0f);
    // The line is an upright sprite stretched to the distance, centred halfway and turned. From
    // (0, 0) to (30, 40) the length is 50, the centre (15, 20) and the angle atan2(20, 15) + 1.57,
    // about 2.5.
    const float length = std::hypot(to.x - from.x, to.y - from.y);
    line->SetHidden(false);
    line->SetHeight(length);
    line->SetCenter(middle);
    line->SetAngle(std::atan2(to.y - middle.y, to.x - middle.x) + kQuarterTurn);
    Rect2f source = line->GetState().source;
    // The source grows with the line, 4 units per layout unit, so the pattern keeps its scale at
    // different lengths: a line of 50 takes 200.
    source.height = 4.0f * length;
    line->SetSourceRect(source);
    // Selects a point in the animation without playing to it: time 1 while the ship stands still,
    // 0 while it moves.
    hudmsg::SetAnimationTime(line, craft->GetSpeed() == 0.0f ? 1.0f : 0.0f, false);
}

// Fits the map into its parent, places planets and ships on it, then frames the ground the camera
// sees. World x runs to the right and world z upwards, so z is flipped against layout y
// throughout.
void GameHud::UpdateMiniMap(float /*dt*/) {
    StandardContainer* map = CachedContainer("MiniMap");
    if (!map) return;
    const Terramap& area = GetTerramap();
    const float width = area.maxX - area.minX, depth = area.maxZ - area.minZ;
    StandardContainer* parent = map->GetParent();
    // Without a parent the bounds are zero, FitMiniMap refuses them and the map is hidden.
    const Rect2f bounds = parent ? parent->GetRegion() : Rect2f(0.0f, 0.0f, 0.0f, 0.0f);
    Rect2f fit;
    // A flat area or parent has no map to show.
    if (!FitMiniMap(width, depth, bounds.width, bounds.height, fit)) {
        map->SetHidden(true);
        return;
    }
    map->SetHidden(false);
    map->SetRegion(fit);
    const float W = fit.width, H = fit.height;
    PruneMarkers(m_miniMapMarkers, map);
    const int32_t local = GetLocalPlayerTeam();
    const Craft* focus = GetFocusCraft(false);
    for (Craft* craft : Craft::GetCraftList()) {
        if (!craft || IsDirectControlCraft(craft)) continue;
        const EntityHandle handle = craft->GetHandle();
        StandardComponent* marker = FindMarker(m_miniMapMarkers, map, handle);
        // A ship that is dying or out of sight loses its marker altogether instead of having it
        // hidden, and gets a new one when seen again. The map entry is erased along with the
        // component. Planets are exempt and stay on the map.
        if (marker && !craft->IsPlanet() &&
            (craft->IsDying() || !craft->IsVisibleToLocalTeam() || IsDirectControlCraft(craft))) {
            map->RemoveChild(marker);
            m_miniMapMarkers.byHandle.erase(handle);
            delete marker;
            continue;
        }
        const Vector3 p = craft->GetPosition();
        if (craft->IsPlanet()) {
            if (!marker) {
                const LXMLElement* look = map->FindTemplate("Planet");
                marker = look ? map->CreateChildFromXml(look, -1) : nullptr;
                if (!marker) continue;
                AddMarker(m_miniMapMarkers, handle, marker);
                hudmsg::SetImage(marker, MiniMapImage(craft).c_str());
            }
            const float r = craft->GetRadius();
            const float h = r * H / depth;
            // The marker is centred on the planet: half its side is taken off in world units
            // before scaling, and h is subtracted because y names the top edge after the flip.
            marker->SetRegion(Rect2f(W * (p.x - r / 2.0f - area.minX) / width,
                                     H - H * (p.z - r / 2.0f - area.minZ) / depth - h, r * W / width, h));
            continue;
        }
        const bool hostile = craft->IsHostileToTeam(local);
        // Ships that are neither hostile, nor the player's, nor friendly get no marker.
        if (!hostile && craft->GetTeam() != local && !craft->IsFriendlyToTeam(local)) continue;
        if (!marker) {
            // The same tests as for the removal above; without them a hidden ship would get a
            // marker that the next frame takes away.
            if (craft->IsDying() || !craft->IsVisibleToLocalTeam()) continue;
            const LXMLElement* look = map->FindTemplate("Ship");
            marker = look ? map->CreateChildFromXml(look, -1) : nullptr;
            if (!marker) continue;
            AddMarker(m_miniMapMarkers, handle, marker);
            const OverViewImp* screen = GetMainOverview();
            // The first match wins, so a focus ship that is also selected reads "Focus".
            hudmsg::SetState(marker, hostile                                                  ? "Enemy"
                                     : craft == focus                                         ? "Focus"
                                     : screen && screen->IsHandleSelected(craft->GetHandle()) ? "Selected"
                                                                                              : "Friend");
        }
        const Rect2f r = marker->GetRegion();
        marker->SetX(W * (p.x - area.minX) / width - r.width / 2.0f);
        // Puts the marker's centre at H - H * (p.z - minZ) / depth. With minZ -500, depth 1000 and
        // H 200, a ship at z = 300 lies 160 up from the bottom, so its centre is at y = 40.
        marker->SetY(H - (H * (p.z - area.minZ) / depth - r.height / 2.0f) - r.height);
    }
    StandardComponent* region = CachedChild("CamRegion");
    Corvane_Camera* camera = GetMainCamera();
    if (!region || !camera) return;
    // The ground under the view's top-left and bottom-right corners; a
    // corner looking above the horizon has none.
    const Rect2f view = camera->GetViewport();
    Vector3 a, b;
    bool onGround = true;
    if (camera->m_orthographic) {
        // Parallel rays: every corner looks straight at the ground.
        a = camera->ScreenToGroundPlane(Vector2(0.0f, 0.0f), 0.0f, camera->m_cameraMatrix);
        b = camera->ScreenToGroundPlane(Vector2(view.width, view.height), 0.0f, camera->m_cameraMatrix);
    } else {
        Vector3 along;
        // The call returns the distance along the ray to height 0 and writes the ray's direction
        // to along. The same variable serves both corners, so a must be worked out before the
        // second call.
        const float toA = camera->ScreenRayToHeight(Vector2(0.0f, 0.0f), 0.0f, along);
        a = camera->GetPosition() + along * toA;
        const float toB = camera->ScreenRayToHeight(Vector2(view.width, view.height), 0.0f, along);
        b = camera->GetPosition() + along * toB;
        // A distance of zero or less means the ray does not meet the ground ahead of the camera.
        // One such corner is enough to hide the frame.
        onGround = toA > 0.0f && toB > 0.0f;
    }
    if (!onGround) {
        region->SetHidden(true);
        return;
    }
    region->SetHidden(false);
    // Starts from the component's present layout region so that whatever else it holds is kept.
    UIRegion values = GetComponentLayoutRegion(region);
    // North up, as the ship markers: the far edge is the top.
    values.x = W * (a.x - area.minX) / width;
    values.y = H - H * (a.z - area.minZ) / depth;
    values.width = W * (b.x - area.minX) / width;
    values.height = H - H * (b.z - area.minZ) / depth;
    region->SetLayoutRegion(values);
}
