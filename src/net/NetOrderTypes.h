// The flexible orders (types 11..31 but 12): unit names, node
// departure, focus and direct control, fire, energy, repair, speed, target,
// use slots, damage, a captain's skill or a system's level bought, entity motion, warp and the group move and
// form-up. Each knows its size, writes itself through a cursor and executes for the issuing node through the
// hook table (NetOrderServices.h). Every commanded object must belong to the issuing node's team; targets may
// be anyone's. Threads: main thread only. State: simulation (executed inside rounds).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/LStr.h"
#include "net/NetOrder.h"
#include "core/Vector3.h"

enum NetOrderFlexibleType : uint8_t {
    NETORDER_RENAME = 11,
    NETORDER_OBJECTSCOMMAND = 12,
    NETORDER_MOVE = 13,
    NETORDER_FORMFORMATION = 14,
    NETORDER_TERMINATE = 15,
    NETORDER_SETPLAYERFOCUSENTITY = 16,
    NETORDER_PLAYERDIRECTCONTROL = 17,
    NETORDER_FIREWEAPON = 18,
    NETORDER_SETENERGYALLOCATION = 19,
    NETORDER_PERFORMDEDICATEDREPAIR = 20,
    NETORDER_SETIMPULSESPEEDMODIFIER = 21,
    NETORDER_SETCURRENTTARGET = 22,
    NETORDER_USETARGET = 23,
    NETORDER_DAMAGE = 24,
    NETORDER_UPGRADECRAFT = 25,
    NETORDER_DIRECTENTITYUPDATE = 26,
    NETORDER_DIRECTENTITYPOSITION = 27,
    NETORDER_DIRECTENTITYORIENTATION = 28,
    NETORDER_DIRECTENTITYVELOCITY = 29,
    NETORDER_PURCHASESHIPS = 30,
    NETORDER_SETWARPFOREVER = 31,
};

// Registers the maker of every flexible order class. The network layer's
// opening, the tests and the fuzzers call it; calling it again is harmless.
void RegisterFlexibleNetOrders();

// A float field, and three of them, from a peer: a NaN or an infinity would
// poison the world, so either marks the cursor mangled (the order is
// refused like one cut short).
inline float ReadFinite(NetOrderCursor& cursor) {
    const float value = cursor.ReadFloat();
    if (!std::isfinite(value)) cursor.MarkMangled();
    return value;
}
inline Vector3 ReadFiniteVector(NetOrderCursor& cursor) {
    Vector3 v;
    v.x = ReadFinite(cursor);
    v.y = ReadFinite(cursor);
    v.z = ReadFinite(cursor);
    return v;
}

class NetOrderRename : public NetOrderFlexible {
public:
    NetOrderRename(uint32_t craft, const char* name);
    int32_t GetSize() const override;
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_craft;
    LStr m_name;
};

class NetOrderMove : public NetOrderFlexible {
public:
    static constexpr int32_t kGo = 5;
    static constexpr int32_t kGoWarp = 45;
    NetOrderMove(const uint32_t* handles, int32_t count, int32_t kind, uint8_t follow,
                 const Vector3& destination);
    int32_t GetSize() const override;
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    std::vector<uint32_t> m_handles;
    int32_t m_kind;
    uint8_t m_follow;
    Vector3 m_destination;
};

class NetOrderFormFormation : public NetOrderFlexible {
public:
    static constexpr int32_t kFormationCount = 16;
    NetOrderFormFormation(const uint32_t* handles, int32_t count, int32_t formation);
    int32_t GetSize() const override;
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    std::vector<uint32_t> m_handles;
    int32_t m_formation;
};

