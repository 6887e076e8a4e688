/*
 * Builds three editor dialogs as lists of controls, runs them through plat::RunEditorDialog and
 * carries the results into the world. The map object list acts at once: its command handler
 * changes the shared filter, refills the rows, and opens, shows or deletes what is selected. The
 * path and wormhole dialogs work on a state struct instead: a Prepare function copies the values
 * in, the Make function ties a handler to that struct, and an Apply function writes back only if
 * OK set confirmed. The struct must therefore outlive the dialog that points at it.
 */
#include "editor/ObjectDialogs.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/OverView.h"
#include "command/OverViewEdit.h"
#include "core/LLog.h"
#include "editor/EditorFields.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "platform/PlatEditorDialog.h"
#include "platform/PlatMessageBox.h"
#include "rules/Race.h"
#include "rules/Terramap.h"
#include "terrain/Nebula.h"
#include "terrain/Wormhole.h"

namespace {

using K = plat::EditorControlKind;
using plat::EditorDialog;

// The index in this array is the filter's kind value, so its order must match both the labels in
// MakeObjectListDialog and the kind tests in FillObjectList.
constexpr int kKindRadios[] = {kOlEverything, kOlShips, kOlBackground, kOlPaths};
// List item data of a path line (objects keep their handle, never 0).
constexpr int64_t kPathLine = -1;

bool CaseLess(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

// A null text counts as empty, so callers can pass a missing name straight in.
std::string Cut(const char* text, size_t chars) { return std::string(text ? text : "").substr(0, chars); }

// The buffer just holds the longest finite float: a sign, 39 digits, the point and 6 decimals make
// 47 characters, plus the terminator.
std::string PointText(float v) {
    char text[48];
    std::snprintf(text, sizeof(text), "%f", v);
    return text;
}

// Loads X, Y and Z from the staged points, so coordinates typed earlier for a point come back when
// it is chosen again. A path without points leaves the three fields empty, since point 0 is
// already past the end.
void ShowPoint(EditorDialog& d, const PathOptionsState& s) {
    if (s.point < 0 || s.point >= static_cast<int32_t>(s.points.size())) return;
    const Vector3& p = s.points[static_cast<size_t>(s.point)];
    d.SetText(kPoX, PointText(p.x));
    d.SetText(kPoY, PointText(p.y));
    d.SetText(kPoZ, PointText(p.z));
}

// Null stands both for a handle without an object and for an object without a name; the wormhole
// dialog shows its placeholder text for either.
const char* ObjectLabel(EntityHandle handle) {
    GameObject* o = HandleToGameObject(handle);
    return o && o->GetName() ? o->GetName() : nullptr;
}

}  // namespace

ObjectListFilter& GetObjectListFilter() {
    static ObjectListFilter filter;
    return filter;
}

// Builds the controls alone; OpenObjectListDialog adds the rows, the kept filter settings and the
// handler. The list allows several selected rows for Delete, while Edit and Goto take the first
// one.
plat::EditorDialog MakeObjectListDialog() {
    EditorDialog d(kObjectListResource, "All Map Objects");
    plat::EditorControl& list = d.Add(kOlList, K::List, "", 0.0f);
    list.multiSelect = true;
    list.rows = 14;
    const char* labels[] = {"Everything", "Ships/Stations", "Background Objects", "Paths"};
    for (int i = 0; i < 4; ++i) {
        // The shared group number makes the four radios exclude one another.
        plat::EditorControl& r = d.Add(kKindRadios[i], K::Radio, labels[i]);
        r.group = 1;
        r.sameLine = i > 0;
    }
    d.Add(kOlTeamFilter, K::Check, "Show only team ");
    d.Add(kOlTeam, K::Edit, "", 60.0f).sameLine = true;
    d.Add(kOlEdit, K::Button, "Edit", 90.0f);
    d.Add(kOlGoto, K::Button, "Goto", 90.0f).sameLine = true;
    d.Add(kOlDelete, K::Button, "Delete", 90.0f).sameLine = true;
    d.Add(EditorDialog::kOk, K::Button, "OK", 90.0f).sameLine = true;
    return d;
}

// Reads the filter, not the dialog's controls, so a handler has to store a new setting in the
// filter before it calls this.
void FillObjectList(plat::EditorDialog& d) {
    const ObjectListFilter& f = GetObjectListFilter();
    d.ClearItems(kOlList);
    // Paths are listed by label and later found again by that label, so those without one are left
    // out. The team filter plays no part here.
    if (f.kind == 3) {
        std::vector<std::string> names;
        for (AiPath* p = AiPath::First(); p; p = p->Next())
            if (p->GetLabel() && p->GetLabel()[0]) names.push_back(p->GetLabel());
        std::stable_sort(names.begin(), names.end(), CaseLess);
        for (const std::string& n : names) d.AddItem(kOlList, n, kPathLine);
        return;
    }
    // -1 means no restriction by team, whether the filter is off or is on with -1 as its number.
    const int32_t team = f.teamOn ? f.team : -1;
    struct Line {
        std::string label, text;
        EntityHandle handle;
    };
    std::vector<Line> lines;
    for (Entity* e = Entity::GetFirst(); e; e = e->GetNext()) {
        if (e->IsDead()) continue;
        GameObject* o = HandleToGameObject(e->GetHandle());
        // Kind 1 keeps game objects that are not scenery, and kind 2 keeps entities that are not
        // game objects at all. The null test comes first because o is null for the latter.
        if (f.kind == 1 && (!o || o->IsScenery())) continue;
        if (f.kind == 2 && o) continue;
        // An entity that is not a game object has no team, so any real team number drops it.
        if (team != -1 && (!o || o->GetTeam() != team)) continue;
        const std::string label = Cut(o ? o->GetName() : nullptr, 32);
        const Race* race = o ? o->m_race : nullptr;
        char text[160];
        // The cuts keep the line well inside the buffer: 32 + 11 + 16 characters of names, up to
        // 11 for the team and 11 of fixed text give 81. An entity that is not a game object reads
        // ", No Race, Team 0, ".
        std::snprintf(text, sizeof(text), "%s, %s, Team %i, %s", label.c_str(),
                      race ? Cut(race->name, 11).c_str() : "No Race", o ? o->GetTeam() : 0,
                      o ? Cut(o->GetClass().GetOdfName(), 16).c_str() : "");
        lines.push_back({label, text, e->GetHandle()});
    }
    // Sorts by the cut label alone; rows with equal labels, such as several unnamed objects, stay
    // in the order of the world's entity list.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return CaseLess(a.label, b.label); });
    for (const Line& l : lines) d.AddItem(kOlList, l.text, static_cast<int64_t>(l.handle));
}

namespace {

// Handles every command of the object list. The filter controls are tried first and return, then
// the actions on selected rows, and last the two ids that close the dialog.
void ObjectListCommand(EditorDialog& d, int id, plat::EditorEvent event) {
    ObjectListFilter& f = GetObjectListFilter();
    for (int kind = 0; kind < 4; ++kind)
        if (id == kKindRadios[kind]) {
            f.kind = kind;
            FillObjectList(d);
            return;
        }
    if (id == kOlTeamFilter) {
        if (d.IsChecked(kOlTeamFilter)) {
            // The number is taken from the field at the moment the box is ticked, because
            // unticking it has reset the kept team to -1.
            const int32_t team = GetFieldInt(d, kOlTeam);
            if (team < -1 || team > 8) return;
            f.teamOn = true;
            f.team = team;
        } else {
            f.teamOn = false;
            f.team = -1;
        }
        FillObjectList(d);
        return;
    }
    if (id == kOlTeam && event == plat::EditorEvent::Changed) {
        if (!FieldIsNumber(d.GetText(kOlTeam))) return;
        const int32_t team = GetFieldInt(d, kOlTeam);
        if (team < -1 || team > 8) return;
        // The number is kept even while the filter is off, but the rows depend on it only when the
        // filter is on, so the refill is skipped otherwise.
        f.team = team;
        if (f.teamOn) FillObjectList(d);
        return;
    }
    const plat::EditorControl* list = d.Find(kOlList);
    const std::vector<int> selected = d.SelectedItems(kOlList);
    // A double click on a row takes the same way as the Edit button.
    const bool edit = id == kOlEdit || (id == kOlList && event == plat::EditorEvent::DoubleClicked);
    if ((edit || id == kOlGoto) && list && !selected.empty()) {
        const plat::EditorListItem& item = list->items[static_cast<size_t>(selected.front())];
        if (item.data == kPathLine) {
            // The row's text is the path's label, which serves as its key; a path that has been
            // renamed or deleted since the list was filled may no longer be found.
            AiPath* path = AiPath::Find(item.text.c_str());
            if (!path) return;
            if (edit) {
                OpenPathOptionsDialog(*path, 0);
            } else if (GameCamera* camera = GetGameCameraManager().GetCurrent()) {
                camera->LookAtPathPoint(path->GetLabel(), 0);
            }
            return;
        }
        // Only an object that still lives answers.
        GameObject* o = HandleToLiveGameObject(static_cast<EntityHandle>(item.data));
        if (!o) return;
        if (edit) {
            // A double click on a line that is not a game object does nothing.
            o->OpenEditDisplay();
        } else if (GameCamera* camera = GetGameCameraManager().GetCurrent()) {
            camera->LookAtObject(o);
        }
        return;
    }
    if (id == kOlDelete && list && !selected.empty()) {
        const plat::MessageBoxButton buttons[] = {{EditorDialog::kOk, "OK", true},
                                                  {EditorDialog::kCancel, "Cancel", false}};
        // Any answer but OK, including closing the box some other way, leaves the selection
        // untouched.
        if (plat::ShowMessageBox("Delete Items", "Do you really want to delete the selected items?", buttons,
                                 2) != EditorDialog::kOk)
            return;
        // Handles and names are copied out of the rows before anything is deleted. Objects go into
        // one batch and paths into another because they are removed by different means, and
        // handles whose object is already gone are dropped here.
        std::vector<EntityHandle> objects;
        std::vector<std::string> paths;
        for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
            const plat::EditorListItem& item = list->items[static_cast<size_t>(*it)];
            if (item.data == kPathLine)
                paths.push_back(item.text);
            else if (HandleToLiveGameObject(static_cast<EntityHandle>(item.data)))
                objects.push_back(static_cast<EntityHandle>(item.data));
        }
        if (!objects.empty()) {
            // With an overview screen present, the whole batch is handed to it in one call;
            // otherwise the objects are taken out of the world and freed right here.
            if (OverViewImp* screen = GetMainOverview()) {
                screen->EraseObjects(objects);
            } else {
                // Each handle is looked up again just before its object is deleted, so one that
                // went away together with an earlier object is skipped rather than freed twice.
                for (EntityHandle h : objects)
                    if (GameObject* o = HandleToLiveGameObject(h)) {
                        o->Remove();
                        o->Cleanup();
                        delete o;
                    }
            }
        }
        // Through the path list: its followers let it go first.
        for (const std::string& name : paths) {
            AiPath* path = AiPath::Find(name.c_str());
            if (!path) break;
            DeleteEditedPath(path);
        }
        FillObjectList(d);
        return;
    }
    // OK and Cancel do the same here: edits and deletions have already taken effect, so there is
    // nothing left to confirm or undo.
    if (id == EditorDialog::kOk || id == EditorDialog::kCancel) d.End(id);
}

}  // namespace

