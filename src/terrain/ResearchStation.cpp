/*
 * Lets a station research pods and keep them docked at the hardpoints its class names, one pod to
 * a slot, with an upgrade able to take the place of a docked pod. StartBuild admits the research,
 * GetBuildMatrix picks the slot and the pod to be replaced, and FinishBuild makes the new object
 * through BuildPod and removes the old one. Station and pods know each other by entity handle and
 * look the object up at each use, so either may leave the world first. Loading takes two stages:
 * Load reads raw pointers, and RestoreAfterLoad checks their kind and turns them into handles.
 */
#include "terrain/ResearchStation.h"

#include <cstdio>

#include "object/WeaponSystem.h"
#include "weapons/TechAssim.h"

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/AdvisorEvents.h"
#include "object/EntityPointerManager.h"
#include "object/ModeInfoList.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/WorldSave.h"
#include "terrain/TerrainServices.h"
#include "terrain/DebriefingData.h"

namespace {
ResearchStationClass s_researchStationPrototype;
ResearchPodClass s_researchPodPrototype;

// The station's tech assimilation weapon, or null.
TechAssimWeapon* AssimWeaponOf(const Craft& station) {
    // The first match in weapon order wins; the dynamic_cast gives null for weapons of other
    // kinds, which are passed over.
    if (const WeaponSystem* weapons = station.GetWeaponSystem())
        for (Weapon* w : weapons->GetWeapons())
            if (auto* assim = dynamic_cast<TechAssimWeapon*>(w)) return assim;
    return nullptr;
}

void Advise(const char* event, const GameObject* at) {
    AudioOverlayPlayEventAt(AdvisorEventNumber(event), at, nullptr);
}

// The kind flag is tested before the static_cast, so a handle that leads to another kind of object
// gives null just as an empty slot does. Callers need only a null check.
ResearchPod* PodOf(EntityHandle handle) {
    GameObject* o = HandleToLiveGameObject(handle);
    return o && (o->m_kindFlags & ResearchPod::KIND_RESEARCH_POD) ? static_cast<ResearchPod*>(o) : nullptr;
}

bool IsShipUpgradeClass(const GameObjectClass* c) {
    const ResearchPodClass* p = AsPodClass(c);
    return p && p->m_isShipUpgrade;
}

// A loaded pointer is kept only when it names a pod of the world.
EntityHandle LoadedPodHandle(GameObject* o, const char* what) {
    // Zero is the empty handle here; an empty slot in the file is normal and gives no warning,
    // unlike an object of the wrong kind.
    if (!o) return 0;
    if (!(o->m_kindFlags & ResearchPod::KIND_RESEARCH_POD)) {
        LWARN("ResearchStation::Load(): the %s names no research pod; left empty\n", what);
        return 0;
    }
    return o->GetHandle();
}
}  // namespace

// Does nothing when run. A call from another file makes the linker keep this one when it sits in a
// static library, and with it the two static prototypes.
void LinkResearchKinds() {
    (void)s_researchStationPrototype;
    (void)s_researchPodPrototype;
}

// Accepts null. The class is recognised by an exact match of its signature, so both constructors
// of the pod class have to set it.
const ResearchPodClass* AsPodClass(const GameObjectClass* c) {
    return c && c->m_signature == ResearchPodClass::kSignature ? static_cast<const ResearchPodClass*>(c)
                                                               : nullptr;
}

// --- the station's class ---

ResearchStationClass::ResearchStationClass() { m_signature = kSignature; }

