/*
 * Runs the mission objectives panel from one of two file formats. In format 1 an XML file fills
 * records of objectives, hints and descriptions, and RefreshLists rebuilds the rows from them
 * after changes. In format 0 a plain text file is split once into rows, and the state lives in
 * those rows and in m_textComplete. The file name and format must be set before the content is
 * read, since the methods branch on them. A newly completed objective pays command points through
 * Award, and Save and Load carry the file name plus the flags, not the texts.
 */
#include "hud/ObjectivesDisplay.h"

#include <cstring>
#include <memory>
#include <set>

#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "hud/MessageDisplay.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "rules/GameStats.h"
#include "rules/Team.h"
#include "services/CampaignState.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/Localized_Strings.h"
#include "services/OdfId.h"
#include "services/UserProfile.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

// The points of an XML objective without a "points" attribute, and of every text objective.
LCONFIG_DEFINE_FLOAT(cfg_commandPointsPerObjective, 100.0f, true);
// Award multiplies by this factor at difficulty 1 and by the next one at difficulty 2; other
// values leave the points as they are.
LCONFIG_DEFINE_FLOAT(cfg_EASY_CP_MOD, 1.2f, true);
LCONFIG_DEFINE_FLOAT(cfg_HARD_CP_MOD, 0.8f, true);

