// What the game object model installs in the lockstep orders, the command
// records, the saves and the state checksum when the game systems open.
#include "object/GameObjectWiring.h"

#include "object/GameObjectInstance.h"
#include "scene/Quarn3D_MeshServices.h"

#include <algorithm>
#include <cstring>

#include "audio/AudioSound.h"
#include "object/AdvisorEvents.h"
#include "object/ObjectAudio.h"
#include "rules/Race.h"
#include "core/LDetMath.h"
#include "core/LLog.h"
#include "net/NetOrderServices.h"
#include "net/Transport.h"
#include "object/Captain.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/CraftServices.h"
#include "object/GameObjectServices.h"
#include "object/ShipSystem.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "net/Replay.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/Localized_Strings.h"
#include "services/WorldSave.h"
#include "services/FileReader.h"
#include "services/File.h"
#include "services/WeaponLists.h"
#include "net/TacticalServices.h"
#include "terrain/DebriefingData.h"

namespace {

// Connects the game objects to the subsystems that know them only by handle or through function
// tables: network orders, tactical code, game type, teams, map, saves, checksum, meshes and sound.
// The three public installers for objects, teams and the map fill those tables with small
// functions. Most of these resolve a handle through LookupObject or ToCraft and answer neutrally
// when nothing fits, because an order can name an object that is already gone. The saves work in
// pairs of functions that must write and read the same fields in the same order.
GameObject* ToGameObject(Entity* e) {
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

// The run-time type check the warp-forever order asks for.
Craft* ToCraft(Entity* e) {
    // The kind flag is tested before the static_cast, which would be undefined for an entity that
    // is not a game object. The dynamic_cast then gives null for objects that are not crafts.
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT)
               ? dynamic_cast<Craft*>(static_cast<GameObject*>(e))
               : nullptr;
}

// Null for an unknown handle and for an entity of another kind; the callers below rely on this
// single test.
GameObject* LookupObject(uint32_t handle) { return ToGameObject(GetEntityPointerManager().Lookup(handle)); }

bool NetLookup(uint32_t handle, NetEntityInfo& out) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    if (!e) return false;
    out.kind = e->m_kindFlags;
    out.dead = e->IsDead();
    // An entity that is not a game object reports team 0. The focus and direct-control fields are
    // written only for objects and crafts, so for others they keep what the caller put there.
    out.team = 0;
    if (GameObject* o = ToGameObject(e)) {
        out.team = o->GetTeam();
        // For the network a dying object already counts as dead, so orders do not reach it during
        // its last moments.
        out.dead = out.dead || o->IsDying();
        out.playerFocus = o->m_IsCurrentlyFocusEntity != 0;
    }
    // A craft under direct control is the one its owner mirrors.
    if (const Craft* c = ToCraft(e)) out.directControl = c->m_mirror;
    return true;
}

void VisitCrafts(void (*visit)(void* context, uint32_t handle), void* context) {
    // A copy: a visit may remove a craft from the list.
    std::vector<uint32_t> handles;
    handles.reserve(Craft::GetCraftList().size());
    // Handles are kept instead of pointers: a craft that an earlier visit deleted leaves a handle
    // that can still be checked, not a dangling pointer.
    for (const Craft* c : Craft::GetCraftList()) handles.push_back(c->GetHandle());
    for (uint32_t h : handles) visit(context, h);
}

}  // namespace