ResearchStationClass::ResearchStationClass(const ResearchStationClass& base, ParameterDB& file)
    : ProducerClass(base, file) {
    m_signature = kSignature;
    file.GetStringList("podHardpoints", m_podHardpoints);
    // Slots are numbered by their place in this list, so cutting the tail leaves the numbers of
    // the kept slots as they were.
    if (m_podHardpoints.size() > size_t(kMaxPodSlots)) {
        LWARN("%s: \"podHardpoints\" names %d nodes; the first %d are kept\n", file.FileName(),
              int(m_podHardpoints.size()), kMaxPodSlots);
        m_podHardpoints.resize(size_t(kMaxPodSlots));
    }
    // Entry i belongs with entry i of the build list: secondaryBuildItem2 is the follow-up offered
    // on the button of m_buildList[2]. An empty name leaves the entry as it was initialised, and a
    // class that is not a craft is stored as null.
    for (int32_t i = 0; i < kBuildListSize; ++i) {
        char key[32], name[64] = "";
        std::snprintf(key, sizeof(key), "secondaryBuildItem%d", int(i));
        file.GetString(key, name, sizeof(name), "");
        if (name[0]) {
            GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(name);
            m_secondaryBuildItem[i] = c && c->IsCraftClass() ? c : nullptr;
        }
        // Here the same index also means a pod slot: with reserveItem2 set, slot 2 takes a new pod
        // only of class m_buildList[2]. FindSlot applies the rule.
        std::snprintf(key, sizeof(key), "reserveItem%d", int(i));
        file.GetBool(key, m_reserveItem[i], false);
    }
}

ObjectClass* ResearchStationClass::DeriveFromOdf(ParameterDB& file) {
    return new ResearchStationClass(*this, file);
}

const NamedId* ResearchStationClass::GetType() const {
    return NamedIdRegister("ResearchStationClass", ProducerClass::GetType());
}

GameObject* ResearchStationClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<ResearchStation>(*this, outsideLockstep);
}

bool ResearchStationClass::IsSecondary(const GameObjectClass* c) const {
    // Unused entries of the table are null, so without this test a null class would match one of
    // them.
    if (!c) return false;
    for (GameObjectClass* s : m_secondaryBuildItem)
        if (s == c) return true;
    return false;
}

bool ResearchStationClass::CanResearchClass(const GameObjectClass* c) const {
    return CanBuild(c) || IsSecondary(c);
}

// --- the pod's class ---

ResearchPodClass::ResearchPodClass() { m_signature = kSignature; }

ResearchPodClass::ResearchPodClass(const ResearchPodClass& base, ParameterDB& file) : CraftClass(base, file) {
    // Without this signature AsPodClass would not know the class, and the station would treat its
    // builds as something other than pods.
    m_signature = kSignature;
    file.GetBool("isUpgrade", m_isUpgrade, false);
    file.GetBool("isShipUpgrade", m_isShipUpgrade, false);
    file.GetInt("upgradeLevel", m_upgradeLevel, 0);
    file.GetFloat("upgradeMultiplier", m_upgradeMultiplier, 0.0f);
}

ObjectClass* ResearchPodClass::DeriveFromOdf(ParameterDB& file) { return new ResearchPodClass(*this, file); }

const NamedId* ResearchPodClass::GetType() const {
    return NamedIdRegister("ResearchPodClass", CraftClass::GetType());
}

GameObject* ResearchPodClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<ResearchPod>(*this, outsideLockstep);
}

// --- the station ---

ResearchStation::ResearchStation(ResearchStationClass& stationClass, bool outsideLockstep)
    : Producer(stationClass, outsideLockstep) {
    // ResearchPod::GetStation tests this flag before it casts.
    m_kindFlags |= KIND_RESEARCH_STATION;
}

// The pods forget their station and die in their next step; none is
// removed from here, which may run while the world is taken down.
ResearchStation::~ResearchStation() {
    for (ResearchPod* pod : LivePods()) pod->SetStation(nullptr);
    // The upgrade pod holds no slot, so LivePods does not return it and it has to be released on
    // its own.
    if (ResearchPod* upgrade = GetUpgradePod()) upgrade->SetStation(nullptr);
}

const NamedId* ResearchStation::GetType() const {
    return NamedIdRegister("ResearchStation", Producer::GetType());
}

// Any slot number may be passed; the -1 that FindSlot returns for "none" gives null.
ResearchPod* ResearchStation::GetPod(int32_t slot) const {
    return slot >= 0 && slot < int32_t(m_pods.size()) ? PodOf(m_pods[size_t(slot)]) : nullptr;
}

ResearchPod* ResearchStation::GetUpgradePod() const { return PodOf(m_upgradePod); }

ResearchPod* ResearchStation::GetPrimaryPod() const { return PodOf(m_primaryPod); }