namespace {

// The captain's line for a completed objective.
constexpr int32_t kObjectiveCompleteVoice = 66;
const Quarn3D_Color kWhite{1.0f, 1.0f, 1.0f};
const Quarn3D_Color kCompleteColor{0.6f, 0.6f, 1.0f};

bool IsLineSpace(char c) { return c == '\n' || c == '\r' || c == ' '; }

// A text of nothing but these characters gives an empty string, as begin runs up to end and the
// second loop has nothing left to do. Tabs are not trimmed.
std::string TrimLineSpace(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsLineSpace(text[begin])) ++begin;
    while (end > begin && IsLineSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Files written with CR LF keep no CR in their values.
std::string WithoutTrailingCr(std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// The what argument names the caller in the warning, so a refused name can be traced to its
// source.
bool BareName(const char* name, const char* what) {
    if (IsBareFileName(name)) return true;
    LWARN("%s: file name \"%s\" refused (not a bare data file name)\n", what, name ? name : "");
    return false;
}

// Gives null both for a null component and for one of another type. SetKey and KeyOf rest on this,
// so they can be called for elements the layout does not have.
StandardPureTextCodeLabel* AsText(StandardComponent* c) {
    return dynamic_cast<StandardPureTextCodeLabel*>(c);
}

void SetKey(StandardComponent* c, const char* key) {
    if (StandardPureTextCodeLabel* text = AsText(c)) text->SetLabelKey(key);
}

std::string KeyOf(StandardComponent* c) {
    StandardPureTextCodeLabel* text = AsText(c);
    return text ? text->GetLabel() : "";
}

// Rows of a text as the panel counts them: the localized text's length
// over the characters of one row line, plus one.
int32_t RowLines(const std::string& key, int32_t perLine) {
    // With 40 characters per line, a text of 90 gives 90 / 40 + 1 = 3 rows, and one of exactly 40
    // gives 2. The localized text is measured because that is what is shown; the key's own length
    // is used when there is none.
    const char* shown = LocalizedText(key.c_str());
    const size_t length = shown ? std::strlen(shown) : key.size();
    return int32_t(length / size_t(perLine > 0 ? perLine : 1)) + 1;
}

// The teams an award reaches: every human team of the set-up, on every
// machine alike; without a set-up, the local team.
std::vector<int32_t> AwardedTeams() {
    std::vector<int32_t> teams;
    const Transport* transport = Transport::GetWorldTransport();
    const GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    if (setup) {
        std::set<int32_t> seen;
        for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
            if (!setup->IsHumanSlot(slot)) continue;
            const int32_t team = setup->GetSlotTeam(slot);
            // Several human slots can share a team, and the set lets each team in once: slots on
            // teams 1, 1 and 2 give {1, 2}, so team 1 is not paid twice.
            if (team > 0 && seen.insert(team).second) teams.push_back(team);
        }
    }
    // Also reached when a set-up exists but none of its human slots has a team above 0.
    if (teams.empty()) {
        const int32_t local = GetLocalPlayerTeam();
        if (local > 0) teams.push_back(local);
    }
    return teams;
}

}  // namespace

// "Title\nSummary\n*Hold\n*Win\nTip" gives the title "Title", the summary "Summary", the
// objectives "Hold" and "Win", and the hint "Tip". A null text gives an empty result.
TextObjectives SplitTextObjectives(const char* text) {
    TextObjectives out;
    const std::string all = text ? text : "";
    const size_t lineFeed = all.find('\n');
    const size_t firstStar = all.find('*');
    // Without a line feed there is neither title nor summary, but stars are still read as
    // objectives.
    if (lineFeed != std::string::npos) {
        out.title = WithoutTrailingCr(all.substr(0, lineFeed));
        const size_t begin = lineFeed + 1;
        // Up to the character before the first "*": a "*" at the start of
        // the summary's line (or before it) leaves the summary empty.
        const size_t end = firstStar == std::string::npos ? all.size() : (firstStar > 0 ? firstStar - 1 : 0);
        // The test also guards the subtraction: for "Title\n*Hold" begin is 6 and end is 5, and
        // the unsigned difference would wrap round and take the rest of the text.
        if (end > begin) out.summary = WithoutTrailingCr(all.substr(begin, end - begin));
    }
    if (firstStar == std::string::npos) return out;
    size_t star = firstStar;
    while (star != std::string::npos) {
        size_t begin = star + 1;
        while (begin < all.size() && all[begin] == ' ') ++begin;
        // The search starts behind the blanks, so two stars in a row give an empty objective. It
        // is still stored and keeps its place in the numbering.
        const size_t next = all.find('*', begin);
        if (next != std::string::npos) {
            // An objective followed by another may run over several lines; only its end is trimmed
            // and inner line breaks stay.
            size_t end = next;
            while (end > begin && IsLineSpace(all[end - 1])) --end;
            out.objectives.push_back(all.substr(begin, end - begin));
        } else {
            // The last objective is its first line; what follows is the hint.
            size_t lineEnd = all.find('\n', begin);
            // A text that ends without a line feed has its last objective run to the end, and then
            // there is no hint.
            if (lineEnd == std::string::npos) lineEnd = all.size();
            size_t end = lineEnd;
            while (end > begin && IsLineSpace(all[end - 1])) --end;
            out.objectives.push_back(all.substr(begin, end - begin));
            // The hint may have several lines but no star, since a star would have started another
            // objective.
            const std::string rest =
                lineEnd < all.size() ? TrimLineSpace(all.substr(lineEnd)) : std::string();
            if (!rest.empty()) {
                out.hint = rest;
                out.hasHint = true;
            }
        }
        star = next;
    }
    return out;
}

ObjectivesDisplay& GetObjectivesDisplay() {
    static std::unique_ptr<ObjectivesDisplay> display(new ObjectivesDisplay());
    return *display;
}

ObjectivesDisplay::ObjectivesDisplay() {
    SetName("ObjectivesDisplay");
    Register(kLayers, kPriority);
    // Written directly, so that construction fires no "Hide" event and sends no pause request, as
    // SetHiddenSilently could.
    m_visible = false;
}

ObjectivesDisplay::~ObjectivesDisplay() {
    // Unload may have taken the panel out already; the flag keeps the removal to one for each time
    // it was added.
    if (m_inCursorContainers) GetCursorInterface().RemoveCursorContainer(this);
}

void ObjectivesDisplay::FindLayoutElements() {
    m_title = FindChild("MissionTitle", nullptr);
    m_summary = FindChild("SummaryText", nullptr);
    StandardComponent* objectives = FindChild("Objectives", nullptr);
    // The lists are looked up inside the "Objectives" group when the layout has one, otherwise in
    // the whole panel. Elements that are not found stay null, and the code that fills them tests
    // for that.
    StandardComponent* within = objectives ? objectives : this;
    m_primaryList = within->FindChild("PrimaryObjectives", nullptr);
    m_secondaryList = within->FindChild("SecondaryObjectives", nullptr);
    m_secondaryLabel = within->FindChild("SecondaryObjectivesLabel", nullptr);
    m_hintsLabel = FindChild("HintsLabel", nullptr);
    m_hintsList = FindChild("Hints", nullptr);
    m_objectiveTemplate = FindTemplate("ObjectiveTemplate");
    m_hintTemplate = FindTemplate("HintTemplate");
}

void ObjectivesDisplay::PreLoad() {
    LoadXmlFile("objectives.xml");
    // The layout's own visibility is not the panel's: it opens on request.
    m_visible = false;
    GetCursorInterface().AddCursorContainer(this, kCursorPriority);
    m_inCursorContainers = true;
    // Has to follow LoadXmlFile, which brings in the elements and templates looked up here.
    FindLayoutElements();
}

void ObjectivesDisplay::LoadContents() {
    // Builds the rows from records that may have been filled before the layout was there, as after
    // Load, and leaves the panel hidden.
    RefreshLists();
    if (m_restoredPending) {
        // The saved game's objectives stand: the game type's file would
        // put its first state over them.
        m_restoredPending = false;
        FireEvent("Activate", nullptr);
        FireEvent("PostLoad", nullptr);
        return;
    }
    const Transport* transport = Transport::GetWorldTransport();
    const GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    const char* file = nullptr;
    // Without a set-up the value is -1. A game type with no case here leaves file null, and
    // whatever objectives are already held stay.
    switch (setup ? setup->GetGameType() : -1) {
        case GAMETYPE_TEAMS:
            file = "VXP_DEATHMATCH_Objectives.xml";
            break;
        case GAMETYPE_PLANETCONQUER:
            file = "VXP_PLANETCAPTURE_Objectives.xml";
            break;
        case GAMETYPE_COOPERATIVE:
            file = "VXP_COOPWAVE_Objectives.xml";
            break;
        case GAMETYPE_ESCORT:
            file = "VXP_ESCORT_Objectives.xml";
            break;
        default:
            break;
    }
    if (file) LoadObjectivesXml(file);
    FireEvent("Activate", nullptr);
    FireEvent("PostLoad", nullptr);
}

void ObjectivesDisplay::Unload() {
    // Runs before the base class unloads, while the title, summary and lists can still be emptied.
    // It also drops a restore that LoadContents has not yet taken up.
    Clear();
    DisplayInterface::Unload();
    if (m_inCursorContainers) GetCursorInterface().RemoveCursorContainer(this);
    m_inCursorContainers = false;
    m_objectiveTemplate = nullptr;
    m_hintTemplate = nullptr;
}

bool ObjectivesDisplay::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_CONTROLLER_BUTTON)) {
        // The event counts as handled whatever OnControllerButton does with it, so it goes no
        // further from here.
        OnControllerButton(event);
        return true;
    }
    return StandardContainer::HandleEvent(event);
}

