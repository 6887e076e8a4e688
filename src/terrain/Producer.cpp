/*
 * Runs the building and upgrading of craft that produce other craft: the class half reads what may
 * be built and how far the craft upgrades, the object half keeps a queue, a running build and an
 * upgrade timer. A build goes from Enqueue to StartBuild, which leaves the entry at the head of
 * the queue, then through AdvanceBuild each step to FinishBuild, which pops the head and makes the
 * object. Queue, current class, build id and the two build times are shared by these steps and by
 * the cancel paths, so they have to change together. The construction effect only follows this
 * state through its id, where -1 means there is none. Save and load write and read the same fields
 * in the same order.
 */
#include "terrain/Producer.h"

#include <cmath>
#include <cstdio>

#include <algorithm>

#include "core/LLog.h"
#include "object/AdvisorEvents.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Node.h"
#include "terrain/BuildingEffect.h"
#include "terrain/Shipyard.h"
#include "terrain/TerrainServices.h"
#include "net/AiCmdInfo.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"

namespace {
constexpr uint32_t kAlertFlag = 1u << 3;
// FinishBuild tests this bit on the new object to decide whether the facility announcement plays.
constexpr uint32_t kStarbaseKind = 0x400;
// A cookie is a small record a class makes for a build point.
constexpr int32_t kMaxCookieBytes = 65536;

// The bytes of the cookie a class makes for its build point: a starbase's
// holds the handle of its planet; other classes make none.
int32_t BuildSiteBytes(const GameObjectClass* c) {
    // -1 is also the size the save writes for "no cookie", so the load can compare a stored size
    // with this result directly.
    return c && c->m_signature == StarbaseClass::kSignature ? 4 : -1;
}

// The producer records being read, innermost last: file id and record.
std::vector<std::pair<uint32_t, GameObjectClass*>>& ReadingRecords() {
    // One list serves all nested reads: building a listed class may construct another
    // ProducerClass, which pushes its own record on top and pops it before returning here.
    static std::vector<std::pair<uint32_t, GameObjectClass*>> s_reading;
    return s_reading;
}
}  // namespace

ProducerClass::ProducerClass() { m_signature = kSignature; }

// The build hardpoint falls back to the base's value, while the upgrade count and time fall back
// to the fixed 0 and 60 seconds. The build list is taken from the names in the file and is not
// copied from the base here.
ProducerClass::ProducerClass(const ProducerClass& base, ParameterDB& file) : CraftClass(base, file) {
    m_signature = kSignature;
    std::vector<std::string> names;
    file.GetStringList("buildList", names);
    if (names.size() > size_t(kBuildListSize))
        LWARN("%s: \"buildList\" names %d classes; the first %d are kept\n", file.FileName(),
              int(names.size()), kBuildListSize);
    // A list that names a record still being read (its own, or one whose
    // list led here) takes that record: reading it again would never end.
    ReadingRecords().push_back({file.GetOdfId().Get(), this});
    // The index in the file is the index in the list, so an empty name or a class that is no craft
    // leaves a null gap instead of moving later entries up. RefreshBuildButtons relies on this:
    // entry 0 is button 1.
    for (size_t i = 0; i < names.size() && i < size_t(kBuildListSize); ++i) {
        if (names[i].empty()) continue;
        OdfId id;
        id.SetName(names[i].c_str());
        GameObjectClass* reading = nullptr;
        for (const auto& [odf, record] : ReadingRecords())
            if (id.Get() && odf == id.Get()) reading = record;
        // A record found in the reading list may still be half filled. Only its pointer is kept
        // and IsCraftClass asked, so nothing else of it may be relied on at this point.
        GameObjectClass* c = reading ? reading : GameObjectClass::BuildRuntimeClassByName(names[i].c_str());
        m_buildList[i] = c && c->IsCraftClass() ? c : nullptr;
    }
    // Must pair with the push above; a record left behind would be handed out later as if it were
    // still being read.
    ReadingRecords().pop_back();
    char hardpoint[32] = "";
    file.GetString("buildHardpoint", hardpoint, sizeof(hardpoint), base.m_buildHardpoint.c_str());
    m_buildHardpoint = hardpoint;
    file.GetInt("maxUpgradeLevel", m_maxUpgradeLevel, 0);
    // The cut has to come before the loop below, which uses the level as an index into the fixed
    // array of node names. A value of -2 becomes 0, and one above the limit becomes the limit.
    if (m_maxUpgradeLevel < 0 || m_maxUpgradeLevel > kMaxUpgradeNodes) {
        LWARN("%s: \"maxUpgradeLevel\" %d is outside 0..%d; cut\n", file.FileName(), m_maxUpgradeLevel,
              kMaxUpgradeNodes);
        m_maxUpgradeLevel = m_maxUpgradeLevel < 0 ? 0 : kMaxUpgradeNodes;
    }
    file.GetFloat("upgradeTime", m_upgradeTime, 60.0f);
    // Keys count from 0 but the default node names count from 1: level 0 reads "upgradeNode0" and
    // defaults to "upgrade01", level 1 reads "upgradeNode1" and defaults to "upgrade02".
    for (int32_t level = 0; level < m_maxUpgradeLevel; ++level) {
        char key[32], def[32];
        std::snprintf(key, sizeof(key), "upgradeNode%d", level);
        std::snprintf(def, sizeof(def), "upgrade0%d", level + 1);
        file.GetString(key, m_upgradeNodes[level], sizeof(m_upgradeNodes[level]), def);
    }
    bool alert = true;
    file.GetBool("alert", alert, true);
    if (alert) m_flags |= kAlertFlag;
}

