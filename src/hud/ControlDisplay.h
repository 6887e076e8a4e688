// The control panel: a panel sliding in from the right edge that shows, for
// the player's selection, the energy triangle (the split between engines,
// shields and weapons the selection shares), eleven command buttons
// (tactics, weapon autonomy, formation, energy autonomy), the beam
// weapons' charge and the ready torpedoes with their fire buttons, and its
// hide button. It changes the game only through the command palette and
// the dispatcher's energy order.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/LStr.h"
#include "core/Rect2f.h"
#include "hud/SlidingPanel.h"
#include "object/Entity.h"
#include "ui/SpriteState.h"
#include "ui/StandardButton.h"

struct CommandDef;
class ControlButtonBase;
class GameObject;
class Quarn3D_Sprite;
class StandardBackground;

// Raises shares below 0.05 to 0.05, taking the difference back from the
// larger shares; a split that does not sum to 1 is scaled to 1 first (a
// zero split becomes 0.05 each).
void NormalizeEnergySplit(float& engines, float& shields, float& weapons);

struct EnergyCell {
    Rect2f rect{0.0f, 0.0f, 0.0f, 0.0f};
    float engines = 0.0f, shields = 0.0f, weapons = 0.0f;
    char spriteName[36] = "";
    char highlightName[32] = "";
    Quarn3D_Sprite* sprite = nullptr;
    Quarn3D_Sprite* highlight = nullptr;
    // How they are drawn (the interface's alpha material).
    SpriteState look, highlightLook;
};

// How far a split lies from a cell: the differences summed, less 3 for
// each share that matches exactly.
float EnergyCellScore(const EnergyCell& cell, float engines, float shields, float weapons);

// The eight cells: 0 none, then the splits the triangle offers.
class EnergyTriangle : public StandardComponent {
public:
    static constexpr int32_t kCells = 8;
    static const char* const kCellKeys[kCells];

    explicit EnergyTriangle(StandardContainer* parent);

    // Reads the cells from the interface configuration.
    void LoadCells();
    // The cell a normalised split scores best at (cell 0 unless one beats
    // 3.0).
    int32_t BestCell(float engines, float shields, float weapons) const;
    // The split every counted craft of the selection shares, normalised,
    // and its best cell; 0 (and zeros) without one.
    int32_t MatchSelection(float& engines, float& shields, float& weapons) const;
    int32_t MatchHandles(const EntityHandle* handles, int32_t count, float& engines, float& shields,
                         float& weapons) const;
    bool WriteTooltip(LStr& out) const;
    bool WriteVerboseTooltip(LStr& out) const;
    // The cell under a point relative to the triangle, 1..7, or 0.
    int32_t CellAt(float x, float y) const;

    void Update(float dt) override;
    void Draw() override;
    void GetShortTooltip(LStr& out) override { WriteTooltip(out); }
    void GetVerboseTooltip(LStr& out) override { WriteVerboseTooltip(out); }
    const char* DescribeProperties(UIPropertyDescriber& describer) override;

    void SetHighlightedCell(int32_t index) { m_highlighted = index; }
    int32_t GetHighlightedCell() const { return m_highlighted; }
    const EnergyCell& GetCell(int32_t index) const { return m_cells[index]; }
    EnergyCell& GetCellForLoad(int32_t index) { return m_cells[index]; }
    // The split of a cell ordered for the selection.
    static void ApplyCell(const EnergyCell& cell);

private:
    EnergyCell m_cells[kCells];
    int32_t m_highlighted = 0;
};

// A button drawing vertical fill bars over its sprite, one per entry.
class StandardFracBar : public StandardButton {
public:
    static constexpr int32_t kMaxEntries = 32;

    StandardFracBar(StandardContainer* parent, ButtonClickCallback callback, int value)
        : StandardButton(parent, callback, value) {}

    void Draw() override;
    int32_t GetEntryCount() const { return m_count; }
    float GetEntry(int32_t i) const { return m_entries[i]; }
    // The colours the bars are drawn in: the first, then the others.
    static Quarn3D_Color FirstBarColor(const Quarn3D_Color& normal, const Quarn3D_Color& state);
    static Quarn3D_Color LaterBarColor(const Quarn3D_Color& normal, int32_t count);

protected:
    int32_t m_count = 0;
    float m_entries[kMaxEntries] = {};
};

// The beam button: one charge per own selected craft (at most 32), ready
// when any is full.
class StandardVorlanceButton : public StandardFracBar {
public:
    explicit StandardVorlanceButton(StandardContainer* parent);
    void UpdateFromSelection(const EntityHandle* handles, int32_t count);
};

// The torpedo button: the ready torpedoes of the own selected craft, ready
// while there are any.
class StandardVexonButton : public StandardFracBar {
public:
    explicit StandardVexonButton(StandardContainer* parent);
    void UpdateFromSelection(const EntityHandle* handles, int32_t count);
    int32_t GetTotal() const { return m_total; }

private:
    int32_t m_total = 0;
};

// Fire button 0 issues the beams' fire command, 1 the torpedoes'.
void FireButtonPressed(StandardButton* button, int id);

class ControlDisplay : public SlidingPanel {
public:
    static constexpr int32_t kCommandButtons = 11;
    static const char* const kCommandFiles[kCommandButtons];
    static constexpr const char* kLayoutFile = "ControlDisplay.xml";
    static constexpr int32_t kLayers = 6, kPriority = 5;

    ControlDisplay();
    ~ControlDisplay() override;

    void Update(float dt) override;
    void Draw() override;
    void Unload() override;
    void PreLoad() override;
    void LoadContents() override;
    void UpdateUnderCursor(float dt) override;

    // The game pad's entry points.
    EnergyTriangle* SetHighlightedCell(int32_t index);
    void ApplyHighlightedCell();
    void SetHideButtonState(bool on) { PanelSet4(on); }

    EnergyTriangle* GetTriangle() const { return m_triangle; }
    StandardVorlanceButton* GetVorlanceButton() const { return m_vorlance; }
    StandardVexonButton* GetVexonButton() const { return m_vexon; }
    ControlButtonBase* GetCommandButton(int32_t i) const { return m_buttons[i]; }
    bool IsHovering() const { return m_hover; }

private:
    void FreeChildren();

    EnergyTriangle* m_triangle = nullptr;
    StandardBackground* m_background = nullptr;
    ControlButtonBase* m_buttons[kCommandButtons] = {};
    CommandDef* m_definitions[kCommandButtons] = {};
    StandardVorlanceButton* m_vorlance = nullptr;
    StandardVexonButton* m_vexon = nullptr;
    const int32_t* m_fireVorlances = nullptr;
    const int32_t* m_fireVexons = nullptr;
    bool m_hover = false;
    std::vector<GameObject*> m_selection;
};

// The one control panel, registered when first asked for.
ControlDisplay& GetControlDisplay();
