// Game objects in saved games and mission files: the "GameObjects" block of
// records, each object's own fields, and the passes around loading.
//
// Everything read is untrusted: counts are held to the bytes left and to
// the lockstep handle range, strings to their buffers, handles must be well
// formed and free, and positions, transforms and motion must be finite. A
// record that cannot be read refuses the whole load (logged); the game then
// ends through the load-failure road.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EnergyDistribution.h"
#include "object/EngineSystem.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/ResourceInterface.h"
#include "mission/AiMission.h"
#include "tactical/AiProcess.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/ShipSystem.h"
#include "object/Upgrade.h"
#include "object/WeaponSystem.h"
#include "services/WorldSave.h"
#include "rules/Race.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/OdfId.h"
#include "net/AiPath.h"

namespace {

// Writes game objects to a file and rebuilds them from it, for both full saved games and shorter
// mission files. Saving writes a count, then for each object a header and the object's own fields.
// Loading checks the header, builds an object of the saved class under its saved handle, maps its
// old address to the new object, and lets the object read its fields. The readers take no field
// names, so both sides must keep the same order and the same conditions. The passes that make AI
// processes and reconnect systems run over the finished list.
constexpr int32_t kLabelChars = 40;
// These sizes count the terminator, so a unit name keeps at most 31 characters. Save and Load
// share each constant, which keeps the two sides in step.
constexpr int32_t kUnitNameChars = 32;
constexpr int32_t kRaceChars = 64;
// WriteFixedString works in a 128-byte buffer, so a size above 128 would be cut when written but
// not when read.
constexpr int32_t kBillboardChars = 64;
// The kind flags of objects that always belong to the neutral team 0.
constexpr uint32_t kNeutralKinds = 0x10000 | 0x200000;
// Every record and saved order takes at least this many bytes of the file.
constexpr int64_t kMinEntryBytes = 8;
// A saved transform is kept as read unless a row is off unit length or
// orthogonality by more than this.
constexpr double kOrthonormalTolerance = 1e-4;
// A billion unnamed objects is more than any game makes.
constexpr int32_t kMaxLabelCounter = 1000000000;

const GameObjectServices& Hooks() { return GetGameObjectServices(); }

// Checks all four rows, the position in row 3 as well as the three axes.
bool Finite(const Matrix34& m) {
    for (int r = 0; r < 4; ++r)
        if (!Vector3IsFinite(m.GetRow(r))) return false;
    return true;
}

bool Orthonormal(const Matrix34& m) {
    for (int a = 0; a < 3; ++a) {
        const Vector3 ra = m.GetRow(a);
        if (std::fabs(double(ra.LengthSquared()) - 1.0) > kOrthonormalTolerance) return false;
        // Starting at a + 1 tests each pair of axes once: 0 with 1, 0 with 2, then 1 with 2.
        for (int b = a + 1; b < 3; ++b) {
            const Vector3 rb = m.GetRow(b);
            const double dot = double(ra.x) * rb.x + double(ra.y) * rb.y + double(ra.z) * rb.z;
            if (std::fabs(dot) > kOrthonormalTolerance) return false;
        }
    }
    return true;
}

// Moves the point in the ground plane only; y is not passed on and keeps its value.
void Remap(Vector3& p) { TerramapBoxes::RemapPoint(p.x, p.z); }

// A fixed-size string entry, always terminated after reading.
bool ReadFixedString(FileReader& r, char* buffer, int32_t size) {
    if (!FileReadString(r, buffer, size)) return false;
    // A string that fills the whole buffer loses its last character here, so later code can treat
    // the buffer as a C string whatever the file held.
    buffer[size - 1] = 0;
    return true;
}

// Copies at most n - 1 characters into a zeroed buffer, so the text is always terminated and no
// stray memory reaches the file. A null text is written as an empty string.
bool WriteFixedString(FileWriter& w, const char* text, int32_t size, const char* key) {
    char buffer[128] = {};
    const int32_t n = size < int32_t(sizeof(buffer)) ? size : int32_t(sizeof(buffer));
    for (int32_t i = 0; text && i < n - 1 && text[i]; ++i) buffer[i] = text[i];
    return FileWriteString(w, buffer, n, key);
}

// Always returns false, so a loader can log and fail in one statement. The object may be null when
// none has been built yet, and an object without a name adds an empty one to the message.
bool Refuse(const char* what, const GameObject* object) {
    LERROR("GameObjects: %s%s%s: the saved game is refused\n", what, object ? " of " : "",
           object && object->GetName() ? object->GetName() : "");
    return false;
}

}  // namespace

// --- the record ---

