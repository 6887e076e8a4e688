/*
 * Keeps the front end's lasting state: the player's settings, the entries of the loaded campaign
 * with the selected one, and the campaign state. Settings are read when the manager is constructed
 * and written when it is destroyed, so opening and closing it brackets their life. LoadCampaign
 * fills the list, the selection methods move an index through it, and PrepareCurrentMission copies
 * the choice into the campaign state. The campaign services and the transport reach that state
 * through callbacks, which are set on opening and removed before the manager is deleted.
 */
#include "shell/FrontEndGameManager.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "platform/PlatFiles.h"
#include "services/Localized_Strings.h"
#include "services/SaveFolder.h"
#include "net/Transport.h"
#include "services/UserProfile.h"

namespace {

// Null outside the open period. The callbacks read this variable on each call instead of holding a
// pointer of their own.
FrontEndGameManager* s_manager = nullptr;

// Byte offsets of "shell.set".
constexpr size_t kHeaderBytes = 2;
constexpr size_t kLoginBytes = FrontEndGameManager::kLoginFirstBytes +
                               FrontEndGameManager::kLoginSecondBytes + FrontEndGameManager::kLoginThirdBytes;
// A settings file is never larger than the login and the name.
constexpr size_t kMaxSettingsBytes = kHeaderBytes + kLoginBytes + FrontEndGameManager::kNameBytes;

// Copies text into a fixed field, cut (with a log line naming what) when too long.
void CopyField(char* field, size_t size, const char* text, const char* what) {
    // Null counts as empty text. One byte is kept for the terminator: 20 characters for a 16-byte
    // field leave 15.
    const char* t = text ? text : "";
    const size_t length = std::strlen(t);
    if (length >= size)
        LLOG(LOG_SYSTEM, LOG_WARN, "The %s is %zu characters long: cut to %zu\n", what, length, size - 1);
    const size_t n = length < size ? length : size - 1;
    std::memcpy(field, t, n);
    // The whole rest is zeroed, not just one terminator, because WriteSettingsBytes saves the full
    // field and would otherwise write out the tail of an older, longer text.
    std::memset(field + n, 0, size - n);
}

// A field read from the file: terminated whatever the file held.
void ReadField(char* field, size_t size, const uint8_t* data) {
    std::memcpy(field, data, size);
    // A field that the file filled completely loses its last character here.
    field[size - 1] = '\0';
}

std::string SettingsPath() { return GetSaveFolder(true) + "/" + FrontEndGameManager::kSettingsFile; }

}  // namespace

// ---------------------------------------------------------------------------
// MissionInfo

MissionInfo::MissionInfo(const LXMLElement* element) : m_element(element ? element->Clone() : nullptr) {}

// The element is this object's own clone, so an entry outlives the document that LoadCampaign read
// it from.
MissionInfo::~MissionInfo() { delete m_element; }

// Without an element the getters give the same result as for a missing attribute: empty text or 0.
const char* MissionInfo::GetFile() const { return m_element ? m_element->GetAttribute("file", "") : ""; }
int32_t MissionInfo::GetDate() const { return m_element ? m_element->GetAttributeInt("date", 0) : 0; }
const char* MissionInfo::GetImage() const { return m_element ? m_element->GetAttribute("image", "") : ""; }
int32_t MissionInfo::GetNumShips() const { return m_element ? m_element->GetAttributeInt("numShips", 0) : 0; }
int32_t MissionInfo::GetFreeCommandPoints() const {
    return m_element ? m_element->GetAttributeInt("freeCPs", 0) : 0;
}
int32_t MissionInfo::GetSkipPoints() const {
    return m_element ? m_element->GetAttributeInt("skipPoints", 0) : 0;
}
// Unlike the other text getters this returns null, never "", when no hero is named.
const char* MissionInfo::GetHero() const {
    const char* hero = m_element ? m_element->GetAttribute("hero", "") : "";
    return hero[0] ? hero : nullptr;
}
// The output is overwritten in either case and is empty when the result is false.
bool MissionInfo::GetPostMovie(LStr& out) const {
    out.Set(m_element ? m_element->GetAttribute("postbink", "") : "");
    return !out.IsEmpty();
}
const char* MissionInfo::GetElementName() const { return m_element ? m_element->GetName() : ""; }
LStr MissionInfo::GetDisplayName() const {
    LStr name(LocalizedText("mission_select"));
    name.Append(GetFile());
    return name;
}