ObjectClass* ProducerClass::DeriveFromOdf(ParameterDB& file) { return new ProducerClass(*this, file); }

const NamedId* ProducerClass::GetType() const {
    return NamedIdRegister("ProducerClass", CraftClass::GetType());
}

GameObject* ProducerClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<Producer>(*this, outsideLockstep);
}

bool ProducerClass::CanBuild(const GameObjectClass* c) const {
    // Unused list entries are null, so without this test a null class would match the first gap
    // and count as buildable.
    if (!c) return false;
    for (GameObjectClass* entry : m_buildList)
        if (entry == c) return true;
    return false;
}

bool ProducerClass::CanBuildOdf(OdfId id) const {
    for (GameObjectClass* entry : m_buildList)
        if (entry && entry->GetOdfId() == id) return true;
    return false;
}

Producer::Producer(ProducerClass& producerClass, bool outsideLockstep)
    : Craft(producerClass, outsideLockstep) {
    m_kindFlags |= KIND_PRODUCER;
}

// The producer owns its placement; for one without a placement the pointer is null and the delete
// does nothing.
Producer::~Producer() { delete m_pBuildPlacement; }

const NamedId* Producer::GetType() const { return NamedIdRegister("Producer", Craft::GetType()); }

// Returns null when the queue is full. The returned pointer points into the vector, so it holds
// only until the queue next changes. The class may be null, as the load queues entries without a
// class that way.
BuildQueueNode* Producer::Enqueue(GameObjectClass* c) {
    if (GetQueueLength() >= kMaxQueue) return nullptr;
    m_buildQueue.push_back({c, m_nextBuildId++});
    return &m_buildQueue.back();
}

void Producer::PopQueueHead() {
    if (!m_buildQueue.empty()) m_buildQueue.erase(m_buildQueue.begin());
}

// More than a look: the head's id is also copied into m_buildId. GetBuildClass therefore calls it
// only while no build is current, or the running build would lose its own id.
GameObjectClass* Producer::PeekQueue() {
    if (m_buildQueue.empty()) return nullptr;
    m_buildId = m_buildQueue.front().buildId;
    return m_buildQueue.front().cls;
}

GameObjectClass* Producer::GetBuildClass() {
    return m_pBuildClassCurrent ? m_pBuildClassCurrent : PeekQueue();
}

// A current class alone does not make the producer busy; the build must be active too. A running
// upgrade counts by itself.
bool Producer::IsBusy() const {
    return (m_pBuildClassCurrent && IsBuildActive()) || m_upgradeTimeLeft > 0.0f;
}