bool SaveObjectRecord(GameObject& o, FileWriter& w) {
    // A craft under direct control is written free (the mirror flag is not
    // saved); the running game leaves direct control through the off order,
    // since only an order may change it.
    if (Craft* c = o.IsCraft() && !o.IsPhysicsShip() ? dynamic_cast<Craft*>(&o) : nullptr) {
        Craft& craft = *c;
        // The order goes out only for a craft of the local player's team, and only when both
        // services are set. Other mirrored crafts are written without any order being sent.
        const GameObjectServices& g = GetGameObjectServices();
        if (craft.m_mirror && g.localPlayerTeam && craft.GetTeam() == g.localPlayerTeam() &&
            GetCraftServices().sendDirectControlOff)
            GetCraftServices().sendDirectControlOff(craft);
    }
    GameObjectClass& c = o.GetClass();
    char label[kLabelChars] = {};
    if (o.GetName()) {
        // A name longer than 39 characters is cut to fit the label field.
        std::snprintf(label, sizeof(label), "%s", o.GetName());
    } else {
        char base[64];
        // An unnamed object gets a label from the first 8 characters of its class's base name, its
        // handle without the top bit, and the class label. Base name "destroyer1", handle
        // 0x80000005 and class label "craft" give "destroye5_craft". Masking the top bit keeps the
        // number from printing as negative. LoadObjectRecord hands this label to BuildObject as it
        // would a real name.
        c.GetOdfId().GetBaseName(base, sizeof(base));
        // Cut to 39 characters and the terminator.
        std::snprintf(label, sizeof(label), "%.8s%d_%s", base, int32_t(o.GetHandle() & 0x7fffffffu),
                      c.GetClassLabel());
    }
    // LoadObjectRecord reads these entries in exactly this order, so a new one must be added in
    // both places. The object's own address is stored so that pointers to it elsewhere in the file
    // can be matched to the new object. The chain stops at the first write that fails.
    const bool ok = FileWriteSection(w, "[GameObject]") && c.GetOdfId().Save(w, "PrjID") &&
                    FileWriteInt(w, int32_t(o.GetHandle()), "EntityID") &&
                    FileWriteVector(w, o.GetTransformPosition(), "pos") &&
                    FileWriteInt(w, o.GetTeam(), "team") && FileWriteString(w, label, kLabelChars, "label") &&
                    FileWritePointer(w, &o, "obj_addrPtr") && FileWriteMatrix(w, o.GetMatrix(), "transform");
    if (!ok) return false;
    return o.Save(w);
}

// Goes over the list twice because the count stands before the records. Both loops must skip the
// same objects: with five objects, two of them outside lockstep, the count is 3 and three records
// follow. A different filter in either loop would leave the loader with too many or too few
// records to read.
bool SaveAllObjects(FileWriter& w) {
    int32_t count = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (!o->IsOutsideLockstep()) ++count;
    if (!FileWriteInt(w, count, "size")) return false;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o->IsOutsideLockstep()) continue;
        if (!SaveObjectRecord(*o, w)) {
            LWARN("SaveAllObjects(): the record of %s can't be written\n", o->GetName() ? o->GetName() : "?");
            return false;
        }
    }
    return true;
}

