/*
 * Moves ships between two linked wormholes that open and close as a pair. Simulate drives a small
 * state machine: an idle wormhole opens when a craft waits in its entry queue, grows to the open
 * scale, stays open until both ends' queues and held crafts are gone, then shrinks back, or to
 * nothing when it is to expire. Open and Close write the state to both ends, while each end runs
 * its own scale and queues. SetPartner keeps the links mutual and tells the path planner of them.
 * InitTransform must come before loading a saved game, because it creates the queues that are
 * loaded into.
 */
#include "terrain/Wormhole.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/AudioSound.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EntityPointerManager.h"
#include "object/ObjectAudio.h"
#include "object/ShipSystem.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/WorldSave.h"
#include "terrain/TerrainServices.h"
#include "terrain/WormholeQueue.h"
#include "scene/Quarn3D_Instance.h"

namespace {
std::vector<Wormhole*>& List() {
    static std::vector<Wormhole*> s_list;
    return s_list;
}

// Handed to the planner by address, so it is a constant with static storage and the pointer stays
// valid for the whole run.
constexpr int32_t kWormholePathCost = 500;

// Blanks the name of a sound that does not exist, so the error is logged once as the class is read
// and StartState later skips the empty name.
void CheckSound(char* sound, const char* what) {
    if (sound[0] && !AudioSoundExists(sound)) {
        LERROR("Wormhole %s Sound %s missing.\n", what, sound);
        sound[0] = '\0';
    }
}

// The planner's entries may be unset; linking is then silently left out, and the wormholes still
// pair up.
void PlannerLink(uint32_t a, uint32_t b) {
    if (GetCraftPlannerServices().addWormholePair) GetCraftPlannerServices().addWormholePair(a, b);
}

void PlannerUnlink(uint32_t a, uint32_t b) {
    if (GetCraftPlannerServices().removeWormholePair) GetCraftPlannerServices().removeWormholePair(a, b);
}

// Null for handle 0 or a stale one that finds nothing, for an entity that is no game object, and
// for a dead object. The kind flag must be tested before the cast.
GameObject* LiveObject(EntityHandle h) {
    Entity* e = GetEntityPointerManager().Lookup(h);
    if (!e || !(e->m_kindFlags & Entity::KIND_GAME_OBJECT)) return nullptr;
    auto* o = static_cast<GameObject*>(e);
    return o->IsDead() ? nullptr : o;
}

// Always returns false, so that Load can log and fail in one statement.
bool Refuse(const Wormhole& w, const char* field, double value) {
    LERROR("Wormhole::Load(): %s: the saved \"%s\" (%g) is refused\n",
           w.GetName() ? w.GetName() : "a wormhole", field, value);
    return false;
}
}  // namespace

// --- the class record ---

WormholeClass::WormholeClass() {
    m_signature = kSignature;
    m_moveBelowCombatArea = false;
}