// ---------------------------------------------------------------------------
// FrontEndGameManager: settings

FrontEndGameManager::FrontEndGameManager() { LoadSettings(); }

FrontEndGameManager::~FrontEndGameManager() { SaveSettings(); }

// The layout is a reserved byte, the log-on flag, the three login fields when the flag is 1, then
// the player's name. Every check comes before the first member is changed, so a refused file
// leaves the defaults whole.
bool FrontEndGameManager::ReadSettingsBytes(const uint8_t* data, size_t size) {
    if (!data || size < kHeaderBytes) {
        LLOG(LOG_SYSTEM, LOG_WARN, "%s is %zu bytes: too short, defaults kept\n", kSettingsFile, size);
        return false;
    }
    const uint8_t flag = data[1];
    if (flag > 1) {
        LLOG(LOG_SYSTEM, LOG_WARN, "%s has the log-on flag %u (not 0 or 1): defaults kept\n", kSettingsFile,
             unsigned(flag));
        return false;
    }
    // The size needed depends on the flag, so it can be worked out only after the flag is checked.
    // Extra bytes after the name are ignored.
    const size_t wanted = kHeaderBytes + (flag ? kLoginBytes : 0) + kNameBytes;
    if (size < wanted) {
        LLOG(LOG_SYSTEM, LOG_WARN, "%s is %zu bytes, %zu wanted: defaults kept\n", kSettingsFile, size,
             wanted);
        return false;
    }
    // Kept only so that the next save writes the same byte back.
    m_reserved = data[0];
    m_storedLogin = flag != 0;
    const uint8_t* p = data + kHeaderBytes;
    if (m_storedLogin) {
        ReadField(m_loginFirst, sizeof(m_loginFirst), p);
        ReadField(m_loginSecond, sizeof(m_loginSecond), p + kLoginFirstBytes);
        // The third field held a password in the clear: older files are read
        // past it, and it is never kept.
        p += kLoginBytes;
    } else {
        // Ending the texts is enough here: the fields are saved only with the log-on flag set, and
        // SetStoredLogin refills both completely.
        m_loginFirst[0] = m_loginSecond[0] = '\0';
    }
    ReadField(m_playerName, sizeof(m_playerName), p);
    return true;
}

// Field order and sizes must match ReadSettingsBytes. The zeroed third field keeps its full length
// so that the name stays at the offset the reader expects.
std::vector<uint8_t> FrontEndGameManager::WriteSettingsBytes() const {
    std::vector<uint8_t> out;
    out.reserve(kMaxSettingsBytes);
    out.push_back(m_reserved);
    out.push_back(m_storedLogin ? 1 : 0);
    if (m_storedLogin) {
        out.insert(out.end(), m_loginFirst, m_loginFirst + kLoginFirstBytes);
        out.insert(out.end(), m_loginSecond, m_loginSecond + kLoginSecondBytes);
        // The password field stays zeroed.
        out.insert(out.end(), size_t(kLoginThirdBytes), uint8_t(0));
    }
    out.insert(out.end(), m_playerName, m_playerName + kNameBytes);
    return out;
}