void Producer::RequestCancelQueueItem(int32_t position) {
    if (position < 0 || position >= GetQueueLength()) return;
    // The position is turned into the entry's id now, because the queue may have moved by the time
    // the order executes. With entries 7, 8, 9, position 1 asks for id 8 even if 7 has finished
    // meanwhile.
    const BuildQueueNode& node = m_buildQueue[size_t(position)];
    // The queue changes only when the order executes.
    // No target: the build start takes only orders without one or of a class.
    if (node.buildId != 0) IssueCommand(AiCmdInfo(CMD_CANCEL_BUILD_QUEUE_ITEM, node.buildId, false));
}

void Producer::CancelQueueItem(int32_t buildId) {
    // The id alone is not enough: PeekQueue sets m_buildId to the head's id with nothing being
    // built. In that case the head is simply popped below, with no announcement and no effect to
    // take down. An id that matches nothing changes nothing.
    if (m_pBuildClassCurrent && buildId == m_buildId) {
        CancelBuild();
        return;
    }
    if (!m_buildQueue.empty() && m_buildQueue.front().buildId == buildId) {
        PopQueueHead();
        return;
    }
    for (size_t i = 1; i < m_buildQueue.size(); ++i) {
        if (m_buildQueue[i].buildId != buildId) continue;
        m_buildQueue.erase(m_buildQueue.begin() + std::ptrdiff_t(i));
        return;
    }
}

// Unused places are null, and entries keep their queue order. The array belongs to the producer
// and is overwritten by the next call.
GameObjectClass* const* Producer::GetQueueSnapshot() {
    for (GameObjectClass*& c : m_queueSnapshot) c = nullptr;
    for (size_t i = 0; i < m_buildQueue.size() && i < size_t(kMaxQueue); ++i)
        m_queueSnapshot[i] = m_buildQueue[i].cls;
    return m_queueSnapshot;
}

// The head stays in the queue while it is built; FinishBuild and CancelBuild pop it. Refused while
// another class is current.
bool Producer::StartBuild() {
    if (m_pBuildClassCurrent) return false;
    GameObjectClass* c = m_buildQueue.empty() ? nullptr : m_buildQueue.front().cls;
    m_buildId = m_buildQueue.empty() ? 0 : m_buildQueue.front().buildId;
    if (m_buildId == 0) m_buildId = m_nextBuildId++;
    m_pBuildClassCurrent = c;
    // m_buildDoneTime counts down from here, while m_buildTimeTotal keeps the full length for the
    // progress and for the take-down time of a cancelled build. Both must be set before the effect
    // starts, since it is given the total.
    m_buildDoneTime = m_buildTimeTotal = c ? c->GetBuildTime(GetTeam()) : 0.0f;
    StartConstructionEffect();
    return true;
}

// With no current build the head of the queue is dropped quietly; false means there was nothing to
// cancel at all.
bool Producer::CancelBuild() {
    if (!m_pBuildClassCurrent) {
        if (m_buildQueue.empty()) return false;
        PopQueueHead();
        return true;
    }
    AudioOverlayPlayEventAt(AdvisorEventNumber("ConstructionCancelled"), this, nullptr);
    // Popped before the command is chosen, because the choice looks at what is left: a queue of
    // one ends in STOP, a queue of two goes on with BUILD.
    PopQueueHead();
    // The next queued class starts through a new BUILD.
    SetCommand(AiCmdInfo(m_buildQueue.empty() ? CMD_STOP : CMD_BUILD));
    DeconstructEffect();
    m_pBuildClassCurrent = nullptr;
    m_buildId = 0;
    return true;
}

void Producer::BuildNow(GameObjectClass* c) {
    m_pBuildClassCurrent = c;
    m_buildId = 0;
    // The call is virtual, so a derived producer such as Planet completes the object through its
    // own FinishBuild.
    FinishBuild();
}

void Producer::AdvanceBuild(float dt) {
    // A build ends in the first step after its time has passed; one of no
    // time (or one whose time ran out exactly) ends in the next step.
    m_buildDoneTime -= dt;
    // Time built so far, held within 0 and the total: with a total of 10 and 4 left it is 6, and
    // with -0.1 left it is 10 rather than 10.1.
    const float progress = std::max(0.0f, std::min(m_buildTimeTotal, m_buildTimeTotal - m_buildDoneTime));
    UpdateConstructionEffect(progress);
    if (m_buildDoneTime < 0.0f) FinishBuild();
}

