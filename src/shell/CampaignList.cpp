/*
 * Fills the main menu's mission list, either with saved games or with the single missions, and
 * shows the details of a chosen save. The main thread gathers plain strings into a job, a worker
 * thread opens the saves, and the main thread later joins it and builds the buttons. One job at
 * most is on record, and its results are touched only after the join. StartCampaignListLoad begins
 * a load, CollectCampaignListLoad picks it up once done, and StopCampaignListLoad aborts and
 * waits. The last two, and a start that cannot proceed, end in Complete, which frees the job.
 */
#include "shell/CampaignList.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "net/SaveGameFile.h"
#include "object/CraftClass.h"
#include "object/GameObjectClass.h"
#include "services/Localized_Strings.h"
#include "shell/FrontEndGameManager.h"
#include "shell/MainMenu.h"
#include "ui/StandardButton.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

namespace {

// One entry of a single-mission list as the loader hands it on.
struct MissionEntry {
    std::string file, image, text;
    int32_t numShips = 0;
};

// What the main thread gives the loader and what the loader gives back.
struct LoadJob {
    // Chooses which inputs count: true uses files, names, wanted, filter and campaignName, false
    // uses only entries.
    bool sequence = false;
    std::vector<std::string> files;  // saves' disk paths in visiting order (last collected first)
    std::vector<std::string> names;  // their names in the save folder
    // Accepted saves at which the loader stops; 0 opens none.
    int32_t wanted = 0;
    bool filter = false;
    std::string campaignName;
    std::vector<MissionEntry> entries;
    // Results: read by the main thread only after the join.
    std::vector<SaveGameFile*> records;
    // Runs parallel to records: the same index means the same save.
    std::vector<std::string> recordNames;
    std::vector<MissionEntry> accepted;
    // The main thread sets abort and the loader polls it; done goes the other way and is the
    // loader's last write to the job.
    std::atomic<bool> abort{false};
    std::atomic<bool> done{false};
};

// The loader of the one menu: its thread and job, guarded by the lock.
struct Loader {
    std::mutex lock;
    std::thread thread;
    LoadJob* job = nullptr;
};
Loader& TheLoader() {
    // A std::thread destroyed while still joinable ends the program, so a running load has to be
    // stopped or collected before statics are destroyed.
    static Loader s_loader;
    return s_loader;
}

void FreeRecords(std::vector<SaveGameFile*>& records) {
    for (SaveGameFile* f : records) delete f;
    records.clear();
}

// The loader's thread: opens the saves (or passes the missions through)
// while the abort flag is clear. It touches no component.
void CampaignListThreadProc(LoadJob* job) {
    if (job->sequence) {
        for (size_t n = 0; n < job->files.size(); ++n) {
            const std::string& path = job->files[n];
            // Abort is checked between files, so a stop waits at most for the save being opened.
            // Saves that fail to open or belong to another campaign do not count towards wanted.
            // The limit follows the visiting order; the sort below only arranges the saves
            // accepted.
            if (job->abort.load() || int32_t(job->records.size()) >= job->wanted) break;
            auto* file = new (std::nothrow) SaveGameFile(path.c_str(), true);
            if (!file) continue;
            if (file->m_failed) {
                LLOG(LOG_SYSTEM, LOG_WARN, "Campaign list: the save %s cannot be opened; left out\n",
                     path.c_str());
                delete file;
                continue;
            }
            if (job->filter && std::strcmp(file->m_campaignState.GetCampaignName().c_str(),
                                           job->campaignName.c_str()) != 0) {
                delete file;
                continue;
            }
            // Newest first; an equal stamp goes after those already listed.
            size_t at = 0;
            while (at < job->records.size() && job->records[at]->m_timeStamp >= file->m_timeStamp) ++at;
            // With stamps 50 and 30 listed, a new 40 goes in at 1 and a new 30 at 2. The name goes
            // in at the same position to keep both lists aligned.
            job->records.insert(job->records.begin() + std::ptrdiff_t(at), file);
            job->recordNames.insert(job->recordNames.begin() + std::ptrdiff_t(at), job->names[n]);
        }
    } else {
        for (const MissionEntry& entry : job->entries) {
            if (job->abort.load()) break;
            job->accepted.push_back(entry);
        }
    }
    job->done.store(true);
}

StandardContainer* MissionList(MainMenuDisplay* display) {
    return dynamic_cast<StandardContainer*>(display->FindChild("MissionList", nullptr));
}

UIEvent* MakeEvent(const char* type) { return new UIEvent(MessageId(type)); }

// Under "Enter": the mission's picture to "MissionImage".
void AddImageEvent(StandardComponent* button, const char* image) {
    LXMLElement send(UIMessageName(UIMSG_SEND));
    send.SetAttribute("name", "MissionImage");
    auto* set = new LXMLElement(UIMessageName(UIMSG_SET_IMAGE));
    set->SetAttribute("val", image ? image : "");
    send.AppendChild(set);
    button->AddEvent("Enter", new UIEvent(&send));
}

// Creates a child from the template and gives it the text as both name and label. A child that is
// not a StandardButton is taken out of the list and deleted, and null tells the caller to skip
// that entry.
StandardButton* MakeButton(StandardContainer* list, const LXMLElement* templ, const char* text) {
    StandardComponent* child = list->CreateChildFromXml(templ, -1);
    auto* button = dynamic_cast<StandardButton*>(child);
    if (!button) {
        if (child) {
            list->RemoveChild(child);
            delete child;
        }
        return nullptr;
    }
    button->SetName(text);
    UIEvent label(UIMessage(UIMSG_SET_TEXT), text);
    button->HandleEvent(&label);
    return button;
}

// The buttons of the saved games.
void BuildSavedGameButtons(MainMenuDisplay* display, StandardContainer* list, const LXMLElement* templ) {
    FrontEndGameManager* manager = GetFrontEndGameManager();
    // The index i is stored in the button's events and refers to a position in m_savedGames, so
    // that list must keep its order while these buttons exist.
    for (size_t i = 0; i < display->m_savedGames.size(); ++i) {
        SaveGameFile* save = display->m_savedGames[i];
        const LStr mission = save->m_campaignState.GetCurrentMission();
        MissionInfo* entry = manager ? manager->FindEntryByFile(mission.c_str()) : nullptr;
        // A mission the manager has no entry for is labelled with its raw name, and gets no
        // picture below.
        const LStr text = entry ? entry->GetDisplayName() : mission;
        StandardButton* button = MakeButton(list, templ, text.c_str());
        if (!button) continue;
        // The save itself is what its set-up names as the map to load.
        const char* fileName =
            i < display->m_savedGameNames.size() ? display->m_savedGameNames[i].c_str() : "";
        // A progress save only names itself on "Click" and leaves the template's "DoLaunch" alone.
        // A saved game replaces "DoLaunch", so that launching loads the save directly. Other kinds
        // get neither event.
        if (save->m_saveGameType == SAVEGAME_CAMPAIGN_PROGRESS) {
            UIEvent* load = MakeEvent("SYSTEM_SET_NAME_FOR_LOAD");
            load->SetString(fileName, "filename");
            load->SetString(mission.c_str(), "buttonName");
            button->AddEvent("Click", load);
        } else if (save->m_saveGameType == SAVEGAME_SAVED_GAME) {
            button->ClearTrigger("DoLaunch");
            UIEvent* load = MakeEvent("SYSTEM_LOAD_CAMPAIGN_GAME");
            load->SetString(fileName, "filename");
            load->SetString(mission.c_str(), "buttonName");
            button->AddEvent("DoLaunch", load);
        }
        UIEvent* index = MakeEvent("MAIN_MENU_MISSION_INDEX");
        index->SetInt(int(i), "val");
        button->AddEvent("Enter", index);
        UIEvent* mark = MakeEvent("MAIN_MENU_SET_DELETE_MISSION");
        mark->SetInt(int(i), "index");
        mark->SetString(fileName, "filename");
        button->AddEvent("BtnPress", mark);
        if (entry) {
            std::string image = fileName;
            // Swaps the four characters of the extension: "abc.sav" becomes "abc.bmp". The save's
            // own picture is used if the data file system has it, else the mission's.
            if (image.size() >= 4) image.replace(image.size() - 4, 4, ".bmp");
            const bool own = g_pDataFileSystem && g_pDataFileSystem->FindFileByPath(image.c_str());
            AddImageEvent(button, own ? image.c_str() : entry->GetImage());
        }
    }
}

void BuildMissionButtons(MainMenuDisplay* display, StandardContainer* list, const LXMLElement* templ,
                         const std::vector<MissionEntry>& entries) {
    if (StandardComponent* details = display->FindChild("MissionDetails", nullptr)) details->SetHidden(true);
    for (const MissionEntry& entry : entries) {
        StandardButton* button = MakeButton(list, templ, entry.text.c_str());
        if (!button) continue;
        // MakeButton named the button after its label; from here on it goes by the mission's file.
        button->SetName(entry.file.c_str());
        UIEvent* load = MakeEvent("SYSTEM_SET_NAME_FOR_LOAD");
        load->SetString(entry.file.c_str(), "val");
        button->AddEvent("Click", load);
        // A mission without ships launches straight away; with one or more, the template's own
        // "DoLaunch" stays.
        if (entry.numShips < 1) {
            button->ClearTrigger("DoLaunch");
            button->AddEvent("DoLaunch", MakeEvent("SYSTEM_LOAD_CAMPAIGN_GAME"));
        }
        AddImageEvent(button, entry.image.c_str());
    }
}

// The main thread's completion of a joined loader.
void Complete(MainMenuDisplay* display, LoadJob* job) {
    // The display may be null, in which case the job and its records are just freed and no event
    // is fired.
    StandardContainer* list = display ? MissionList(display) : nullptr;
    const LXMLElement* templ = list ? list->FindTemplate("MissionButton") : nullptr;
    if (display && list && templ && !job->abort.load()) {
        // The old records are deleted before the swap, so the job receives an empty list back and
        // the display owns the new saves. When this branch is skipped, as after an abort, the
        // records are still the job's and are freed below.
        FreeRecords(display->m_savedGames);
        display->m_savedGames.swap(job->records);
        display->m_savedGameNames.swap(job->recordNames);
        if (job->sequence)
            BuildSavedGameButtons(display, list, templ);
        else
            BuildMissionButtons(display, list, templ, job->accepted);
    }
    FreeRecords(job->records);
    if (list) {
        // Runs after an abort too, since the start of the load hid the list and it has to become
        // visible again.
        list->LayoutChildrenVertical(kMissionListSpacing);
        list->SetHiddenSilently(false);
    }
    delete job;
    if (display) display->FireEvent("CampaignListLoaded", nullptr);
}

// Takes the recorded loader off the record once its thread has ended.
LoadJob* Join(bool wait) {
    // With wait false this returns null while the loader is still working, so the main thread is
    // not held up. Holding the lock during the join cannot deadlock because the loader's thread
    // never takes it. Clearing loader.job hands the job to exactly one caller, who must pass it to
    // Complete.
    Loader& loader = TheLoader();
    std::lock_guard<std::mutex> hold(loader.lock);
    if (!loader.job || (!wait && !loader.job->done.load())) return nullptr;
    if (loader.thread.joinable()) loader.thread.join();
    LoadJob* job = loader.job;
    loader.job = nullptr;
    return job;
}

}  // namespace