// What the game type asks of crafts and objects. Copies made by the craft
// code do not exist yet; of the crafts a game type leaves out of the count,
// a team's flag: it keeps nobody in the game.
void InstallGameTypeObjectHooks() {
    GameTypeServices& g = GetGameTypeServices();
    g.teamHasCraft = [](int32_t team, bool withoutDestroyed) {
        const GameTypeGeneral* type = GetGeneralGameType();
        for (const Craft* c : Craft::GetCraftList()) {
            // Derelicts and planets are in the craft list but do not keep a team in the game. The
            // search ends at the first craft that counts.
            if (c->GetTeam() != team || c->IsDerelict() || c->IsPlanet()) continue;
            // Without a general game type there is no flag to leave out, and the test is skipped.
            if (type && type->IsFlag(c->GetHandle())) continue;
            if (withoutDestroyed && (c->IsDying() || c->m_IsCurrentlyFocusEntity)) continue;
            return true;
        }
        return false;
    };
    g.destroyTeamCrafts = [](int32_t team) {
        // Collected first, because destroying a craft may change the list being walked. Each
        // handle is looked up again, so a craft that vanished with an earlier one is passed over.
        std::vector<uint32_t> handles;
        for (const Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && !c->IsDying() && !c->IsDead()) handles.push_back(c->GetHandle());
        for (uint32_t h : handles)
            if (Craft* c = ToCraft(GetEntityPointerManager().Lookup(h))) c->ShipDestroyed(0);
    };
    g.lookupObject = [](uint32_t handle, GameTypeObject& out) {
        GameObject* o = LookupObject(handle);
        if (!o) return false;
        // A dying object is still live here; only a dead one is not. This differs from NetLookup,
        // which counts both as dead.
        out.live = !o->IsDead();
        // A planet is a craft by type but is reported as none.
        out.craft = dynamic_cast<Craft*>(o) != nullptr && !o->IsPlanet();
        out.team = o->GetTeam();
        out.transform = o->GetMatrix();
        return true;
    };
    g.placeObject = [](uint32_t handle, const Matrix34& transform, bool zeroVelocity) {
        GameObject* o = LookupObject(handle);
        if (!o) return;
        o->SetTransform(transform);
        // Without zeroVelocity the object keeps its old velocity at the new place.
        if (zeroVelocity) o->m_velocity = Vector3(0.0f, 0.0f, 0.0f);
    };
    // The nearest starbase's team is the terrain wiring's (the starbase list).
    g.nearestCraft = [](const Vector3& point, float radius, uint32_t excluded) -> uint32_t {
        uint32_t best = 0;
        // Compares squared distances, and the radius is the first value to beat. With radius 10 it
        // starts at 100; a craft 6 away lowers it to 36, and one 8 away (64) is then refused. A
        // craft exactly at the radius counts, the later of two equal ones wins, and 0 means none
        // was found.
        float bestDistance = radius * radius;
        for (const Craft* c : Craft::GetCraftList()) {
            if (c->GetHandle() == excluded || c->IsDead() || c->IsPlanet()) continue;
            const Vector3 d = c->GetPosition() - point;
            const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
            if (distance <= bestDistance) {
                bestDistance = distance;
                best = c->GetHandle();
            }
        }
        return best;
    };
    // The debriefing keeps no record of the flag. Call site: the running
    // mission gives it a unit process (mission scripting).
    g.buildFlag = [](int32_t team, const Vector3& position, const char* name) -> uint32_t {
        GameObjectClass* cls = GameObjectClass::BuildRuntimeClassByName("zflag.odf");
        // 0 is the answer for "no flag", here and when the build fails.
        if (!cls) return 0;
        const Matrix34 at(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), position);
        // Raised only around BuildObject and lowered before the null test, so that a failed build
        // does not leave it on for later objects.
        g_debriefingBuildingFlags = true;
        GameObject* flag = cls->BuildObject(at, team, 0, name, false, 0, 0.0f, 0, -1);
        g_debriefingBuildingFlags = false;
        if (!flag) return 0;
        if (Craft* c = dynamic_cast<Craft*>(flag)) {
            c->SetCraftName(name);
            // The race comes from the team, which can only be asked once the team table exists;
            // otherwise the craft keeps the race it was built with.
            if (const Team* t = TeamsExist() ? GetTeam(team) : nullptr) c->m_race = t->race;
        }
        // Sets the low nine bits on top of whatever the build has already set.
        flag->ignoredAsTargetFlags |= 0x1ffu;
        return flag->GetHandle();
    };
    g.playAdvisorEvent = [](int32_t number, uint32_t atObject, const Race* race) {
        // Handle 0, or an object that no longer exists, plays the event without a place instead of
        // dropping it.
        if (GameObject* o = atObject ? LookupObject(atObject) : nullptr)
            AudioOverlayPlayEventAt(number, o, race);
        else
            AudioOverlayPlayEvent(number, race);
    };
    GetTeamServices().destroyedCraftFleetIndex = [](uint32_t handle, int32_t& fleetIndex) {
        const Craft* c = ToCraft(GetEntityPointerManager().Lookup(handle));
        // Answers only while the craft is dying and can still be looked up. On false the caller's
        // fleetIndex is untouched.
        if (!c || c->IsPlanet() || !c->IsDying()) return false;
        fleetIndex = c->m_FleetIndex;
        return true;
    };
}