// Returns a separate list, so a caller's loop is not upset when m_pods changes meanwhile. Empty
// slots are left out, and positions in the result are therefore not slot numbers.
std::vector<ResearchPod*> ResearchStation::LivePods() const {
    std::vector<ResearchPod*> pods;
    for (EntityHandle h : m_pods)
        if (ResearchPod* p = PodOf(h)) pods.push_back(p);
    return pods;
}

void ResearchStation::InitTransform(const Matrix34& transform) {
    Producer::InitTransform(transform);
    const ResearchStationClass& c = GetResearchClass();
    // Slot count, handles and nodes are all sized from the class's hardpoint list and must stay
    // the same length. The slots start empty. A hardpoint the model lacks keeps its slot with a
    // null node.
    numberOfPods = int32_t(c.m_podHardpoints.size());
    m_pods.assign(size_t(numberOfPods), 0);
    m_podNodes.assign(size_t(numberOfPods), nullptr);
    Quarn3D_Database* model = GetRootNode();
    for (int32_t i = 0; i < numberOfPods; ++i)
        m_podNodes[size_t(i)] =
            model ? model->FindNodeByType(c.m_podHardpoints[size_t(i)].c_str(), QUARN3D_NODE_GROUP) : nullptr;
    spaceAvailable = numberOfPods > 0;
}

Matrix34 ResearchStation::SlotMatrix(int32_t slot) const {
    const Quarn3D_Node* node =
        slot >= 0 && slot < int32_t(m_podNodes.size()) ? m_podNodes[size_t(slot)] : nullptr;
    // A bad slot number or a missing hardpoint falls back to the station's own matrix, so there is
    // always a usable place.
    if (!node) return GetMatrix();
    Matrix34 m;
    GetNodeWorldMatrix(m, node);
    return m;
}

// Works in two ways. Given a pod, it returns the slot that pod holds and ignores c. Given null, it
// returns the first empty slot that is unreserved or reserved for c. With slot 0 taken, slot 1
// reserved and slot 2 free, class m_buildList[1] gets 1, while another class, or null, gets 2. The
// result is -1 when nothing fits.
int32_t ResearchStation::FindSlot(const GameObject* pod, const GameObjectClass* c) const {
    const ResearchStationClass& rc = GetResearchClass();
    for (int32_t i = 0; i < int32_t(m_pods.size()); ++i) {
        const ResearchPod* docked = GetPod(i);
        if (pod) {
            if (docked == pod) return i;
            continue;
        }
        // Slots beyond the end of the build list have no reserve entry and are open to every
        // class.
        const bool reserved = i < ProducerClass::kBuildListSize && rc.m_reserveItem[i];
        if (docked) continue;
        if (!reserved || (c && i < ProducerClass::kBuildListSize && rc.m_buildList[i] == c)) return i;
    }
    return -1;
}

// Refuses a class already docked, and a ship upgrade when a higher level of the same kind is
// docked. With level 2 docked, level 1 of that kind is refused and level 3 is allowed.
bool ResearchStation::CanResearch(const GameObjectClass* c) const {
    const ResearchPodClass* wanted = AsPodClass(c);
    for (const ResearchPod* pod : LivePods()) {
        const ResearchPodClass& have = pod->GetPodClass();
        if (&have == c) return false;
        if (wanted && have.m_isShipUpgrade && wanted->m_isShipUpgrade &&
            have.m_upgradeKind == wanted->m_upgradeKind && have.m_upgradeLevel > wanted->m_upgradeLevel)
            return false;
    }
    return true;
}

// Must be called after StartBuild, which clears both fields. FinishBuild copies them onto the new
// pod.
void ResearchStation::SetAssimilatedWeapon(OdfId weaponClass) {
    m_currentPodAssimilated = true;
    m_pCurrentWeaponID = weaponClass;
}

bool ResearchStation::Offers(const GameObjectClass* c) const {
    return GetResearchClass().CanResearchClass(c);
}