// Looks among the children first, then compares the panel's own name, and only then asks the main
// overview, naming this panel as the caller. A null name is never compared with m_name.
StandardComponent* ObjectivesDisplay::FindOrAskParent(const char* name, StandardComponent* caller) {
    if (StandardComponent* found = FindChild(name, caller)) return found;
    if (name && m_name == name) return this;
    if (OverViewImp* overview = GetMainOverview()) return overview->FindOrAskParent(name, this);
    return nullptr;
}

void ObjectivesDisplay::ReadProperties(const LXMLElement* element) {
    if (const LXMLElement* p = element ? element->FindChildElement("Properties") : nullptr) {
        // Without the attribute the present value is kept. RowLines divides by this number, hence
        // the lower limit of 1.
        int32_t perLine = p->GetAttributeInt("numCharsPerLine", m_numCharsPerLine);
        if (perLine < 1) {
            LWARN("ObjectivesDisplay: numCharsPerLine %d below 1: 1 taken\n", int(perLine));
            perLine = 1;
        }
        m_numCharsPerLine = perLine;
    }
    StandardContainer::ReadProperties(element);
}

void ObjectivesDisplay::SetHiddenSilently(bool hidden) {
    // Remembered before the base class changes it, so that "Show" and "Hide" fire only on a real
    // change and not when a hidden panel is hidden again, as RefreshLists often does.
    const bool wasVisible = m_visible;
    StandardContainer::SetHiddenSilently(hidden);
    if (!hidden) GetCursorInterface().HideTooltip();
    if (wasVisible && !m_visible) {
        FireEvent("Hide", nullptr);
    } else if (!wasVisible && m_visible) {
        FireEvent("Show", nullptr);
        GetCursorInterface().SetCursorHidden(false);
    }
    // Sent on every call, changed or not, and from m_visible as the base class left it.
    SetMessagePause(m_visible);
}

void ObjectivesDisplay::Draw() {
    if (!IsVisible()) return;
    // Drawing starts at 0, 0 because coordinates count from the panel's corner; only the size
    // comes from the region.
    const Rect2f panel(0.0f, 0.0f, GetRegion().width, GetRegion().height);
    DrawRect(panel, Quarn3D_Color(0.02f, 0.05f, 0.16f), 1.0f, false);
    DrawRect(panel, Quarn3D_Color(0.45f, 0.6f, 1.0f), 1.0f, true);
    // Comes last, so the children lie over the two rectangles.
    StandardContainer::Draw();
}

void ObjectivesDisplay::ClearRecords() {
    m_primary.clear();
    m_secondary.clear();
    m_hints.clear();
    m_descriptions.clear();
}

