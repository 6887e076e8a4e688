// The rules of the running game: who still plays, who has won and who has
// lost, the time limit, the respawns per team and the ending. One game type
// exists while a game is open, made from the set-up's game type as the level
// opens, asked every game cycle whether the game is decided, deleted as the
// game closes. The common rules live in GameTypeGeneral and
// GameTypeToTheDeath; the modes (GameTypeModes.h) override a few steps.
//
// Threads: main thread. State: simulation state, decided inside the
// lockstep cycle from synchronised state only; what is shown (overlay text,
// chat lines, advisor events, music) is local and draws on no generator.
#pragma once

#include <cstdint>
#include <string>

#include "core/Matrix34.h"
#include "core/Vector3.h"

class FileReader;
class FileWriter;
class GameSetup;
class Race;

extern int g_minutesToWin;
extern float cfg_GAME_OVER_DELAY;
extern int cfg_ScoreCheck;
extern int cfg_redShirtAchievementNumPlayers;
extern int cfg_MINUTE_WARNING;
extern int cfg_lastManStandingAchievementNumPlayers;

// What a rule needs to know of one object.
struct GameTypeObject {
    bool live = false;  // resolves and is not flagged dead
    bool craft = false;
    int32_t team = 0;
    Matrix34 transform;
};

// What the rules need from above: objects and crafts (object model),
// planets and starbases (space terrain), the towing beam (weapons), the
// screen (interface, HUD), the advisor (object model's advisor events) and
// the loop stack (program). Unset entries answer as for none.
struct GameTypeServices {
    // Whether the team has a craft that counts for it: in the global craft
    // list, not a copy, of the team, not derelict, not a planet, not
    // excluded by its class; withoutDestroyed also skips destroyed crafts
    // and the current focus object.
    bool (*teamHasCraft)(int32_t team, bool withoutDestroyed) = nullptr;
    // Craft::ShipDestroyed with no killer for every craft of the team that
    // is not a copy, not destroyed and not dead.
    void (*destroyTeamCrafts)(int32_t team) = nullptr;
    bool (*lookupObject)(uint32_t handle, GameTypeObject& out) = nullptr;
    // The whole transform; zeroVelocity also stops the object.
    void (*placeObject)(uint32_t handle, const Matrix34& transform, bool zeroVelocity) = nullptr;
    // The nearest live craft within radius other than the excluded one; 0 none.
    uint32_t (*nearestCraft)(const Vector3& point, float radius, uint32_t excluded) = nullptr;
    // Builds the flag ("zflag") of a team, hidden from the debriefing, named
    // and with the team's race; the mission gives it a unit process and no
    // team picks it as a target. Its handle, or 0.
    uint32_t (*buildFlag)(int32_t team, const Vector3& position, const char* name) = nullptr;

    // The colonizable planets of the global planet list, in list order.
    int32_t (*colonizablePlanets)(uint32_t* handles, int32_t capacity) = nullptr;
    void (*givePlanetToTeam)(uint32_t planet, int32_t team) = nullptr;
    // The team of the nearest live starbase within radius; -1 none.
    int32_t (*nearestStarbaseTeam)(const Vector3& point, float radius) = nullptr;
    // The Aurex a team has collected.
    float (*teamAurex)(int32_t team) = nullptr;
    // The craft firing the beam that holds the object, 0 when none fires
    // it; false when no beam holds it.
    bool (*towedBy)(uint32_t object, uint32_t& tower) = nullptr;
    // Cuts and removes the beam holding the object and tells the tower STOP.
    void (*releaseTow)(uint32_t object, uint32_t tower) = nullptr;

    // Presentation: the overlay text (removed with the id it gave), chat
    // lines, advisor events (at an object when one is named).
    int32_t (*showOverlayText)(const char* text, float x, float y, float size,
                               const float colour[4]) = nullptr;
    void (*removeOverlayText)(int32_t id) = nullptr;
    void (*addChatLine)(const char* text, const float colour[4]) = nullptr;
    void (*playAdvisorEvent)(int32_t number, uint32_t atObject, const Race* race) = nullptr;
    void (*drawTextBesideRect)(const char* text, float x, float y, float w, float h, int32_t side,
                               const float colour[4]) = nullptr;
    // The game has ended: the debriefing takes over (the loop stack).
    void (*gameEnded)() = nullptr;
};
GameTypeServices& GetGameTypeServices();

class GameType {
public:
    virtual ~GameType();

    virtual void Start();
    virtual void Setup();
    virtual void Update();
    virtual void UpdateDisplay();
    virtual bool IsMissionGame() const { return false; }
    virtual void SetMissionFlag() {}
    virtual bool IsMissionFlagSet() const { return false; }
    virtual bool IsTeamGame() const { return false; }
    virtual bool Load(FileReader& reader);
    virtual bool Save(FileWriter& writer) const;
    virtual bool HasGeneralRules() const { return false; }
    virtual bool IsFlag(uint32_t /*handle*/) const { return false; }