namespace {

// Nothing is built until the header has been read and its values checked. After that the order
// matters: the object must exist before its address can be mapped, the address is mapped before
// the fields are read, and the transform is settled only after Load has run.
bool LoadObjectRecord(FileReader& r, int32_t index) {
    OdfId id;
    int32_t handle = 0, team = 0;
    Vector3 position;
    char label[kLabelChars] = {};
    uint32_t stored = 0;
    Matrix34 transform;
    if (!FileReadSection(r, "[GameObject]") || !id.Load(r) || !FileReadInt(r, handle) ||
        !FileReadVector(r, position) || !FileReadInt(r, team) || !ReadFixedString(r, label, kLabelChars) ||
        !FileReadPointerValue(r, stored) || !FileReadMatrix(r, transform)) {
        LERROR("GameObjects: record %d can't be read: the saved game is refused\n", index);
        return false;
    }
    if (!Vector3IsFinite(position) || !Finite(transform))
        return Refuse("a position or transform not finite", nullptr);
    // Teams -1 to 8 are accepted; 9 is the first one refused.
    if (team < -1 || team >= 9) {
        LERROR("GameObjects: record %d names team %d: the saved game is refused\n", index, team);
        return false;
    }
    // Saved fields such as WhoShotMe and the use flags' m_userId name objects by handle, so each
    // object has to come back under the handle it was saved with. A second record with the same
    // handle is refused, since the first object already holds it.
    const EntityHandle requested = static_cast<EntityHandle>(handle);
    if (!GetEntityPointerManager().IsFreeLockstepHandle(requested)) {
        LERROR(
            "GameObjects: record %d (%s) has a malformed or taken handle %08x: the saved game is refused\n",
            index, label, unsigned(requested));
        return false;
    }
    Remap(position);
    // Row 3 of the transform is its position. Load remaps the object's separate position field in
    // the same way, so two positions that agree in the file still agree afterwards.
    Vector3 at = transform.GetRow(3);
    Remap(at);
    transform.SetRow(3, at);

    // The class decides which systems, energy and light entries the record holds, so it has to be
    // found before the fields can be read.
    GameObjectClass* c = GameObjectClass::BuildRuntimeClass(id);
    if (!c) {
        // The record's own fields have no recorded extent: nothing after
        // them could be read.
        LERROR(
            "GameObjects: record %d (%s) is of class %s, which can't be built: the saved game is refused\n",
            index, label, id.GetName() ? id.GetName() : "?");
        return false;
    }
    // An empty label is passed as null, which makes the object unnamed rather than named with an
    // empty string.
    GameObject* o =
        c->BuildObject(transform, team, requested, label[0] ? label : nullptr, false, 0, 0.0f, 2, -1);
    if (!o) return Refuse("an object that can't be built", nullptr);
    // A different handle would leave saved references pointing at the wrong object or at none, so
    // this ends the load even though the object was built.
    if (o->GetHandle() != requested) return Refuse("a handle that can't be taken", o);
    LoadBarStep(LOADBAR_GAME_OBJECT, "Constructing '%s'", label);
    // Either of the two kind flags is enough. Such an object is moved to team 0 even when its
    // record names another team.
    if ((o->m_kindFlags & kNeutralKinds) && team != 0) {
        o->ChangeTeamAndStop(0, false);
        o->SetPerceivedTeam(0);
    }
    // Comes before Load so that pointers to this object, including any in its own fields, have an
    // entry to match.
    r.MapPointer(stored, o, "GameObject");
    // Load can add fix-ups that refer to this object's fields. With 12 recorded before the call, a
    // failed Load drops everything from index 12 on and leaves those of earlier objects alone.
    const size_t fixups = r.GetFixupCount();
    if (!o->Load(r)) {
        // The object stays until the game closes; its fields' fix-ups go.
        r.DropFixupsFrom(fixups);
        LERROR("GameObjects: the fields of record %d (%s) can't be read: the saved game is refused\n", index,
               label);
        return false;
    }
    Matrix34 m = o->GetMatrix();
    // A saved game keeps its matrix exactly as read when the axes pass the test, so a reload does
    // not add rounding changes. A mission file's matrix is always rebuilt, and without a warning.
    const bool keep = r.IsSavedGame() && Orthonormal(m);
    if (!keep) {
        if (r.IsSavedGame()) LWARN("GameObjects: the transform of %s is not orthonormal: rebuilt\n", label);
        // The position is set aside and put back after the rebuild, which works from the up and
        // forward axes in rows 1 and 2 only.
        const Vector3 p = m.GetRow(3);
        Matrix34FromUpForward(m, m.GetRow(1), m.GetRow(2));
        m.SetRow(3, p);
        // Up and forward along one line leave no orientation to rebuild.
        if (!Finite(m)) return Refuse("an orientation that can't be rebuilt", o);
    }
    o->SetTransform(m);
    // Runs last, when the object already has its loaded fields and its final transform.
    o->PostBuild();
    return true;
}

}  // namespace