void OpenObjectListDialog() {
    EditorDialog d = MakeObjectListDialog();
    const ObjectListFilter& f = GetObjectListFilter();
    FillObjectList(d);
    // The clamp keeps the index inside the four radios whatever kind the filter holds.
    d.SetChecked(kKindRadios[std::clamp(f.kind, 0, 3)], true);
    if (f.teamOn) {
        d.SetChecked(kOlTeamFilter, true);
        if (f.team >= 0 && f.team <= 8) SetFieldInt(d, kOlTeam, f.team);
    }
    // Attached after the controls have been set up, so none of the settings above can run the
    // handler and alter the filter.
    d.onCommand = &ObjectListCommand;
    plat::RunEditorDialog(d);
}

// --- Path Options ---

void PreparePathOptions(PathOptionsState& s, const AiPath& path, int32_t point) {
    s.name = path.GetLabel() ? path.GetLabel() : "";
    s.type = path.pathType;
    s.speed = path.asteroid_belt_speed;
    s.nebulaType = path.m_nebula_type;
    s.points = path.GetPoints();
    const int32_t count = path.GetPointCount();
    s.point = point <= 0 ? 0 : std::min(point, std::max(count - 1, 0));
    s.confirmed = false;
}

// The handler keeps a pointer to s, so s must stay in place until the returned dialog is done. The
// path itself is not touched from here.
plat::EditorDialog MakePathOptionsDialog(PathOptionsState& s) {
    EditorDialog d(kPathOptionsResource, "Path Options");
    d.Add(kPoName, K::Edit, s.name.c_str(), 260.0f).caption = "Name";
    const int radios[] = {kPoOneWay, kPoLooping, kPoAsteroidBelt, kPoNebulaField};
    const char* labels[] = {"One Way", "Looping", "Asteroid Belt", "Nebula Field"};
    for (int i = 0; i < 4; ++i) {
        plat::EditorControl& r = d.Add(radios[i], K::Radio, labels[i]);
        r.group = 1;
        r.sameLine = i > 0;
    }
    char text[48];
    std::snprintf(text, sizeof(text), "%f", s.speed);
    d.Add(kPoSpeed, K::Edit, text, 120.0f).caption = "Speed";
    d.Add(kPoType, K::Edit, std::to_string(s.nebulaType).c_str(), 120.0f).caption = "Type";
    d.Add(kPoPoint, K::Edit, std::to_string(s.point).c_str(), 80.0f).caption = "Point";
    // The size is made an int before 1 is taken off, so 5 points show 4 and an empty path shows -1
    // instead of a huge unsigned number.
    plat::EditorControl& last =
        d.Add(kPoLastPoint, K::Edit, std::to_string(static_cast<int>(s.points.size()) - 1).c_str(), 80.0f);
    last.caption = "Last Point";
    last.readOnly = true;
    d.Add(kPoX, K::Edit, "", 120.0f).caption = "X";
    d.Add(kPoY, K::Edit, "", 120.0f).caption = "Y";
    d.Add(kPoZ, K::Edit, "", 120.0f).caption = "Z";
    d.Add(EditorDialog::kOk, K::Button, "OK", 90.0f);
    d.Add(EditorDialog::kCancel, K::Button, "Cancel", 90.0f).sameLine = true;
    // Any type other than the three named here is shown as Looping, and OK with that radio checked
    // stores TYPE_PATROLLED.
    const int checked = s.type == 0                            ? kPoOneWay
                        : s.type == AiPath::TYPE_ASTEROID_BELT ? kPoAsteroidBelt
                        : s.type == AiPath::TYPE_TERRAIN       ? kPoNebulaField
                                                               : kPoLooping;
    d.SetChecked(checked, true);
    ShowPoint(d, s);
    PathOptionsState* state = &s;
    d.onCommand = [state](EditorDialog& dlg, int id, plat::EditorEvent event) {
        PathOptionsState& st = *state;
        if (id == kPoPoint && event == plat::EditorEvent::Changed) {
            const std::string text = dlg.GetText(kPoPoint);
            const int32_t n = GetFieldInt(dlg, kPoPoint);
            // With 5 points, 4 moves to the last one while 5 is ignored, and X, Y and Z go on
            // showing and editing the earlier point. The point must be stored before ShowPoint,
            // which reads it from the state.
            if (FieldIsNumber(text) && n >= 0 && n < static_cast<int32_t>(st.points.size())) {
                st.point = n;
                ShowPoint(dlg, st);
            }
            return;
        }
        if ((id == kPoX || id == kPoY || id == kPoZ) && event == plat::EditorEvent::Changed) {
            if (st.point < 0 || st.point >= static_cast<int32_t>(st.points.size())) return;
            const std::string text = dlg.GetText(id);
            if (!FieldIsNumber(text)) return;
            const float v = GetFieldFloat(dlg, id);
            const Terramap& box = GetTerramap();
            // A reference into the staged copy, so Cancel loses the change. A value equal to a
            // bound is refused, and so is a NaN, which fails both comparisons; the point then
            // keeps its last accepted coordinate.
            Vector3& p = st.points[static_cast<size_t>(st.point)];
            // Staged: only a number strictly inside the map on that axis.
            if (id == kPoX && v > box.minX && v < box.maxX) p.x = v;
            if (id == kPoY && v > box.minY && v < box.maxY) p.y = v;
            if (id == kPoZ && v > box.minZ && v < box.maxZ) p.z = v;
            return;
        }
        // The coordinates were staged as they were typed, so OK has to read only the name, speed,
        // type and nebula type. Nothing reaches the path until ApplyPathOptions sees confirmed.
        if (id == EditorDialog::kOk) {
            st.name = dlg.GetText(kPoName).substr(0, 40);
            st.speed = GetFieldFloat(dlg, kPoSpeed);
            if (dlg.IsChecked(kPoOneWay))
                st.type = AiPath::TYPE_PLAIN;
            else if (dlg.IsChecked(kPoAsteroidBelt))
                st.type = AiPath::TYPE_ASTEROID_BELT;
            else if (dlg.IsChecked(kPoNebulaField))
                st.type = AiPath::TYPE_TERRAIN;
            else
                st.type = AiPath::TYPE_PATROLLED;
            st.nebulaType = GetFieldInt(dlg, kPoType);
            st.confirmed = true;
            dlg.End(EditorDialog::kOk);
        } else if (id == EditorDialog::kCancel) {
            st.confirmed = false;
            dlg.End(EditorDialog::kCancel);
        }
    };
    return d;
}

