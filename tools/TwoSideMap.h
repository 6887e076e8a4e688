// What the two-side map tools share: a map of two start points on its
// diagonal, the start paths, and the instant-action session of a concord
// human on team 1 against a medium skarn computer on team 2, with every
// value a new record draws at random fixed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "NewMapWorld.h"
#include "net/GameSetup.h"
#include "net/SaveGameFile.h"
#include "services/SavedGameDetails.h"

// The last file version whose header carries the "INST" details record.
inline constexpr int32_t kSessionFileVersion = 2299;
inline constexpr int32_t kSessionSeed = 453;
// Race numbers in the order of "races.odf".
inline constexpr int32_t kRaceSkarn = 0;
inline constexpr int32_t kRaceConcord = 1;

// A square map of side size for two players starting at (start1, start1)
// and (start2, start2), halfway up its height.
inline void DescribeTwoStartMap(MPMapDescriptor& d, const char* description, float size, int32_t gameTypeMask,
                                float start1, float start2) {
    d.m_description.Set(description);
    d.m_creatorName.Set("Palisade");
    d.m_minExtent = Vector3(0.0f, d.m_minExtent.y, 0.0f);
    d.m_size = Vector3(size, d.m_size.y, size);
    d.m_gameTypeMask = gameTypeMask;
    d.m_numPlayers = 2;
    const float y = d.m_minExtent.y + 0.5f * d.m_size.y;
    for (int i = 0; i < MPMapDescriptor::kSlotCount; ++i) d.GetSlot(i)->m_type.Set("empty");
    d.GetSlot(1)->m_type.Set("player");
    d.GetSlot(1)->m_position = Vector3(start1, y, start1);
    d.GetSlot(2)->m_type.Set("player");
    d.GetSlot(2)->m_position = Vector3(start2, y, start2);
    d.CountStartLocations();
}

// The teams' start points as the paths "Camera_1", "Camera_2".
inline void AddStartPaths(const MPMapDescriptor& d) {
    for (int team = 1; team <= 2; ++team) {
        char label[16];
        std::snprintf(label, sizeof label, "Camera_%d", team);
        (new AiPath(label))->AppendPoint(d.GetSlot(team)->m_position);
    }
}

// A set-up on the map, with everything a new record draws at random fixed.
inline void FixSetup(GameSetup& setup, const MPMapDescriptor& descriptor, const char* mapFile,
                     int32_t gameType) {
    GameSetupDetails& d = setup.GetDetails();
    d.m_sessionId = plat::Guid();
    d.m_savedGameId = plat::Guid();
    d.m_seed = kSessionSeed;
    setup.SetMapDescriptor(&descriptor);
    setup.SetMapFileRaw(mapFile);
    std::snprintf(d.m_mapName, sizeof d.m_mapName, "%s", descriptor.m_description.c_str());
    setup.SetPlayerLimit(descriptor.m_numPlayers);
    setup.SetGameType(gameType);
}

// The session file at path: the concord human against the medium skarn
// computer on mapFile, titled title, stamped at stamp. A time limit of 0
// leaves the set-up's own.
inline bool WriteTwoSideSession(const MPMapDescriptor& descriptor, const char* path, const char* mapFile,
                                int32_t gameType, int64_t stamp, const char* title, bool randomMap = false,
                                int32_t timeLimit = 0) {
    GameSetup setup(nullptr, true, 0, 0);
    FixSetup(setup, descriptor, mapFile, gameType);
    setup.SetSlotType(0, SetupSlotType::Human);
    setup.SetSlotTeam(0, 1);
    setup.SetSlotColor(0, 1);
    setup.SetSlotRace(0, kRaceConcord);
    setup.SetSlotType(1, SetupSlotType::ComputerMedium);
    setup.SetSlotTeam(1, 2);
    setup.SetSlotColor(1, 2);
    setup.SetSlotRace(1, kRaceSkarn);
    if (timeLimit > 0) setup.SetTimeLimit(timeLimit);
    // A random map draws its box and start paths as the game opens.
    setup.GetDetails().m_randomMap = randomMap;
    FileWriterDisk w(path);
    if (w.IsFailed()) return false;
    return WriteSaveHeader(w, false, kSessionFileVersion) &&
           SaveDetailsInstantAction(int32_t(stamp), title).Write(w) &&
           descriptor.Write(w, kSessionFileVersion) && setup.SaveSession(w, kSessionFileVersion) &&
           !w.IsFailed();
}
