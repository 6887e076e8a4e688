// The twenty control groups: ten of crafts and ten of everything else. An
// object is in one group at most and keeps its group number itself.
#include <algorithm>
#include <limits>

#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/OverView.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "rules/Team.h"
#include "terrain/DebriefingData.h"

namespace {

// A second tap of the same key within this focuses the camera.
constexpr uint32_t kDoubleTapMs = 750;

// A starbase is a craft but is filed with the other objects. The IsCraft test must come first,
// since the cast is valid for crafts alone.
bool IsCraftGroupObject(const GameObject& o) {
    return o.IsCraft() && !static_cast<const Craft&>(o).GetCraftClass().m_isStarbase;
}

bool Contains(const std::vector<EntityHandle>& list, EntityHandle h) {
    return std::find(list.begin(), list.end(), h) != list.end();
}

}  // namespace

// Takes the handle out of both tables but leaves the object's selectGroup alone: the caller sets
// that to -1 or to the new group.
void OverViewImp::LeaveGroups(EntityHandle h) {
    for (int i = 0; i < kGroups; ++i)
        for (Group* g : {&m_craftGroups[i], &m_otherGroups[i]})
            g->members.erase(std::remove(g->members.begin(), g->members.end(), h), g->members.end());
}

void OverViewImp::ClearGroups() {
    for (int i = 0; i < kGroups; ++i) {
        for (Group* g : {&m_craftGroups[i], &m_otherGroups[i]}) {
            // The numbers are reset while the lists still say who the members were.
            for (EntityHandle h : g->members)
                if (GameObject* o = HandleToGameObject(h)) o->selectGroup = -1;
            g->members.clear();
        }
    }
}

// Control assigns, alt toggles, and the plain key selects. The time between taps is an unsigned
// difference, so it stays right when the clock wraps: from 0xFFFFFF00 to 0x64 is 356 ms, still a
// double tap.
void OverViewImp::HandleGroupKey(int32_t key, bool control, bool alt, uint32_t nowMs) {
    if (key < 0 || key >= kGroups) return;
    if (control) {
        AssignGroup(key, true, false);
        return;
    }
    if (alt) {
        AssignGroup(key, false, true);
        return;
    }
    // Selecting forgets the last key: the tap before is read first.
    const bool secondTap = key == m_sel.lastGroupKey && uint32_t(nowMs - m_sel.lastGroupTime) < kDoubleTapMs;
    SelectGroup(key);
    // Time and key are stored after SelectGroup, which would otherwise wipe them and no second tap
    // would be recognised.
    m_sel.lastGroupTime = nowMs;
    m_sel.lastGroupKey = key;
    if (secondTap) FocusGroup(key);
}

// Takes the selected objects out of their groups; the selection itself is not changed.
void OverViewImp::DeselectFromGroups() {
    for (EntityHandle h : m_selection) {
        LeaveGroups(h);
        if (GameObject* o = HandleToGameObject(h)) o->selectGroup = -1;
    }
}

void OverViewImp::AssignGroup(int32_t group, bool replace, bool toggle) {
    if (group < 0 || group >= kGroups || m_selection.empty()) return;
    GameObject* first = HandleToLiveGameObject(m_selection[0]);
    // The first selected object speaks for all: it must be alive and of the local team, and its
    // kind picks the table for the whole selection.
    if (!first || first->GetTeam() != GetLocalPlayerTeam()) return;
    const bool crafts = IsCraftGroupObject(*first);
    Group& target = crafts ? m_craftGroups[group] : m_otherGroups[group];
    // Replacing empties a craft group only. For the other objects a replace adds to the members
    // already there, up to kMaxSelection.
    const bool emptied = replace && crafts;
    if (emptied) {
        for (EntityHandle h : target.members)
            if (GameObject* o = HandleToGameObject(h)) o->selectGroup = -1;
        target.members.clear();
    }
    for (EntityHandle h : m_selection) {
        GameObject* o = HandleToLiveGameObject(h);
        if (!o) continue;
        // Membership is read before LeaveGroups erases it. A toggle on group {A, B} with B and C
        // selected leaves {A, C}: B was a member and is dropped, C joins.
        const bool wasMember = Contains(target.members, h);
        LeaveGroups(h);
        o->selectGroup = -1;
        if (toggle && wasMember) continue;
        if (!emptied && int32_t(target.members.size()) >= kMaxSelection) continue;
        target.members.push_back(h);
        o->selectGroup = group;
        if (g_debriefingData) g_debriefingData->RecordCraftGroup(h, group);
    }
}

void OverViewImp::AddToGroup(GameObject* object, int32_t group) {
    if (!object || group < 0 || group >= kGroups) return;
    Group& target = IsCraftGroupObject(*object) ? m_craftGroups[group] : m_otherGroups[group];
    const EntityHandle h = object->GetHandle();
    // Leaving first frees the object's own place, so a member of a full group can be added again
    // and moves to the end. If others fill the group, the object ends up in none.
    LeaveGroups(h);
    if (int32_t(target.members.size()) >= kMaxSelection) {
        object->selectGroup = -1;
        return;
    }
    target.members.push_back(h);
    object->selectGroup = group;
}

void OverViewImp::SelectGroup(int32_t group) {
    if (group < 0 || group >= kGroups) return;
    Select(nullptr, SELECT_ADD, true, true);
    // Crafts take precedence: the other group under the same key is reached only while the craft
    // group is empty.
    const Group& g = m_craftGroups[group].members.empty() ? m_otherGroups[group] : m_craftGroups[group];
    // A copy, so the loop does not depend on the group's list staying unchanged during Select.
    const std::vector<EntityHandle> members = g.members;
    for (EntityHandle h : members) {
        GameObject* o = HandleToLiveGameObject(h);
        if (o && !o->IsDying()) Select(o, SELECT_ADD, false, true);
    }
}

// Looks at the visible craft nearest the group's centre, so the camera gets a real object and not
// an empty point. With crafts at x = 0, 10 and 80 the centre is 30 and the craft at 10 is chosen.
void OverViewImp::FocusGroup(int32_t group) {
    if (group < 0 || group >= kGroups) return;
    std::vector<GameObject*> seen;
    for (EntityHandle h : m_craftGroups[group].members) {
        GameObject* o = HandleToLiveGameObject(h);
        if (o && o->IsVisibleToLocalTeam()) seen.push_back(o);
    }
    // Also keeps the division by the count below from meeting zero.
    if (seen.empty()) return;
    Vector3 centroid(0.0f, 0.0f, 0.0f);
    for (GameObject* o : seen) centroid = centroid + o->GetPosition();
    centroid = centroid * (1.0f / float(seen.size()));
    GameObject* nearest = nullptr;
    double best = std::numeric_limits<double>::max();
    for (GameObject* o : seen) {
        const Vector3 d = o->GetPosition() - centroid;
        // Squared distances order the same way as distances, so no root is taken. On a tie the
        // earlier member stays.
        const double dd = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
        if (dd < best) {
            best = dd;
            nearest = o;
        }
    }
    if (GameCamera* camera = GetGameCameraManager().GetCurrent()) camera->LookAtObject(nearest);
}
