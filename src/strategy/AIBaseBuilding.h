// The base-building planner of one computer team: where a placed unit (a
// starbase, or a station a construction rig builds) goes. A base is a
// centre in the horizontal plane (the home starbase, a point on a ring
// around a planet, or a resource field) with 1000 candidate spots on
// square rings 65 apart; a spot that took an order is blocked for the next
// 20 placements. The team's build step asks the planner; the planner gives
// the rig its BUILD order at the first good spot. Every line goes to
// "AIPLOG".
//
// Threads: main thread (the game cycle). State: simulation state, saved
// in the team's "[AI_Team]" record.
#pragma once

#include <cstdint>

#include "core/Vector3.h"

class AIP;
class FileReader;
class FileWriter;
class GameObject;
class GameObjectClass;

class AI_Base_Building {
public:
    static constexpr int32_t kBases = 10;
    static constexpr int32_t kSpots = 1000;
    static constexpr float kSpotSpacing = 65.0f;
    // A spot that took an order stays blocked for this many placements.
    static constexpr int16_t kBlockedPlacements = 20;
    static constexpr int32_t kStartDelay = 10;
    static constexpr int32_t kDelayOver = 999;
    static constexpr float kMiningCheckRadius = 500.0f;
    // A base farther than this from the best resource field's threat is
    // dropped (slot 0 has its own, larger, limit).
    static constexpr float kHomeThreatLimit = 50.0f;
    static constexpr float kBaseThreatLimit = 3.0f;

    struct Base {
        float x = 0.0f, z = 0.0f;
        uint32_t centerId = 0;
        int16_t locationOffLimits[kSpots] = {};
        bool isValid = false;
        float score = 0.0f;  // not saved
        void Clear() { *this = Base(); }
    };

    AI_Base_Building();
    virtual ~AI_Base_Building() = default;

    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w);

    // The placement for rig (or producer) r of class c at requested base
    // a, with the team's profile's weights. True when a BUILD was given.
    bool PlaceFor(GameObject& r, GameObjectClass& c, int32_t a, const AIP& profile);

    // The spot's offset from its base's centre (x, z): spot 0 the centre,
    // then square rings, each row by row and left to right.
    static void SpotOffset(int32_t spot, float& dx, float& dz);
    // The team's threat score of a point: 0.0005 x the death value when it
    // is negative, less 0.01 x the threat of the point's cell.
    static float ThreatScore(int32_t team, float x, float z);
    // A resource holder's score for class c (0 without a record).
    float ResourceScore(int32_t team, const GameObject& field, const GameObjectClass& c) const;

    // Base slot i (0..9) built around the object; false above 9.
    bool SetBase(int32_t i, GameObject& centre);
    bool ChoosePlanetBase(int32_t a);
    bool ChooseResourceBase(int32_t a, int32_t team, const GameObjectClass& c);

    const Base& GetBase(int32_t i) const { return m_bases[ClampBase(i)]; }
    Base& GetBase(int32_t i) { return m_bases[ClampBase(i)]; }
    // Base 0's centre while it is valid: the team's home point.
    bool HomePoint(Vector3& out) const;
    // A requested base number as a slot: 0..9, negative 0.
    static int32_t ClampBase(int32_t a) { return a < 0 ? 0 : a >= kBases ? kBases - 1 : a; }

    float resource_veridium_tendency = 0.0f, resource_aurex_tendency = 0.0f, resource_metal_tendency = 0.0f,
          resource_distance_multiplier = 0.0f, resource_health_multiplier = 0.0f;
    int32_t m_wait_a_minute = kStartDelay;
    int32_t m_base_count = 0;
    int32_t m_current_base = -1;

private:
    void CopyWeights(const AIP& profile);
    void Rescore(int32_t team);
    bool HasMiningStationAt(int32_t a, int32_t team) const;
    void FindBase(int32_t a, GameObject& r, const GameObjectClass& c, int32_t team);
    bool TrySpots(int32_t b, int32_t a, GameObject& r, GameObjectClass& c);

    Base m_bases[kBases];
};

// The planner of a team slot; null before the team's record exists.
AI_Base_Building* BaseBuildingOf(int32_t team);