bool ApplyPathOptions(const PathOptionsState& s, AiPath& path) {
    if (!s.confirmed) return false;
    // If the path gained or lost points while the dialog was open, the staged copy no longer
    // matches it and is dropped. The points go in before the switch below, so the belt or nebula
    // is made from the moved path.
    if (s.points.size() == path.GetPoints().size()) path.ReplacePoints(s.points);
    // An empty name keeps the old label. An unchanged one is skipped because Find would come upon
    // this very path and log a false clash.
    if (!s.name.empty() && (!path.GetLabel() || s.name != path.GetLabel())) {
        if (AiPath::Find(s.name.c_str()))
            LLOG(LOG_SYSTEM, LOG_WARN, "Path Options: a path is already named \"%s\"; the name is kept\n",
                 s.name.c_str());
        else
            path.SetLabel(s.name.c_str());
    }
    // Speed is written only for an asteroid belt and the nebula type only for a nebula field;
    // values typed there for another type are discarded. Both are stored ahead of the call that
    // builds the field, so it runs with the new settings.
    switch (s.type) {
        case AiPath::TYPE_PLAIN:
        case AiPath::TYPE_PATROLLED:
            path.pathType = s.type;
            break;
        case AiPath::TYPE_ASTEROID_BELT:
            path.asteroid_belt_speed = s.speed;
            path.pathType = AiPath::TYPE_ASTEROID_BELT;
            path.LayAsteroidBelt();
            break;
        case AiPath::TYPE_TERRAIN: {
            path.m_nebula_type = s.nebulaType;
            path.pathType = AiPath::TYPE_TERRAIN;
            // A nebula needs a stretch between two points to follow; a shorter path still takes
            // the type but gets no nebula.
            if (path.GetPointCount() > 1) {
                NebulaParams params;
                CreateNebulaAlongPath(&path, params);
            }
            break;
        }
        default:
            break;
    }
    return true;
}