// Takes the month from 0 and the year from 1900: month 0, day 5, year 100, hour 0, minute 7 gives
// "01/05/2000 (12:07 AM)". Hours 0 and 12 both print as 12, and hour 13 prints as 01 PM.
std::string SavedGameDateText(int32_t mon, int32_t mday, int32_t year, int32_t hour, int32_t min) {
    const int32_t twelve = hour % 12 == 0 ? 12 : hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d (%02d:%02d %s)", int(mon + 1), int(mday),
                  int(year + 1900), int(twelve), int(min), hour < 12 ? "AM" : "PM");
    return text;
}

// Stays true after the thread has finished, until Join takes the job off the record.
bool IsCampaignListLoading() {
    Loader& loader = TheLoader();
    std::lock_guard<std::mutex> hold(loader.lock);
    return loader.job != nullptr;
}

void StartCampaignListLoad(MainMenuDisplay* display) {
    if (!display) return;
    display->FireEvent("CampaignListLoadStarted", nullptr);
    // An earlier load must be joined first: there is room for one job, and assigning to a
    // std::thread that is still joinable ends the program.
    StopCampaignListLoad(display);
    auto* job = new (std::nothrow) LoadJob;
    if (!job) return;
    // The main thread's part of the first step: the list hidden and emptied.
    StandardContainer* list = MissionList(display);
    const LXMLElement* templ = list ? list->FindTemplate("MissionButton") : nullptr;
    if (list) list->SetHiddenSilently(true);
    if (list && templ) list->DetachAllChildren();
    // Records and names are emptied together, so no index can pair a name with a save from the
    // previous load.
    FreeRecords(display->m_savedGames);
    display->m_savedGameNames.clear();
    FrontEndGameManager* manager = GetFrontEndGameManager();
    if (!list || !templ || !manager) {
        if (list && !templ) LLOG(LOG_SYSTEM, LOG_WARN, "Campaign list: MissionList has no MissionButton\n");
        // No thread is started here. Marking the job aborted makes Complete skip the buttons but
        // still show the list and fire "CampaignListLoaded", so listeners see the load end.
        job->abort.store(true);
        Complete(display, job);
        return;
    }
    job->sequence = manager->IsSequence();
    if (job->sequence) {
        // A negative setting counts as 0, which lists no saves.
        job->wanted = cfg_NumberOfSavedFilesToShow > 0 ? cfg_NumberOfSavedFilesToShow : 0;
        job->filter = cfg_FilterByCampaign != 0;
        job->campaignName = manager->GetCampaignState().GetCampaignName().c_str();
        if (g_pSaveFileSystem) {
            g_pSaveFileSystem->Rescan("");
            if (LFileSystem::Directory* folder = g_pSaveFileSystem->GetRoot()) {
                LDynArrayBase<LFileSystem::File*> files;
                static const char* const kSav[] = {"sav"};
                folder->FindFilesWithExtensions(files, kSav, 1);
                LStr path;
                for (int i = files.Count() - 1; i >= 0; --i) {
                    // Path and name are copied into strings at the same index, so the thread needs
                    // neither the folder tree nor its File objects, and path can be reused for the
                    // next file.
                    job->files.emplace_back(files[i]->GetDiskPath(path));
                    job->names.emplace_back(files[i]->m_name.c_str());
                }
            }
        }
    } else {
        for (int32_t i = 0; i < manager->GetEntryCount(); ++i) {
            const MissionInfo* entry = manager->GetEntry(i);
            if (!entry || !entry->GetFile() || !entry->GetFile()[0]) continue;
            MissionEntry e;
            e.file = entry->GetFile();
            // The table's entry "mission_select" and the file, else the file.
            const std::string key = "mission_select" + e.file;
            const char* text = LocalizedText(key.c_str());
            // Getting the key itself back counts as having no text, so the button then shows the
            // file name.
            e.text = std::strcmp(text, key.c_str()) != 0 ? text : e.file;
            e.image = entry->GetImage() ? entry->GetImage() : "";
            e.numShips = entry->GetNumShips();
            job->entries.push_back(std::move(e));
        }
    }
    Loader& loader = TheLoader();
    // Job and thread are set under one lock, so Join cannot find a job whose thread has not been
    // stored yet.
    std::lock_guard<std::mutex> hold(loader.lock);
    loader.job = job;
    loader.thread = std::thread(&CampaignListThreadProc, job);
}

