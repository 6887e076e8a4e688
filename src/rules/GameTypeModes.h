// The modes of play: each adds its own winning or losing condition to the
// common rules (GameType.h). Every mode derived from GameTypeToTheDeath
// also ends by the last-team-standing rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix34.h"
#include "core/Rect2f.h"
#include "rules/GameType.h"

// Teams (type 0) and alliances (type 3): the common rules alone.
class GameTypeTeamOrAlliance : public GameTypeToTheDeath {
public:
    bool IsTeamGame() const override { return true; }
};

class GameTypeCaptureTheFlag : public GameTypeToTheDeath {
public:
    GameTypeCaptureTheFlag();
    void Setup() override;
    void UpdateDisplay() override;
    bool IsFlag(uint32_t handle) const override;
    void CheckElimination(int32_t team) override;
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) const override;

    bool flagTowed[9] = {};
    int32_t towingTeam[9] = {};
    uint32_t flagHandle[9] = {};
    float lastReturnTime[9] = {};
    Matrix34 flagHome[9];
    std::string towedText, towingText;
    Rect2f towingRect, towedRect;

private:
    void CheckTowing(int32_t team, const GameTypeObject& flag);
    void CheckReturn(int32_t team, const GameTypeObject& flag);
};

class GameTypeAssault : public GameTypeToTheDeath {
public:
    GameTypeAssault();
    void UpdateDisplay() override;
    void CheckVictory() override;
    void OnLocalVictory() override;
    void OnLocalDefeat() override;
    // The timer line of the local role: "left mm:ss right".
    std::string TimerText() const;

    std::string defenderLeft, defenderRight, attackerLeft, attackerRight, observerLeft, observerRight;
    Rect2f timerRect;
};

class GameTypeDefendPlanet : public GameTypeToTheDeath {
public:
    void Setup() override;
    void CheckElimination(int32_t team) override;

    uint32_t homePlanet[9] = {};
};

class GameTypeColonizePlanets : public GameTypeToTheDeath {
public:
    void Setup() override;
    void CheckVictory() override;
    void OnLocalVictory() override;
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) const override;

    std::vector<uint32_t> planets;
    int32_t planetsToWin = 1;
    bool colonized = false;
    int32_t winningSide = -1;
};

class GameTypeCollectAurex : public GameTypeToTheDeath {
public:
    static constexpr int32_t kSides = 8;

    GameTypeCollectAurex();
    void Setup() override;
    void CheckVictory() override;
    void OnLocalVictory() override;
    void OnLocalDefeat() override;
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) const override;

    float milestone[kSides] = {};
    float aurexGoal = 0.0f;
    bool aurexVictory = false;
    bool winningSide[kSides] = {};
};

class GameTypePlanetConquer : public GameTypeToTheDeath {
public:
    GameTypePlanetConquer();
    void CheckVictory() override;
};

// The points of a location text ("x y width height"); false when it does not
// hold four numbers.
bool ReadLocationRect(const char* text, Rect2f& out);
