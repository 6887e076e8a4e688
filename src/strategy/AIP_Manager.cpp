/*
 * Holds the one global list of AI profiles: fills it from a folder scan, finds profiles by name,
 * and saves or restores their built counts. CreateAIPManager runs Init, which loads the profiles
 * in sorted name order. That order is the only link between a saved section and its profile, since
 * no name is written with the counts. LoadBuiltCounts therefore needs the same profiles loaded as
 * when the counts were saved, and it changes no list until the whole block has been read.
 */
#include "strategy/AIP_Manager.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/LFileSystem.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "strategy/AIP.h"

namespace {

AIP_Manager* g_manager = nullptr;

// The length test comes first so that name + n - 4 stays inside the string. "a.aip" has n = 5 and
// is compared from index 1; a bare ".aip" has n = 4 and is refused.
bool HasAipExtension(const char* name) {
    const size_t n = std::strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".aip") == 0;
}

}  // namespace

AIP_Manager* GetAIPManager() { return g_manager; }

void CreateAIPManager() {
    // A second call keeps the existing manager, so profile pointers already handed out stay valid.
    if (g_manager) return;
    g_manager = new AIP_Manager();
    g_manager->Reset();
    g_manager->Init();
}

void DeleteAIPManager() {
    if (!g_manager) return;
    g_manager->Destroy();
    delete g_manager;
    g_manager = nullptr;
}

AIP_Manager::~AIP_Manager() { Destroy(); }

void AIP_Manager::Init() {
    if (m_initialised) return;
    m_profiles.clear();
    m_profiles.reserve(50);
    Scan("AIPs");
    // Set even when the scan found no folder, so a later Init does not scan again until Reset or
    // Destroy clears the flag.
    m_initialised = true;
}

void AIP_Manager::Scan(const char* folder) {
    if (!g_pDataFileSystem || !folder) return;
    const LFileSystem::Directory* dir = g_pDataFileSystem->FindDirectory(folder);
    if (!dir) return;
    std::vector<std::string> names;
    for (int32_t i = 0; i < dir->m_files.Count(); ++i) {
        const char* name = dir->m_files[i]->m_name.c_str();
        if (HasAipExtension(name)) names.push_back(name);
    }
    // The folder's own order differs between file systems; the built
    // counts are saved in profile order.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    for (const std::string& name : names) {
        LLOG(AIP_HEADERS, LOG_LOG, "Creating new aip...\n");
        auto profile = std::make_unique<AIP>(0);
        LLOG(AIPLOG, LOG_LOG, "Loading aip: %s\n", name.c_str());
        // A profile that fails to load is freed with its unique_ptr at the end of the pass, and
        // the ones after it take lower indices.
        if (profile->LoadAIP(name.c_str(), true)) m_profiles.push_back(std::move(profile));
        LLOG(AIP_HEADERS, LOG_LOG, "Finding next aip...\n");
    }
}

AIP* AIP_Manager::Find(const char* name) const {
    if (!name) return nullptr;
    for (const auto& p : m_profiles)
        if (strcasecmp(p->GetName().c_str(), name) == 0) return p.get();
    return nullptr;
}

bool AIP_Manager::SwitchTeamProfile(AIP& team, const char* name) const {
    const AIP* source = Find(name);
    if (!source) {
        LLOG(AIPLOG, LOG_WARN, "Couldn't find AIP %s.\n", name ? name : "");
        return false;
    }
    team.SwitchTo(*source);
    return true;
}

bool AIP_Manager::SaveBuiltCounts(FileWriter& w) const {
    bool ok = true;
    for (const auto& p : m_profiles) {
        // The write stands left of && so that it still runs after an earlier failure; ok only
        // remembers that one happened.
        ok = FileWriteSection(w, "[AIP Built Counts]") && ok;
        const std::vector<AIPBuildList>& lists = p->BuildLists();
        // A profile without a build list still writes its section, with a count of 0, which keeps
        // the sections after it in step with their profiles.
        const int32_t count = p->HasBuildList() ? int32_t(lists.size()) : 0;
        ok = FileWriteInt(w, count, "NumClasses") && ok;
        for (int32_t l = 0; l < count; ++l) {
            const std::vector<AIPBuildEntry>& entries = lists[size_t(l)].entries;
            ok = FileWriteInt(w, int32_t(entries.size()), "undefint") && ok;
            for (const AIPBuildEntry& e : entries)
                for (int32_t t = 0; t < AIPBuildEntry::kTeams; ++t)
                    ok = FileWriteInt(w, e.builtCounts[t], "undefint") && ok;
        }
    }
    return ok;
}

bool AIP_Manager::LoadBuiltCounts(FileReader& r) {
    struct Staged {
        AIPBuildEntry* entry;
        int32_t counts[AIPBuildEntry::kTeams];
    };
    // Counts wait here until the last read has succeeded, so a refused file leaves the lists as
    // they were. The entry pointers stay good because nothing resizes the lists in between.
    std::vector<Staged> staged;
    auto refuse = [](const char* what, int32_t value) {
        LLOG(AIPLOG, LOG_WARN, "AIP_Manager::LoadBuiltCounts(): %s %d; the built counts are refused\n", what,
             int(value));
        return false;
    };
    for (const auto& p : m_profiles) {
        int32_t lists = 0;
        if (!FileReadSection(r, "[AIP Built Counts]") || !FileReadInt(r, lists))
            return refuse("a short section of profile", int32_t(&p - &m_profiles[0]));
        // Every stored list holds at least its entry count.
        if (lists < 0 || int64_t(lists) * 4 > r.Remaining()) return refuse("NumClasses", lists);
        std::vector<AIPBuildList>& own = p->BuildLists();
        const int32_t have = p->HasBuildList() ? int32_t(own.size()) : 0;
        for (int32_t l = 0; l < lists; ++l) {
            int32_t entries = 0;
            if (!FileReadInt(r, entries)) return refuse("a short list of", entries);
            // The product is taken in 64 bits: 600 million entries times 4 is already past the
            // int32_t range. The bound also keeps a bad count from driving a long loop.
            if (entries < 0 || int64_t(entries) * AIPBuildEntry::kTeams * 4 > r.Remaining())
                return refuse("entry count", entries);
            // Counts apply only to a list of the same length; others are
            // read past.
            const bool apply = l < have && size_t(entries) == own[size_t(l)].entries.size();
            for (int32_t e = 0; e < entries; ++e) {
                // A null entry marks counts that are read only to keep the reader in step.
                Staged s{apply ? &own[size_t(l)].entries[size_t(e)] : nullptr, {}};
                for (int32_t& c : s.counts)
                    if (!FileReadInt(r, c)) return refuse("a short entry of", entries);
                if (apply) staged.push_back(s);
            }
        }
    }
    for (const Staged& s : staged) std::memcpy(s.entry->builtCounts, s.counts, sizeof s.counts);
    return true;
}

// Frees the profiles, so pointers from Find or Get end here. DeleteAIPManager calls it and the
// destructor calls it again, which then finds an empty list.
void AIP_Manager::Destroy() {
    m_profiles.clear();
    m_initialised = false;
}