// The build state is cleared whether or not an object came out, so a failed creation returns null
// but does not leave the producer stuck on the class.
GameObject* Producer::FinishBuild() {
    PopQueueHead();
    GameObjectClass* c = m_pBuildClassCurrent;
    GameObject* o =
        c ? c->BuildObject(GetBuildMatrix(), GetTeam(), 0, nullptr, false, 0, 0.0f, 2, -1) : nullptr;
    if (o) {
        // A producer with a race passes it on; without one the object keeps the race it was
        // created with.
        if (m_race) o->m_race = m_race;
        if (GetTerrainServices().giveProcess) GetTerrainServices().giveProcess(*o);
    }
    m_pBuildClassCurrent = nullptr;
    m_buildId = 0;
    m_buildDoneTime = 0.0f;
    StopConstructionEffect();
    if (!o) return nullptr;
    // Kept as a handle, not a pointer, which is also the form the saved game stores.
    m_previousShip = o->GetHandle();
    // Call site: a shipyard in a hotkey group puts the new object into it
    // (the command interface's hotkey groups).
    if (o->m_kindFlags & kStarbaseKind)
        AudioOverlayPlayLocalEvent(AdvisorEventNumber("FacilityConstructionComplete"));
    return o;
}

void Producer::StartUpgrade() { m_upgradeTimeLeft = GetProducerClass().m_upgradeTime; }

void Producer::AdvanceUpgrade(float dt) {
    m_upgradeTimeLeft -= dt;
    if (m_upgradeTimeLeft <= 0.0f) {
        // Set to exactly 0, dropping any overshoot: GetUpgradeProgress compares with 0 to tell
        // that no upgrade is running.
        m_upgradeTimeLeft = 0.0f;
        SetUpgradeLevel(m_upgradeLevel + 1);
    }
}

// The level is stored even without a render instance; InitTransform and RestoreAfterLoad call this
// again to bring the model into line. Nodes below the level show and the rest hide: with three
// levels at level 1, node 0 shows and nodes 1 and 2 hide.
void Producer::SetUpgradeLevel(int32_t level) {
    m_upgradeLevel = level;
    const ProducerClass& c = GetProducerClass();
    Quarn3D_Instance* instance = GetRenderInstance();
    if (!instance) return;
    for (int32_t i = 0; i < c.m_maxUpgradeLevel; ++i) {
        if (i < level)
            instance->ShowNamedComponent(c.m_upgradeNodes[i]);
        else
            instance->HideNamedComponent(c.m_upgradeNodes[i]);
    }
}

// -1 means no upgrade is running or the class has no positive upgrade time, which also keeps the
// division from dividing by zero. With 60 seconds in total and 45 left the result is 0.25.
float Producer::GetUpgradeProgress() const {
    const float total = GetProducerClass().m_upgradeTime;
    if (m_upgradeTimeLeft == 0.0f || !(total > 0.0f)) return -1.0f;
    return (total - m_upgradeTimeLeft) / total;
}

// A placement wins over the model's hardpoint, and the hardpoint over the point in front of the
// craft.
Matrix34 Producer::GetBuildMatrix() const {
    if (m_pBuildPlacement) return m_pBuildPlacement->buildMatrix;
    Matrix34 m;
    if (m_pBuildHardpoint) {
        GetNodeWorldMatrix(m, m_pBuildHardpoint);
        return m;
    }
    // A model without the hardpoint builds 1.5 radii in front.
    m = GetMatrix();
    // Row 3 is the position and row 2 the forward axis: a class radius of 20 puts the build point
    // 30 units ahead, with the producer's own orientation.
    m.SetRow(3, m.GetRow(3) + m.GetRow(2) * (1.5f * m_class->GetRadius()));
    return m;
}

void Producer::InitTransform(const Matrix34& transform) {
    Craft::InitTransform(transform);
    const ProducerClass& c = GetProducerClass();
    const char* name = c.m_buildHardpoint.empty() ? "hp01" : c.m_buildHardpoint.c_str();
    Quarn3D_Database* model = GetRootNode();
    // Looked up once and kept for GetBuildMatrix. Null, for want of a model or of the node,
    // selects the point in front instead.
    m_pBuildHardpoint = model ? model->FindNodeByType(name, QUARN3D_NODE_GROUP) : nullptr;
    SetUpgradeLevel(m_upgradeLevel);
}