bool ResearchStation::IsBuildActive() const {
    // Judges the research under way or, when there is none, the one at the head of the queue, so
    // the same test serves both a start and a waiting item.
    const GameObjectClass* c = m_pBuildClassCurrent;
    if (!c && !m_buildQueue.empty()) c = m_buildQueue.front().cls;
    const ResearchPodClass* pod = AsPodClass(c);
    if (!pod) return spaceAvailable;
    // An upgrade pod is placed at the station itself and takes no slot.
    if (pod->m_isUpgrade) return true;
    // A secondary item can take over the slot of the docked pod it follows, so it does not wait
    // for a free one.
    if (GetResearchClass().IsSecondary(c)) return true;
    // A slot kept for this class takes it even when no other slot is free.
    return spaceAvailable || FindSlot(nullptr, c) != -1;
}

bool ResearchStation::StartBuild() {
    m_currentPodAssimilated = false;
    m_pCurrentWeaponID = OdfId();
    // An ordinary pod with no free slot waits in the queue until one frees.
    if (!IsBuildActive()) return false;
    // Marks the slot as not chosen, so that the next GetBuildMatrix picks one for the new class
    // instead of reusing the last build's.
    m_buildSlot = -1;
    if (!Producer::StartBuild()) return false;
    Advise(IsShipUpgradeClass(m_pBuildClassCurrent) ? "ShipUpgradeBegin" : "ResearchBegin", this);
    return true;
}

bool ResearchStation::CancelBuild() {
    // Announced before Producer::CancelBuild, while m_pBuildClassCurrent still names the research.
    if (AsPodClass(m_pBuildClassCurrent))
        Advise(IsShipUpgradeClass(m_pBuildClassCurrent) ? "ShipUpgradeCancelled" : "ResearchCancelled", this);
    // The station's tech assimilation hears that the research was cancelled.
    if (TechAssimWeapon* assim = AssimWeaponOf(*this)) assim->m_cancelled = true;
    const bool cancelled = Producer::CancelBuild();
    // Only the choice is dropped: the docked pod that was to be replaced stays in its slot.
    m_primaryPod = 0;
    m_buildSlot = -1;
    return cancelled;
}

// Besides giving the place, this call settles m_buildSlot and m_primaryPod for the build, which
// BuildPod and FinishBuild rely on to find the pod being replaced. The choice is made once and
// then kept while m_buildSlot is not -1; if no slot fits, it is tried again at the next call.
Matrix34 ResearchStation::GetBuildMatrix() const {
    const GameObjectClass* c = m_pBuildClassCurrent;
    const ResearchPodClass* pod = AsPodClass(c);
    if (pod && pod->m_isUpgrade) return GetMatrix();
    if (m_buildSlot == -1) {
        auto* self = const_cast<ResearchStation*>(this);
        self->m_primaryPod = 0;
        // Only a secondary item replaces a pod: the first docked ship upgrade of the same kind
        // becomes the primary pod. The level is not compared here.
        if (GetResearchClass().IsSecondary(c) && pod)
            for (const ResearchPod* docked : LivePods()) {
                const ResearchPodClass& have = docked->GetPodClass();
                if (have.m_isShipUpgrade && have.m_upgradeKind == pod->m_upgradeKind) {
                    self->m_primaryPod = docked->GetHandle();
                    break;
                }
            }
        // With a primary pod this is the slot it holds; otherwise it is a free slot that accepts
        // the class.
        m_buildSlot = FindSlot(GetPrimaryPod(), c);
    }
    return SlotMatrix(m_buildSlot);
}

