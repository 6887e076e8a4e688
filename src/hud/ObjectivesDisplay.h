// The objectives panel: a mission's title, its current description, the
// primary and secondary objectives with their completion marks and the
// hints. Mission scripts fill it from an XML objectives file or the older
// plain-text format, complete objectives (each completion awards command
// points to every human team) and show or hide entries; four game types
// load a fixed file of their own at every interface load. Its state is one
// block of the saved game. While it shows in a single-player mission the
// world stands still (the message display's pause, MessageDisplay.h).
//
// Main thread only. Presentation state, except the award, which a script
// makes inside the game cycle on every machine alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/Quarn3D_Color.h"
#include "ui/DisplayInterface.h"

class FileReader;
class FileWriter;
class LXMLElement;
class StandardPureTextCodeLabel;

// Command points of an objective whose file gives none, and the
// difficulty factors of the award (easy 1, hard 2).
extern float cfg_commandPointsPerObjective;
extern float cfg_EASY_CP_MOD;
extern float cfg_HARD_CP_MOD;

class ObjectivesDisplay : public DisplayInterface {
public:
    static constexpr int32_t kLayers = UILAYER_PARABOLIC | UILAYER_TACTICAL | UILAYER_MAP;
    static constexpr int32_t kPriority = 16;
    static constexpr int32_t kCursorPriority = 10;
    // A saved record naming more entries than this is refused.
    static constexpr int32_t kMaxSavedCount = 1024;
    // Text-format objectives longer than this (all but the last) get a
    // taller row.
    static constexpr size_t kLongTextObjective = 50;
    static constexpr float kLongTextObjectiveHeight = 120.0f;

    struct Objective {
        std::string text;  // a localisation key, or the text itself
        bool complete = false;
        bool visible = false;
        int32_t points = 0;
        Quarn3D_Color color{1.0f, 1.0f, 1.0f};
    };
    struct Hint {
        std::string text;
        bool visible = false;
    };

    ObjectivesDisplay();
    ~ObjectivesDisplay() override;

    void PreLoad() override;
    void LoadContents() override;
    void Unload() override;
    bool HandleEvent(UIEvent* event) override;
    StandardComponent* FindOrAskParent(const char* name, StandardComponent* caller) override;
    void ReadProperties(const LXMLElement* element) override;
    void SetHiddenSilently(bool hidden) override;
    bool CanHoldCursor() override { return true; }
    // A dark panel under the lists.
    void Draw() override;

    // Titles, lists, records and descriptions emptied; the current
    // description becomes 1.
    void Clear();
    void ReadObjectivesXml(const LXMLElement* root);
    void ParseTextObjectives(const char* text);
    // Marks an objective (the XML format's primary or secondary list, or
    // the text format's numbered rows); going from open to complete awards
    // the points, modified by the difficulty.
    void SetObjectiveComplete(int32_t index, bool complete, bool primary);
    void SetObjectivesFile(const char* fileName, int32_t fileFormat);
    // The "ObjectivesMode" UI mode made active (value 1) or not (0).
    void ActivateObjectivesMode(int32_t value);
    void ShowDescription(int32_t index);
    // False in the text format and for an index out of range.
    bool SetObjectiveVisible(int32_t index, bool visible, bool primary);
    bool SetHintVisible(int32_t index, bool visible);
    // The three lists rebuilt from the records; the panel then hides.
    void RefreshLists();
    bool Save(FileWriter& writer);
    // False (nothing changed but what the file name reload did) for a
    // record that is short, bad or names more entries than the bytes left.
    bool Load(FileReader& reader);

    const std::string& GetObjectivesFile() const { return m_objectivesFile; }
    int32_t GetFileFormat() const { return m_fileFormat; }
    int32_t GetCurrentDescription() const { return m_currentDescription; }
    int32_t GetNumCharsPerLine() const { return m_numCharsPerLine; }
    int32_t GetTextObjectiveCount() const { return m_textObjectiveCount; }
    bool IsTextObjectiveComplete(int32_t index) const;
    const std::vector<Objective>& GetPrimaryObjectives() const { return m_primary; }
    const std::vector<Objective>& GetSecondaryObjectives() const { return m_secondary; }
    const std::vector<Hint>& GetHints() const { return m_hints; }
    const std::vector<std::string>& GetDescriptions() const { return m_descriptions; }
    // The title's and the summary's keys ("" before the layout is read).
    std::string GetTitleText() const;
    std::string GetSummaryText() const;
    StandardContainer* GetPrimaryList() const;
    StandardContainer* GetSecondaryList() const;
    StandardContainer* GetHintsList() const;

    // Used by the file loaders below.
    void SetFileName(const char* fileName) { m_objectivesFile = fileName ? fileName : ""; }
    void SetFileFormatValue(int32_t format) { m_fileFormat = format ? 1 : 0; }
    std::vector<bool> TakeTextCompletionFlags() const { return m_textComplete; }
    bool HasTextElements() const;

private:
    void ClearRecords();
    void FindLayoutElements();
    void Award(int32_t points);
    // One row of a list made from the objective template.
    void AddObjectiveRow(StandardContainer* list, const Objective& objective);

    LSafePointer<StandardComponent> m_title;
    LSafePointer<StandardComponent> m_summary;
    LSafePointer<StandardComponent> m_primaryList;
    LSafePointer<StandardComponent> m_secondaryList;
    LSafePointer<StandardComponent> m_secondaryLabel;
    LSafePointer<StandardComponent> m_hintsLabel;
    LSafePointer<StandardComponent> m_hintsList;
    const LXMLElement* m_objectiveTemplate = nullptr;
    const LXMLElement* m_hintTemplate = nullptr;

    std::vector<Objective> m_primary;
    std::vector<Objective> m_secondary;
    std::vector<Hint> m_hints;
    std::vector<std::string> m_descriptions;
    int32_t m_numCharsPerLine = 80;
    int32_t m_currentDescription = 0;
    std::string m_objectivesFile;
    int32_t m_fileFormat = 0;
    int32_t m_textObjectiveCount = 0;
    std::vector<bool> m_textComplete;
    bool m_inCursorContainers = false;
    // A saved game's record read before the interface loads: the
    // interface load shows it instead of the game type's own file.
    bool m_restoredPending = false;
};

// The one panel, built on first use (the HUD's wiring makes it as the game
// systems open).
ObjectivesDisplay& GetObjectivesDisplay();

// The script entries. The file names are bare data-file names: one with a
// folder, a drive or a leading dot is refused with a warning.
void LoadObjectivesXml(const char* fileName);
// fresh false: the completion marks of the text objectives come back, and
// each complete one is completed (and awarded) again.
void LoadTextObjectives(const char* fileName, bool fresh);

// The split of a text-format objectives file: exposed for the tests.
struct TextObjectives {
    std::string title;
    std::string summary;
    std::vector<std::string> objectives;
    std::string hint;
    bool hasHint = false;
};
TextObjectives SplitTextObjectives(const char* text);

// The save block "ObjectivesDisplay" (installed by the HUD's wiring).
bool SaveObjectivesBlock(FileWriter& writer);
bool LoadObjectivesBlock(FileReader& reader);