// Empties the state of both formats but leaves m_objectivesFile and m_fileFormat alone. The
// loaders depend on that: they set both first and then call a reader that begins with Clear.
void ObjectivesDisplay::Clear() {
    SetKey(m_title.Get(), "");
    SetKey(m_summary.Get(), "");
    // A missing list, or one that is no container, fails the cast and is passed over.
    for (StandardComponent* list : {m_primaryList.Get(), m_secondaryList.Get(), m_hintsList.Get()})
        if (auto* c = dynamic_cast<StandardContainer*>(list)) c->DetachAllChildren();
    m_textComplete.clear();
    m_textObjectiveCount = 0;
    ClearRecords();
    m_currentDescription = 1;
    m_restoredPending = false;
}

// LoadTextObjectives asks this first and leaves the file unparsed when either element is missing.
bool ObjectivesDisplay::HasTextElements() const { return m_title.Get() && m_summary.Get(); }

StandardContainer* ObjectivesDisplay::GetPrimaryList() const {
    return dynamic_cast<StandardContainer*>(m_primaryList.Get());
}
StandardContainer* ObjectivesDisplay::GetSecondaryList() const {
    return dynamic_cast<StandardContainer*>(m_secondaryList.Get());
}
StandardContainer* ObjectivesDisplay::GetHintsList() const {
    return dynamic_cast<StandardContainer*>(m_hintsList.Get());
}
std::string ObjectivesDisplay::GetTitleText() const { return KeyOf(m_title.Get()); }
std::string ObjectivesDisplay::GetSummaryText() const { return KeyOf(m_summary.Get()); }

bool ObjectivesDisplay::IsTextObjectiveComplete(int32_t index) const {
    return index >= 0 && size_t(index) < m_textComplete.size() && m_textComplete[size_t(index)];
}

// Replaces everything held with the content of the XML root. A null root, as after a failed read,
// leaves the panel cleared.
void ObjectivesDisplay::ReadObjectivesXml(const LXMLElement* root) {
    Clear();
    if (!root) return;
    if (const LXMLElement* descriptions = root->FindChildElement("Descriptions")) {
        for (const LXMLElement* d = descriptions->FirstChildElement(); d; d = d->NextSiblingElement()) {
            LStr text;
            d->GetText(text);
            m_descriptions.push_back(text.c_str());
        }
        // The position in the file is the index, counted from 0, and without the attribute the
        // first description is chosen.
        m_currentDescription = descriptions->GetAttributeInt("initialDescription", 0);
    } else {
        m_currentDescription = 0;
    }
    const int32_t defaultPoints = int32_t(cfg_commandPointsPerObjective);
    if (const LXMLElement* objectives = root->FindChildElement("Objectives")) {
        // Both lists are read by the same loop. An element's position becomes the index that
        // SetObjectiveComplete, SetObjectiveVisible and the saved flags use, so reordering the
        // file changes what they refer to.
        const std::pair<const char*, std::vector<Objective>*> kinds[] = {{"Primary", &m_primary},
                                                                         {"Secondary", &m_secondary}};
        for (const auto& [name, records] : kinds) {
            const LXMLElement* list = objectives->FindChildElement(name);
            for (const LXMLElement* o = list ? list->FirstChildElement() : nullptr; o;
                 o = o->NextSiblingElement()) {
                Objective record;
                LStr text;
                o->GetText(text);
                record.text = text.c_str();
                record.complete = o->GetAttributeBool("complete", false);
                // Objectives and hints start hidden unless the file says otherwise;
                // SetObjectiveVisible and SetHintVisible bring them out later.
                record.visible = o->GetAttributeBool("visible", false);
                record.points = o->GetAttributeInt("points", defaultPoints);
                record.color = kWhite;
                ReadXmlColor(o, record.color);
                records->push_back(record);
            }
        }
    }
    if (const LXMLElement* hints = root->FindChildElement("Hints")) {
        for (const LXMLElement* h = hints->FirstChildElement(); h; h = h->NextSiblingElement()) {
            LStr text;
            h->GetText(text);
            m_hints.push_back(Hint{text.c_str(), h->GetAttributeBool("visible", false)});
        }
    }
    SetKey(m_title.Get(), root->GetAttribute("MissionName", ""));
    // Does nothing in format 0, so the caller must have set format 1 before reading.
    ShowDescription(m_currentDescription);
    RefreshLists();
}