// The numeric keys fall back to the fixed numbers given here when the file lacks them, not to the
// base record's values; the sounds and expireOnClose do come from the base.
WormholeClass::WormholeClass(const WormholeClass& base, ParameterDB& file)
    : AreaEffectObjectClass(base, file) {
    m_signature = kSignature;
    const char* name = file.FileName();
    // A wormhole never acts on the crafts around it.
    m_effectRadius = 0.0f;
    file.GetFloat("AnimationTime", m_animationTime, 2.0f);
    file.GetFloat("ClosedScale", m_closedScale, 10.0f);
    file.GetFloat("OpenScale", m_openScale, 50.0f);
    file.GetFloat("SpeedEffectRange", m_speedEffectRange, 50.0f);
    file.GetFloat("MaxSpeedFactor", m_maxSpeedFactor, 4.0f);
    file.GetFloat("ScaleEffectRange", m_scaleEffectRange, 50.0f);
    file.GetFloat("MaxScaleFactor", m_maxScaleFactor, 2.5f);
    file.GetString("openSound", m_openSound, sizeof(m_openSound), base.m_openSound);
    file.GetString("closeSound", m_closeSound, sizeof(m_closeSound), base.m_closeSound);
    file.GetBool("expireOnClose", m_expireOnClose, base.m_expireOnClose);
    m_closedScale = ClampedNonNegative(m_closedScale, name, "ClosedScale");
    m_openScale = ClampedNonNegative(m_openScale, name, "OpenScale");
    m_speedEffectRange = ClampedNonNegative(m_speedEffectRange, name, "SpeedEffectRange");
    m_scaleEffectRange = ClampedNonNegative(m_scaleEffectRange, name, "ScaleEffectRange");
    // Replaced by neutral values: no animation time, and factors of 1 that change neither speed
    // nor size. This must come before the rates below are derived from them.
    if (!std::isfinite(m_animationTime)) m_animationTime = 0.0f;
    if (!std::isfinite(m_maxSpeedFactor)) m_maxSpeedFactor = 1.0f;
    if (!std::isfinite(m_maxScaleFactor)) m_maxScaleFactor = 1.0f;
    // No animation time: the pair opens and closes at once (an endless rate).
    m_openRate = m_animationTime > 0.0f ? (m_openScale - m_closedScale) / m_animationTime : 0.0f;
    // The k for which max + k * d * d falls from the maximum at the centre to 1 at the edge of the
    // range. With the defaults k = (1 - 4) / 2500 = -0.0012, and at d = 50 that gives 4 - 3 = 1. A
    // range of 0 would divide by zero, so k is 0 there.
    m_speedCoefficient = m_speedEffectRange > 0.0f
                             ? (1.0f - m_maxSpeedFactor) / (m_speedEffectRange * m_speedEffectRange)
                             : 0.0f;
    // The same curve for the size: (1 - 2.5) / 2500 = -0.0006, which reaches 1 at distance 50.
    m_scaleCoefficient = m_scaleEffectRange > 0.0f
                             ? (1.0f - m_maxScaleFactor) / (m_scaleEffectRange * m_scaleEffectRange)
                             : 0.0f;
    CheckSound(m_openSound, "Open");
    CheckSound(m_closeSound, "Close");
}

ObjectClass* WormholeClass::DeriveFromOdf(ParameterDB& file) { return new WormholeClass(*this, file); }

const NamedId* WormholeClass::GetType() const {
    return NamedIdRegister("WormholeClass", GetAreaEffectObjectClassTypeNode());
}

GameObject* WormholeClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<Wormhole>(*this, outsideLockstep);
}

// --- the object ---

Wormhole::Wormhole(WormholeClass& objectClass, bool outsideLockstep)
    : AreaEffectObject(objectClass, outsideLockstep),
      m_expireOnClose(objectClass.m_expireOnClose),
      m_currentScale(objectClass.m_closedScale) {
    // AsWormhole relies on this flag before it casts, so it has to be set for every wormhole from
    // construction on.
    m_kindFlags |= KIND_WORMHOLE;
    List().push_back(this);
}

// The partner is released first, while both handles can still be given to the planner; otherwise
// the partner would keep a pointer to a destroyed object and the planner a path through it.
Wormhole::~Wormhole() {
    m_pStuffedCraft.reset();
    if (m_partner) {
        PlannerUnlink(GetHandle(), m_partner->GetHandle());
        m_partner->m_partner = nullptr;
        m_partner = nullptr;
    }
    RemovePlannerObstacle();
    std::vector<Wormhole*>& list = List();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The last wormhole to go also gives back the list's memory.
    if (list.empty()) list.shrink_to_fit();
    m_entryQueue.reset();
    m_exitQueue.reset();
}

const std::vector<Wormhole*>& Wormhole::GetList() { return List(); }

const NamedId* Wormhole::GetType() const {
    return NamedIdRegister("Wormhole", GetAreaEffectObjectTypeNode());
}

// No object of this game has a render switch; a hidden class is not shown.
bool Wormhole::IsIgnoredByCursor() const { return m_class->m_hidden; }

// Has to be called after each change of m_currentScale, which by itself does not alter the
// object's size.
void Wormhole::ApplyScale() {
    SetScale(Vector3(m_currentScale, m_currentScale, m_currentScale));
    SetScaled(true);
}