namespace {

void InstallObjectOrderHooks(NetOrderServices& net) {
    net.visitCrafts = &VisitCrafts;
    net.getMatrix = [](uint32_t handle, Matrix34& out) {
        // Takes any entity, not only game objects, unlike the velocity and speed entries below.
        Entity* e = GetEntityPointerManager().Lookup(handle);
        if (!e) return false;
        out = e->GetMatrix();
        return true;
    };
    net.getVelocity = [](uint32_t handle, Vector3& out) {
        GameObject* o = LookupObject(handle);
        if (!o) return false;
        out = o->m_velocity;
        return true;
    };
    net.setVelocity = [](uint32_t handle, const Vector3& velocity) {
        // Nothing happens for a handle that no longer resolves; the other setters here treat it
        // the same way.
        if (GameObject* o = LookupObject(handle)) o->m_velocity = velocity;
    };
    net.setOrientation = [](uint32_t handle, const Matrix34& matrix) {
        if (GameObject* o = LookupObject(handle)) o->SetTransform(matrix);
    };
    net.getSpeed = [](uint32_t handle) {
        GameObject* o = LookupObject(handle);
        return o ? o->GetSpeed() : 0.0f;
    };
    net.setPlayerFocus = [](uint32_t handle, bool on) {
        if (GameObject* o = LookupObject(handle)) o->SetFocusEntity(on);
    };
    net.exitWarp = [](uint32_t handle) {
        if (Craft* c = ToCraft(GetEntityPointerManager().Lookup(handle))) c->ExitWarp(false);
    };
    net.setCommandGoToPoint = [](uint32_t handle, const Vector3& point) {
        // Becomes the pending order like any other command. It carries a point but no path, so
        // SetCommand lays one from the object's current position.
        if (GameObject* o = LookupObject(handle)) o->SetCommand(AiCmdInfo(CMD_GO, point, 0, false));
    };
    net.recordAttacker = [](uint32_t victim, uint32_t source, int32_t sourceTeam) {
        if (GameObject* o = LookupObject(victim)) o->OnAttacked(source, sourceTeam);
    };
    net.canBeDamaged = [](uint32_t victim, float amount) {
        const GameObject* o = LookupObject(victim);
        return o && o->CanBeDamaged(amount);
    };
    net.setWarpForever = [](uint32_t handle, bool on) {
        // Only sets the flag and ends no warp; GameObject::SetFocusEntity reads it when the player
        // leaves the craft.
        if (Craft* c = ToCraft(GetEntityPointerManager().Lookup(handle))) c->m_warpForever = on;
    };
    // Class ids of command orders and loaded command records.
    // The weapon classes' entry is the weapons' own: keep whatever it holds.
    WeaponListServices classes = GetWeaponListServices();
    classes.buildCraftClass = [](OdfId id) -> ObjectClass* { return GameObjectClass::BuildRuntimeClass(id); };
    // The table was copied, changed in one entry and is now set back as a whole. Starting from an
    // empty one would wipe the weapons' entry.
    SetWeaponListServices(classes);
}

// From the current version on the block also keeps the lockstep range's
// handle state, so a loaded game hands out the uninterrupted game's handles.
bool SaveSequence(FileWriter& w) {
    const EntityPointerManager& m = GetEntityPointerManager();
    // LoadSequence reads in this same order: sequence, generations, count, free list. A change
    // here needs one there, and a version test for existing saves.
    if (!FileWriteInt(w, m.GetHighestGeneration(), "EIDHSeq")) return false;
    std::vector<uint16_t> generations, freeList;
    m.GetLockstepState(generations, freeList);
    const int32_t count = static_cast<int32_t>(freeList.size());
    // The size is given in bytes, two per entry. The number of generations is not saved: the
    // loader expects kSplit of them, so GetLockstepState has to deliver exactly that many.
    return FileWriteUShorts(w, generations.data(), static_cast<int32_t>(generations.size() * 2),
                            "EIDHGenerations") &&
           FileWriteInt(w, count, "EIDHFreeCount") &&
           (count == 0 || FileWriteUShorts(w, freeList.data(), count * 2, "EIDHFreeList"));
}

bool LoadSequence(FileReader& r) {
    int32_t sequence = 0;
    if (!FileReadInt(r, sequence)) return false;
    // A generation is 15 bits: anything else is a damaged or forged file.
    if (sequence < 0 || sequence > EntityPointerManager::kMaxGeneration) {
        LERROR("EIDHSeq %d is outside 0..32767: the save is refused\n", sequence);
        return false;
    }
    EntityPointerManager& m = GetEntityPointerManager();
    // Older saves hold only the sequence. The free slots then continue one above the highest
    // generation: a saved 41 gives 42.
    if (r.GetVersion() < kSaveFirstLockstepState) {
        m.SetFreeGenerations(sequence + 1);
        return true;
    }
    // Read into local lists first, so a save that breaks off here leaves the manager's handle
    // state as it was.
    std::vector<uint16_t> generations(static_cast<size_t>(EntityPointerManager::kSplit));
    int32_t count = 0;
    if (!FileReadUShorts(r, generations.data(), EntityPointerManager::kSplit * 2) || !FileReadInt(r, count)) {
        LERROR("EntityIdSequence: the handle state can't be read: the save is refused\n");
        return false;
    }
    // Has to come before the list is sized: a negative count turned into size_t would ask for an
    // enormous block.
    if (count < 0 || count > EntityPointerManager::kSplit) {
        LERROR("EntityIdSequence: %d free slots is outside 0..8192: the save is refused\n", count);
        return false;
    }
    std::vector<uint16_t> freeList(static_cast<size_t>(count));
    // An empty list was not written, so nothing may be read for it, or the next block would start
    // at the wrong place.
    if (count > 0 && !FileReadUShorts(r, freeList.data(), count * 2)) {
        LERROR("EntityIdSequence: the free slots can't be read: the save is refused\n");
        return false;
    }
    // The manager has the last word: lists of the right length can still contradict each other,
    // and a refusal fails the load.
    if (!m.RestoreLockstepState(generations, freeList)) {
        LERROR("EntityIdSequence: the handle state is damaged: the save is refused\n");
        return false;
    }
    return true;
}

bool CreateObject(const char* odfName, const Vector3& position, const Vector3& facing) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(odfName);
    // False for an unknown class as well as for a failed build. The object belongs to team 0 and
    // gets no name.
    if (!c) return false;
    Matrix34 transform;
    Matrix34LookDirection(transform, position, facing);
    return c->BuildObject(transform, 0, 0, nullptr, false, 0, 0.0f, 2, -1) != nullptr;
}