// Fills the panel from a text file. No records are made here: the rows hold the texts and marks,
// and m_textComplete holds the flags.
void ObjectivesDisplay::ParseTextObjectives(const char* text) {
    m_textObjectiveCount = 0;
    Clear();
    const TextObjectives split = SplitTextObjectives(text);
    SetKey(m_title.Get(), split.title.c_str());
    StandardContainer* primary = GetPrimaryList();
    for (size_t i = 0; i < split.objectives.size(); ++i) {
        StandardComponent* row =
            primary && m_objectiveTemplate ? primary->CreateChildFromXml(m_objectiveTemplate, -1) : nullptr;
        auto* container = dynamic_cast<StandardContainer*>(row);
        StandardComponent* label = container ? container->FindChild("ObjectiveText", nullptr) : nullptr;
        StandardComponent* status = container ? container->FindChild("ObjectiveStatus", nullptr) : nullptr;
        if (!label || !status) continue;
        // The row's name is its number, "0" for the first, and SetObjectiveComplete finds the row
        // by it. The count and m_textComplete grow in the same pass, so name, count and flag share
        // one index.
        row->SetName(std::to_string(m_textObjectiveCount).c_str());
        ++m_textObjectiveCount;
        SetKey(status, "[  ]");
        m_textComplete.push_back(false);
        row->SetColor(kWhite);
        SetKey(label, split.objectives[i].c_str());
        const bool last = i + 1 == split.objectives.size();
        // Rows keep the template's height unless the text is longer than the limit. The last row
        // is left out of this and keeps the template's height at any length.
        if (!last && split.objectives[i].size() > kLongTextObjective)
            row->SetHeight(kLongTextObjectiveHeight);
    }
    if (split.hasHint)
        if (StandardContainer* hints = GetHintsList(); hints && m_hintTemplate)
            SetKey(hints->CreateChildFromXml(m_hintTemplate, -1), split.hint.c_str());
    SetKey(m_summary.Get(), split.summary.c_str());
    // Laid out only now, when the rows have their final heights.
    if (primary) primary->LayoutChildrenVertical(0.0f);
    // A text file has a single list of objectives, so the secondary heading would stand over
    // nothing.
    if (StandardComponent* label = m_secondaryLabel.Get()) label->SetVisible(false);
}

void ObjectivesDisplay::Award(int32_t points) {
    // Without a user profile the difficulty counts as 0 and the points stay unmodified.
    const int32_t difficulty = g_pUserProfile ? g_pUserProfile->GetDifficulty(false) : 0;
    float modified = float(points);
    if (difficulty == 1)
        modified = float(points) * cfg_EASY_CP_MOD;
    else if (difficulty == 2)
        modified = float(points) * cfg_HARD_CP_MOD;
    // Adding 0.5 before the cut to an integer rounds to the nearest: 33 points at a factor of 1.2
    // are 39.6, then 40.1, and pay 40.
    const int32_t award = int32_t(modified + 0.5f);
    const Transport* transport = Transport::GetWorldTransport();
    for (int32_t team : AwardedTeams()) {
        // A team without campaign state gets no points added, but its statistic below is still
        // updated.
        if (CampaignState* state = transport ? transport->GetTeamCampaignState(team) : nullptr)
            state->AddCommandPoints(float(award));
        // Teams count from 1 and the statistic from 0. AwardedTeams returns only teams above 0, so
        // the index is not negative.
        UpdateGameStat(GAMESTAT_GIVEN_POINTS, team - 1, float(award));
    }
    // Outside the loop, so the line plays once however many teams were paid, and not at all
    // without a focus craft.
    if (Craft* focus = GetFocusCraft(false)) focus->PlayCaptainVoice(kObjectiveCompleteVoice);
}

// Sets or clears one completion flag, in the records for format 1 and in the row for format 0,
// where the primary argument has no effect. An index out of range changes nothing but leaves a
// warning.
void ObjectivesDisplay::SetObjectiveComplete(int32_t index, bool complete, bool primary) {
    int32_t points = 0;
    bool wasComplete = false;
    if (m_fileFormat == 1) {
        std::vector<Objective>& records = primary ? m_primary : m_secondary;
        if (index < 0 || size_t(index) >= records.size()) {
            LWARN("Requested Objective out of bounds\n");
            return;
        }
        Objective& record = records[size_t(index)];
        points = record.points;
        wasComplete = record.complete;
        record.complete = complete;
        // A hidden objective has no row to redraw. Skipping the refresh also matters because
        // RefreshLists hides the panel when it is done.
        if (record.visible && wasComplete != complete) RefreshLists();
    } else {
        if (index < 0 || index >= m_textObjectiveCount) {
            LWARN("Requested Objective out of bounds\n");
            return;
        }
        StandardContainer* list = GetPrimaryList();
        StandardComponent* row = list ? list->FindChild(std::to_string(index).c_str(), nullptr) : nullptr;
        StandardComponent* status = row ? row->FindChild("ObjectiveStatus", nullptr) : nullptr;
        // An objective whose row cannot be found is neither marked nor paid.
        if (!row || !status || size_t(index) >= m_textComplete.size()) return;
        wasComplete = m_textComplete[size_t(index)];
        m_textComplete[size_t(index)] = complete;
        row->SetColor(complete ? kCompleteColor : kWhite);
        SetKey(status, complete ? "[X]" : "[  ]");
        points = int32_t(cfg_commandPointsPerObjective);
    }
    // Pays only on the step from open to complete; setting a complete objective complete again
    // gives nothing.
    if (complete && !wasComplete) Award(points);
}