// The queues are made here and not in the constructor, because they need the wormhole's place.
// They hold a pointer to this wormhole, which owns them. A second call replaces both queues, and
// what stood in the old ones is gone with them.
void Wormhole::InitTransform(const Matrix34& transform) {
    AreaEffectObject::InitTransform(transform);
    const Vector3 point = GetPosition() - GetMatrix().GetRow(3);
    m_entryQueue = std::make_unique<WormholeQueueManager>(this, point, false);
    m_exitQueue = std::make_unique<WormholeExitQueueManager>(this, point);
    ApplyScale();
}

// Keeps two rules: a partner points back, and the planner knows one link per pair. With pairs A-B
// and C-D, A.SetPartner(C) cuts A-B, then C-D, then links A-C, leaving B and D alone. Null, or the
// wormhole itself, only dissolves the present pair.
void Wormhole::SetPartner(Wormhole* partner) {
    if (partner == this) partner = nullptr;
    if (m_partner) {
        PlannerUnlink(GetHandle(), m_partner->GetHandle());
        if (m_partner->m_partner == this) m_partner->m_partner = nullptr;
    }
    m_partner = partner;
    if (!partner) return;
    // The new partner may come from another pair; its former mate must lose its pointer, or it
    // would still send crafts to a wormhole that no longer answers to it.
    if (partner->m_partner && partner->m_partner != this) {
        PlannerUnlink(partner->GetHandle(), partner->m_partner->GetHandle());
        partner->m_partner->m_partner = nullptr;
    }
    partner->m_partner = this;
    PlannerLink(GetHandle(), partner->GetHandle());
}

// An owner team of -1 lets all teams in, and an owner entity of 0 lets in all crafts. The partner
// is only required when the exit has to be on the map.
bool Wormhole::CanBeUsedBy(const Craft& craft, bool exitMustBeOnMap) const {
    if (!craft.IsSystemWorking(SYSTEM_ENGINES)) return false;
    if (m_ownerTeam != -1 && m_ownerTeam != craft.GetTeam()) return false;
    if (m_ownerEntity != 0 && m_ownerEntity != craft.GetHandle()) return false;
    if (exitMustBeOnMap) {
        if (!m_partner) return false;
        const Terramap& map = GetTerramap();
        const Vector3 p = m_partner->GetPosition();
        // Written as a negated "inside" test, so that a position that is not a number is refused
        // as well. The bounds themselves count as on the map, and here the height is tested too.
        if (!(p.x >= map.minX && p.x <= map.maxX && p.y >= map.minY && p.y <= map.maxY && p.z >= map.minZ &&
              p.z <= map.maxZ))
            return false;
    }
    return true;
}

void Wormhole::OnCraftArrived(Craft& craft) {
    if (m_deleteOnTransport) {
        // The craft is gone after this, so nothing below may touch it.
        craft.Remove();
        return;
    }
    // Without a partner the craft comes out where it went in, through this wormhole's own exit
    // queue.
    Wormhole* target = m_partner ? m_partner : this;
    const Vector3 at = target->GetPosition();
    craft.SetPosition(at);
    if (target->m_exitQueue) target->m_exitQueue->Add(craft);
    const Terramap& map = GetTerramap();
    // An exit beyond the map's x or z bounds clears the flag, so the craft can stay out there; the
    // height is not asked.
    if (at.x < map.minX || at.x > map.maxX || at.z < map.minZ || at.z > map.maxZ) craft.m_force_onto_map = 0;
}

// Holds a craft inside the wormhole until TickOpen lets it out, first in, first out. Handles are
// kept instead of pointers, because the craft may be destroyed while it waits. The list exists
// only while it has entries: TickOpen takes its front without asking whether it is empty.
void Wormhole::StuffCraft(Craft& craft) {
    if (!m_pStuffedCraft) m_pStuffedCraft = std::make_unique<std::vector<EntityHandle>>();
    m_pStuffedCraft->push_back(craft.GetHandle());
    // Cleared before the move, as the waiting place lies far from the playing field; TickOpen sets
    // it again when the craft comes out.
    craft.m_force_onto_map = 0;
    craft.SetPosition(Vector3(-10000.0f, 0.0f, -10000.0f));
    craft.JoinQueue(nullptr);
    craft.SetCommand(AiCmdInfo(CMD_QUEUE, this, 0, false));
    // Opens both ends even if no craft stands in a queue, since TickIdle looks only at the entry
    // queue and would not open for held crafts.
    Open();
}