void OpenPathOptionsDialog(AiPath& path, int32_t point) {
    PathOptionsState s;
    PreparePathOptions(s, path, point);
    EditorDialog d = MakePathOptionsDialog(s);
    plat::RunEditorDialog(d);
    // The path may have gone while the dialog was open (nothing runs then,
    // but a nested dialog may delete it).
    if (IsLivePath(&path)) ApplyPathOptions(s, path);
}

// --- Wormhole Dialog ---

void PrepareWormholeDialog(WormholeDialogState& s, const Wormhole& w) {
    s.title = std::string("Wormhole: ") + (w.GetName() ? w.GetName() : "");
    s.partner = w.GetPartner() ? w.GetPartner()->GetHandle() : 0;
    s.deleteBuddy = w.m_deleteBuddyHandle;
    s.expireOnClose = w.m_expireOnClose;
    s.deleteOnTransport = w.m_deleteOnTransport;
    s.compatibleTeam = w.m_ownerTeam;
    s.confirmed = false;
}

// Links to other objects are edited as labels and turned back into handles on OK. As with the path
// dialog, the handler points at s, which must outlive the dialog.
plat::EditorDialog MakeWormholeDialog(WormholeDialogState& s) {
    EditorDialog d(kWormholeDialogResource, s.title.c_str());
    const char* partner = ObjectLabel(s.partner);
    const char* buddy = ObjectLabel(s.deleteBuddy);
    d.Add(kWhPartner, K::Edit, partner ? partner : "<NO OBJECT>", 260.0f).caption = "Partner";
    d.Add(kWhDeleteBuddy, K::Edit, buddy ? buddy : "<NO OBJECT>", 260.0f).caption = "Delete Buddy";
    d.Add(kWhExpireOnClose, K::Check, "Expire on Close").checked = s.expireOnClose;
    d.Add(kWhDeleteOnTransport, K::Check, "Delete Craft on Transport").checked = s.deleteOnTransport;
    d.Add(kWhCompatibleTeam, K::Edit, std::to_string(s.compatibleTeam).c_str(), 80.0f).caption =
        "Compatible Team (-1 for all teams)";
    d.Add(EditorDialog::kOk, K::Button, "OK", 90.0f);
    d.Add(EditorDialog::kCancel, K::Button, "Cancel", 90.0f).sameLine = true;
    WormholeDialogState* state = &s;
    d.onCommand = [state](EditorDialog& dlg, int id, plat::EditorEvent) {
        WormholeDialogState& st = *state;
        if (id == EditorDialog::kOk) {
            st.partner = GameObject::FindByLabel(dlg.GetText(kWhPartner).substr(0, 128).c_str());
            st.deleteBuddy = GameObject::FindByLabel(dlg.GetText(kWhDeleteBuddy).substr(0, 128).c_str());
            st.expireOnClose = dlg.IsChecked(kWhExpireOnClose);
            st.deleteOnTransport = dlg.IsChecked(kWhDeleteOnTransport);
            st.compatibleTeam = GetFieldInt(dlg, kWhCompatibleTeam);
            st.confirmed = true;
            dlg.End(EditorDialog::kOk);
        } else if (id == EditorDialog::kCancel) {
            dlg.End(EditorDialog::kCancel);
        }
    };
    return d;
}

