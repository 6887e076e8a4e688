// The comms and alliances panel: a pop-up with a row per set-up slot (the
// player's name and team, a chat toggle, the three stances in alliance
// games, a selection button), chat recipient presets, the unit gift, and
// outside instant action the allied-victory and latency toggles. Stances,
// allied victory, latency and gifts leave as orders of the round; what
// they change is changed when the orders execute, on every machine alike
// (the teams for diplomacy, ApplyUnitGift for gifts), and the panel shows
// the lines and plays the advisor events on the two machines concerned.
// The chat toggles are the local player's own and never reach the game.
//
// Main thread only. The panel is presentation state; ApplyUnitGift is
// simulation and reads nothing of the panel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/RoundBuffer.h"
#include "ui/DisplayInterface.h"
#include "ui/SpriteState.h"
#include "ui/StandardButton.h"
#include "ui/StandardText.h"

class GameSetup;
class StandardBackground;
class Quarn3D_Sprite;

// A press flips a non-zero state between 1 (off) and 2 (on), then the
// standard press; while on, the "Toggle" sprite is drawn over it.
class ToggleButton : public StandardButton {
public:
    ToggleButton(StandardContainer* parent, ButtonClickCallback callback = nullptr, int value = 0)
        : StandardButton(parent, callback, value) {}
    void Click() override;
    void Draw() override;
    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;

    bool IsOn() const { return m_buttonState == 2; }
    // Enabled buttons only: 2 on, 1 off.
    void SetOn(bool on) {
        if (m_buttonState != 0) m_buttonState = on ? 2 : 1;
    }

protected:
    SpriteState m_toggle;
};

// A toggle tinted with its colour.
class ColorButton : public ToggleButton {
public:
    using ToggleButton::ToggleButton;
    void Draw() override;
    void SetTint(const Quarn3D_Color& color) { m_tint = color; }

private:
    Quarn3D_Color m_tint{1.0f, 1.0f, 1.0f};
};

// A stance button: state 2 is the local team's stance, the marker shows
// the other team's stance toward the local one where it differs.
class AllianceButton : public StandardButton {
public:
    using StandardButton::StandardButton;
    void Draw() override;
    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void SetMarker(bool on) { m_marker = on; }
    bool HasMarker() const { return m_marker; }

private:
    bool m_marker = false;
    SpriteState m_markerSprite;
};

// A player's name, at most 16 characters, drawn as text.
class PlayerNameText : public StandardText {
public:
    static constexpr size_t kMaxChars = 16;
    using StandardText::StandardText;
    void GetInformation(TextInformation& out) override;
    void SetPlayerName(const char* name);
    const std::string& GetPlayerName() const { return m_name; }

private:
    std::string m_name;
};

// "GUI_POP_COMM_TEAM_PREFIX", a blank and the team number.
class TeamNameText : public StandardText {
public:
    using StandardText::StandardText;
    void GetInformation(TextInformation& out) override;
    void SetTeamNumber(int32_t n) { m_number = n; }

private:
    int32_t m_number = 0;
    std::string m_text;
};

// A stance: its relation value and the key of its chat message.
class Alliance {
public:
    virtual ~Alliance() = default;
    virtual int32_t Relation() const = 0;
    virtual const char* MessageKey() const = 0;
};
class AllianceEnemy : public Alliance {
public:
    int32_t Relation() const override { return 0; }
    const char* MessageKey() const override { return "GUI_POP_COMM_MSG_ENEMY"; }
};
class AllianceNeutral : public Alliance {
public:
    int32_t Relation() const override { return 1; }
    const char* MessageKey() const override { return "GUI_POP_COMM_MSG_NEUTRAL"; }
};
class AllianceAlly : public Alliance {
public:
    int32_t Relation() const override { return 2; }
    const char* MessageKey() const override { return "GUI_POP_COMM_MSG_ALLY"; }
};
// The stance of a relation value 0..2; null otherwise.
const Alliance* AllianceOfRelation(int32_t relation);

class CommBar : public StandardContainer {
public:
    CommBar(StandardContainer* parent, int32_t slot, bool teamGame, bool allianceGame);

    void Update(float dt) override;
    void Draw() override;
    // The row's states from the set-up (after the layout's looks).
    void ApplySetup();
    // The stance buttons from the two teams' relations.
    void UpdateStances();

    int32_t GetSlot() const { return m_slot; }
    int32_t GetTeam() const { return m_team; }
    bool IsActive() const { return m_active; }
    bool IsOccupied() const { return m_occupied; }
    StandardButton* GetNameButton() const { return m_name; }
    PlayerNameText* GetNameText() const { return m_nameText; }
    ToggleButton* GetChatToggle() const { return m_chat; }
    TeamNameText* GetTeamText() const { return m_teamText; }
    AllianceButton* GetStanceButton(int32_t relation) const { return m_stances[relation]; }
    ColorButton* GetSelectButton() const { return m_select; }

private:
    void RefreshFromSetup();

