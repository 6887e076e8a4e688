/*
 * Runs a producer that builds facilities at a site, on top of the base producer's queue and build
 * steps. StartBuild stands a placeholder and opens the doors, AdvanceBuild cancels when the site
 * is no longer valid, and FinishBuild swaps the placeholder for the facility. Finishing,
 * cancelling, abandoning, going derelict and leaving the team while busy first release the drones
 * and then remove the placeholder. The doors close when the count of returned drones reaches the
 * class's number. A shared list of rigs is kept by the constructor and destructor.
 */
#include "terrain/ConstructionRig.h"

#include <algorithm>

#include "scene/Quarn3D_Color.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/AdvisorEvents.h"
#include "object/ModeInfoList.h"
#include "object/WorldEffectHooks.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "terrain/BuildingEffect.h"
#include "terrain/ConstructionObject.h"
#include "terrain/TerrainServices.h"

namespace {
// A function-local static is built on the first call, so the list exists before any rig registers,
// whatever the order of static initialisation.
std::vector<ConstructionRig*>& Rigs() {
    static std::vector<ConstructionRig*> s_rigs;
    return s_rigs;
}
}  // namespace

LogSource& ConstructionRigLog() {
    static LogSource s_log("LOG_CONSTRUCTION_RIG");
    return s_log;
}

// ---- the class record ----

ConstructionRigClass::ConstructionRigClass() { m_signature = kSignature; }

ConstructionRigClass::ConstructionRigClass(const ConstructionRigClass& base, ParameterDB& file)
    : ProducerClass(base, file) {
    m_signature = kSignature;
    file.GetInt("numberOfWorkerBees", m_numberOfWorkerBees, base.m_numberOfWorkerBees);
    // Both ends are allowed: 0 and 64 stand, while -1 or 65 falls back to 6. The check follows the
    // read, so a value inherited from the base record is tested as well.
    if (m_numberOfWorkerBees < 0 || m_numberOfWorkerBees > 64) {
        LWARN("%s: \"numberOfWorkerBees\" %d is outside 0..64; 6 taken\n", file.FileName(),
              m_numberOfWorkerBees);
        m_numberOfWorkerBees = 6;
    }
    file.GetBool("animateBees", m_animateBees, base.m_animateBees);
    file.GetString("workerBeeName", m_workerBeeName, sizeof(m_workerBeeName), base.m_workerBeeName);
    file.GetStringList("workerBeeHardpoints", m_workerBeeHardpoints, &base.m_workerBeeHardpoints);
    file.GetString("weldingBeamSprite", m_weldingBeamSprite, sizeof(m_weldingBeamSprite),
                   base.m_weldingBeamSprite);
    file.GetFloat("weldingBeamWidth", m_weldingBeamWidth, base.m_weldingBeamWidth);
    file.GetFloat("timeUntilTakeoff", m_timeUntilTakeoff, base.m_timeUntilTakeoff);
    file.GetFloat("timeUntilClosure", m_timeUntilClosure, base.m_timeUntilClosure);
    file.GetFloat("timeWelding", m_timeWelding, base.m_timeWelding);
}

ObjectClass* ConstructionRigClass::DeriveFromOdf(ParameterDB& file) {
    return new ConstructionRigClass(*this, file);
}

const NamedId* ConstructionRigClass::GetType() const {
    return NamedIdRegister("ConstructionRigClass", ProducerClass::GetType());
}

GameObject* ConstructionRigClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<ConstructionRig>(*this, outsideLockstep);
}

// ---- the rig ----

ConstructionRig::ConstructionRig(ConstructionRigClass& rigClass, bool outsideLockstep)
    : Producer(rigClass, outsideLockstep) {
    m_kindFlags |= KIND_CONSTRUCTION_RIG;
    m_pBuildPlacement = new BuildPlacement();
    Rigs().push_back(this);
}

