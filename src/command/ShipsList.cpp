/*
 * Fills a fixed grid of icon slots from the game's object list, draws them, and answers which
 * object lies under the mouse. Loading builds the children, reads their places from the layout and
 * starts the slide out of view. PreUpdate then moves the panel between its resting place and the
 * slid-out place, while RefreshIcons collects, sorts and hands object handles to the slots. Slots
 * keep handles and not pointers, so each use looks the object up again and passes over one that
 * has died. Most work waits on m_loaded, which is set once loading ends and cleared by PreLoad and
 * Unload.
 */
#include "command/ShipsList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/OverView.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "object/Captain.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "platform/PlatTime.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_Texture.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_SceneLink.h"
#include "ui/CursorInterface.h"
#include "ui/CursorObject.h"
#include "ui/InterfaceResources.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardBackground.h"
#include "ui/StandardButton.h"
#include "ui/StandardSprite.h"
#include "ui/UIFramework.h"

namespace {

// Gives null for a zero handle, a handle that no longer resolves and an object already dying, so
// callers need a single null test.
GameObject* LiveShown(EntityHandle handle) {
    GameObject* object = handle ? HandleToLiveGameObject(handle) : nullptr;
    return object && !object->IsDying() ? object : nullptr;
}

// The cast gives null for a class that is not a craft class, so planets and the like count as no
// starbase.
bool IsStarbaseObject(const GameObject& object) {
    const auto* craftClass = dynamic_cast<const CraftClass*>(&object.GetClass());
    return craftClass && craftClass->m_isStarbase;
}

// A name that class data hands to the file system: no folder, no drive, no
// leading dot.
bool IsBareName(const char* name) {
    // The null and empty tests come first because the later ones read the characters. "scout.tga"
    // passes; "art/scout.tga" and ".scout" fail.
    return name && name[0] && name[0] != '.' && !std::strchr(name, '/') && !std::strchr(name, '\\') &&
           !std::strchr(name, ':');
}

// All four edges count as inside, so a point on a border shared by two icons lies in both, and a
// search in slot order returns the lower slot.
bool Inside(const Rect2f& r, float x, float y) {
    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

// Rectangles that only touch also count, and so does one of zero size: a box without any drag
// still hits the icon that holds the press point.
bool Intersect(const Rect2f& a, const Rect2f& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

}  // namespace

// ---- CraftStatus ----

CraftStatus::CraftStatus(StandardContainer* parent) : StandardComponent(parent) { SetName("CraftStatus"); }

CraftStatus::~CraftStatus() = default;

const char* CraftStatus::DescribeProperties(UIPropertyDescriber& describer) {
    StandardComponent::DescribeProperties(describer);
    describer.DescribeStringKey("UpgradeSprite", "The Sprite that flashed when you upgrade", m_upgrade.image);
    describer.DescribeRect("UpgradeRect", "Location upgrade sprite", m_upgradeRect);
    return "CraftStatus";
}

Quarn3D_Color CraftStatus::HullTint(const GameObject& object) {
    if (!object.GetSystem(SYSTEM_HULL)) return Quarn3D_Color(1.0f, 1.0f, 1.0f);
    // The clamp keeps both colour parts within 0 to 1 whatever fraction comes in. A hull at 0.25
    // gives red 0.75 and green 0.25.
    const float h = std::clamp(object.GetHullFraction(), 0.0f, 1.0f);
    return Quarn3D_Color(1.0f - h, h, 0.0f);
}

// An object that is no craft, or a craft without a captain, never gets the marker. The blink reads
// bit 7 of the time: 300 ms leaves it clear, so the marker is lit; 200 ms has it set, so it is
// dark.
bool CraftStatus::WantsUpgradeMarker(const GameObject& object, uint32_t milliseconds) {
    const Craft* craft = dynamic_cast<const Craft*>(&object);
    const Captain* captain = craft ? craft->GetCaptain() : nullptr;
    return captain && captain->CanAffordSkill(0) && UpgradeMarkerLit(milliseconds);
}

// The handle is resolved at every draw, because the object may have died since the slots were last
// filled. The parent must be a ShipsList, since it supplies the hull sprite and draws the frames
// and the text.
void CraftStatus::Draw() {
    GameObject* object = LiveShown(m_handle);
    auto* list = dynamic_cast<ShipsList*>(GetParent());
    if (!object || !list) return;
    const Rect2f screen = GetScreenRect();
    // Cloaking removes the hull icon only; the brackets, group number and upgrade marker below are
    // still drawn.
    if (!object->IsCloaking())
        if (Quarn3D_Sprite* sprite = list->HullIconFor(*object)) {
            const Rect2f r = ToSpriteRect(screen);
            // The sprite is shared by every object whose class has the same base name, so the tint
            // is set for this one draw and then put back. Without that, the next user of the
            // sprite would inherit this object's colour.
            const Quarn3D_Color saved = sprite->GetColor();
            sprite->SetColor(HullTint(*object));
            sprite->Draw(r.x, r.y, 0.0f, r.width, r.height);
            sprite->SetColor(saved);
        }
    // Brackets: camera target, hovered elsewhere, selected.
    const GameCamera* camera = GetGameCameraManager().GetCurrent();
    // The hover brackets are for a cursor held by some other container; while the list itself
    // holds it, they are left out. An object may pass several of the tests below, and the white
    // selection frames are drawn last.
    const StandardComponent* holder = GetUIFrameworkState().cursorContainer.Get();
    auto brackets = [&](const Quarn3D_Color& colour) {
        for (const Rect2f& b : m_brackets) list->DrawRect(b, colour, 0.2f, true);
    };
    if (camera && camera->GetTargetObject() == object) brackets(Quarn3D_Color(0.5f, 0.5f, 1.0f));
    if (holder && holder != list && GetCursorObject() == object) brackets(Quarn3D_Color(0.5f, 1.0f, 0.5f));
    if (object->isSelected) brackets(Quarn3D_Color(1.0f, 1.0f, 1.0f));
    // A negative group means none; group 0 is drawn as a number like the rest.
    if (object->selectGroup >= 0)
        list->DrawText("%d", m_groupRect, 0, Quarn3D_Color(1.0f, 1.0f, 1.0f), 1.0f, nullptr, false,
                       int(object->selectGroup));
    if (!m_upgrade.image.empty() && WantsUpgradeMarker(*object, s_clock ? s_clock() : plat::GetTickCount()))
        DrawSpriteStateInRect(m_upgrade, m_upgradeScreen, Quarn3D_Color(1.0f, 1.0f, 1.0f), 1.0f, 0.0f);
}

// ---- ShipsList ----

ShipsList::ShipsList() {
    SetName("ShipDisplay");
    RegisterLayers();
}

ShipsList::~ShipsList() { FreeChildren(); }

void ShipsList::RegisterLayers() {
    Register(UILAYER_TACTICAL, kPriority);
    Register(UILAYER_MAP, kPriority);
}

// The list is registered under two layers, and an entry under either is enough.
bool ShipsList::IsRegistered() const {
    for (const DisplayEntry& entry : GetDisplayUpdateList())
        if (entry.display == this) return true;
    return false;
}

void ShipsList::SetHideButtonState(bool state) {
    if (m_hideButton) m_hideButton->SetState(state);
}

bool ShipsList::IsCursorOver() const {
    if (!m_loaded) return false;
    const UIFrameworkState& s = GetUIFrameworkState();
    const float x = float(s.mouseX), y = float(s.mouseY);
    // The hide button stays on the screen while the list is out.
    return Inside(GetScreenRect(), x, y) || (m_hideButton && Inside(m_hideButton->GetScreenRect(), x, y));
}

EntityHandle ShipsList::GetObjectUnderCursor() const {
    if (!m_loaded) return 0;
    const UIFrameworkState& s = GetUIFrameworkState();
    const Rect2f me = GetScreenRect();
    // Slot regions are relative to the list, so the mouse is brought into the same space. With the
    // list at (100, 1200), a mouse at (130, 1250) is tested as (30, 50).
    const float x = float(s.mouseX) - me.x, y = float(s.mouseY) - me.y;
    for (const CraftStatus* slot : m_slots)
        if (slot && LiveShown(slot->m_handle) && Inside(slot->GetRegion(), x, y)) return slot->m_handle;
    return 0;
}

bool ShipsList::SelectIconsInBox(const Vector2& press) {
    if (!m_loaded) return false;
    const Rect2f me = GetScreenRect();
    // Only the press point decides whose box it is. Once it lies in the list the answer is true,
    // even if no icon is touched.
    if (!Inside(me, press.x, press.y)) return false;
    const UIFrameworkState& s = GetUIFrameworkState();
    const float ax = press.x - me.x, ay = press.y - me.y;
    const float bx = float(s.mouseX) - me.x, by = float(s.mouseY) - me.y;
    // The corners are put in order so that a drag in any direction works. A press at (200, 50)
    // dragged to (160, 80) gives a box at (160, 50), 40 wide and 30 high.
    const Rect2f box(std::min(ax, bx), std::min(ay, by), std::fabs(bx - ax), std::fabs(by - ay));
    OverViewImp* overview = GetMainOverview();
    for (const CraftStatus* slot : m_slots) {
        GameObject* object = slot ? LiveShown(slot->m_handle) : nullptr;
        if (object && overview && Intersect(slot->GetRegion(), box))
            overview->Select(object, OverViewImp::SELECT_ADD, false, false);
    }
    return true;
}

std::vector<GameObject*> ShipsList::CollectObjects(int32_t mode, int32_t local) {
    std::vector<GameObject*> out;
    // The limit applies before the sort, so when more than fifteen objects match, the order of the
    // object list decides which are shown, and the sort only arranges those.
    for (GameObject* o = GameObject::GetFirst(); o && out.size() < size_t(kSlots); o = o->GetNextObject()) {
        if (o->IsIgnoredByCursor() || !o->IsVisibleToLocalTeam() || o->IsDying()) continue;
        // The local team's own objects count as friendly, and ENEMIES takes whatever is not.
        // OBJECTS ignores teams altogether, and an unknown mode collects nothing.
        const bool friendly = o->GetTeam() == local || o->IsFriendlyToTeam(local);
        bool take = false;
        if (mode == FRIENDS)
            take = friendly;
        else if (mode == ENEMIES)
            take = o->GetTeam() != local && !friendly;
        else if (mode == OBJECTS)
            take = IsStarbaseObject(*o) || o->IsPlanet();
        if (take) out.push_back(o);
    }
    return out;
}

void ShipsList::SortObjects(std::vector<GameObject*>& objects, int32_t local) {
    // The order must be strict, as std::stable_sort requires: two equal objects must compare false
    // both ways. With local team 2, the teams come out as 2, 0, 1, 3.
    std::stable_sort(objects.begin(), objects.end(), [local](const GameObject* a, const GameObject* b) {
        if (a->GetTeam() != b->GetTeam()) {
            if (a->GetTeam() == local) return true;
            if (b->GetTeam() == local) return false;
            return a->GetTeam() < b->GetTeam();
        }
        const bool sa = IsStarbaseObject(*a), sb = IsStarbaseObject(*b);
        // When just one of the two is a starbase, the first goes ahead exactly when the second is
        // the starbase.
        if (sa != sb) return sb;
        const char* na = a->GetName();
        const char* nb = b->GetName();
        // A missing name sorts as an empty one, since strcasecmp must not be given null.
        return strcasecmp(na ? na : "", nb ? nb : "") < 0;
    });
}

void ShipsList::RefreshIcons(float dt) {
    // While the list is hidden the slots keep their old handles; the code that reads them checks
    // that the objects still live.
    if (m_hidden || !m_loaded) return;
    const int32_t local = GetLocalPlayerTeam();
    std::vector<GameObject*> objects = CollectObjects(m_mode, local);
    SortObjects(objects, local);
    for (int32_t i = 0; i < kSlots; ++i) {
        if (!m_slots[i]) continue;
        // Slots beyond the collected objects are set to 0, which clears icons left from an earlier
        // frame. With four objects, slots 0 to 3 are filled and 4 to 14 emptied.
        m_slots[i]->m_handle = i < int32_t(objects.size()) ? objects[size_t(i)]->GetHandle() : 0;
        m_slots[i]->Update(dt);
    }
}

// The tab ids equal the Mode values, so a checked id can be stored as the mode directly. The slots
// follow at the next RefreshIcons, not here.
void ShipsList::TabPressed(int32_t id) {
    if (id < 0 || id > 2) return;
    for (int32_t i = 0; i < 3; ++i)
        if (m_tabs[i]) m_tabs[i]->SetPressed(i == id);
    m_mode = id;
}

void ShipsList::PreLoad() { m_loaded = false; }

// The order matters: the background, tabs and hide button must exist and be named before the
// layout is read, because entries find them by name. The slots come afterwards, since their grid
// is computed from rectangles in that layout; they all bear the name "CraftStatus", and being
// absent during the first pass they cannot be matched by the entry of that name.
void ShipsList::LoadContents() {
    // Dropping earlier children first keeps a repeated load from leaving two sets of them.
    FreeChildren();
    m_background = new StandardBackground(this);
    m_background->SetName("shipDisplayBackground");
    AppendChild(m_background);
    static const char* const kTabs[3] = {"shipDisplayFriends", "shipDisplayEnemies", "shipDisplayObjects"};
    for (int32_t i = 0; i < 3; ++i) {
        m_tabs[i] = new StandardButton(
            this, [](StandardButton*, int id) { GetShipsList().TabPressed(id); }, i);
        m_tabs[i]->SetName(kTabs[i]);
        AppendChild(m_tabs[i]);
    }
    // The hide button steps the slide as the pad's press does.
    m_hideButton = new StandardTwoStateButton(
        this,
        [](StandardButton* button, int) {
            // The cast holds because this callback is given to the two-state button alone. The
            // stepped panel is the button's parent, which is this list.
            auto* hide = static_cast<StandardTwoStateButton*>(button);
            hide->SetState(StepHideButtonPanel(hide->GetParent()));
        },
        0);
    m_hideButton->SetName("HideButton");
    AppendChild(m_hideButton);

    // The children read their places and looks from the layout; the icons'
    // grid comes from its three "miniShipDisplay" rectangles.
    Rect2f mini[3];
    bool found[3] = {false, false, false};
    const bool read = ReadLayoutFile(kLayoutFile, [&](const LXMLElement* root) {
        if (!root) return;
        StandardComponent::ReadProperties(root);
        const LXMLElement* children = root->FindChildElement("Children");
        for (const LXMLElement* e = children ? children->FirstChildElement() : nullptr; e;
             e = e->NextSiblingElement()) {
            const char* name = e->GetAttribute("name", "");
            for (int32_t k = 0; k < 3; ++k) {
                char key[32];
                std::snprintf(key, sizeof key, "miniShipDisplay%d", int(k));
                if (std::strcmp(name, key) != 0) continue;
                const LXMLElement* p = e->FindChildElement("Properties");
                UIRegion region;
                // An entry without a readable region leaves its found flag false, which leads to
                // the warning after the read. Loading goes on even then.
                if (p && ReadXmlRegion(p->FindChildElement("Region"), region)) {
                    mini[k] = region;
                    found[k] = true;
                }
            }
            for (int i = 0; i < GetChildCount(); ++i) {
                StandardComponent* child = GetChild(i);
                if (std::strcmp(child->GetName(), name) != 0) continue;
                child->ReadProperties(e);
                child->SetName(name);
                child->OnLoaded();
            }
        }
    });
    if (!read || !found[0] || !found[1] || !found[2])
        LLOG_WARN(LogInterface(), "%s: the icon rectangles miniShipDisplay0..2 are missing\n", kLayoutFile);
    // Taken after the layout has placed the list and before any slide moves it; PreUpdate brings
    // the list back up to this height.
    m_restingY = GetRegion().y;
    // The column step is from rectangle 0 to 1 and the row step from 1 to 2, so the layout must
    // put 1 beside 0 and 2 below 1.
    const float dx = mini[1].x - mini[0].x, dy = mini[2].y - mini[1].y;
    // The upgrade marker's look and place: the layout's "CraftStatus" entry.
    SpriteState upgrade;
    Rect2f upgradeRect(0.0f, 0.0f, 0.0f, 0.0f);
    // A second pass over the same layout. If the entry or its sprite name is missing, the image
    // stays empty and the slots draw no marker.
    ReadLayoutFile(kLayoutFile, [&](const LXMLElement* root) {
        const LXMLElement* children = root ? root->FindChildElement("Children") : nullptr;
        for (const LXMLElement* e = children ? children->FirstChildElement() : nullptr; e;
             e = e->NextSiblingElement()) {
            if (std::strcmp(e->GetAttribute("name", ""), "CraftStatus") != 0) continue;
            const LXMLElement* p = e->FindChildElement("Properties");
            if (!p) continue;
            upgrade.image = p->GetAttribute("UpgradeSprite", "");
            ReadXmlRect(p->FindChildElement("UpgradeRect"), upgradeRect);
        }
    });
    for (int32_t i = 0; i < kSlots; ++i) {
        CraftStatus* slot = new CraftStatus(this);
        // Three columns by five rows, all sized as rectangle 0. With rectangle 0 at (10, 20) and
        // steps of 50 and 35, slot 7 is column 1, row 2, at (60, 90).
        const float x = mini[0].x + dx * float(i % 3), y = mini[0].y + dy * float(i / 3);
        const Rect2f r(x, y, mini[0].width, mini[0].height);
        // The brackets below share the slot's space, each one unit further in: around a 50 by 35
        // icon the innermost measures 44 by 29.
        slot->SetRegion(r);
        // Four nested frames, the group number in the lower left corner.
        for (int32_t k = 0; k < 4; ++k)
            slot->m_brackets[k] =
                Rect2f(r.x + float(k), r.y + float(k), r.width - 2.0f * float(k), r.height - 2.0f * float(k));
        slot->m_groupRect = Rect2f(r.x + 2.0f, r.y + r.height - 12.0f, 12.0f, 10.0f);
        slot->m_upgrade = upgrade;
        slot->m_upgrade.Invalidate();
        slot->m_upgradeRect = upgradeRect;
        m_slots[i] = slot;
        AppendChild(slot);
    }
    // The screen rectangles follow the region; the marker's is taken after.
    for (CraftStatus* slot : m_slots) {
        const Rect2f s = slot->GetScreenRect();
        // The marker's layout rectangle is an offset from its slot. This is worked out once,
        // before the slide starts, so it belongs to the list at its resting place.
        slot->m_upgradeScreen = Rect2f(s.x + slot->m_upgradeRect.x, s.y + slot->m_upgradeRect.y,
                                       slot->m_upgradeRect.width, slot->m_upgradeRect.height);
    }
    m_hideButton->SetState(false);
    // Every load slides the list out of view.
    m_hidden = false, m_showing = false, m_shown = false, m_hiding = true;
    m_hideButton->SetState(true);
    // Set last, so that methods guarded by this flag do not run on half-built children.
    m_loaded = true;
}

// Hiding goes before showing when both flags are set. Arrival is noticed on the call after the
// last move, and neither branch clears the opposite end's flag; that is left to whoever uses the
// setters.
void ShipsList::PreUpdate(float dt) {
    if (!m_loaded) return;
    // A negative, infinite or NaN time becomes zero, so the list stays where it is for that frame.
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    // A frame of 0.016 s gives a step of 32. The cap of 6280 bounds the step after a very long
    // frame.
    const float step = std::min(dt * kSlideSpeed, float(kSlideOutY) * 4.0f);
    const float y = GetRegion().y;
    if (m_hiding) {
        if (y >= float(kSlideOutY)) {
            m_hidden = true;
            m_hiding = false;
        } else {
            // The last step is cut to the distance left: from y 1550 a step of 32 becomes 20 and
            // lands on 1570.
            MoveDisplayBy(0, int32_t(std::min(step, float(kSlideOutY) - y)));
        }
    } else if (m_showing) {
        if (m_restingY >= y) {
            m_shown = true;
            m_showing = false;
        } else {
            MoveDisplayBy(0, -int32_t(std::min(step, y - m_restingY)));
        }
    }
    // A tab's update can run its press callback. The safe pointer tells whether the list still
    // exists afterwards, before its members are read again.
    LSafePointer<StandardComponent> self(this);
    for (StandardButton* tab : m_tabs)
        if (tab) tab->Update(dt);
    if (!self) return;
    if (m_hideButton) m_hideButton->Update(dt);
}

void ShipsList::BeginFrame() {
    // Over the list the list holds the cursor, above the main screen.
    const bool want = m_loaded && IsVisible() && IsRegistered() && IsCursorOver();
    // The cursor interface is called only when the answer changes, so each add is paired with one
    // remove; m_listedForCursor remembers which came last.
    if (want == m_listedForCursor) return;
    m_listedForCursor = want;
    if (want)
        GetCursorInterface().AddCursorContainer(this, kCursorPriority, true);
    else
        GetCursorInterface().RemoveCursorContainer(this);
}

void ShipsList::UpdateUnderCursor(float dt) {
    if (m_background) m_background->Update(dt);
}

void ShipsList::Draw() {
    if (!m_loaded) return;
    if (m_background) m_background->Draw();
    for (StandardButton* tab : m_tabs)
        if (tab) tab->Draw();
    if (m_hideButton) m_hideButton->Draw();
    // A hidden list skips just its icons, because the hide button must stay visible to bring the
    // list back.
    if (m_hidden) return;
    for (CraftStatus* slot : m_slots)
        if (slot) slot->Draw();
}

// Looks for the class's own sprite first, so base name "scout" asks for "hi_scout". Failing that,
// it makes one under that name from the template, for later lookups to find. Null comes back when
// the base name, the database or the template is missing, and the slot then draws no hull.
Quarn3D_Sprite* ShipsList::HullIconFor(const GameObject& object) {
    const std::string& icon = object.GetClass().m_baseName;
    if (icon.empty()) return nullptr;
    const std::string name = "hi_" + icon;
    Quarn3D_Database* db = GetInterfaceSpriteDatabase();
    if (!db) return nullptr;
    if (auto* found = static_cast<Quarn3D_Sprite*>(db->FindElement(name.c_str(), QUARN3D_ELEMENT_SPRITE)))
        return found;
    Quarn3D_Sprite* model = FindInterfaceSprite("", "hullIconTemplate");
    if (!model) return nullptr;
    // A changed generation means the remembered sprites belonged to an earlier database. They are
    // forgotten without being deleted, and this must happen before the new sprite joins the list.
    if (m_madeGeneration != GetInterfaceSpriteDatabaseGeneration()) {
        ForgetMadeSprites(false);
        m_madeGeneration = GetInterfaceSpriteDatabaseGeneration();
        m_madeDatabase = db;
    }
    auto* sprite = new Quarn3D_Sprite(db, name.c_str());
    // The base name is used as a texture file only if it is also a bare name; otherwise the
    // template's texture serves.
    if (Quarn3D_IsTextureFileName(icon.c_str()) && IsBareName(icon.c_str()))
        sprite->SetTexture(icon.c_str(), 0);
    else
        sprite->SetTexture(model->GetTexture());
    // Only a name that looks like a texture file but is not bare earns the warning; an ordinary
    // base name takes the template's texture silently.
    if (Quarn3D_IsTextureFileName(icon.c_str()) && !IsBareName(icon.c_str()))
        LLOG_WARN(LogInterface(), "%s: the hull icon \"%s\" is no bare file name: the template's art\n",
                  object.GetClass().GetOdfName(), icon.c_str());
    sprite->SetPixelWidth(model->GetPixelWidth());
    sprite->SetPixelHeight(model->GetPixelHeight());
    sprite->m_u = model->m_u, sprite->m_v = model->m_v;
    sprite->m_uExtent = model->m_uExtent, sprite->m_vExtent = model->m_vExtent;
    sprite->SetColor(model->GetColor());
    sprite->SetTextureMaterial(model->GetTextureMaterial());
    sprite->m_effect = model->m_effect;
    m_made.push_back(sprite);
    return sprite;
}

// With release false the pointers are just dropped. With release true the sprites are deleted, but
// only if the generation still matches and their database is still in the engine's list; the
// remembered database pointer is compared and never followed, as it may be stale.
void ShipsList::ForgetMadeSprites(bool release) {
    // A database destroyed since (the engine shut down) took them with it.
    bool alive = false;
    if (release && !m_made.empty() && m_madeGeneration == GetInterfaceSpriteDatabaseGeneration()) {
        Quarn3D_DatabaseLock lock;
        for (Quarn3D_Database* d = Quarn3D_GetFirstDatabase(); d && !alive; d = d->GetNextInList())
            alive = d == m_madeDatabase;
    }
    if (alive)
        for (Quarn3D_Sprite* sprite : m_made) delete sprite;
    m_made.clear();
}

// Detaching leaves the member pointers dangling, so they are all cleared here; the null tests in
// the other methods rely on that.
void ShipsList::FreeChildren() {
    // The children are the list's: detaching deletes them.
    DetachAllChildren();
    m_background = nullptr;
    m_hideButton = nullptr;
    for (StandardButton*& tab : m_tabs) tab = nullptr;
    for (CraftStatus*& slot : m_slots) slot = nullptr;
}

void ShipsList::Unload() {
    // The cursor interface must let go of the list while it is still listed, and the flag is
    // cleared so that a later BeginFrame can add it again.
    if (m_listedForCursor) GetCursorInterface().RemoveCursorContainer(this);
    m_listedForCursor = false;
    FreeChildren();
    ForgetMadeSprites(true);
    m_loaded = false;
    DisplayInterface::Unload();
}

// Made on the first call, which also registers its layers, and not deleted here, so the reference
// stays good for callers that keep it.
ShipsList& GetShipsList() {
    static ShipsList* list = new ShipsList();
    return *list;
}

// True anywhere over the list's own region, including the gaps between icons where there is no
// object.
bool ShipsListHoldsCursor() {
    uint32_t handle = 0;
    return ShipsListObjectUnderCursor(&handle);
}

bool ShipsListObjectUnderCursor(uint32_t* handle) {
    // Cleared before any test, so every false return leaves 0 there. The pointer itself may be
    // null.
    if (handle) *handle = 0;
    ShipsList& list = GetShipsList();
    if (!list.IsLoaded() || list.IsHidden() || !list.IsVisible() || !list.IsRegistered() ||
        !list.IsCursorOver())
        return false;
    // Over the hide button alone the battle view keeps the cursor.
    const UIFrameworkState& s = GetUIFrameworkState();
    const Rect2f r = list.GetScreenRect();
    // IsCursorOver also accepts the hide button, so the list's own rectangle is tested again, with
    // its edges included.
    if (!(s.mouseX >= r.x && s.mouseX <= r.x + r.width && s.mouseY >= r.y && s.mouseY <= r.y + r.height))
        return false;
    if (handle) *handle = list.GetObjectUnderCursor();
    return true;
}