void ApplyWormholeDialog(const WormholeDialogState& s, Wormhole& w) {
    if (!s.confirmed) return;
    // A label that leads to no live wormhole gives null here, so the present link stays; this
    // dialog can change a partner but not remove one.
    Wormhole* partner = AsWormhole(HandleToLiveGameObject(s.partner));
    if (partner == &w) {
        LLOG(LOG_SYSTEM, LOG_WARN,
             "Wormhole Dialog: a wormhole cannot be its own partner; the link is kept\n");
    } else if (partner) {
        w.SetPartner(partner);
    }
    // Unlike the partner, the buddy is not required to be a wormhole, so the handle found for the
    // label is stored directly.
    w.m_deleteBuddyHandle = s.deleteBuddy;
    w.m_expireOnClose = s.expireOnClose;
    w.m_deleteOnTransport = s.deleteOnTransport;
    if (s.compatibleTeam >= -1 && s.compatibleTeam <= 8)
        w.m_ownerTeam = s.compatibleTeam;
    else
        LLOG(LOG_SYSTEM, LOG_WARN, "Wormhole Dialog: compatible team %d is outside -1 to 8; kept %d\n",
             s.compatibleTeam, w.m_ownerTeam);
}

void OpenWormholeDialog(Wormhole& wormhole) {
    WormholeDialogState s;
    PrepareWormholeDialog(s, wormhole);
    // The handle is taken before the dialog runs, because the reference cannot be relied on
    // afterwards if the wormhole was deleted meanwhile; the lookup below then finds nothing and
    // the changes are dropped.
    const EntityHandle handle = wormhole.GetHandle();
    EditorDialog d = MakeWormholeDialog(s);
    plat::RunEditorDialog(d);
    if (Wormhole* w = AsWormhole(HandleToLiveGameObject(handle))) ApplyWormholeDialog(s, *w);
}