bool ListScriptObjects(std::vector<ScriptHandleObject>& out) {
    // Without a grid there is no world to list, which differs from a world without objects: that
    // returns true and adds nothing. Entries are appended; out is not cleared.
    if (!GameObject::GetGrid()) return false;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        ScriptHandleObject s;
        s.kind = o->IsCraft()   ? ScriptHandleObject::CRAFT
                 : o->IsScrap() ? ScriptHandleObject::SCRAP
                                : ScriptHandleObject::OTHER;
        s.className = o->GetOdfName();
        s.className2 = o->GetClass().m_baseName;
        // Objects may have no name; a null pointer becomes an empty string.
        s.name = o->GetName() ? o->GetName() : "";
        s.team = o->GetTeam();
        out.push_back(std::move(s));
    }
    return true;
}

void MarkObject(uint32_t handle) {
    // Does nothing while there is no world transport.
    if (Transport* t = Transport::GetWorldTransport()) t->MarkObject(handle);
}

void UnmarkObject(uint32_t handle) {
    if (Transport* t = Transport::GetWorldTransport()) t->UnmarkObject(handle);
}

// Orders 16 and 23: the player's focus craft, and a use of another object.
void InstallFocusAndUseOrders(NetOrderServices& net) {
    net.setPlayerFocus = [](uint32_t handle, bool on) {
        if (GameObject* o = LookupObject(handle)) o->SetFocusEntity(on);
    };
    // SetUseFlag refuses a kind outside the table.
    net.takeUseSlot = [](uint32_t target, int32_t slot, uint32_t user) {
        if (GameObject* o = LookupObject(target)) o->SetUseFlag(slot, user);
    };
}