void Wormhole::SetShipyard(GameObject* shipyard) {
    // The shipyard is also the delete buddy: once it is dead, BuddyGone turns true and the pair
    // closes for good. Null sets both handles to 0, which means no buddy.
    m_deleteBuddyHandle = m_shipyardHandle = shipyard ? shipyard->GetHandle() : 0;
}

GameObject* Wormhole::GetShipyard() const {
    return m_shipyardHandle ? LiveObject(m_shipyardHandle) : nullptr;
}

// A name too long for the buffer is cut and still terminated; null empties it.
void Wormhole::SetName(const char* name) { std::snprintf(m_name, sizeof(m_name), "%s", name ? name : ""); }

void Wormhole::Edit(bool linkEditor) {
    if (!linkEditor) {
        OpenEditDisplay();
        return;
    }
    if (GetTerrainServices().openWormholeLinkEditor) GetTerrainServices().openWormholeLinkEditor(*this);
}

// The state goes to both ends but the sound plays at this one alone. The partner's field is
// written directly; calling its StartState would come back here without end.
void Wormhole::StartState(State state, const char* sound) {
    if (sound && sound[0]) AudioPlaySound3DOnEntity(sound, this, 0, nullptr);
    m_wormHoleState = state;
    if (m_partner) m_partner->m_wormHoleState = state;
}

void Wormhole::Open() { StartState(STATE_OPENING, GetWormholeClass().m_openSound); }
void Wormhole::Close() { StartState(STATE_CLOSING, GetWormholeClass().m_closeSound); }

// Handle 0 means that no buddy was ever set, which must not count as gone, or every plain wormhole
// would close at once.
bool Wormhole::BuddyGone() const {
    if (m_deleteBuddyHandle == 0) return false;
    return LiveObject(m_deleteBuddyHandle) == nullptr;
}

// The order within a step is the buddy, then the state, then the queues, so a wormhole that opens
// in this step already has its new state when its queues run.
void Wormhole::Simulate(float dt) {
    // An object told to die leaves here, as every terrain object does.
    if (IsDying()) {
        TerrainObject::Simulate(dt);
        return;
    }
    if (BuddyGone()) {
        m_expireOnClose = true;
        // Both ends are marked because each picks its own closing target in TickScale; an unmarked
        // partner would shrink only to its closed scale and stay behind alone.
        if (m_partner) m_partner->m_expireOnClose = true;
        // Closed once: asked again every step, the close sound would play
        // every step while the pair shrinks.
        if (!m_buddyCloseAsked) {
            m_buddyCloseAsked = true;
            Close();
        }
    }
    switch (m_wormHoleState) {
        case STATE_IDLE:
            TickIdle(dt);
            // The close timer may just have removed the wormhole, and its queues must not run
            // after that.
            if (IsDead()) return;
            break;
        case STATE_OPEN:
            TickOpen();
            break;
        case STATE_CLOSING:
        case STATE_OPENING:
            TickScale(dt);
            // An expiring wormhole removes itself at the end of its closing, so the same test is
            // needed here.
            if (IsDead()) return;
            break;
        default:
            break;
    }
    if (m_entryQueue) m_entryQueue->Simulate(dt);
    if (m_exitQueue) m_exitQueue->Simulate(dt);
}

// Both timers run only while the wormhole is idle. A close timer of 0 means none is set; one of
// 1.0 with steps of 0.25 removes the wormhole on the fourth idle step. The disable timer only
// holds back the opening, and in the step in which it runs out a waiting craft can open the pair.
void Wormhole::TickIdle(float dt) {
    if (m_closeTimer > 0.0f) {
        m_closeTimer -= dt;
        if (m_closeTimer <= 0.0f) {
            Remove();
            return;
        }
    }
    if (m_disableTimer > 0.0f)
        m_disableTimer -= dt;
    else
        m_disableTimer = 0.0f;
    // Needs a partner, so crafts queued at a lone wormhole wait until it gets one.
    if (m_disableTimer <= 0.0f && m_partner && m_entryQueue && m_entryQueue->GetCount() > 0) Open();
}