// Reads the count and then that many records, stopping at the first failure. Objects built before
// the failure are not removed here, so after a false result the world is only partly loaded.
bool GameObject::LoadAllObjects(FileReader& r) {
    int32_t count = 0;
    if (!FileReadInt(r, count)) {
        LERROR("GameObjects: the record count can't be read: the saved game is refused\n");
        return false;
    }
    // Tested before anything is built, so a damaged count can't start a long run of reads. With
    // 100 bytes left at 8 bytes a record, at most 12 records are possible and a count of 13 is
    // refused.
    if (count < 0 || count > EntityPointerManager::kSplit || count > r.Remaining() / kMinEntryBytes) {
        LERROR("GameObjects: %d records can't be in the %lld bytes left: the saved game is refused\n", count,
               static_cast<long long>(r.Remaining()));
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        if (!LoadObjectRecord(r, i)) return false;
    // Reached only when every record has loaded, so it works on the complete list.
    RestoreSavedOrder();
    return true;
}

// --- the object's fields ---

bool GameObject::Save(FileWriter& w) {
    // A saved game gets the full state; a mission file gets a shorter record that leaves out
    // orders, combat state and systems. Load makes the same choice from its reader, and the two
    // must agree or every later field is read from the wrong place.
    const bool full = w.IsSavedGame();
    FilePhysicsState motion{};
    motion.vel = m_velocity;
    motion.omega = m_omega;
    motion.accel = m_accel;
    if (!(FileWriteVector(w, m_position, "pos") && FileWritePhysicsState(w, motion, "m_euler") &&
          WriteFixedString(w, m_class->m_unitName, kUnitNameChars, "name") &&
          FileWriteBool(w, isSelected != 0, "isSelected") && FileWriteHexLong(w, isVisible, "isVisible") &&
          FileWriteHexLong(w, seen, "seen") && FileWriteBool(w, Invincible != 0, "Invincible")))
        return false;
    // A saved game writes both commands, the process address and the queued orders. A mission file
    // writes only whether the object has a process.
    if (full) {
        if (!m_currentCommand.Save(w) || !m_newOrder.Save(w) ||
            !FileWritePointer(w, m_aiProcess, "aiProcessPtr") ||
            !FileWriteInt(w, GetSavedOrderCount(), "queueSize"))
            return false;
        // The number written just before must equal the number of orders written here, because
        // Load reads exactly that many.
        for (const AiCmdInfo* order : m_savedOrders)
            if (!order->Save(w)) return false;
    } else if (!FileWriteBool(w, HasAiProcess(), "aiProcess")) {
        return false;
    }
    if (!FileWriteInt(w, m_perceivedTeam, "perceivedTeam") ||
        !FileWriteBool(w, m_dontRenderInStrategicView != 0, "m_dontRenderInStrategicView"))
        return false;
    if (full) {
        if (!(FileWriteInt(w, selectGroup, "selectGroup") && FileWriteBool(w, isHidden != 0, "isHidden") &&
              FileWriteHexLong(w, wasVisible, "wasVisible") &&
              FileWriteBool(w, m_isDestroyed != 0, "m_is_destroyed") &&
              FileWriteBool(w, m_force_onto_map != 0, "m_force_onto_map") &&
              FileWriteHexLong(w, invalidAsTargetFlags, "invalidAsTargetFlags") &&
              FileWriteHexLong(w, ignoredAsTargetFlags, "ignoredAsTargetFlags") &&
              FileWriteBool(w, reflectMissile != 0, "reflectMissile") &&
              FileWriteBool(w, reflectBeam != 0, "reflectBeam") &&
              FileWriteFloat(w, reflectMissileRatio, "reflectMissileRatio") &&
              FileWriteFloat(w, reflectBeamRatio, "reflectBeamRatio") &&
              FileWriteFloat(w, m_reflectHitOwnerRatio, "m_reflectHitOwnerRatio") &&
              FileWriteBool(w, avoidMe != 0, "avoidMe") &&
              FileWriteBool(w, m_renderDisabled != 0, "disableRender") &&
              FileWriteBool(w, CannotDie != 0, "CannotDie") &&
              FileWriteInt(w, int32_t(WhoShotMe), "WhoShotMe") &&
              FileWriteInt(w, int32_t(WhoIShot), "WhoIShot") && FileWriteFloat(w, WhenIShot, "WhenIShot") &&
              FileWriteFloat(w, WhenLastHit, "WhenLastHit") &&
              FileWriteFloat(w, m_lastAttackReport, "undef_float") &&
              FileWriteInt(w, EnemyOfAllUnlike, "EnemyOfAllUnlike") &&
              FileWriteBool(w, goneRabid != 0, "goneRabid")))
            return false;
        // An attached special flag's record begins with its "FlagHandle".
        const GameObjectServices& services = GetGameObjectServices();
        // Without a flag, or without the service that saves one, a zero handle is written; Load
        // takes zero to mean that no flag record follows.
        if (m_specialFlag && services.saveSpecialFlag) {
            if (!services.saveSpecialFlag(*this, w)) return false;
        } else if (!FileWriteInt(w, 0, "FlagHandle")) {
            return false;
        }
        // The billboard sprite shown over a craft, by name.
        const char* billboard = IsCraft() ? static_cast<const Craft*>(this)->GetBillboard().c_str() : "";
        // Written for every object, with an empty name for those that are not crafts, because Load
        // reads this entry without asking for the kind first.
        if (!WriteFixedString(w, billboard, kBillboardChars, "billboardName")) return false;
        if (!SaveExtension(w)) return false;
        // An empty slot writes nothing and leaves no mark. Loading works only because the rebuilt
        // object has the same slots filled, so a change in which systems a class creates changes
        // the layout of its records.
        for (ShipSystem* system : m_systems)
            if (system && !system->Save(w)) return false;
        // Energy, and the upgrade handler after it, follow the same rule as the systems: they are
        // written only when present, with nothing in the file to say so.
        if (m_energy && !m_energy->Save(w)) return false;
        if (m_upgradeHandler && !(FileWriteSection(w, "[UpgradeHandler]") && m_upgradeHandler->Save(w)))
            return false;
        if (!FileWriteSection(w, "[UseFlags]")) return false;
        // The array has a fixed length, so no count is written; changing its length changes the
        // record.
        for (const UseFlag& f : m_useFlags)
            if (!(FileWriteBool(w, f.m_used != 0, "m_used") &&
                  FileWriteFloat(w, f.m_secUntilReset, "m_secUntilReset") &&
                  FileWriteInt(w, int32_t(f.m_userId), "m_userId") &&
                  FileWriteInt(w, f.m_userTeam, "m_userTeam") &&
                  FileWriteBool(w, f.m_autoReset != 0, "m_autoReset")))
                return false;
        if (!FileWriteBool(w, m_IsCurrentlyFocusEntity != 0, "m_IsCurrentlyFocusEntity") ||
            !FileWriteInt(w, m_FleetIndex, "m_FleetIndex") || !FileWriteVector(w, m_alpha, "alpha"))
            return false;
        // The AI's marks decide whom its next distress call orders.
        if (!FileWriteInt(w, m_stance, "stance") || !FileWriteBool(w, m_aiOrdered != 0, "aiOrdered") ||
            !FileWriteBool(w, m_beingAssimilated != 0, "beingAssimilated") ||
            !FileWriteBool(w, m_hold != 0, "hold"))
            return false;
        // When each team last saw the craft: the computer's targeting picks
        // from what it saw within 90 seconds.
        if (!FileWriteFloats(w, m_lastSeenTime, int32_t(sizeof m_lastSeenTime), "lastSeenTime")) return false;
        // The strategic AI makes one goal per object and team: the marks
        // keep a loaded game from making them twice.
        if (!FileWriteInts(w, m_goalKindMarker, int32_t(sizeof m_goalKindMarker), "goalKindMarker") ||
            !FileWriteInt(w, m_strategicAssignment, "strategicAssignment"))
            return false;
        // The team of the last shooter: a friend hit lately calls the crafts
        // nearby to its attacker.
        if (!FileWriteInt(w, m_attackerTeam, "attackerTeam")) return false;
    }
    // The race is stored by name rather than by address, and an object without one stores an empty
    // name.
    if (!WriteFixedString(w, m_race ? m_race->name : "", kRaceChars, "raceString")) return false;
    if (m_resources && !m_resources->Save(w)) return false;
    // The colour is present only when the class has a light. Load tests the same class field, so
    // both sides agree without a flag in the file.
    if (m_class->m_lightKind != GameObjectClass::LIGHT_NONE) {
        if (!(FileWriteFloat(w, m_lightColor.x, "lightColorRed") &&
              FileWriteFloat(w, m_lightColor.y, "lightColorGreen") &&
              FileWriteFloat(w, m_lightColor.z, "lightColorBlue")))
            return false;
    }
    return true;
}

// Reads in the order Save writes, with extra branches for older versions. Many members are set as
// soon as they are read, so a false result leaves the object half filled; LoadObjectRecord answers
// it by refusing the whole load.
bool GameObject::Load(FileReader& r) {
    const bool full = r.IsSavedGame();
    const int32_t version = r.GetVersion();
    Vector3 pos;
    FilePhysicsState motion{};
    char unitName[kUnitNameChars];
    bool selected = false, invincible = false;
    uint32_t visible = 0, seenMask = 0;
    if (!(FileReadVector(r, pos) && FileReadPhysicsState(r, motion) &&
          ReadFixedString(r, unitName, kUnitNameChars) && FileReadBool(r, selected) &&
          FileReadHexLong(r, visible) && FileReadHexLong(r, seenMask) && FileReadBool(r, invincible)))
        return false;
    if (!Vector3IsFinite(pos) || !Vector3IsFinite(motion.vel) || !Vector3IsFinite(motion.omega) ||
        !Vector3IsFinite(motion.accel))
        return Refuse("a position or motion not finite", this);
    Remap(pos);
    m_position = pos;
    m_velocity = motion.vel;
    m_omega = motion.omega;
    m_accel = motion.accel;
    // The unit name and the selection are not restored.
    isVisible = full ? visible : 0u;
    // For a mission file the stored masks are read, to stay in step, but both fields start at
    // zero.
    seen = full ? seenMask : 0u;
    Invincible = invincible ? 1 : 0;
    // Files up to version 2189 hold six more floats here. They are read and dropped, since
    // skipping the read would shift every field after them.
    if (version <= 2189) {
        float dropped[6];
        if (!FileReadFloats(r, dropped, sizeof(dropped))) return false;
    }
    if (full) {
        int32_t queueSize = 0;
        if (!m_currentCommand.Load(r) || !m_newOrder.Load(r) ||
            !FileReadPointerOf(r, m_aiProcess, "AiProcess", "GameObject:aiProcess") ||
            !FileReadInt(r, queueSize))
            return false;
        // The same kind of limit as on the record count, applied before any order is allocated.
        if (queueSize < 0 || queueSize > EntityPointerManager::kSplit ||
            queueSize > r.Remaining() / kMinEntryBytes)
            return Refuse("a saved-order count out of range", this);
        // The saved queue replaces whatever the object holds; without this the loaded orders would
        // be added behind the existing ones.
        ClearSavedOrders();
        for (int32_t i = 0; i < queueSize; ++i) {
            AiCmdInfo* order = new AiCmdInfo();
            // The order joins the list before it is loaded, so a failed read leaves it held by the
            // object instead of lost.
            m_savedOrders.push_back(order);
            if (!order->Load(r)) return false;
        }
    } else {
        // The flag is read only to move past it, because an object from a mission file is marked
        // for a process whatever it says.
        bool hadProcess = false;
        if (!FileReadBool(r, hadProcess)) return false;
    }
    bool dontRender = false;
    if (!FileReadInt(r, m_perceivedTeam)) return false;
    // The result is kept apart from the value so that a failed read stores 0 in the member before
    // the function returns.
    const bool renderRead = FileReadBool(r, dontRender);
    m_dontRenderInStrategicView = renderRead && dontRender ? 1 : 0;
    if (!renderRead) return false;
    if (m_perceivedTeam < -1 || m_perceivedTeam >= 9) return Refuse("a perceived team out of range", this);

    if (full) {
        // The flags and the two shooter handles are read into locals and copied only once the
        // whole group has been read. The other numbers go straight into their members.
        bool hidden = false, destroyed = false, onMap = false, rMissile = false, rBeam = false, avoid = false,
             noRender = false, cannotDie = false, rabid = false;
        int32_t whoShotMe = 0, whoIShot = 0, flagHandle = 0;
        if (!(FileReadInt(r, selectGroup) && FileReadBool(r, hidden) && FileReadHexLong(r, wasVisible) &&
              FileReadBool(r, destroyed) && FileReadBool(r, onMap) &&
              FileReadHexLong(r, invalidAsTargetFlags) && FileReadHexLong(r, ignoredAsTargetFlags) &&
              FileReadBool(r, rMissile) && FileReadBool(r, rBeam) && FileReadFloat(r, reflectMissileRatio) &&
              FileReadFloat(r, reflectBeamRatio) && FileReadFloat(r, m_reflectHitOwnerRatio) &&
              FileReadBool(r, avoid) && FileReadBool(r, noRender) && FileReadBool(r, cannotDie) &&
              FileReadInt(r, whoShotMe) && FileReadInt(r, whoIShot) && FileReadFloat(r, WhenIShot) &&
              FileReadFloat(r, WhenLastHit) && FileReadFloat(r, m_lastAttackReport) &&
              FileReadInt(r, EnemyOfAllUnlike) && FileReadBool(r, rabid)))
            return false;
        isHidden = hidden;
        m_isDestroyed = destroyed;
        m_force_onto_map = onMap;
        reflectMissile = rMissile;
        reflectBeam = rBeam;
        avoidMe = avoid;
        m_renderDisabled = noRender;
        CannotDie = cannotDie;
        // Kept as plain handles with no lookup, since the object named may belong to a record that
        // has not been loaded yet.
        WhoShotMe = static_cast<EntityHandle>(whoShotMe);
        WhoIShot = static_cast<EntityHandle>(whoIShot);
        goneRabid = rabid;
        if (!FileReadInt(r, flagHandle)) return false;
        // The handle has already been taken from the file, so it is passed to the service, which
        // reads the rest of the flag's record. A non-zero handle with no service can't be stepped
        // over and refuses the load.
        if (flagHandle != 0 && GetGameObjectServices().loadSpecialFlag) {
            if (!GetGameObjectServices().loadSpecialFlag(*this, r, flagHandle)) return false;
        } else if (flagHandle != 0) {
            LERROR(
                "GameObjects: %s carries special flag %08x, which can't be loaded yet: the saved game is "
                "refused\n",
                GetName() ? GetName() : "?", unsigned(flagHandle));
            return false;
        }
        char billboard[kBillboardChars];
        if (!ReadFixedString(r, billboard, kBillboardChars)) return false;
        billboard[kBillboardChars - 1] = 0;
        // A named billboard becomes the craft's sprite when it has none.
        if (billboard[0] && IsCraft() && static_cast<Craft*>(this)->GetBillboard().empty())
            static_cast<Craft*>(this)->SetBillboard(billboard);
        if (!LoadExtension(r)) return false;
        // Walks the slots exactly as Save does; an empty one reads nothing.
        for (ShipSystem* system : m_systems)
            if (system && !system->Load(r)) return false;
        if (m_energy && !m_energy->Load(r)) return false;
        FindCloakingDevice();
        if (m_upgradeHandler) {
            // Emptied first so that the loaded upgrades replace those in the handler instead of
            // adding to them.
            m_upgradeHandler->Clear();
            if (!FileReadSection(r, "[UpgradeHandler]") || !m_upgradeHandler->Load(r))
                return Refuse("the upgrade record", this);
        }
        if (!FileReadSection(r, "[UseFlags]")) return false;
        for (UseFlag& f : m_useFlags) {
            bool used = false, autoReset = false;
            int32_t user = 0;
            if (!(FileReadBool(r, used) && FileReadFloat(r, f.m_secUntilReset) && FileReadInt(r, user) &&
                  FileReadInt(r, f.m_userTeam) && FileReadBool(r, autoReset)))
                return false;
            f.m_used = used;
            f.m_userId = static_cast<EntityHandle>(user);
            f.m_autoReset = autoReset;
        }
        bool focus = false;
        if (!FileReadBool(r, focus)) return false;
        m_IsCurrentlyFocusEntity = focus;
        // Version 3013 itself has no fleet index; the first to carry it is 3014. For older files
        // the member keeps the value it had after building. The value -1 is allowed.
        if (version > 3013) {
            int32_t fleetIndex = -1;
            if (!FileReadInt(r, fleetIndex)) return false;
            if (fleetIndex < -1 || fleetIndex >= EntityPointerManager::kSplit)
                return Refuse("a fleet index out of range", this);
            m_FleetIndex = fleetIndex;
        }
        // Older files end this group earlier, so these members keep their built values. The stance
        // must be 0 to 6 and is checked before any of the four members after the angular
        // acceleration is set.
        if (version >= kSaveFirstLockstepState) {
            if (!FileReadVector(r, m_alpha)) return false;
            if (!Vector3IsFinite(m_alpha)) return Refuse("an angular acceleration not finite", this);
            int32_t stance = 0;
            bool ordered = false, assimilated = false, hold = false;
            if (!(FileReadInt(r, stance) && FileReadBool(r, ordered) && FileReadBool(r, assimilated) &&
                  FileReadBool(r, hold)))
                return false;
            if (stance < 0 || stance > 6) return Refuse("a stance out of range", this);
            m_stance = stance;
            m_aiOrdered = ordered ? 1 : 0;
            m_beingAssimilated = assimilated ? 1 : 0;
            m_hold = hold ? 1 : 0;
        }
        if (version >= kSaveFirstFullGameState) {
            // Read into a local array and copied only when all nine times are finite, so one bad
            // entry leaves the member untouched.
            float seenAt[9];
            if (!FileReadFloats(r, seenAt, int32_t(sizeof seenAt))) return false;
            for (float t : seenAt)
                if (!std::isfinite(t)) return Refuse("a last-seen time not finite", this);
            std::memcpy(m_lastSeenTime, seenAt, sizeof seenAt);
            int32_t markers[kGoalMarkerTeams];
            int32_t assignment = 0;
            if (!FileReadInts(r, markers, int32_t(sizeof markers)) || !FileReadInt(r, assignment))
                return false;
            // Goal kinds are 0 (none) to 7.
            for (int32_t k : markers)
                if (k < 0 || k > 7) return Refuse("a goal-kind marker out of range", this);
            if (assignment < 0 || assignment > 7) return Refuse("a strategic assignment out of range", this);
            // Both the markers and the assignment have passed their checks by now, so neither is
            // stored without the other.
            std::memcpy(m_goalKindMarker, markers, sizeof markers);
            m_strategicAssignment = assignment;
            int32_t attackerTeam = 0;
            if (!FileReadInt(r, attackerTeam)) return false;
            // Accepts -1 to 8, the same range as the object's own team.
            if (attackerTeam < -1 || attackerTeam > 8) return Refuse("an attacker's team out of range", this);
            m_attackerTeam = attackerTeam;
        }
    }
    char raceName[kRaceChars];
    if (!ReadFixedString(r, raceName, kRaceChars)) return false;
    // An empty name gives no race, which is how Save writes an object that has none.
    m_race = raceName[0] ? RaceLoader::FindRaceByName(raceName) : nullptr;
    if (!full) {
        // A process is made for every object after loading.
        m_aiProcessPending = true;
        // Worked out afresh for a mission file, whose record does not carry this field. It comes
        // after the remapped position has been stored.
        m_force_onto_map = IsInsideMap() ? 1 : 0;
    }
    // Call site: a planet of a file before 2193 carries six dropped floats
    // there (planets).
    if (m_resources && !m_resources->Load(r)) return false;
    if (m_class->m_lightKind != GameObjectClass::LIGHT_NONE) {
        Vector3 colour;
        if (!(FileReadFloat(r, colour.x) && FileReadFloat(r, colour.y) && FileReadFloat(r, colour.z)))
            return false;
        SetLightColor(colour);
        // One non-zero channel is enough: (0, 0, 0.2) sets the mark, and (0, 0, 0) clears it.
        m_lit = colour.x != 0.0f || colour.y != 0.0f || colour.z != 0.0f ? 1 : 0;
    }
    return true;
}

// Reconnects what the record does not hold. Missing weapon or engine systems are skipped, and
// nothing in this version can fail.
bool GameObject::RestoreAfterLoad() {
    if (WeaponSystem* weapons = static_cast<WeaponSystem*>(m_systems[SYSTEM_WEAPONS]))
        weapons->SetWeaponsOwner();
    if (EngineSystem* engines = static_cast<EngineSystem*>(m_systems[SYSTEM_ENGINES])) engines->ResetSound();
    // A command that is not CMD_NONE but has no path gets a one-point path at the object's own
    // position, so later code finds a path to follow. An existing path is kept, and the queued
    // orders in m_savedOrders are not touched.
    for (AiCmdInfo* command : {&m_currentCommand, &m_newOrder})
        if (command->what != CMD_NONE && !command->wherePtr) command->wherePtr = new AiPath(m_position);
    return true;
}

// Has to run after all objects are loaded. Objects of a mission file get their AI process first
// and are then restored; in a saved game the process pointer comes from the record, so only the
// restore step runs. The first object that fails ends the pass.
bool RestoreAllObjectsAfterLoad(bool full) {
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (!full && o->HasAiProcess()) {
            // The pointer and the pending mark are cleared before the call, so the new process is
            // made for an object that has neither.
            o->m_aiProcess = nullptr;
            o->m_aiProcessPending = false;
            CreateAiProcessForObject(GetOrCreateMission(), o, 0);
        }
        if (!o->RestoreAfterLoad()) return false;
    }
    return true;
}