// A named node of the owner's class model: its position and forward row in
// the model, carried into the world by the owner's matrix. The class model
// loads headless too, so every machine finds the same hardpoints.
bool NodeInWorld(const GameObject& owner, const char* name, Vector3& position, Vector3& forward) {
    Quarn3D_Database* model = owner.GetClass().m_model;
    if (!model || !name) return false;
    Quarn3D_Node* node = model->GetFirstNode();
    // Takes the first node with exactly this name in the model's own order; nodes without a name
    // are passed over. On failure the outputs are left alone.
    while (node && !(node->GetName() && std::strcmp(node->GetName(), name) == 0))
        node = model->GetNextNode(node);
    if (!node) return false;
    // Row 3 of the matrix is the position and row 2 the forward direction, both relative to the
    // parent node.
    Vector3 p = node->GetLocalMatrix().GetRow(3);
    Vector3 f = node->GetLocalMatrix().GetRow(2);
    Vector3 t;
    // Climbs to the root, applying each parent's matrix in turn. A node at (0, 0, 2) under an
    // unturned parent at (0, 5, 0) lies at (0, 5, 2) in the model; with the owner unturned at
    // (100, 0, 0) it ends at (100, 5, 2).
    for (const Quarn3D_Node* up = node->GetParent(); up; up = up->GetParent()) {
        Matrix34::TransformPoint(t, p, up->GetLocalMatrix());
        p = t;
        // A direction is only turned, never moved. The matrix is the second argument here but the
        // third in TransformPoint.
        Matrix34::RotateVector(t, up->GetLocalMatrix(), f);
        f = t;
    }
    Matrix34::TransformPoint(position, p, owner.GetMatrix());
    Matrix34::RotateVector(forward, owner.GetMatrix(), f);
    return true;
}