void ObjectivesDisplay::SetObjectivesFile(const char* fileName, int32_t fileFormat) {
    m_objectivesFile = fileName ? fileName : "";
    // Any value but 0 becomes 1, so the rest of the code can compare with 0 or 1 alone.
    m_fileFormat = fileFormat ? 1 : 0;
}

void ObjectivesDisplay::ActivateObjectivesMode(int32_t value) {
    UIMode* mode = FindUIMode("ObjectivesMode");
    // Without such a mode the request is dropped.
    if (!mode) return;
    UIEvent event(MessageId("MODE_SET_ACTIVE"));
    event.SetInt(value, "val");
    mode->HandleEvent(&event);
}

void ObjectivesDisplay::ShowDescription(int32_t index) {
    // In format 0 the summary comes from the text file and there are no descriptions to choose
    // from.
    if (m_fileFormat == 0) return;
    if (index < 0 || size_t(index) >= m_descriptions.size()) {
        LWARN("Requested Description out of bounds\n");
        return;
    }
    // Reached only with a valid index; otherwise the summary on show stays as it was.
    SetKey(m_summary.Get(), m_descriptions[size_t(index)].c_str());
}

// True means the index was valid, not that the visibility changed. The refresh leaves the panel
// hidden either way.
bool ObjectivesDisplay::SetObjectiveVisible(int32_t index, bool visible, bool primary) {
    // Text objectives have no records to change, and a refresh would take their rows away without
    // building new ones.
    if (m_fileFormat == 0) return false;
    std::vector<Objective>& records = primary ? m_primary : m_secondary;
    if (index < 0 || size_t(index) >= records.size()) {
        LWARN("Requested Objective out of bounds\n");
        return false;
    }
    records[size_t(index)].visible = visible;
    RefreshLists();
    return true;
}

bool ObjectivesDisplay::SetHintVisible(int32_t index, bool visible) {
    if (m_fileFormat == 0) return false;
    if (index < 0 || size_t(index) >= m_hints.size()) {
        LWARN("Requested Hint out of bounds\n");
        return false;
    }
    m_hints[size_t(index)].visible = visible;
    RefreshLists();
    return true;
}

void ObjectivesDisplay::AddObjectiveRow(StandardContainer* list, const Objective& objective) {
    // A layout without the list or the template simply gets no rows; the records are still kept
    // and saved.
    if (!list || !m_objectiveTemplate) return;
    auto* row = dynamic_cast<StandardContainer*>(list->CreateChildFromXml(m_objectiveTemplate, -1));
    StandardComponent* label = row ? row->FindChild("ObjectiveText", nullptr) : nullptr;
    StandardComponent* status = row ? row->FindChild("ObjectiveStatus", nullptr) : nullptr;
    if (!AsText(label) || !AsText(status)) return;
    SetKey(label, objective.text.c_str());
    // The label's height stands for one line: a text counted as 3 rows with a label 16 high makes
    // the row 48 high.
    row->SetHeight(float(RowLines(objective.text, m_numCharsPerLine)) * label->GetLocalRect().height);
    row->SetColor(objective.color);
    if (objective.complete) {
        // Replaces the objective's own color set just above, so completed rows look alike whatever
        // the file chose.
        row->SetColor(kCompleteColor);
        SetKey(status, "[X]");
    }
}