void FrontEndGameManager::LoadSettings() {
    std::string bytes;
    const std::string path = SettingsPath();
    // The limit is one above the largest valid size, so a file that is a byte too long can still
    // arrive here and be refused by the size check below.
    plat::ReadFileResult read = plat::ReadRegularFile(path.c_str(), kMaxSettingsBytes + 1, bytes);
    // The data file system is the second choice, asked whenever the save folder gave no readable
    // file.
    if (read != plat::ReadFileResult::kRead && g_pDataFileSystem) {
        if (LFileSystem::File* file = g_pDataFileSystem->FindFileByPath(kSettingsFile)) {
            if (file->m_size <= kMaxSettingsBytes) {
                bytes.assign(file->m_size, '\0');
                // An empty file counts as read without a load call; ReadSettingsBytes then refuses
                // it as too short.
                if (file->m_size == 0 || g_pDataFileSystem->LoadFile(file, bytes.data(), file->m_size))
                    read = plat::ReadFileResult::kRead;
            } else {
                read = plat::ReadFileResult::kTooBig;
            }
        }
    }
    // Having no settings file yet is normal, so the defaults stand without a warning.
    if (read == plat::ReadFileResult::kMissing) return;
    if (read != plat::ReadFileResult::kRead) {
        LLOG(LOG_SYSTEM, LOG_WARN, "%s cannot be read: defaults kept\n", kSettingsFile);
        return;
    }
    if (bytes.size() > kMaxSettingsBytes) {
        LLOG(LOG_SYSTEM, LOG_WARN, "%s is longer than %zu bytes: defaults kept\n", kSettingsFile,
             kMaxSettingsBytes);
        return;
    }
    ReadSettingsBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool FrontEndGameManager::SaveSettings() const {
    const std::vector<uint8_t> bytes = WriteSettingsBytes();
    const std::string path = SettingsPath();
    // Written beside and renamed over: a failed write keeps the old file.
    const std::string temporary = path + ".tmp";
    plat::FileStream file;
    if (!file.Open(temporary.c_str(), "wb")) {
        LLOG(LOG_SYSTEM, LOG_WARN, "%s cannot be created\n", path.c_str());
        return false;
    }
    const bool written = file.Write(bytes.data(), bytes.size()) == bytes.size() && file.Flush();
    // Closed even after a failed write, so the file is no longer open when it is renamed or
    // removed below.
    const bool closed = file.Close();
    // The rename is tried only if both the write and the close succeeded. On any failure the
    // temporary file is removed and the old settings stay.
    if (!written || !closed || !plat::RenameFile(temporary.c_str(), path.c_str())) {
        LLOG(LOG_SYSTEM, LOG_WARN, "%s could not be written\n", path.c_str());
        plat::RemoveFile(temporary.c_str());
        return false;
    }
    return true;
}

// Falls back from the stored name to the localized one, and to "Player" when no string table is
// loaded.
const char* FrontEndGameManager::GetPlayerName() const {
    if (m_playerName[0]) return m_playerName;
    if (g_pLocalizedStrings) return g_pLocalizedStrings->Lookup("GUI_PLAYER");
    return "Player";
}

void FrontEndGameManager::SetPlayerName(const char* name) {
    CopyField(m_playerName, sizeof(m_playerName), name, "player name");
}

// Sets the flag that makes the next save include the login fields. Both texts are cut to their
// fields, and the log names only their lengths.
void FrontEndGameManager::SetStoredLogin(const char* first, const char* second) {
    m_storedLogin = true;
    CopyField(m_loginFirst, sizeof(m_loginFirst), first, "stored log-on name");
    CopyField(m_loginSecond, sizeof(m_loginSecond), second, "stored log-on address");
}

// ---------------------------------------------------------------------------
// FrontEndGameManager: the campaign list

bool FrontEndGameManager::LoadCampaign(const char* file) {
    if (!file || !file[0]) return false;
    LXMLDocument document(file);
    if (!document.Load()) {
        LLOG(LOG_SYSTEM, LOG_WARN, "The campaign file %s cannot be read\n", file);
        return false;
    }
    // The old list is dropped only once the new file has loaded, so an unreadable file leaves the
    // current campaign in place. A document without a root element does empty the list and still
    // returns false.
    Clear();
    const LXMLElement* root = document.FirstChildElement();
    if (!root) return false;
    m_sequence = root->GetAttributeBool("sequence", false);
    for (const LXMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        // Grows by about a quarter plus eight: an empty list asks for room for 9 entries, a full
        // list of 9 for 20.
        if (m_entries.size() == m_entries.capacity())
            m_entries.reserve(m_entries.size() + 1 + (m_entries.size() + 1) / 4 + 8);
        m_entries.push_back(std::make_unique<MissionInfo>(e));
    }
    // The file name stands in for a campaign without a name. No mission is selected yet: Clear has
    // set the index to -1.
    m_campaignState.SetCampaignName(LStr(root->GetAttribute("name", file)));
    m_campaignState.SetCampaignMarker(1);
    return true;
}

// Also resets the campaign state, so a saved state must be set after LoadCampaign, not before.
// Entry pointers handed out earlier are invalid from here on.
void FrontEndGameManager::Clear() {
    m_selected = -1;
    m_sequence = false;
    m_creditsNext = false;
    m_allMissionsOpen = false;
    m_entries.clear();
    m_campaignState.Reset();
}

// The list keeps ownership, and the pointer is good until the next Clear. Any index outside the
// list, such as the -1 of no selection, gives null.
MissionInfo* FrontEndGameManager::GetEntry(int32_t index) const {
    if (index < 0 || index >= GetEntryCount()) return nullptr;
    return m_entries[size_t(index)].get();
}

// The match is exact, including case, and the first of several equal names wins.
MissionInfo* FrontEndGameManager::FindEntryByFile(const char* name) const {
    if (!name) return nullptr;
    for (const auto& e : m_entries)
        if (std::strcmp(e->GetFile(), name) == 0) return e.get();
    return nullptr;
}

// The name goes into the campaign state even when no entry has it. The index then stays -1, and
// GetCurrentMissionFile still returns that name.
void FrontEndGameManager::SelectMissionByFile(const char* name) {
    m_selected = -1;
    m_campaignState.SetCurrentMission(LStr(name ? name : ""));
    if (!name) return;
    for (int32_t i = 0; i < GetEntryCount(); ++i)
        if (std::strcmp(m_entries[size_t(i)]->GetFile(), name) == 0) {
            m_selected = i;
            return;
        }
}

void FrontEndGameManager::SetCampaignState(const CampaignState& state) {
    m_campaignState.CopyFrom(state);
    // A copy of the name is needed, because SelectMissionByFile writes the same field of the state
    // again. The list must already be loaded for the name to find its entry.
    const LStr mission = m_campaignState.GetCurrentMission();
    SelectMissionByFile(mission.c_str());
}

LStr FrontEndGameManager::GetCurrentMissionFile() const {
    if (m_selected < 0) return m_campaignState.GetCurrentMission();
    if (const MissionInfo* e = GetEntry(m_selected)) return LStr(e->GetFile());
    return LStr("");
}

// The result lives in one static buffer that the next call overwrites, so callers copy it if they
// keep it. Only the text after the last dot is cut: "a.b.map" gives "a.b". Names longer than 255
// characters are shortened.
const char* FrontEndGameManager::GetCurrentMissionTitle() const {
    static char s_title[256];
    const LStr file = GetCurrentMissionFile();
    std::snprintf(s_title, sizeof(s_title), "%s", file.c_str());
    if (char* dot = std::strrchr(s_title, '.')) *dot = '\0';
    return s_title;
}

const char* FrontEndGameManager::GetCurrentEntryName() const {
    const MissionInfo* e = GetEntry(m_selected);
    return e ? e->GetElementName() : nullptr;
}

// Moves only the index; the campaign state learns of it in PrepareCurrentMission. With three
// entries it moves from 0 to 1 and from 1 to 2, then returns false.
bool FrontEndGameManager::NextMission() {
    if (!m_sequence || m_selected < 0 || m_selected + 1 >= GetEntryCount()) return false;
    ++m_selected;
    return true;
}

bool FrontEndGameManager::PreviousMission() {
    if (!m_sequence || m_selected <= 0 || m_selected >= GetEntryCount()) return false;
    --m_selected;
    return true;
}

bool FrontEndGameManager::IsLastMission() const {
    // The count test matters: for an empty list the last index would be -1, equal to the value for
    // no selection.
    return GetEntryCount() > 0 && m_selected == GetEntryCount() - 1;
}

bool FrontEndGameManager::IsInsideSequence() const {
    // False at both ends: in a sequence of four entries only indexes 1 and 2 are inside.
    return m_sequence && m_selected > 0 && m_selected < GetEntryCount() - 1;
}

bool FrontEndGameManager::PreviousEntryStatus() const {
    // With the first entry or none selected the index is negative, and GetEntry answers null.
    const MissionInfo* before = GetEntry(m_selected - 1);
    return m_selected > 0 && before && before->m_status != 0;
}

void FrontEndGameManager::PrepareCurrentMission() {
    m_campaignState.SetCurrentMission(GetCurrentMissionFile());
    m_campaignState.CaptureFleet();
    // Easy 1, normal 0, hard 2: a change that raises the difficulty is marked.
    const int32_t p = g_pUserProfile ? g_pUserProfile->GetDifficulty(false) : 0;
    // The state's old difficulty has to be compared before it is overwritten below. The numbers
    // are not in order of difficulty, so the raising cases are listed: from 1 to 0 is a raise,
    // from 0 to 1 is not. The mark is only ever set here, not cleared.
    const int32_t c = m_campaignState.GetDifficulty();
    if (c != p && ((c == 0 && p == 2) || (c == 1 && (p == 0 || p == 2))))
        m_campaignState.SetRaisedDifficulty(true);
    m_campaignState.SetDifficulty(p);
    // Call site: the local player's total from the game statistics is stored
    // in the campaign state (the statistics keep no per-player total yet).
}

// The two parts are joined without a separator: "commandline_net" and "reconnecting" are looked up
// as "commandline_netreconnecting". The result is true whatever the lookup gives, so it does not
// tell whether a text exists.
bool FrontEndGameManager::LookupLocalizedPair(const char* prefix, const char* suffix, LStr& out) const {
    LStr key(prefix ? prefix : "");
    key.Append(suffix ? suffix : "");
    out.Set(LocalizedText(key.c_str()));
    return true;
}

void FrontEndGameManager::NoteSave(int32_t kind, const LStr& campaignName, const LCalendarTime& date) {
    m_lastSave.present = true;
    m_lastSave.kind = kind;
    m_lastSave.campaignName = campaignName;
    m_lastSave.date = date;
}

// ---------------------------------------------------------------------------
// The program's manager

void OpenFrontEndGameManager() {
    // A second call changes nothing. The callbacks are installed only once the manager exists, and
    // not at all when memory runs out.
    if (s_manager) return;
    s_manager = new (std::nothrow) FrontEndGameManager;
    if (!s_manager) return;
    GetCampaignServices().contextState = [] { return s_manager ? &s_manager->GetCampaignState() : nullptr; };
    Transport::SetProfileCampaignStateSource(
        []() -> const CampaignState* { return s_manager ? &s_manager->GetCampaignState() : nullptr; });
}

void CloseFrontEndGameManager() {
    if (!s_manager) return;
    // Both callbacks go first, so neither can reach the manager while it is being deleted. The
    // delete also saves the settings, through the destructor.
    GetCampaignServices().contextState = nullptr;
    Transport::SetProfileCampaignStateSource(nullptr);
    delete s_manager;
    s_manager = nullptr;
}

// Callers must allow for null before the manager is opened and after it is closed.
FrontEndGameManager* GetFrontEndGameManager() { return s_manager; }