const char* Producer::GetDisplayName() const {
    const char* base = Craft::GetDisplayName();
    if (GetProducerClass().m_maxUpgradeLevel == 0) return base;
    char text[160];
    std::snprintf(text, sizeof(text), "Level %d %s", int(m_upgradeLevel), base ? base : "");
    m_levelLabel = text;
    // The text lives in the member because the local buffer ends with the call; the pointer holds
    // until the name is next asked of this producer. Names too long for the buffer are cut.
    return m_levelLabel.c_str();
}

bool Producer::CanAcceptCommand(int32_t kind) const {
    if (kind == CMD_CANCEL_BUILD) return IsBusy() || !IsQueueEmpty();
    // The next level, if the class has one, as the team's timeline allows it.
    if (kind == CMD_UPGRADE) {
        // At level 1 of 2 the upgrade is open and the team is asked about level 2; at level 2 it
        // is refused. Without teams only the class's own limit counts.
        if (IsBusy() || m_upgradeLevel >= GetProducerClass().m_maxUpgradeLevel) return false;
        const Team* team = TeamsExist() ? ::GetTeam(GetTeam()) : nullptr;
        return !team || team->IsBelowLimit(GetClass().GetOdfId(), m_upgradeLevel + 1);
    }
    return Craft::CanAcceptCommand(kind);
}

// The construction effect at the build point, for the build's time.
bool Producer::StartConstructionEffect() {
    m_constructionEffectId =
        GetBuildingEffect().StartConstruction(this, m_pBuildClassCurrent, GetBuildMatrix(), m_buildTimeTotal);
    return true;
}
void Producer::UpdateConstructionEffect(float seconds) {
    if (m_constructionEffectId != -1)
        GetBuildingEffect().SetConstructionProgress(m_constructionEffectId, seconds);
}
void Producer::StopConstructionEffect() {
    if (m_constructionEffectId != -1) GetBuildingEffect().StopConstruction(m_constructionEffectId);
    // Forgetting the id makes a second stop harmless and keeps later progress updates from
    // reaching an effect that has ended.
    m_constructionEffectId = -1;
}
// A cancelled build comes down over its share of a fraction of the build time.
void Producer::DeconstructEffect() {
    if (m_constructionEffectId != -1)
        GetBuildingEffect().CancelConstruction(m_constructionEffectId,
                                               DECONSTRUCT_PERCENT_TIME * m_buildTimeTotal);
    // The id is dropped at once although the effect is still coming down, so a build started next
    // gets its own effect and does not disturb this one.
    m_constructionEffectId = -1;
}
void Producer::RemoveConstructionEffect() {
    if (m_constructionEffectId != -1)
        GetBuildingEffect().DestroyConstruction(m_constructionEffectId, this,
                                                "Producer::RemoveConstructionEffect");
}

void Producer::Simulate(float dt) {
    if (!IsDead() && !IsDerelict()) {
        // An upgrade goes first, and the build clock stands still while it runs. Dead and derelict
        // producers advance neither, yet the craft's own step below still runs for them.
        if (m_upgradeTimeLeft > 0.0f)
            AdvanceUpgrade(dt);
        else if (IsBusy())
            AdvanceBuild(dt);
    }
    Craft::Simulate(dt);
}

void Producer::LeaveTeam() {
    // Asked before the class is cleared, since IsBusy depends on it; afterwards the effect of a
    // running build would be missed.
    if (IsBusy()) RemoveConstructionEffect();
    ClearQueue();
    m_pBuildClassCurrent = nullptr;
    m_buildId = 0;
    Craft::LeaveTeam();
}

void Producer::RefreshCommandButtons() { RefreshBuildButtons(GetProducerClass().m_buildList); }