// Moves this end's scale by one step and sets the next state for this end alone; the partner gets
// there in its own step.
void Wormhole::TickScale(float dt) {
    const WormholeClass& c = GetWormholeClass();
    if (m_wormHoleState == STATE_CLOSING) {
        const float target = m_expireOnClose ? 0.0f : c.m_closedScale;
        if (target < m_currentScale) {
            // Worked out afresh because the target may be 0: from 50 to 10 in 2 s is 20 per
            // second, but from 50 to 0 it is 25, so a full closing takes the animation time either
            // way. Closing from a half-open scale starts where it stands and ends sooner.
            const float rate = c.m_animationTime > 0.0f ? (c.m_openScale - target) / c.m_animationTime : 0.0f;
            m_currentScale = rate > 0.0f ? std::max(target, m_currentScale - rate * dt) : target;
            ApplyScale();
        }
        // Tested apart from the shrinking above, so that a wormhole already at or below its target
        // also finishes its closing instead of staying in that state.
        if (!(m_currentScale > target)) {
            m_currentScale = target;
            ApplyScale();
            m_wormHoleState = STATE_IDLE;
            if (m_expireOnClose) Remove();
        }
        return;
    }
    if (m_currentScale < c.m_openScale) {
        m_currentScale =
            c.m_openRate > 0.0f ? std::min(c.m_openScale, m_currentScale + dt * c.m_openRate) : c.m_openScale;
        ApplyScale();
    }
    // Also true at once when the scale starts at or above the open scale, in which case nothing
    // grows.
    if (!(m_currentScale < c.m_openScale)) m_wormHoleState = STATE_OPEN;
}

// Crafts held by StuffCraft are not counted; TickOpen looks at them separately.
int32_t Wormhole::QueuedCount() const {
    int32_t n = 0;
    if (m_entryQueue) n += m_entryQueue->GetCount();
    if (m_exitQueue) n += m_exitQueue->GetCount();
    return n;
}

// Lets out at most one held craft per call. That craft joins the exit queue, which makes
// QueuedCount positive, so the next one waits until the queues of both ends are empty again.
void Wormhole::TickOpen() {
    if (QueuedCount() > 0 || (m_partner && m_partner->QueuedCount() > 0)) return;
    if (m_pStuffedCraft) {
        const EntityHandle h = m_pStuffedCraft->front();
        m_pStuffedCraft->erase(m_pStuffedCraft->begin());
        if (m_pStuffedCraft->empty()) m_pStuffedCraft.reset();
        Entity* e = GetEntityPointerManager().Lookup(h);
        // A craft that died while held is simply dropped; its handle is already off the list, and
        // the next call tries the one after it.
        if (e && (e->m_kindFlags & Entity::KIND_CRAFT)) {
            auto* craft = static_cast<Craft*>(e);
            craft->SetPosition(GetPosition());
            // Set only after the craft has been brought back from its far waiting place to the
            // wormhole.
            craft->m_force_onto_map = 1;
            craft->LeaveQueue();
            if (m_exitQueue) m_exitQueue->Add(*craft);
            craft->SetCommand(AiCmdInfo(CMD_QUEUE, this, 0, false));
        }
        // Returns even after the last held craft, so closing is first considered in a later step,
        // once the exit queue has let it go.
        return;
    }
    // Close would shut the partner as well, so crafts still held there keep both ends open.
    if (!m_partner || !m_partner->m_pStuffedCraft) Close();
}

// Marks the wormhole as a costly box for path finding. An earlier box is taken out first, so
// repeated calls do not pile up boxes.
void Wormhole::AddPlannerObstacle() {
    const CraftPlannerServices& planner = GetCraftPlannerServices();
    if (!planner.addCostBox) return;
    RemovePlannerObstacle();
    const float margin = GetRadius();
    // Place and margin are remembered because the removal must name the same box, even if the
    // wormhole has moved or changed size since.
    m_boxAt = GetMatrix().GetRow(3);
    m_boxMargin = margin;
    m_boxRegistered = planner.addCostBox(m_boxAt, m_boxAt, margin, margin * 0.25f, &kWormholePathCost);
    // A new planner learns the pair's link with the obstacles.
    if (m_partner) PlannerLink(GetHandle(), m_partner->GetHandle());
}