    bool m_active = false;
    bool m_occupied = false;
    int32_t m_slot = 0;
    int32_t m_team = 0;
    bool m_teamGame = false;
    bool m_allianceGame = false;
    StandardButton* m_name = nullptr;
    PlayerNameText* m_nameText = nullptr;
    ToggleButton* m_chat = nullptr;
    TeamNameText* m_teamText = nullptr;
    AllianceButton* m_stances[3] = {};
    ColorButton* m_select = nullptr;
};

class CommDisplay : public DisplayInterface {
public:
    static constexpr const char* kLayoutFile = "CommDisplay.xml";
    static constexpr int32_t kLayers = 7, kPriority = 13;
    static constexpr int32_t kMaxRows = 8;
    // The most handles one gift order carries: 7 + 4 x 122 bytes is the
    // largest order a round holds with its header and checksum.
    static constexpr int32_t kMaxGiftHandles = (RoundBuffer::kMaxOrderSize - 7) / 4;

    CommDisplay();
    ~CommDisplay() override;

    void LoadContents() override;
    void Unload() override;
    void BeginFrame() override;
    void Update(float dt) override;
    void Draw() override;
    void UpdateUnderCursor(float dt) override;
    bool CanHoldCursor() override;

    // Shown (true) or hidden without events.
    void Open(bool open);
    bool IsOpen() const { return m_loadState == 2 && IsVisible(); }

    bool IsChatRecipient(int32_t slot) const;
    bool GetAlliedVictory(int32_t team) const;
    // The presentation of an executed diplomacy order (the teams changed
    // already): stance rows, the allied-victory toggle, the lines and the
    // advisor event on the issuer's and the target's machines.
    void ApplyDiplomacyOrder(int32_t node, int32_t kind, int32_t targetSlot, int32_t value);
    void SelectRow(int32_t slot);

    // Button actions.
    void PressStance(int32_t slot, int32_t relation);
    void PressChat(int32_t slot);
    void PressPreset(int32_t which);
    void PressGiveUnits();
    void PressAlliedVictory();
    void PressLatency();

    int32_t GetRowCount() const { return int32_t(m_rows.size()); }
    CommBar* GetRow(int32_t slot) const;
    int32_t GetSelectedRow() const { return m_selected; }
    bool IsTeamGame() const { return m_teamGame; }
    bool IsAllianceGame() const { return m_allianceGame; }
    StandardButton* GetButton(const char* name) const;
    ToggleButton* GetAlliedVictoryToggle() const { return m_alliedVictory; }
    ToggleButton* GetLatencyToggle() const { return m_latency; }

    enum Preset { PRESET_ALL, PRESET_ALLIES, PRESET_ENEMIES, PRESET_PRIVATE };

private:
    void FreeChildren();
    void ReadRowLayout();
    void ChatRecipientsChanged();
    StandardTextLabel* MakeLabel(const char* base);
    StandardButton* MakeButton(const char* name, ButtonClickCallback callback, int value);

    std::vector<CommBar*> m_rows;
    int32_t m_selected = -1;
    bool m_teamGame = false;
    bool m_allianceGame = false;
    int32_t m_localSlot = -1;
    bool m_localOccupied = false;
    bool m_instantAction = true;
    int32_t m_indicatorAnchor[2] = {-1, -1};
    int32_t m_indicatorWidth = 1;
    SpriteState m_indicator;
    StandardBackground* m_background = nullptr;
    std::vector<StandardTextLabel*> m_labels;  // in drawing order
    StandardTextLabel* m_teamHeading = nullptr;
    StandardTextLabel* m_allianceHeading = nullptr;
    StandardTextLabel* m_alliedVictoryLabel = nullptr;
    StandardTextLabel* m_latencyLabel = nullptr;
    std::vector<StandardButton*> m_buttons;  // presets, give, okay
    ToggleButton* m_alliedVictory = nullptr;
    ToggleButton* m_latency = nullptr;
    bool m_listedForCursor = false;
};

// The one comms panel, registered when first asked for.
CommDisplay& GetCommDisplay();

// Whether the local player may give units from the one slot to the other:
// two different human slots of different teams, neither an enemy of the
// other.
bool CanGiveUnits(const GameSetup& setup, int32_t giving, int32_t receiving);
// The gift orders of the handles to a slot, kMaxGiftHandles at most each, in
// order; the number of orders the round took.
int32_t SendUnitGift(const uint32_t* handles, int32_t count, int32_t slot);
// A gift order's execution on every machine: each handle naming a live
// craft of the issuer's team that is no starbase and no producer goes to
// the receiver's team (its perceived team too); the two machines concerned
// show their lines and play "UnitsTransferred". Forged or refused gifts
// change nothing and show nothing; the number of crafts given.
int32_t ApplyUnitGift(int32_t node, int32_t kind, int32_t receiver, const uint8_t* handleBytes,
                      int32_t count);