GameObject* ResearchStation::BuildPod() {
    GameObjectClass* c = m_pBuildClassCurrent;
    if (!c) return nullptr;
    const ResearchPodClass* podClass = AsPodClass(c);
    // This branch leaves m_pods and spaceAvailable alone, as the pod is tracked by m_upgradePod
    // only.
    if (podClass && podClass->m_isUpgrade) {
        GameObject* o = c->BuildObject(GetMatrix(), GetTeam(), 0, nullptr, false, 0, 0.0f, 2, -1);
        if (o && (o->m_kindFlags & ResearchPod::KIND_RESEARCH_POD)) {
            static_cast<ResearchPod*>(o)->SetStation(this);
            m_upgradePod = o->GetHandle();
        }
        return o;
    }
    // The upgraded pod's slot, else a free one that takes the class.
    ResearchPod* primary = GetPrimaryPod();
    const int32_t slot = primary ? FindSlot(primary, nullptr) : FindSlot(nullptr, c);
    const Matrix34 at = SlotMatrix(slot);
    GameObject* o = c->BuildObject(at, GetTeam(), 0, nullptr, false, 0, 0.0f, 2, -1);
    if (!o) return nullptr;
    // The new pod takes the slot; the pod it replaces leaves the world next.
    if (slot >= 0 && slot < int32_t(m_pods.size())) m_pods[size_t(slot)] = o->GetHandle();
    if (o->m_kindFlags & ResearchPod::KIND_RESEARCH_POD)
        static_cast<ResearchPod*>(o)->SetStation(this);
    else
        LWARN("Object other than pod built onto research station.\n");
    // With a null class FindSlot passes over reserved slots, so spaceAvailable tells only of slots
    // open to all. With three slots and slot 2 reserved, pods in 0 and 1 turn it false, yet
    // IsBuildActive still lets the class of slot 2 start.
    if (FindSlot(nullptr, nullptr) == -1) spaceAvailable = false;
    if (g_debriefingData) g_debriefingData->AddPlayerStat(kColumnResearchPods, GetTeam(), 1.0f);
    return o;
}

GameObject* ResearchStation::FinishBuild() {
    PopQueueHead();
    // Read now because m_pBuildClassCurrent is cleared before the end, while the announcement
    // comes after the pod is built.
    const bool shipUpgrade = IsShipUpgradeClass(m_pBuildClassCurrent);
    ResearchPod* primary = GetPrimaryPod();
    GameObject* o = BuildPod();
    if (o) {
        if (m_race) o->m_race = m_race;
        // Hands over the weapon class given by SetAssimilatedWeapon. From here the pod carries it,
        // and TeamHasAssimilated finds it there.
        if (m_currentPodAssimilated && (o->m_kindFlags & ResearchPod::KIND_RESEARCH_POD)) {
            auto* pod = static_cast<ResearchPod*>(o);
            pod->AssimWeapon = m_pCurrentWeaponID;
            pod->m_isAssimilated = true;
        }
        Advise(shipUpgrade ? "ShipUpgradeComplete" : "ResearchComplete", o);
        if (GetTerrainServices().giveProcess) GetTerrainServices().giveProcess(*o);
    }
    // The build state is cleared whether or not an object was made, so the station is free for the
    // next item; the caller gets null if none was.
    m_pBuildClassCurrent = nullptr;
    m_buildId = 0;
    m_buildDoneTime = 0.0f;
    StopConstructionEffect();
    // Were the station still set, the old pod's destructor would call RemovePod, which turns
    // spaceAvailable true although the slot is already taken again.
    if (primary) {
        // Its slot is the new pod's already: it leaves without freeing it.
        primary->SetStation(nullptr);
        primary->Remove();
    }
    m_primaryPod = 0;
    m_buildSlot = -1;
    return o;
}

// Called from the pod's destructor. The upgrade pod is dealt with first and returns early, because
// its going frees no slot.
void ResearchStation::RemovePod(const GameObject& pod) {
    if (pod.GetHandle() == m_upgradePod) {
        m_upgradePod = 0;
        return;
    }
    for (EntityHandle& h : m_pods)
        if (h == pod.GetHandle()) h = 0;
    spaceAvailable = true;
}

void ResearchStation::Simulate(float dt) {
    // A research that waited for a slot starts once one is free.
    if (!IsDead() && !m_pBuildClassCurrent && !m_buildQueue.empty() && IsBuildActive() &&
        GetCurrentCommand().what == CMD_STOP && GetNewOrder().what == CMD_NONE)
        SetCommand(AiCmdInfo(CMD_BUILD));
    // The base step comes before the pods are placed, so they are set by the station's position
    // after the step, not before it. A dead station places none.
    Producer::Simulate(dt);
    if (IsDead()) return;
    for (int32_t i = 0; i < int32_t(m_pods.size()); ++i)
        if (ResearchPod* pod = GetPod(i)) pod->SetTransform(SlotMatrix(i));
    if (ResearchPod* upgrade = GetUpgradePod()) upgrade->SetTransform(GetMatrix());
}