// The list is a parameter so that a derived producer can show one other than its class's. It must
// have kBuildListSize entries, with null for the empty ones, as every position is read.
void Producer::RefreshBuildButtons(GameObjectClass* const* buildList) {
    const Team* team = TeamsExist() ? ::GetTeam(GetTeam()) : nullptr;
    for (int32_t position = 1; position <= ProducerClass::kBuildListSize; ++position) {
        GameObjectClass* c = buildList[position - 1];
        if (!c) {
            m_commandButtons16.SetItem(position, EmptyButton(), false);
            continue;
        }
        // A class the timeline forbids keeps whatever the button showed.
        if (team && !team->IsUnlocked(c->GetOdfId())) continue;
        m_commandButtons16.SetItem(position, BuildButton(c), !IsBusy());
    }
}

ModeInfo Producer::BuildButton(GameObjectClass* c) {
    ModeInfo item;
    item.m_modeType = ModeInfo::TYPE_BUILD;
    item.m_commandKind = CMD_BUILD;
    item.m_class = c;
    return item;
}

ModeInfo Producer::EmptyButton() {
    ModeInfo item;
    item.m_commandKind = 0;
    return item;
}

int32_t Producer::DefaultCommandForPoint(const ModeInfo& request, const Vector3& point, bool ctrlHeld) const {
    // A busy producer gives a plain request no command; requests that are not plain still go to
    // the craft's rules.
    if (IsBusy() && request.IsPlain()) return CMD_NONE;
    return Craft::DefaultCommandForPoint(request, point, ctrlHeld);
}

int32_t Producer::DefaultCommandForObject(const ModeInfo& request, GameObject& target, bool ctrlHeld) const {
    // Unlike the point form, a target of the local player's team still gets the craft's answer
    // while the producer is busy.
    if (IsBusy() && request.IsPlain() && target.GetTeam() != GetLocalPlayerTeam()) return CMD_NONE;
    return Craft::DefaultCommandForObject(request, target, ctrlHeld);
}

// LoadProducerFields reads these fields back by order, so the two must change together. Each write
// stands before "&& ok", so it is tried even after an earlier one failed.
bool Producer::SaveProducerFields(FileWriter& w) const {
    const OdfId current = m_pBuildClassCurrent ? m_pBuildClassCurrent->GetOdfId() : OdfId();
    bool ok = current.Save(w, "m_pBuildClassCurrent");
    ok = FileWriteFloat(w, m_buildDoneTime, "m_buildDoneTime") && ok;
    ok = FileWriteInt(w, m_upgradeLevel, "Upgradelevel") && ok;
    // Other files, such as maps, end here with the class, the time left and the level; the queue,
    // ids and placement belong to saved games.
    if (!w.IsSavedGame()) return ok;
    ok = FileWriteInt(w, int32_t(m_previousShip), "PreviousShip") && ok;
    ok = FileWriteInt(w, GetQueueLength(), "BuildListCount") && ok;
    for (const BuildQueueNode& node : m_buildQueue) {
        const OdfId id = node.cls ? node.cls->GetOdfId() : OdfId();
        ok = id.Save(w, "BuildQueueClass") && ok;
    }
    ok = FileWriteInt(w, m_buildId, "BuildID") && ok;
    ok = FileWriteInt(w, m_nextBuildId, "NextBuildID") && ok;
    // Nothing in the record says whether a placement follows. The load decides by its own
    // m_pBuildPlacement, so the producer must have one on loading exactly when it had one on
    // saving.
    if (m_pBuildPlacement) {
        const BuildPlacement& p = *m_pBuildPlacement;
        ok = FileWriteMatrix(w, p.buildMatrix, "buildMatrix") && ok;
        ok = FileWriteBool(w, p.gotoPosition, "gotoPosition") && ok;
        // -1 stands for no cookie and 0 for an empty one; in both cases no bytes follow.
        const int32_t size = p.hasCookie ? int32_t(p.cookie.size()) : -1;
        ok = FileWriteInt(w, size, "cookieSize") && ok;
        if (size > 0) ok = FileWriteBytes(w, p.cookie.data(), size, "cookieData") && ok;
    }
    return ok;
}