    int32_t GetRespawnsPerTeam() const { return respawnsPerTeam; }
    int32_t GetTimeLimit() const { return timeLimit; }
    int32_t GetTimeLeft() const { return timeLeft; }
    bool HasTimeLimit() const { return GetTimeLimit() >= 0; }
    void SetRespawnsPerTeam(int32_t n) { respawnsPerTeam = n; }
    void SetTimeLimit(int32_t seconds) { timeLimit = seconds; }
    void SetTimeLeft(int32_t seconds) { timeLeft = seconds; }

    bool timeWarningGiven = false;
    bool timeExpiredAnnounced = false;
    int32_t respawnsPerTeam = 0;
    int32_t timeLimit = 1500;
    int32_t timeLeft = 1500;
    bool teamAlive[9] = {true, true, true, true, true, true, true, true, true};
    // The set-up's game type this object was made for (MakeGameType).
    int32_t typeNumber = 0;
};

class GameTypeUnknown : public GameType {
public:
    void Start() override {}
    void Setup() override {}
    void Update() override {}
    void UpdateDisplay() override {}
    bool Load(FileReader&) override { return true; }
    bool Save(FileWriter&) const override { return true; }
};

class GameTypeGeneral : public GameType {
public:
    static constexpr int32_t NOT_IN_GAME = 0, PLAYING = 1, ELIMINATED = 2, LOST = 3, VICTORIOUS = 4;

    ~GameTypeGeneral() override;

    void Start() override;
    void Update() override;
    void UpdateDisplay() override {}
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) const override;
    bool HasGeneralRules() const override { return true; }

    void ShowMessage(const char* key);
    virtual void CheckVictory() {}
    void AwardHighestScore();
    bool CheckTimeLimit();
    // The minute warning and the expiry line, each once.
    void CheckTimeLimitAnnouncements();
    bool CheckNoHumanLeft();
    virtual void CheckElimination(int32_t /*team*/) {}
    virtual void SetTeamWon(int32_t team);
    virtual void OnLocalTeamEliminated();
    void AnnounceTeamEliminated(int32_t team);
    virtual void OnLocalVictory();
    virtual void OnLocalDefeat();
    virtual void UpdateAliveFlags() {}

    bool IsGameOver();
    bool IsTeamPlaying(int32_t team) const;
    int32_t GetTeamState(int32_t team) const;
    void SetTeamState(int32_t team, int32_t state);
    void EliminateTeam(int32_t team);
    void CheckGameOver();
    void StartEnding();
    void FinishEnding();
    // The teamAlive recomputation of the last-team-standing rule.
    void RecomputeAliveFlags();
    // Side of the slot that plays the team, else 0; -1 without a set-up.
    static int32_t SideOfTeam(int32_t team);
    // Every team of the occupied slots of the side wins.
    void SetSideWon(int32_t side);

    int32_t teamState[9] = {};
    int32_t messageId = -1;
    bool messageShown = false;
    int32_t localTeam = 0;
    bool endingStarted = false;
    bool endingFinished = false;
    float endingStartTime = 0.0f;

protected:
    void PlayEvent(int32_t number, uint32_t atObject = 0) const;
    // The last-team-standing rule's steps after the time limit.
    void LastTeamStanding();
};

class GameTypeDLLMission : public GameTypeGeneral {
public:
    bool IsMissionGame() const override { return !MissionFlag(); }
    void SetMissionFlag() override { MissionFlag() = true; }
    bool IsMissionFlagSet() const override { return MissionFlag(); }
    bool HasGeneralRules() const override { return false; }
    bool Load(FileReader&) override { return true; }
    bool Save(FileWriter&) const override { return true; }
    void CheckVictory() override;
    void CheckElimination(int32_t team) override;
    void UpdateAliveFlags() override;

    // One flag for the whole program; clear when a game opens.
    static bool& MissionFlag();
};

class GameTypeToTheDeath : public GameTypeGeneral {
public:
    void UpdateDisplay() override;
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) const override;
    void CheckVictory() override;
    void CheckElimination(int32_t team) override;
    void SetTeamWon(int32_t team) override;

    bool eliminationShown = false;
};

// The current game type, or null outside a game.
GameType* GetGameType();
GameTypeGeneral* GetGeneralGameType();
// Makes the game type of the set-up's type (a random map reports 0) and
// keeps it as the current one, replacing any earlier one.
GameType* CreateGameType(const GameSetup* setup);
void DeleteGameType();
// Makes type the current one and hands back the one it replaces, which the
// caller then owns.
GameType* ReplaceGameType(GameType* type);
// The class of a game type number, without keeping it.
GameType* MakeGameType(int32_t type);

// The game type's world block of saved games: the game type number, then
// the fields of its class. A save holds no set-up, so the loader makes the
// class the number names when it differs from the current one.
bool SaveGameTypeBlock(FileWriter& writer);
bool LoadGameTypeBlock(FileReader& reader);

// The game type of the running game is a mission (no game type: false).
bool IsMissionGame();
// A game type exists and it is over.
bool IsCurrentGameOver();