// Does nothing when no load is on record. The inner scope releases the lock before Join, which
// takes the same non-recursive mutex and would otherwise block forever.
void StopCampaignListLoad(MainMenuDisplay* display) {
    {
        Loader& loader = TheLoader();
        std::lock_guard<std::mutex> hold(loader.lock);
        if (!loader.job) return;
        loader.job->abort.store(true);
    }
    LLOG(LOG_SYSTEM, LOG_SPEW, "Waiting For Load Thread\n");
    if (LoadJob* job = Join(true)) Complete(display, job);
}

// Meant to be called repeatedly: it returns at once until the loader has set done, then builds the
// buttons on the calling thread.
void CollectCampaignListLoad(MainMenuDisplay* display) {
    if (LoadJob* job = Join(false)) Complete(display, job);
}

// The result says whether the file exists, not whether it can be opened. An autosave that fails to
// open returns true, yet fires both "CorruptedSave" and "NoAutosaveFound" and leaves
// m_autosaveFound false. The display must not be null.
bool CheckAutosave(MainMenuDisplay* display) {
    bool exists = false;
    if (g_pSaveFileSystem) {
        g_pSaveFileSystem->Rescan("");
        if (LFileSystem::File* file = g_pSaveFileSystem->FindFileByPath(kAutosaveFile)) {
            exists = true;
            LStr path;
            SaveGameFile save(file->GetDiskPath(path), true);
            if (save.m_failed) {
                display->FireEvent("CorruptedSave", nullptr);
                display->FireEvent("NoAutosaveFound", nullptr);
                display->m_autosaveFound = false;
            } else {
                display->FireEvent("AutosaveFound", nullptr);
                display->m_autosaveFound = true;
            }
            return exists;
        }
    }
    display->FireEvent("NoAutosaveFound", nullptr);
    display->m_autosaveFound = false;
    return exists;
}