// Rebuilds all three lists from the records. Code that changes a record must call this to have the
// change shown, and must show the panel again afterwards if it is to stay open.
void ObjectivesDisplay::RefreshLists() {
    StandardContainer* primary = GetPrimaryList();
    StandardContainer* secondary = GetSecondaryList();
    StandardContainer* hints = GetHintsList();
    // The old rows go first, or each refresh would add a second set below them.
    for (StandardContainer* list : {primary, secondary, hints})
        if (list) list->DetachAllChildren();
    // Both headings start hidden and come back only when at least one entry below them is visible.
    if (StandardComponent* label = m_secondaryLabel.Get()) label->SetVisible(false);
    if (StandardComponent* label = m_hintsLabel.Get()) label->SetVisible(false);
    for (const Objective& o : m_primary)
        if (o.visible) AddObjectiveRow(primary, o);
    for (const Objective& o : m_secondary) {
        if (!o.visible) continue;
        if (StandardComponent* label = m_secondaryLabel.Get()) label->SetVisible(true);
        AddObjectiveRow(secondary, o);
    }
    // Needs the finished rows, as their heights are set while they are added.
    if (primary) primary->LayoutChildrenVertical(5.0f);
    if (secondary) secondary->LayoutChildrenVertical(5.0f);
    for (const Hint& h : m_hints) {
        if (!h.visible) continue;
        if (StandardComponent* label = m_hintsLabel.Get()) label->SetVisible(true);
        if (!hints || !m_hintTemplate) continue;
        StandardComponent* row = hints->CreateChildFromXml(m_hintTemplate, -1);
        if (!AsText(row)) continue;
        SetKey(row, h.text.c_str());
        // A hint row is itself the text, so its own height serves as the height of one line.
        row->SetHeight(float(RowLines(h.text, m_numCharsPerLine)) * row->GetLocalRect().height);
    }
    if (hints) hints->LayoutChildrenVertical(5.0f);
    // Hidden through the panel's own operation, so a pause it held ends too.
    SetHiddenSilently(true);
}

// Load reads these values in the same order, so a change here needs the same change there. After
// the first failed write the ok chain skips the rest and the result is false.
bool ObjectivesDisplay::Save(FileWriter& writer) {
    bool ok = FileWriteLStr(writer, LStr(m_objectivesFile.c_str()), "objectivesFile");
    ok = ok && FileWriteBool(writer, m_fileFormat == 1, "fileFormat");
    // A text file's record ends here, with its name and format only.
    if (!ok || m_fileFormat != 1) return ok;
    ok = FileWriteInt(writer, m_currentDescription, "currentDescription");
    ok = ok && FileWriteInt(writer, int32_t(m_primary.size()), "primaryObjectiveCount");
    // Complete comes before visible for each objective, the order in which ReadFlagPairs takes
    // them.
    for (const Objective& o : m_primary)
        ok = ok && FileWriteBool(writer, o.complete, "completeFlag") &&
             FileWriteBool(writer, o.visible, "visibleFlag");
    ok = ok && FileWriteInt(writer, int32_t(m_secondary.size()), "secondaryObjectiveCount");
    for (const Objective& o : m_secondary)
        ok = ok && FileWriteBool(writer, o.complete, "completeFlag") &&
             FileWriteBool(writer, o.visible, "visibleFlag");
    ok = ok && FileWriteInt(writer, int32_t(m_hints.size()), "hintsCount");
    for (const Hint& h : m_hints) ok = ok && FileWriteBool(writer, h.visible, "visibleFlag");
    return ok;
}

namespace {

// A count of the saved record: not negative, at most the limit, and no more
// entries than the bytes left could hold (each takes at least one).
bool ReadSavedCount(FileReader& reader, int32_t& count, int32_t perEntry, const char* what) {
    // Checked before anything is resized to the count. With two flags per objective, a count of 10
    // needs at least 20 bytes; with 15 left it is refused. The product is taken in 64 bits so that
    // it cannot overflow.
    if (!FileReadInt(reader, count)) return false;
    if (count < 0 || count > ObjectivesDisplay::kMaxSavedCount ||
        int64_t(count) * perEntry > reader.Remaining()) {
        LWARN("ObjectivesDisplay::Load(): %s %d refused\n", what, int(count));
        return false;
    }
    return true;
}

// Stops at the first flag that cannot be read and leaves the rest false; Load then gives up
// without using the vector.
bool ReadFlagPairs(FileReader& reader, int32_t count, std::vector<std::pair<bool, bool>>& out) {
    out.resize(size_t(count));
    for (auto& [complete, visible] : out)
        if (!FileReadBool(reader, complete) || !FileReadBool(reader, visible)) return false;
    return true;
}

}  // namespace