void Wormhole::RemovePlannerObstacle() {
    if (!m_boxRegistered) return;
    // Cleared before the hook is looked up, so the box counts as gone even when the planner no
    // longer offers a way to remove it.
    m_boxRegistered = false;
    const CraftPlannerServices& planner = GetCraftPlannerServices();
    if (planner.removeCostBox) planner.removeCostBox(m_boxAt, m_boxAt, m_boxMargin, m_boxMargin * 0.25f);
}

// --- saving ---

bool Wormhole::Save(FileWriter& w) {
    // The fields above the saved-game test go into every kind of file, the running state only into
    // saved games. Load reads in exactly this order, so a field added here needs its place there
    // too.
    bool ok = FileWritePointer(w, m_partner, "undefptr");
    ok = FileWriteInt(w, int32_t(m_deleteBuddyHandle), "m_deleteBuddyHandle") && ok;
    ok = FileWriteBool(w, m_deleteOnTransport, "m_deleteOnTransport") && ok;
    ok = FileWriteBool(w, m_expireOnClose, "m_expireOnClose") && ok;
    ok = FileWriteInt(w, m_ownerTeam, "m_ownerTeam") && ok;
    ok = FileWriteInt(w, int32_t(m_shipyardHandle), "m_shipyardHandle") && ok;
    if (w.IsSavedGame()) {
        ok = FileWriteInt(w, int32_t(m_wormHoleState), "m_wormHoleState") && ok;
        ok = FileWriteFloat(w, m_disableTimer, "m_disableTimer") && ok;
        ok = FileWriteFloat(w, m_currentScale, "m_currentScale") && ok;
        ok = FileWriteFloat(w, m_closeTimer, "m_closeTimer") && ok;
        ok = FileWriteInt(w, int32_t(m_ownerEntity), "m_ownerEntity") && ok;
        // The flag tells Load whether a list follows: two held crafts are written as true, 2 and
        // the two handles, none as false alone.
        ok = FileWriteBool(w, m_pStuffedCraft != nullptr, "undef_bool") && ok;
        if (m_pStuffedCraft) {
            ok = FileWriteInt(w, int32_t(m_pStuffedCraft->size()), "m_pStuffedCraft") && ok;
            for (EntityHandle h : *m_pStuffedCraft) ok = FileWriteInt(w, int32_t(h), "handle") && ok;
        }
        ok = FileWriteBool(w, m_buddyCloseAsked, "m_buddyCloseAsked") && ok;
        // A wormhole without its queues makes the save fail, since Load could not read past the
        // missing parts.
        ok = m_entryQueue && m_entryQueue->Save(w) && ok;
        ok = m_exitQueue && m_exitQueue->Save(w) && ok;
    }
    ok = FileWriteString(w, m_name, kNameLength, "undefstring") && ok;
    return ok && AreaEffectObject::Save(w);
}