bool ResearchStation::HasSameUpgradeDocked(const GameObjectClass* c) const {
    for (const ResearchPod* pod : LivePods())
        if (pod->IsSameUpgrade(c)) return true;
    return false;
}

// The base fills the buttons first; this pass then changes those whose research is docked. If
// entry i is level 1 with level 2 as its secondary, a docked level 1 turns the button into level
// 2, and a docked level 2 keeps it there with the flag false. The secondary is tested first, so it
// decides when both are docked. Entry i is button item i + 1.
void ResearchStation::RefreshCommandButtons() {
    Producer::RefreshCommandButtons();
    const ResearchStationClass& rc = GetResearchClass();
    for (int32_t i = 0; i < ProducerClass::kBuildListSize; ++i) {
        GameObjectClass* m = rc.m_buildList[i];
        if (!m) continue;
        GameObjectClass* s = rc.m_secondaryBuildItem[i];
        if (s && HasSameUpgradeDocked(s))
            m_commandButtons16.SetItem(i + 1, BuildButton(s), false);
        else if (s && HasSameUpgradeDocked(m))
            m_commandButtons16.SetItem(i + 1, BuildButton(s), !IsBusy());
        else if (HasSameUpgradeDocked(m))
            m_commandButtons16.SetItem(i + 1, BuildButton(m), false);
    }
}

// The perceived team is set along with the real one, so that the two do not differ on a docked pod
// after the change.
void ResearchStation::ChangeTeamWithPods(int32_t team) {
    for (ResearchPod* pod : LivePods()) {
        pod->ChangeTeam(team);
        pod->SetPerceivedTeam(team);
    }
    Producer::ChangeTeam(team);
}

void ResearchStation::ChangeTeam(int32_t team) { ChangeTeamWithPods(team); }

void ResearchStation::SetRaceAndTeam(Race* race, int32_t team) {
    Producer::SetRaceAndTeam(race, team);
    // Reaches the pods docked now; one built later gets its team in BuildPod and its race in
    // FinishBuild.
    for (ResearchPod* pod : LivePods()) {
        pod->SetRaceAndTeam(race, team);
        pod->SetPerceivedTeam(team);
    }
}

void ResearchStation::ShipDestroyed(EntityHandle killer) {
    // Only the first call, before the station is dying, takes the upgrade pod with it. Pods in
    // slots are not destroyed here: they go in their own step once they find no station.
    if (!IsDead() && !IsDying())
        if (ResearchPod* upgrade = GetUpgradePod()) upgrade->ShipDestroyed(0);
    Producer::ShipDestroyed(killer);
}

void ResearchStation::Cleanup() {
    // Each docked pod's assimilated weapon class goes to the station's tech
    // assimilation weapon, and the pod forgets it.
    TechAssimWeapon* assim = AssimWeaponOf(*this);
    for (ResearchPod* pod : LivePods()) {
        if (assim && pod->m_isAssimilated && pod->AssimWeapon.Get())
            assim->AssignWeaponToClasses(pod->AssimWeapon, GetTeam());
        // Cleared even when there is no weapon to take the class. ResearchPod::Cleanup makes the
        // same hand-over, so a flag left set could assign the class twice.
        pod->m_isAssimilated = false;
        pod->AssimWeapon = OdfId();
    }
    Producer::Cleanup();
}

// The order of the fields must match Load. Each write stands before "&& ok", so an earlier failure
// does not skip it and is still reported at the end.
bool ResearchStation::Save(FileWriter& w) {
    bool ok = true;
    if (w.IsSavedGame()) {
        ok = FileWriteInt(w, numberOfPods, "numberOfPods") && ok;
        // Empty slots are written as null pointers, which keeps every pod at its slot number.
        for (int32_t i = 0; i < numberOfPods; ++i) {
            const GameObject* pod = GetPod(i);
            ok = FileWritePointer(w, pod, "undefptr") && ok;
        }
        ok = FileWriteBool(w, spaceAvailable, "spaceAvailable") && ok;
        const GameObject* primary = GetPrimaryPod();
        ok = FileWriteBool(w, primary != nullptr, "undef_bool") && ok;
        if (primary) ok = FileWritePointer(w, primary, "PrimaryPod") && ok;
        ok = FileWriteBool(w, m_currentPodAssimilated, "m_currentPodAssimilated") && ok;
        if (m_currentPodAssimilated) ok = m_pCurrentWeaponID.Save(w, "m_pCurrentWeaponID") && ok;
    }
    return Producer::Save(w) && ok;
}

