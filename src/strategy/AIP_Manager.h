// The AI profile manager: one profile per ".aip" file of the folder
// "AIPs", read once when the AI starts. Teams never read profile files
// during a game: a switch copies a manager profile into the team's own
// and shares its build list. The manager saves the per-team built counts
// of those lists ("[AIP Built Counts]").
//
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class AIP;
class FileReader;
class FileWriter;

class AIP_Manager {
public:
    AIP_Manager() = default;
    ~AIP_Manager();
    AIP_Manager(const AIP_Manager&) = delete;
    AIP_Manager& operator=(const AIP_Manager&) = delete;

    void Reset() { m_initialised = false; }
    // Scans "AIPs" once; nothing when already initialised.
    void Init();
    // Every "*.aip" of the folder, by name without regard to case, so that
    // the saved built counts line up on every machine.
    void Scan(const char* folder);
    // The first profile named so (no case); null for none.
    AIP* Find(const char* name) const;
    // False (logged) when no profile has the name: the team's stays.
    bool SwitchTeamProfile(AIP& team, const char* name) const;
    bool SaveBuiltCounts(FileWriter& w) const;
    bool LoadBuiltCounts(FileReader& r);
    void Destroy();

    int32_t GetCount() const { return int32_t(m_profiles.size()); }
    AIP* Get(int32_t i) const { return i >= 0 && i < GetCount() ? m_profiles[size_t(i)].get() : nullptr; }
    bool IsInitialised() const { return m_initialised; }

private:
    std::vector<std::unique_ptr<AIP>> m_profiles;
    bool m_initialised = false;
};

// The AI manager's profile manager while an AI exists; null otherwise.
AIP_Manager* GetAIPManager();
void CreateAIPManager();
void DeleteAIPManager();