void ShowSavedGameDetails(MainMenuDisplay* display, int32_t index) {
    auto* details = dynamic_cast<StandardContainer*>(display->FindChild("MissionDetails", nullptr));
    if (!details) return;
    // An index outside the list, such as -1, hides the panel.
    if (index < 0 || index >= int32_t(display->m_savedGames.size())) {
        details->SetHidden(true);
        return;
    }
    const SaveGameFile& save = *display->m_savedGames[size_t(index)];
    const CampaignState& state = save.m_campaignState;
    // A text whose component is absent from the panel is skipped.
    auto set = [details](const char* name, const char* text) {
        if (StandardComponent* c = details->FindChild(name, nullptr)) {
            UIEvent e(UIMessage(UIMSG_SET_TEXT), text);
            c->HandleEvent(&e);
        }
    };
    set("SavedGameType", save.m_saveGameType == SAVEGAME_CAMPAIGN_PROGRESS ? "SAVE_DESCRIPTION_PROGRESS"
                                                                           : "SAVE_DESCRIPTION_INGAME");
    char points[32];
    std::snprintf(points, sizeof points, "%d", int(state.GetCommandPoints()));
    set("CommandPointsText", points);
    LCalendarTime date{};
    state.GetDate(date);
    set("SavedGameDate", SavedGameDateText(date.mon, date.mday, date.year, date.hour, date.min).c_str());
    set("MissionTime", "[Mission Time]");
    const LDynArrayBase<FleetObject*>& fleet = state.GetFleet();
    const int count = fleet.Count();
    // Visits at least slots 1 to 4 so that unused ones get hidden: a fleet of 2 fills slots 1 and
    // 2 and hides 3 and 4. A larger fleet goes on past 4 until a slot is missing from the panel,
    // while a gap among the first four is merely passed over.
    for (int i = 1; i <= count || i <= 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "FleetObj_%d", i);
        auto* slot = dynamic_cast<StandardContainer*>(details->FindChild(name, nullptr));
        if (!slot) {
            if (i > 4) break;
            continue;
        }
        if (i > count) {
            slot->SetHidden(true);
            continue;
        }
        const FleetObject* ship = fleet[i - 1];
        if (StandardComponent* c = slot->FindChild("ShipName", nullptr)) {
            UIEvent e(UIMessage(UIMSG_SET_TEXT), ship ? ship->GetName().c_str() : "");
            c->HandleEvent(&e);
        }
        // A null ship, an unknown class or one that is not a CraftClass leaves craft null, and the
        // class text becomes empty instead of keeping the previous save's.
        const auto* craft = ship ? dynamic_cast<const CraftClass*>(
                                       GameObjectClass::FindRuntimeClassByName(ship->GetPrjID().GetName()))
                                 : nullptr;
        if (StandardComponent* c = slot->FindChild("ShipClass", nullptr)) {
            UIEvent e(UIMessage(UIMSG_SET_TEXT), craft ? craft->GetShipClassName() : "");
            c->HandleEvent(&e);
        }
        slot->SetHidden(false);
    }
    // Shown last, once the texts and slots belong to the chosen save.
    details->SetHidden(false);
}