// The ship systems' engine side: hardpoint positions and the particle
// systems of destroyed systems.
void InstallShipSystemEngineHooks() {
    ShipSystemServices& s = GetShipSystemServices();
    s.nodePosition = [](GameObject& owner, const char* node, Vector3& out) {
        Vector3 forward;
        // The shared search also yields a direction, which a position query drops.
        return NodeInWorld(owner, node, out, forward);
    };
    s.createDestructionEffect = [](GameObject& owner, OdfId effect, const char* hardpoint,
                                   float sizeFactor) -> int32_t {
        Vector3 position, direction;
        // Without the hardpoint no effect is made and 0 is returned as its handle.
        if (!NodeInWorld(owner, hardpoint, position, direction)) return 0;
        // Big ships get bigger fires, less than in proportion.
        const double r = std::max(4.0, double(owner.GetSphere().radius) * 0.2);
        // Dividing by the logarithm damps the growth. With size factor 1 and a natural logarithm,
        // radius 10 gives r = 4 and a scale of about 3.5, while radius 100 gives r = 20 and about
        // 11.9: five times r, but only 3.4 times the scale. The 2.0 inside keeps the divisor above
        // zero.
        const float scale = float(r * double(sizeFactor) * double(0.71428573f) /
                                  LDetMath::Log(2.0 + r * double(0.06666667f)));
        return Quarn3D_CreateParticleSystem(effect, position, Vector3Zero, direction, scale);
    };
    s.stopParticleSystem = &Quarn3D_ParticleSystemStop;
    s.moveParticleSystem = &Quarn3D_ParticleSystemSetPosition;
}

// The objects' sounds: the idle bridge ambience (a member of the group with
// room, played flat), advisor events, ambient emitters and warp sounds.
void InstallBridgeSound() {
    CraftServices& craft = GetCraftServices();
    craft.playSoundGroup = [](const char* group) {
        // The group may have no sound to offer; the null name then means silence.
        if (const char* name = AudioPickSoundFromSoundGroup(group)) AudioPlaySound2D(name, 0, nullptr);
    };
    craft.advisorEvent = [](int32_t kind, const Craft& c) { AudioOverlayPlayEvent(kind, c.m_race); };
    craft.warpSound = [](Craft& c, bool enter) {
        const Race* race = c.m_race;
        // The sounds belong to the race, so a craft without one warps silently.
        if (race) AudioPlaySound3DOnEntity(enter ? race->warpInSound : race->warpOutSound, &c, 0, nullptr);
    };
    // The captain announces the warp's destination.
    craft.warpArrivalVoice = [](Craft& c) { c.PlayCaptainVoice(VOICE_WARPDESTINATION); };
    GameObjectServices& objects = GetGameObjectServices();
    objects.advisorEvent = [](const char* event, GameObject& at) {
        // Turns the event names that GameObject::OnAttacked uses into numbers. A new name there
        // must be known to AdvisorEventNumber as well.
        AudioOverlayPlayEventAt(AdvisorEventNumber(event), &at, nullptr);
    };
    // The sound name is not used; the object itself is registered as the emitter.
    objects.startAmbientSound = [](GameObject& object, const char*) { AudioRegisterAmbientEmitter(object); };
}

}  // namespace