ConstructionRig::~ConstructionRig() {
    std::vector<ConstructionRig*>& all = Rigs();
    // std::remove moves the other rigs forward in their order and erase cuts the tail, so no
    // pointer to a destroyed rig stays in the list.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

const std::vector<ConstructionRig*>& ConstructionRig::GetRigList() { return Rigs(); }

const NamedId* ConstructionRig::GetType() const {
    return NamedIdRegister("ConstructionRig", Producer::GetType());
}

GameObject* ConstructionRig::GetPlaceholder() const {
    // The handle can outlive its object, so it is looked up anew on each call; a zero handle, a
    // failed lookup and a dead object all give null.
    GameObject* o = m_constructionObjectId ? HandleToLiveGameObject(m_constructionObjectId) : nullptr;
    return o && !o->IsDead() ? o : nullptr;
}

void ConstructionRig::SetDoors(uint32_t mode, const char* line) {
    LLOG_LOG(ConstructionRigLog(), "%s[0x%x]: %s\n", GetName() ? GetName() : "rig", unsigned(GetHandle()),
             line);
    // ReleaseDrones reads m_doorMode to tell whether a build's doors are still open, so door
    // changes have to go through here.
    m_doorMode = mode;
    SetAnimationMode(mode);
    RestartAnimation();
}

void ConstructionRig::ReleaseDrones() {
    m_beesReturned = 0;
    // There is nothing to release unless a binding exists and the last door order was to open.
    // After the closing order, a further call does no more than zero the count.
    if (m_beeBindingId == -1 || m_doorMode != kDoorsOpening) return;
    // The drones of the build fly home; without the drone feature none is
    // out, so the doors close at once.
    if (const auto release = GetWorldEffectHooks().releaseWorkers) {
        release(m_beeBindingId);
        return;
    }
    // Each call stands for one drone: with 6 in the class, the sixth brings the count to 6 and
    // closes the doors.
    for (int32_t i = 0; i < GetRigClass().m_numberOfWorkerBees; ++i) OnWorkerBeeReturned();
}

void ConstructionRig::RemovePlaceholder() {
    if (GameObject* placeholder = GetPlaceholder()) {
        placeholder->SetSelected(false);
        placeholder->Remove();
    }
    m_constructionObjectId = 0;
}

Quarn3D_Node* ConstructionRig::GetWorkerBeeHardpoint(int32_t drone) {
    Quarn3D_Database* model = GetRootNode();
    if (!model) return nullptr;
    Quarn3D_Node* root = model->GetRootNode();
    const std::vector<std::string>& names = GetRigClass().m_workerBeeHardpoints;
    // A drone beyond the named hardpoints uses the model's root: with 4 names, drones 0 to 3 look
    // for their own node and drone 4 gets the root.
    if (drone < 0 || size_t(drone) >= names.size()) return root;
    Quarn3D_Node* node = model->FindNodeByType(names[size_t(drone)].c_str(), QUARN3D_NODE_GROUP);
    if (!node) {
        LLOG_WARN(ConstructionRigLog(), "Could not find %s hardpoint for worker bee.\n",
                  names[size_t(drone)].c_str());
        return root;
    }
    return node;
}

void ConstructionRig::OnWorkerBeeReturned() {
    ++m_beesReturned;
    if (m_beesReturned != GetRigClass().m_numberOfWorkerBees) return;
    SetDoors(kDoorsClosing, "the last worker is back: the doors close");
    // Once docked the drones go.
    if (const auto allow = GetWorldEffectHooks().allowWorkersHome) allow(m_beeBindingId);
}

Vector3 ConstructionRig::GetConstructionWorkPoint() {
    return GetBuildingEffect().GetConstructionWorkPoint(m_constructionEffectId);
}

bool ConstructionRig::StartBuild() {
    if (!Producer::StartBuild()) {
        // A build that cannot start gives up its queue entry, and nothing below runs: no
        // placeholder, no drones, no doors.
        PopQueueHead();
        return false;
    }
    // The drones are bound to this build's effect id, kept as a separate copy for the release and
    // homecoming hooks. It is set before the spawn hook, which receives the rig and can read it.
    m_beeBindingId = m_constructionEffectId;
    m_beesReturned = 0;
    GameObjectClass* placeholderClass = GameObjectClass::BuildRuntimeClassByName("mconstph");
    // A class of another type or a failed creation skips the placeholder but lets the build go on,
    // so users of GetPlaceholder have to cope with null.
    if (auto* c = dynamic_cast<ConstructionObjectClass*>(placeholderClass)) {
        GameObject* o = c->BuildObject(GetBuildMatrix(), GetTeam(), 0, nullptr, false, 0, 0.0f, 2, -1);
        if (auto* placeholder = dynamic_cast<ConstructionObject*>(o)) {
            placeholder->SetBuildClass(m_pBuildClassCurrent);
            placeholder->m_rigHandle = GetHandle();
            placeholder->m_race = m_race;
            m_constructionObjectId = placeholder->GetHandle();
        }
    }
    // One drone per number leaves its hardpoint.
    if (const auto spawn = GetWorldEffectHooks().spawnWorkerBees) spawn(*this);
    SetDoors(kDoorsOpening, "building starts: the doors open");
    AudioOverlayPlayEventAt(AdvisorEventNumber("FacilityConstructionBegin"), this, nullptr);
    return true;
}

void ConstructionRig::AdvanceBuild(float dt) {
    const BuildPlacement& p = *m_pBuildPlacement;
    void* cookie = p.hasCookie ? const_cast<uint8_t*>(p.cookie.data()) : nullptr;
    // Tested before the base advances, so a site that has become invalid gets no further progress
    // in this step. The class receives the placement's cookie bytes, or null when the placement
    // has none.
    if (m_pBuildClassCurrent && !m_pBuildClassCurrent->IsBuildSiteValid(cookie)) {
        CancelBuild();
        return;
    }
    Producer::AdvanceBuild(dt);
}

GameObject* ConstructionRig::FinishBuild() {
    ReleaseDrones();
    uint32_t seenBy = 0;
    bool selected = false;
    // Visibility and selection are read before the placeholder is removed and handed to the
    // facility afterwards, so a site that was seen or selected stays so once the building replaces
    // it.
    if (GameObject* placeholder = GetPlaceholder()) {
        seenBy = placeholder->isVisible;
        selected = placeholder->isSelected != 0;
    }
    RemovePlaceholder();
    GameObject* facility = Producer::FinishBuild();
    if (!facility) return nullptr;
    facility->isVisible |= seenBy;
    facility->seen |= seenBy;
    if (selected && GetTerrainServices().selectObjectAlone) GetTerrainServices().selectObjectAlone(*facility);
    facility->OnBuiltByRig(m_pBuildPlacement->hasCookie ? int32_t(m_pBuildPlacement->cookie.size()) : 0);
    AudioOverlayPlayEventAt(AdvisorEventNumber("FacilityConstructionComplete"), this, nullptr);
    return facility;
}

bool ConstructionRig::CancelBuild() {
    ReleaseDrones();
    RemovePlaceholder();
    return Producer::CancelBuild();
}

void ConstructionRig::AbandonBuild() {
    if (!m_pBuildClassCurrent) return;
    ReleaseDrones();
    RemovePlaceholder();
    AudioOverlayPlayEventAt(AdvisorEventNumber("ConstructionCancelled"), this, nullptr);
    PopQueueHead();
    DeconstructEffect();
    // The build state is cleared by hand because this path does not go through the base
    // CancelBuild.
    m_pBuildClassCurrent = nullptr;
    m_buildId = 0;
    m_buildDoneTime = 0.0f;
}

void ConstructionRig::Simulate(float dt) {
    // The branch removes the placeholder it tests for, so later cycles pass it by and go straight
    // to the base simulation.
    if (IsBusy() && IsDerelict() && GetPlaceholder()) {
        ReleaseDrones();
        GetBuildingEffect().DestroyConstruction(m_constructionEffectId, this, "ConstructionRigSimulate");
        RemovePlaceholder();
        // The queue node stays: the order is the rig's still.
        m_pBuildClassCurrent = nullptr;
        m_buildId = 0;
        m_buildDoneTime = 0.0f;
    }
    Producer::Simulate(dt);
}

void ConstructionRig::LeaveTeam() {
    if (IsBusy()) {
        ReleaseDrones();
        RemovePlaceholder();
    }
    Producer::LeaveTeam();
}

void ConstructionRig::DrawObject(Quarn3D_Camera* camera) {
    if (GetTeam() == GetLocalPlayerTeam() && !IsBusy() && GetTerrainServices().drawBuildPlaceholder) {
        GameObjectClass* c = m_pBuildClassCurrent
                                 ? m_pBuildClassCurrent
                                 : (m_buildQueue.empty() ? nullptr : m_buildQueue.front().cls);
        if (c && c->IsCraftClass())
            GetTerrainServices().drawBuildPlaceholder(c, GetBuildMatrix(), Quarn3D_ColorOf(GetTeamColor()),
                                                      0.5f, true);
    }
    Producer::DrawObject(camera);
}

int32_t ConstructionRig::DefaultCommandForPoint(const ModeInfo& request, const Vector3& point,
                                                bool ctrlHeld) const {
    if (!IsBusy() && request.m_class) {
        const auto* build = static_cast<const GameObjectClass*>(request.m_class);
        return build->CanPlaceAt(point, nullptr, 0) ? CMD_BUILD : CMD_BUILD | kCommandRefused;
    }
    return Producer::DefaultCommandForPoint(request, point, ctrlHeld);
}

bool ConstructionRig::Save(FileWriter& w) {
    bool ok = true;
    if (w.IsSavedGame()) ok = FileWriteInt(w, int32_t(m_constructionObjectId), "ConstructionObjectID") && ok;
    // Nothing drops from a rig: the id is always the empty one.
    ok = OdfId().Save(w, "dropClass") && ok;
    return Producer::Save(w) && ok;
}

bool ConstructionRig::Load(FileReader& r) {
    // Saves up to version 2145 carry a matrix here. It is read and thrown away, because leaving it
    // unread would shift the reads that follow.
    if (r.GetVersion() <= 2145) {
        Matrix34 dropped;
        if (!FileReadMatrix(r, dropped)) return false;
    }
    // Mirrors the condition in Save: the handle is present just in saved games, and reading it in
    // other files would misalign the rest.
    if (r.IsSavedGame()) {
        int32_t placeholder = 0;
        if (!FileReadInt(r, placeholder)) return false;
        m_constructionObjectId = EntityHandle(placeholder);
    }
    OdfId drop;
    if (!drop.Load(r)) return false;
    return Producer::Load(r);
}