// Reads the whole record into locals before it touches the display, so a refused or cut-off record
// returns false and leaves the present objectives standing.
bool ObjectivesDisplay::Load(FileReader& reader) {
    LStr file;
    bool xml = false;
    if (!FileReadLStr(reader, file) || !FileReadBool(reader, xml)) return false;
    // An empty name is accepted: Save writes one when no objectives file was set.
    if (file.c_str()[0] && !BareName(file.c_str(), "ObjectivesDisplay::Load()")) return false;
    if (!xml) {
        // Text objectives are not restored: the script loads them again.
        SetObjectivesFile(file.c_str(), 0);
        return true;
    }
    int32_t description = 0, primaryCount = 0, secondaryCount = 0, hintCount = 0;
    std::vector<std::pair<bool, bool>> primary, secondary;
    std::vector<std::pair<bool, bool>> hints;
    if (!FileReadInt(reader, description)) return false;
    if (!ReadSavedCount(reader, primaryCount, 2, "primaryObjectiveCount") ||
        !ReadFlagPairs(reader, primaryCount, primary))
        return false;
    if (!ReadSavedCount(reader, secondaryCount, 2, "secondaryObjectiveCount") ||
        !ReadFlagPairs(reader, secondaryCount, secondary))
        return false;
    if (!ReadSavedCount(reader, hintCount, 1, "hintsCount")) return false;
    // Hints have only a visible flag, kept in second; first stays false and is not used.
    hints.resize(size_t(hintCount));
    for (auto& h : hints)
        if (!FileReadBool(reader, h.second)) return false;
    // Every value read: the file is loaded again and the flags laid over.
    if (file.c_str()[0]) {
        // This fills the display returned by GetObjectivesDisplay(), so Load has to be called on
        // that same object, as LoadObjectivesBlock does. It also resets the description and all
        // flags, which is why the saved ones follow.
        LoadObjectivesXml(file.c_str());
    } else {
        SetObjectivesFile("", 1);
    }
    m_currentDescription = description;
    ShowDescription(description);
    // Stops at the shorter of the two lists. With 3 saved pairs and 5 objectives in the file, the
    // first 3 are restored and the last 2 keep the file's state. Writing the records directly, not
    // through SetObjectiveComplete, pays no points again.
    for (size_t i = 0; i < primary.size() && i < m_primary.size(); ++i)
        std::tie(m_primary[i].complete, m_primary[i].visible) = primary[i];
    for (size_t i = 0; i < secondary.size() && i < m_secondary.size(); ++i)
        std::tie(m_secondary[i].complete, m_secondary[i].visible) = secondary[i];
    for (size_t i = 0; i < hints.size() && i < m_hints.size(); ++i) m_hints[i].visible = hints[i].second;
    RefreshLists();
    // Set last, because the Clear inside LoadObjectivesXml resets it. LoadContents uses it up, so
    // the game type's file is not loaded over the restored state.
    m_restoredPending = GetLoadState() != 2;
    return true;
}

// Makes an XML file the current objectives. A refused name returns before anything changes, so the
// earlier objectives remain.
void LoadObjectivesXml(const char* fileName) {
    ObjectivesDisplay& display = GetObjectivesDisplay();
    if (!BareName(fileName, "LoadObjectivesXml()")) return;
    // Must come before ReadObjectivesXml, whose call to ShowDescription is ignored in format 0.
    display.SetObjectivesFile(fileName, 1);
    LXMLDocument document(fileName);
    const bool read = document.Load();
    const LXMLElement* root = read ? document.FirstChildElement() : nullptr;
    // No return here: the null root goes on to ReadObjectivesXml, which clears the former
    // mission's objectives.
    if (!root) LWARN("LoadObjectivesXml(): %s could not be read\n", fileName);
    display.ReadObjectivesXml(root);
}

// Makes a text file the current objectives. With fresh false, the completion flags of the
// objectives held before are carried over to the new ones.
void LoadTextObjectives(const char* fileName, bool fresh) {
    ObjectivesDisplay& display = GetObjectivesDisplay();
    if (!BareName(fileName, "LoadTextObjectives()")) return;
    // Taken before parsing, since ParseTextObjectives starts by clearing them.
    const std::vector<bool> kept = display.TakeTextCompletionFlags();
    display.SetObjectivesFile(fileName, 0);
    if (GenericItem* item = ItemCacheGetItem(fileName)) {
        if (display.HasTextElements()) {
            const std::string text =
                item->Data() ? std::string(reinterpret_cast<const char*>(item->Data()), item->Size())
                             : std::string();
            display.ParseTextObjectives(text.c_str());
        }
        // Released whether or not the text was parsed, so the item is not held on to when the
        // layout lacks the text elements.
        item->Release();
    }
    if (fresh) return;
    // Flags are matched by position: kept flags of {true, false} mark objective 0 and leave 1
    // open. A position beyond the new objectives only gives the out of bounds warning.
    for (size_t i = 0; i < kept.size(); ++i) display.SetObjectiveComplete(int32_t(i), kept[i], true);
}

// Both block functions work on the one shared display, so what is saved and what is restored
// belong to the same object.
bool SaveObjectivesBlock(FileWriter& writer) { return GetObjectivesDisplay().Save(writer); }
bool LoadObjectivesBlock(FileReader& reader) { return GetObjectivesDisplay().Load(reader); }