void InstallGameObjectHooks() {
    SetWorldBlock("Captains", &SaveCaptains, &LoadCaptains);
    // The game's instances answer the meshes: a placeholder's material
    // override, and the shared hull drawn under a damaged copy while the
    // repair sweep draws the craft whole.
    Quarn3D_MeshServices& mesh = Quarn3D_GetMeshServices();
    // The cast gives null for an instance that is not a game object's, and such an instance keeps
    // the mesh's own material.
    mesh.instanceTextureMaterial = [](Quarn3D_Instance* i) -> Quarn3D_TextureMaterial* {
        const auto* g = dynamic_cast<const GameObjectInstance*>(i);
        return g ? g->m_textureMaterialOverride : nullptr;
    };
    mesh.drawsSharedUnderCopy = [](Quarn3D_Instance* i) {
        return dynamic_cast<const GameObjectInstance*>(i) != nullptr && i->m_drawBrokenWhole;
    };
    NetOrderServices& net = GetNetOrderServices();
    net.lookup = &NetLookup;
    InstallObjectOrderHooks(net);
    net.currentCommandKind = [](uint32_t handle) -> int32_t {
        GameObject* o = LookupObject(handle);
        // An unknown handle answers CMD_NONE, the same as an object without a command.
        return o ? o->GetCurrentCommand().what : CMD_NONE;
    };
    net.setCommand = [](uint32_t handle, const AiCmdInfo& command) {
        if (GameObject* o = LookupObject(handle)) o->SetCommand(command);
    };
    // The three steps above (live as NetLookup tells it) on one look-up:
    // an objects command names up to a fleet of units every round.
    net.commandUnit = [](uint32_t handle, int32_t team, const AiCmdInfo& command) {
        GameObject* o = LookupObject(handle);
        // The team is compared when the order is carried out, so an object that changed sides
        // after the order was given ignores it.
        if (!o || o->IsDead() || o->IsDying() || o->GetTeam() != team) return;
        // A unit whose current command is CMD_QUEUE keeps it; the order is dropped, not stored for
        // later.
        if (o->GetCurrentCommand().what == CMD_QUEUE) return;
        o->SetCommand(command);
    };
    // The energy order carries weapons, shields, engines; the split is kept
    // engines, weapons, shields. Its two control values are the marker.
    net.setEnergyDistribution = [](uint32_t handle, float weapons, float shields, float engines) {
        if (GameObject* o = LookupObject(handle)) o->SetEnergyDistribution(engines, weapons, shields);
    };
    net.setEnergyControlValues = [](uint32_t handle, int32_t x, int32_t y) {
        if (GameObject* o = LookupObject(handle))
            o->SetEnergyMarker(static_cast<float>(x), static_cast<float>(y));
    };
    net.isAtWarp = [](uint32_t handle) {
        GameObject* o = LookupObject(handle);
        return o && o->IsAtWarp();
    };
    net.setImpulseSpeed = [](uint32_t handle, float modifier) {
        if (GameObject* o = LookupObject(handle)) o->SetImpulseSpeed(modifier);
    };
    InstallFocusAndUseOrders(net);

    TacticalServices& tactical = GetTacticalServices();
    tactical.lookup = &LookupObject;
    // Tactical code passes object pointers that may be null, so the entries taking one test it
    // first. A null object has handle 0.
    tactical.handleOf = [](const GameObject* o) -> uint32_t { return o ? o->GetHandle() : 0u; };
    tactical.isGameObject = [](const GameObject* o) {
        return o && (o->m_kindFlags & Entity::KIND_GAME_OBJECT) != 0;
    };
    tactical.isCraft = [](const GameObject* o) { return o && o->IsCraft(); };
    // Lookup already hides dead objects; the tactical "dead" is the dying flag.
    tactical.isDead = [](const GameObject* o) { return o && (o->IsDead() || o->IsDying()); };
    // A null object answers team 0, which is also a real index; callers that need the difference
    // must test the pointer.
    tactical.teamOf = [](const GameObject* o) { return o ? o->GetTeam() : 0; };
    tactical.isSelected = [](const GameObject* o) { return o && o->isSelected != 0; };

    GetStateChecksumSources().gameObjects = &WorldSyncChecksum;
    GetStateChecksumSources().dumpGameObjects = &DebugDumpAllObjects;

    // Each block pairs a writer with its reader under one name. The name is how they are
    // registered together, so the three must be changed as one.
    SetWorldBlock("EntityIdSequence", &SaveSequence, &LoadSequence);
    SetWorldBlock("GameObjectValue", &SaveLabelCounter, &LoadLabelCounter);
    SetWorldBlock("GameObjects", &SaveAllObjects, &GameObject::LoadAllObjects);
    SaveGameServices& save = GetSaveGameServices();
    save.createObject = &CreateObject;
    save.gameObjectCount = [] { return GameObject::GetObjectCount(); };
    save.gameObjectClassCount = [] { return static_cast<int32_t>(GameObjectClass::GetClassList().size()); };
    save.listScriptObjects = &ListScriptObjects;

    GameObjectServices& objects = GetGameObjectServices();
    // Class names and messages in the player's language.
    objects.localize = &LocalizedText;
    // Filled only when empty, so an entry set earlier stays. The localize entry above is
    // overwritten in any case.
    if (!objects.markObject) objects.markObject = &MarkObject;
    if (!objects.unmarkObject) objects.unmarkObject = &UnmarkObject;
    InstallCraftHooks();
    InstallShipSystemEngineHooks();
    // Runs after InstallCraftHooks, so its entries win wherever both set the same one.
    InstallBridgeSound();
}