bool ResearchStation::Load(FileReader& r) {
    const int32_t slots = int32_t(GetResearchClass().m_podHardpoints.size());
    m_loadedPods.clear();
    m_loadedPrimary = nullptr;
    // Saved games store their own slot count; other files older than 2107 hold one pointer for
    // each of the class's slots without a count. Later files that are not saved games have none of
    // these fields.
    if (r.IsSavedGame() || r.GetVersion() < 2107) {
        int32_t stored = slots;
        if (r.IsSavedGame() && !FileReadInt(r, stored)) return false;
        // Fewer slots than the class has are accepted: with 3 stored and 4 hardpoints, the last
        // slot loads empty. With 5 stored there would be nowhere to put the fifth, so the load
        // fails.
        if (stored < 0 || stored > slots) {
            LERROR("ResearchStation::Load(): %d pod slots stored, the station has %d\n", int(stored),
                   int(slots));
            return false;
        }
        // Every slot's pointer stays at its place until the fix-ups.
        m_loadedPods.assign(size_t(slots), nullptr);
        for (int32_t i = 0; i < stored; ++i)
            if (!FileReadPointerOf(r, m_loadedPods[size_t(i)], "GameObject", "ResearchStation:pod"))
                return false;
    }
    if (r.IsSavedGame()) {
        bool hasPrimary = false;
        if (!FileReadBool(r, spaceAvailable) || !FileReadBool(r, hasPrimary)) return false;
        if (hasPrimary && !FileReadPointerOf(r, m_loadedPrimary, "GameObject", "ResearchStation:primary"))
            return false;
        // Set to "none" first, because saved games older than 2158 lack these two fields.
        m_currentPodAssimilated = false;
        m_pCurrentWeaponID = OdfId();
        if (r.GetVersion() >= 2158) {
            if (!FileReadBool(r, m_currentPodAssimilated)) return false;
            if (m_currentPodAssimilated && !m_pCurrentWeaponID.Load(r)) return false;
        }
    }
    return Producer::Load(r);
}

bool ResearchStation::RestoreAfterLoad() {
    // An empty list means the file held no pods, and the slots made by InitTransform stay as they
    // are.
    if (!m_loadedPods.empty()) {
        m_pods.assign(m_loadedPods.size(), 0);
        for (size_t i = 0; i < m_loadedPods.size(); ++i)
            m_pods[i] = LoadedPodHandle(m_loadedPods[i], "pod slot");
        numberOfPods = int32_t(m_pods.size());
    }
    m_primaryPod = LoadedPodHandle(m_loadedPrimary, "upgraded pod");
    m_loadedPods.clear();
    m_loadedPrimary = nullptr;
    // Comes after the handles are restored, since LivePods reads them. It renews the link from
    // each docked pod to this station.
    for (ResearchPod* pod : LivePods()) pod->SetStation(this);
    return Producer::RestoreAfterLoad();
}

// --- the pod ---

ResearchPod::ResearchPod(ResearchPodClass& podClass, bool outsideLockstep)
    : Craft(podClass, outsideLockstep) {
    m_kindFlags |= KIND_RESEARCH_POD;
}

ResearchPod::~ResearchPod() {
    // Frees the slot at the station. A pod whose station is gone, or was cleared by
    // SetStation(nullptr), tells no one.
    if (ResearchStation* station = GetStation()) station->RemovePod(*this);
}

const NamedId* ResearchPod::GetType() const { return NamedIdRegister("ResearchPod", Craft::GetType()); }