bool Wormhole::Load(FileReader& r) {
    // The wormhole's own fields came with the full game state; older files
    // hold none.
    if (r.GetVersion() >= kSaveFirstFullGameState) {
        // Kept aside until RestoreAfterLoad, where the link is made through SetPartner.
        if (!FileReadPointer(r, m_loadedPartner, "m_pWormholePartner")) return false;
        // The values wait in locals until they have been read and checked, so a refused number
        // does not reach the members.
        int32_t buddy = 0, team = 0, yard = 0;
        bool deleteOnTransport = false, expire = false;
        if (!FileReadInt(r, buddy) || !FileReadBool(r, deleteOnTransport) || !FileReadBool(r, expire) ||
            !FileReadInt(r, team) || !FileReadInt(r, yard))
            return false;
        // -1 stands for no owner; teams run from 0 to 31.
        if (team < -1 || team > 31) return Refuse(*this, "m_ownerTeam", team);
        if (r.IsSavedGame()) {
            int32_t state = 0, entity = 0;
            float disable = 0.0f, scale = 0.0f, close = 0.0f;
            bool held = false;
            if (!FileReadInt(r, state) || !FileReadFloat(r, disable) || !FileReadFloat(r, scale) ||
                !FileReadFloat(r, close) || !FileReadInt(r, entity) || !FileReadBool(r, held))
                return false;
            // Checked before the cast to State, since Simulate would do nothing for an unknown
            // state and the wormhole would be stuck in it.
            if (state < STATE_IDLE || state > STATE_OPENING) return Refuse(*this, "m_wormHoleState", state);
            if (!std::isfinite(disable) || !std::isfinite(scale) || scale < 0.0f || !std::isfinite(close))
                return Refuse(*this, "m_currentScale", scale);
            std::unique_ptr<std::vector<EntityHandle>> hold;
            if (held) {
                int32_t count = 0;
                if (!FileReadInt(r, count)) return false;
                // A damaged count must not start a huge loop: it is held to kMaxHeld and to what
                // is left in the file.
                if (count < 0 || count > kMaxHeld || count > r.Remaining())
                    return Refuse(*this, "m_pStuffedCraft", count);
                hold = std::make_unique<std::vector<EntityHandle>>();
                for (int32_t i = 0; i < count; ++i) {
                    int32_t h = 0;
                    if (!FileReadInt(r, h)) return false;
                    hold->push_back(EntityHandle(h));
                }
                // An empty list is dropped, because TickOpen takes the front of any list that
                // exists.
                if (hold->empty()) hold.reset();
            }
            bool closeAsked = false;
            if (!FileReadBool(r, closeAsked)) return false;
            // The queues come from InitTransform; without them the file's queue data could not be
            // read and the fields after it would be misread.
            if (!m_entryQueue || !m_exitQueue) {
                LERROR("Wormhole::Load(): %s has no queues to load into\n",
                       GetName() ? GetName() : "a wormhole");
                return false;
            }
            if (!m_entryQueue->Load(r) || !m_exitQueue->Load(r)) return false;
            m_wormHoleState = State(state);
            m_disableTimer = disable;
            m_currentScale = scale;
            m_closeTimer = close;
            m_ownerEntity = EntityHandle(entity);
            m_pStuffedCraft = std::move(hold);
            m_buddyCloseAsked = closeAsked;
        }
        char name[kNameLength] = "";
        if (!FileReadString(r, name, kNameLength)) return false;
        name[kNameLength - 1] = '\0';
        m_deleteBuddyHandle = EntityHandle(buddy);
        m_deleteOnTransport = deleteOnTransport;
        m_expireOnClose = expire;
        m_ownerTeam = team;
        m_shipyardHandle = EntityHandle(yard);
        std::memcpy(m_name, name, sizeof(m_name));
    }
    const bool ok = AreaEffectObject::Load(r);
    // Puts the loaded scale on the object; a file without running state leaves the closed scale
    // from the constructor.
    ApplyScale();
    return ok;
}

// Both ends of a pair may come through here. The second SetPartner cuts the link the first one
// made and makes it again, so the planner still ends with one. A loaded object that is not a
// wormhole is ignored.
bool Wormhole::RestoreAfterLoad() {
    const bool ok = AreaEffectObject::RestoreAfterLoad();
    Wormhole* partner = AsWormhole(m_loadedPartner);
    m_loadedPartner = nullptr;
    if (partner) SetPartner(partner);
    ApplyScale();
    return ok;
}

// --- queries ---

Wormhole* AsWormhole(GameObject* object) {
    // Null and objects of other kinds give null, so callers can pass whatever they hold.
    return object && (object->m_kindFlags & Wormhole::KIND_WORMHOLE) ? static_cast<Wormhole*>(object)
                                                                     : nullptr;
}

const Wormhole* AsWormhole(const GameObject* object) {
    return object && (object->m_kindFlags & Wormhole::KIND_WORMHOLE) ? static_cast<const Wormhole*>(object)
                                                                     : nullptr;
}

// The distance goes in as the limit and comes out as the result. With a limit of 10000 and
// wormholes at squared distances 8100 and 6400, the second is returned and the limit becomes 6400.
// If none is strictly nearer, the answer is null and the limit is unchanged, so a caller can carry
// it on into another search.
Wormhole* FindNearestWormhole(const Vector3& point, double& bestSquaredDistance) {
    Wormhole* best = nullptr;
    for (Wormhole* w : List()) {
        const double d2 = Vector3DistanceSquared(w->GetPosition(), point);
        if (d2 < bestSquaredDistance) {
            bestSquaredDistance = d2;
            best = w;
        }
    }
    return best;
}