class NetOrderTerminate : public NetOrderFlexible {
public:
    NetOrderTerminate(bool a, bool b, bool c, bool d, bool e);
    int32_t GetSize() const override { return 6; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    bool m_flags[5];
};

class NetOrderSetPlayerFocusEntity : public NetOrderFlexible {
public:
    NetOrderSetPlayerFocusEntity(uint32_t craft, bool on);
    int32_t GetSize() const override { return 6; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_craft;
    bool m_on;
};

class NetOrderPlayerDirectControl : public NetOrderFlexible {
public:
    NetOrderPlayerDirectControl(uint32_t craft, bool on, const Vector3& point);
    int32_t GetSize() const override { return 18; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_craft;
    bool m_on;
    Vector3 m_point;
};

class NetOrderFireWeapon : public NetOrderFlexible {
public:
    NetOrderFireWeapon(uint32_t craft, int32_t weapon, bool firing, bool direct);
    int32_t GetSize() const override { return 11; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_craft;
    int32_t m_weapon;
    bool m_firing;
    bool m_direct;
};

class NetOrderSetEnergyAllocation : public NetOrderFlexible {
public:
    // The split is weapons, shields, engines.
    NetOrderSetEnergyAllocation(uint32_t object, float weapons, float shields, float engines,
                                int32_t control0, int32_t control1);
    int32_t GetSize() const override { return 25; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_object;
    float m_split[3];
    int32_t m_control[2];
};

class NetOrderPerformDedicatedRepair : public NetOrderFlexible {
public:
    NetOrderPerformDedicatedRepair(uint32_t craft, const bool flags[5]);
    int32_t GetSize() const override { return 10; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_craft;
    bool m_flags[5];
};

class NetOrderSetImpulseSpeedModifier : public NetOrderFlexible {
public:
    NetOrderSetImpulseSpeedModifier(uint32_t object, float modifier);
    int32_t GetSize() const override { return 9; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_object;
    float m_modifier;
};

class NetOrderSetCurrentTarget : public NetOrderFlexible {
public:
    static constexpr int32_t kGo = 5;
    NetOrderSetCurrentTarget(uint32_t object, uint32_t target);
    int32_t GetSize() const override { return 9; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_object;
    uint32_t m_target;
};

class NetOrderUseTarget : public NetOrderFlexible {
public:
    NetOrderUseTarget(uint32_t user, uint32_t target, int32_t slot);
    int32_t GetSize() const override { return 13; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_user;
    uint32_t m_target;
    int32_t m_slot;
};

class NetOrderDamage : public NetOrderFlexible {
public:
    static constexpr uint8_t kWeaponTorpedo = 2;
    NetOrderDamage(uint32_t source, uint32_t victim, float amount, uint8_t weaponKind, uint8_t detail,
                   uint8_t system, int32_t weaponIndex, bool hasVectors, const Vector3& direction,
                   const Vector3& point);
    int32_t GetSize() const override { return 45; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_source;
    uint32_t m_victim;
    float m_amount;
    uint8_t m_weaponKind;
    uint8_t m_detail;
    uint8_t m_system;
    int32_t m_weaponIndex;
    bool m_hasVectors;
    Vector3 m_direction;
    Vector3 m_point;
};

// Type 25: a craft's captain raises a skill (kind 1, skill 0..3) or the
// craft buys the next level of a system (kind 2, system 0..4) with its
// team's campaign points; the checks run again where it executes. Kind 3
// (no craft, index 0) is a player's confirm key while a mission script
// waits for it: the wait ends on every machine and in replays.
class NetOrderUpgradeCraft : public NetOrderFlexible {
public:
    static constexpr uint8_t kSkill = 1, kSystem = 2, kConfirmKey = 3;
    NetOrderUpgradeCraft(uint32_t craft, uint8_t kind, uint8_t index);
    int32_t GetSize() const override { return 7; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_craft;
    uint8_t m_kind;
    uint8_t m_index;
};

// Types 26..29: keyframes of a craft under direct control. 26 carries a
// position and a velocity; 27 a position, 28 three angles, 29 a velocity.
class NetOrderDirectEntity : public NetOrderFlexible {
public:
    NetOrderDirectEntity(uint8_t type, uint32_t object, uint32_t timeMs, const Vector3& first,
                         const Vector3& second = Vector3());
    int32_t GetSize() const override { return GetType() == NETORDER_DIRECTENTITYUPDATE ? 33 : 21; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_object;
    uint32_t m_timeMs;
    Vector3 m_first;
    Vector3 m_second;
};

class NetOrderDirectEntityUpdate : public NetOrderDirectEntity {
public:
    NetOrderDirectEntityUpdate(uint32_t object, uint32_t timeMs, const Vector3& position,
                               const Vector3& velocity)
        : NetOrderDirectEntity(NETORDER_DIRECTENTITYUPDATE, object, timeMs, position, velocity) {}
};
class NetOrderDirectEntityPosition : public NetOrderDirectEntity {
public:
    NetOrderDirectEntityPosition(uint32_t object, uint32_t timeMs, const Vector3& position)
        : NetOrderDirectEntity(NETORDER_DIRECTENTITYPOSITION, object, timeMs, position) {}
};
class NetOrderDirectEntityOrientation : public NetOrderDirectEntity {
public:
    NetOrderDirectEntityOrientation(uint32_t object, uint32_t timeMs, const Vector3& angles)
        : NetOrderDirectEntity(NETORDER_DIRECTENTITYORIENTATION, object, timeMs, angles) {}
};
class NetOrderDirectEntityVelocity : public NetOrderDirectEntity {
public:
    NetOrderDirectEntityVelocity(uint32_t object, uint32_t timeMs, const Vector3& velocity)
        : NetOrderDirectEntity(NETORDER_DIRECTENTITYVELOCITY, object, timeMs, velocity) {}
};

// 30: the ships a player bought on the purchase screen, by class id, for the
// issuing node's own team; the HUD checks the offer and the points again.
class NetOrderPurchaseShips : public NetOrderFlexible {
public:
    static constexpr int32_t kMaxShips = 3;
    NetOrderPurchaseShips(int32_t team, const uint32_t* classIds, int32_t count);
    int32_t GetSize() const override { return 3 + 4 * int32_t(m_classIds.size()); }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    int32_t m_team;
    std::vector<uint32_t> m_classIds;
};

class NetOrderSetWarpForever : public NetOrderFlexible {
public:
    NetOrderSetWarpForever(uint32_t craft, bool on);
    int32_t GetSize() const override { return 6; }
    void Execute(Transport& transport, int32_t node) override;
    void Serialize(NetOrderCursor& cursor) const override;
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);

    uint32_t m_craft;
    bool m_on;
};