// Keeps the handle and not the pointer, so GetStation can notice that the station has left the
// world.
void ResearchPod::SetStation(ResearchStation* station) { m_station = station ? station->GetHandle() : 0; }

ResearchStation* ResearchPod::GetStation() const {
    GameObject* o = HandleToLiveGameObject(m_station);
    return o && (o->m_kindFlags & ResearchStation::KIND_RESEARCH_STATION) ? static_cast<ResearchStation*>(o)
                                                                          : nullptr;
}

// Looks through every craft, not one station's slots, so a pod at any of the team's stations
// counts. Dying and dead pods do not, and an empty weapon id is never found.
bool ResearchPod::TeamHasAssimilated(int32_t team, OdfId weaponClass) {
    if (!weaponClass.Get()) return false;
    for (Craft* c : Craft::GetCraftList()) {
        if (!(c->m_kindFlags & KIND_RESEARCH_POD) || c->GetTeam() != team || c->IsDying() || c->IsDead())
            continue;
        const auto* pod = static_cast<const ResearchPod*>(c);
        if (pod->m_isAssimilated && pod->AssimWeapon == weaponClass) return true;
    }
    return false;
}

// An ordinary pod matches only its own class. Ship upgrades match by kind and level, so two
// different classes of the same kind, both at level 1, count as the same upgrade.
bool ResearchPod::IsSameUpgrade(const GameObjectClass* c) const {
    const ResearchPodClass& mine = GetPodClass();
    if (!mine.m_isShipUpgrade) return &mine == c;
    const ResearchPodClass* other = AsPodClass(c);
    return other && other->m_upgradeLevel == mine.m_upgradeLevel &&
           other->m_upgradeKind == mine.m_upgradeKind;
}

void ResearchPod::Simulate(float dt) {
    // A pod cannot outlive its station: with none to be found it destroys itself and skips the
    // rest of this step. Once it is dying the test fails, and Craft::Simulate runs again for the
    // steps that follow.
    if (!GetStation() && !IsDying() && !IsDead()) {
        ShipDestroyed(0);
        return;
    }
    Craft::Simulate(dt);
}

void ResearchPod::Cleanup() {
    // The assimilated weapon class goes to the station's tech assimilation.
    ResearchStation* station = GetStation();
    TechAssimWeapon* assim = station ? AssimWeaponOf(*station) : nullptr;
    // A non-null assim implies a station, so the station pointer needs no test of its own here.
    if (assim && m_isAssimilated && AssimWeapon.Get())
        assim->AssignWeaponToClasses(AssimWeapon, station->GetTeam());
    // Forgotten after the hand-over, so a second Cleanup assigns nothing.
    m_isAssimilated = false;
    AssimWeapon = OdfId();
    Craft::Cleanup();
}

bool ResearchPod::Save(FileWriter& w) {
    const GameObject* station = GetStation();
    bool ok = FileWritePointer(w, station, "undefptr");
    // The weapon id follows only when the flag is true; Load reads by the same rule, so the two
    // must change together.
    ok = FileWriteBool(w, m_isAssimilated, "m_isAssimilated") && ok;
    if (m_isAssimilated) ok = AssimWeapon.Save(w, "AssimWeapon") && ok;
    return Craft::Save(w) && ok;
}

bool ResearchPod::Load(FileReader& r) {
    // Holds the station only until RestoreAfterLoad, which checks its kind and stores the handle.
    m_loadedStation = nullptr;
    if (!FileReadPointerOf(r, m_loadedStation, "GameObject", "ResearchPod:station") ||
        !FileReadBool(r, m_isAssimilated))
        return false;
    AssimWeapon = OdfId();
    if (m_isAssimilated && !AssimWeapon.Load(r)) return false;
    return Craft::Load(r);
}

bool ResearchPod::RestoreAfterLoad() {
    GameObject* station = m_loadedStation;
    m_loadedStation = nullptr;
    // A pointer that names no research station leaves the handle at 0, which GetStation reports as
    // no station.
    m_station =
        station && (station->m_kindFlags & ResearchStation::KIND_RESEARCH_STATION) ? station->GetHandle() : 0;
    return Craft::RestoreAfterLoad();
}