void InstallTeamHooks() {
    GameObjectServices& s = GetGameObjectServices();
    s.createTeams = [] { CreateTeams(); };
    s.teamRelation = [](int32_t a, int32_t b) {
        // The table must exist before GetTeam is asked. Without it, or without the team, the
        // relation is neutral, which matches the answer of an unset entry.
        const Team* team = TeamsExist() ? GetTeam(a) : nullptr;
        return team ? team->GetRelation(b) : Team::NEUTRAL;
    };
    s.teamMask = [](int32_t team) -> uint32_t {
        // Does not need the team table. The range test keeps the shift valid and gives 0 for no
        // team (-1).
        return team >= 0 && team < kTeamTableSize ? 1u << team : 0u;
    };
    s.teamColor = [](int32_t n) {
        const Team* team = TeamsExist() ? GetTeam(n) : nullptr;
        return team ? team->color : Vector3(1.0f, 1.0f, 1.0f);
    };
    s.teamSecondColor = [](int32_t n) {
        const Team* team = TeamsExist() ? GetTeam(n) : nullptr;
        // The second colour is the team's map colour; white stands in when there is no team.
        return team ? team->mapColor : Vector3(1.0f, 1.0f, 1.0f);
    };
    s.addMember = [](int32_t n, GameObject& object) {
        // Teams keep handles, not pointers, so a member that is deleted does not leave a dangling
        // pointer in the list.
        if (Team* team = TeamsExist() ? GetTeam(n) : nullptr) team->AddCraft(object.GetHandle());
    };
    s.removeMember = [](int32_t n, GameObject& object) {
        if (Team* team = TeamsExist() ? GetTeam(n) : nullptr) team->RemoveCraftHandle(object.GetHandle());
    };
    s.nextFleetIndex = [](int32_t n) {
        const Team* team = TeamsExist() ? GetTeam(n) : nullptr;
        return team ? team->GetNextFleetIndex() : 0;
    };
    s.isComputerTeam = [](int32_t n, int32_t& slotType) {
        const Team* team = TeamsExist() ? GetTeam(n) : nullptr;
        // On false slotType is not written; the caller must not read it then.
        if (!team || !team->isComputer) return false;
        slotType = team->slotType;
        return true;
    };
    s.localPlayerTeam = [] { return GetLocalPlayerTeam(); };
    s.localTeamMask = [] { return GetLocalTeamMask(); };
    // Leaves out derelicts only. Planets and dying crafts are counted here, while the game type's
    // teamHasCraft skips planets and can skip dying ones.
    GetTeamServices().countActiveCrafts = [](int32_t team) {
        int32_t n = 0;
        for (const Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && !c->IsDerelict()) ++n;
        return n;
    };
    InstallGameTypeObjectHooks();
    InstallTeamRulesHooks();
}

void InstallTerramapHooks() {
    // Reads the map at each call, so a playable area widened later takes effect at once. It always
    // answers true: once installed, there is always a box to clamp to.
    GetGameObjectServices().mapBox = [](Vector3& low, Vector3& high) {
        const Terramap& m = GetTerramap();
        low = Vector3(m.playMinX, m.playMinY, m.playMinZ);
        high = Vector3(m.playMaxX, m.playMaxY, m.playMaxZ);
        return true;
    };
    InstallTerramapRulesHooks();
}