void RestoreAllObjectsToOdfState() {
    LLOG(LOG_DIAG, LOG_LOG, "Restoring all objects to ODF state.\n");
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) o->ResetFromClass();
}

// --- the label counter ---

bool SaveLabelCounter(FileWriter& w) { return FileWriteInt(w, GameObjectClass::LabelCounter(), "undef_int"); }

// The stored counter changes only after the value has passed its check, so a failed load leaves
// the current numbering as it was.
bool LoadLabelCounter(FileReader& r) {
    int32_t counter = 0;
    if (!FileReadInt(r, counter)) return false;
    // Each unnamed object takes the next number: near the top it would overflow.
    if (counter < 0 || counter > kMaxLabelCounter) {
        LERROR("undef_int %d is outside 0..%d: the save is refused\n", counter, kMaxLabelCounter);
        return false;
    }
    // LabelCounter returns a reference, so this assignment sets the shared counter itself. A value
    // of 1000000000 is still accepted and leaves over 1.1 billion numbers before a 32-bit integer
    // overflows.
    GameObjectClass::LabelCounter() = counter;
    return true;
}

// Numbering starts again from 1000, not from zero.
void ResetLabelCounter() { GameObjectClass::LabelCounter() = 1000; }

// Only crafts carry an impulse extension (they write its record themselves).
bool GameObject::SaveExtension(FileWriter& /*w*/) const { return true; }

// Reads nothing and reports success, matching SaveExtension, which writes nothing. An override of
// one needs an override of the other, or the systems read next start at the wrong place.
bool GameObject::LoadExtension(FileReader& /*r*/) { return true; }