bool Producer::LoadProducerFields(FileReader& r) {
    OdfId current;
    bool ok = current.Load(r);
    m_pBuildClassCurrent = current.Get() ? GameObjectClass::BuildRuntimeClass(current) : nullptr;
    float doneTime = 0.0f;
    ok = FileReadFloat(r, doneTime) && ok;
    // A NaN or positive infinity would never fall below zero in AdvanceBuild, so the build would
    // never end.
    if (!std::isfinite(doneTime)) {
        LERROR("Producer::Load(): the build time of %s is not finite\n", GetName() ? GetName() : "?");
        return false;
    }
    m_buildDoneTime = doneTime;
    // Records before 2194 hold no level: such a producer stands at level 0.
    if (r.GetVersion() >= 2194)
        ok = FileReadInt(r, m_upgradeLevel) && ok;
    else
        m_upgradeLevel = 0;
    if (!ok || !r.IsSavedGame()) return ok;
    int32_t previous = 0, count = 0;
    ok = FileReadInt(r, previous) && FileReadInt(r, count);
    if (!ok) return false;
    // Checked before the old queue is cleared, so a bad count leaves the queue as it was.
    if (count < 0 || count > kMaxQueue) {
        LERROR("Producer::Load(): a build queue of %d entries (at most %d)\n", count, kMaxQueue);
        return false;
    }
    m_previousShip = EntityHandle(previous);
    ClearQueue();
    m_nextBuildId = 1;
    for (int32_t i = 0; i < count; ++i) {
        OdfId id;
        if (!id.Load(r)) return false;
        // An entry saved without a class comes back as one with a null class, so later entries
        // keep their positions.
        Enqueue(id.Get() ? GameObjectClass::BuildRuntimeClass(id) : nullptr);
    }
    ok = FileReadInt(r, m_buildId) && FileReadInt(r, m_nextBuildId);
    if (!ok) return false;
    if (m_pBuildPlacement) {
        BuildPlacement& p = *m_pBuildPlacement;
        int32_t size = -1;
        ok = FileReadMatrix(r, p.buildMatrix) && FileReadBool(r, p.gotoPosition) && FileReadInt(r, size);
        if (!ok) return false;
        p.cookie.clear();
        p.hasCookie = size >= 0;
        // Tested before the resize, so a damaged size can neither claim a huge buffer nor read
        // past the end of the file. Negative sizes pass and mean no cookie.
        if (size > kMaxCookieBytes || int64_t(size) > r.Remaining()) {
            LERROR("Producer::Load(): a build cookie of %d bytes\n", size);
            return false;
        }
        if (size > 0) {
            p.cookie.resize(size_t(size));
            if (!FileReadBytes(r, p.cookie.data(), size)) return false;
        }
        // A cookie counts only at the size its class makes; another is
        // dropped (the bytes were read, so the fields after it stay in step).
        const GameObjectClass* site = m_pBuildClassCurrent
                                          ? m_pBuildClassCurrent
                                          : (m_buildQueue.empty() ? nullptr : m_buildQueue.front().cls);
        // The current class decides, or the head of the queue when nothing is being built. A
        // starbase expects 4 bytes; for any other class the result is -1, so a 4-byte cookie is
        // dropped there while the load still succeeds.
        const int32_t expected = BuildSiteBytes(site);
        if (p.hasCookie && size != expected) {
            LERROR("Producer::Load(): a build cookie of %d bytes where its class makes %d: dropped\n", size,
                   expected);
            p.cookie.clear();
            p.hasCookie = false;
        }
    }
    return true;
}

// The producer's fields come before the craft's, in the same order as in Load; if they fail, the
// craft part is not written.
bool Producer::Save(FileWriter& w) { return SaveProducerFields(w) && Craft::Save(w); }

bool Producer::Load(FileReader& r) { return LoadProducerFields(r) && Craft::Load(r); }

bool Producer::RestoreAfterLoad() {
    if (m_pBuildClassCurrent) {
        // The total is not saved, so it is worked out again from the class, while the time left
        // keeps its loaded value. With a total of 30 and 12 left, the effect starts anew and the
        // next AdvanceBuild moves it to just over 18.
        m_buildTimeTotal = m_pBuildClassCurrent->GetBuildTime(GetTeam());
        StartConstructionEffect();
    }
    SetUpgradeLevel(m_upgradeLevel);
    return Craft::RestoreAfterLoad();
}
