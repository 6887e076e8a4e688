// The command palette: the end of the order road. The dispatcher, the
// control panel and the command buttons call it, and it turns a command
// kind, a command definition or a palette item into orders in the round
// being built. It is also a panel of up to 21 command buttons showing what
// the selection can do, in menus (normal, orders, build, research, trade,
// tactics), opened at the cursor (pop-up mode) or kept at a fixed place
// (static modes); its command hotkeys act every frame outside the editor,
// shown or not.
//
// Main thread only. Presentation state: the world changes only through the
// orders it writes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "command/CommandDef.h"
#include "core/Rect2f.h"
#include "core/Vector3.h"
#include "hud/ControlButton.h"
#include "net/ModeInfo.h"
#include "object/Entity.h"
#include "services/OdfId.h"
#include "ui/DisplayInterface.h"

class GameObject;
class WeaponClass;

class PopupPalette : public DisplayInterface {
public:
    enum Menu : int32_t {
        MENU_NORMAL = 0,
        MENU_ORDERS = 1,
        MENU_BUILD = 2,
        MENU_RESEARCH = 3,
        MENU_TRADE = 4,
        MENU_TACTICS = 5,
        MENU_CLOSED = 6,
    };
    enum Mode : int32_t { MODE_POPUP = 0, MODE_STATIC_A = 1, MODE_STATIC_B = 2 };

    virtual void Refresh() = 0;
    virtual void ClearButtons() = 0;
    virtual void SetMode(int32_t mode) = 0;
    virtual int32_t GetMode() const = 0;
    virtual void CycleMode() = 0;
    virtual void IssueItem(const ModeInfo* item, int32_t state) = 0;
    virtual void IssueDefinition(const CommandDef* definition, int32_t state, bool fromHotkey) = 0;
    virtual void OpenAt(float x, float y) = 0;
    virtual void SetMenu(int32_t menu) = 0;
    virtual bool IssueCommand(int32_t kind, const Vector3* point, GameObject* target, int32_t param,
                              int32_t selectionType, bool skipFocus) = 0;
    virtual int32_t CollectSelection(std::vector<GameObject*>& out, int32_t type) = 0;
};

class PopupPaletteImp : public PopupPalette {
public:
    static constexpr int32_t kButtonCount = 21;

    PopupPaletteImp();
    ~PopupPaletteImp() override;

    // PopupPalette
    void Refresh() override;
    void ClearButtons() override;
    void SetMode(int32_t mode) override;
    int32_t GetMode() const override { return m_mode; }
    void CycleMode() override { SetMode((m_mode + 1) % 2); }
    void IssueItem(const ModeInfo* item, int32_t state) override;
    void IssueDefinition(const CommandDef* definition, int32_t state, bool fromHotkey) override;
    void OpenAt(float x, float y) override { Open(x, y, MENU_NORMAL, true); }
    void SetMenu(int32_t menu) override;
    bool IssueCommand(int32_t kind, const Vector3* point, GameObject* target, int32_t param,
                      int32_t selectionType, bool skipFocus) override;
    int32_t CollectSelection(std::vector<GameObject*>& out, int32_t type) override;

    // DisplayInterface
    void Draw() override;
    bool IsScramblable() const override { return true; }
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void ReadProperties(const LXMLElement* element) override;
    void Unload() override;
    void PreLoad() override { BindControls(); }
    void LoadContents() override;
    void BeginFrame() override;
    void PreUpdatePlay(float dt) override;
    void UpdateUnderCursorPlay(float dt) override;
    void DrawHidden() override { ClearButtons(); }
    bool CanHoldCursor() override;

    bool Open(float x, float y, int32_t menu, bool useCursorTarget);
    void Layout(const std::vector<GameObject*>& selection, float x, float y);
    // The shown buttons to the front, at most columns x rows + 1 kept, each
    // placed in the grid; the panel's rectangle around them at (x, y).
    void PlaceButtons(float x, float y);
    void BindControls();
    // Reads "allCommands.odf" and the hotkey controls, makes the buttons.
    void LoadCommands();
    // The 21 buttons, unbound, once.
    void CreateButtons();

    int32_t GetMenu() const { return m_menu; }
    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }
    EntityHandle GetTarget() const { return m_target; }
    void SetTarget(EntityHandle target) { m_target = target; }
    ControlButton* GetButton(int32_t i) const { return i >= 0 && i < kButtonCount ? m_buttons[i] : nullptr; }
    int32_t CountShownButtons() const;
    const std::vector<CommandDef>& GetDefinitions() const { return m_definitions; }
    const CommandDef* FindDefinition(const char* fileName) const;
    const Rect2f& GetButtonBase() const { return m_buttonBase; }
    int32_t GetGap() const { return m_gap; }
    const Rect2f& GetStaticPositionA() const { return m_staticA; }
    void SetStaticPositionA(const Rect2f& rect) { m_staticA = rect; }
    void SetStaticPositionB(const Rect2f& rect) { m_staticB = rect; }
    void SetButtonBase(const Rect2f& rect, int32_t gap) { m_buttonBase = rect, m_gap = gap; }
    // The pop-up grid ("Width", "Height"); SetMode(0) takes it.
    void SetPopupSize(int32_t columns, int32_t rows) { m_width = columns, m_height = rows; }
    float GetX() const { return m_x; }

private:
    int32_t BindDefinitions(const std::vector<GameObject*>& selection, int32_t key);
    void BindBuildOptions(const std::vector<GameObject*>& selection, int32_t first);
    void BindSpecialWeapons(const std::vector<GameObject*>& selection, bool selfDestruct);
    bool MenuAvailable(const std::vector<GameObject*>& selection, int32_t menu) const;
    bool TradingPossible(const std::vector<GameObject*>& selection) const;
    bool CanTarget(const std::vector<GameObject*>& selection, const WeaponClass& weapon) const;
    int32_t WeaponState(const WeaponClass& weapon, const std::vector<GameObject*>& carriers) const;
    std::vector<GameObject*> Carriers(const std::vector<GameObject*>& selection, const WeaponClass& weapon,
                                      bool available) const;
    void FireSpecial(const std::vector<GameObject*>& selection, const WeaponClass* weapon, GameObject* target,
                     const Vector3* point, bool on);
    void IssueCommandToSelection(const std::vector<GameObject*>& selection, int32_t kind,
                                 const Vector3& point, GameObject* target, int32_t param, bool skipFocus);
    void SetPending(const std::vector<GameObject*>& selection, const ModeInfo& item);
    void ProcessHotkeys(const std::vector<GameObject*>& selection);
    void Hide();
    void Show();

    ControlButton* m_buttons[kButtonCount] = {};
    ModeInfo m_categories[kPaletteCategoryCount];
    // The first selected producer's build options, shared by the buttons.
    static constexpr int32_t kBuildOptions = 15;
    ModeInfo m_buildItems[kBuildOptions + 1];
    std::vector<CommandDef> m_definitions;
    std::vector<std::pair<int32_t*, const CommandDef*>> m_commandHotkeys;
    std::vector<std::pair<int32_t*, OdfId>> m_buildHotkeys;
    std::vector<std::pair<int32_t*, OdfId>> m_weaponHotkeys;
    int32_t m_mode = MODE_POPUP;
    int32_t m_columns = 1, m_rows = 1;
    EntityHandle m_target = 0;
    int32_t m_menu = MENU_CLOSED;
    int32_t* m_togglePopup = nullptr;
    int32_t* m_toggleBuild = nullptr;
    int32_t* m_toggleOrders = nullptr;
    int32_t* m_toggleTrade = nullptr;
    int32_t* m_toggleAI = nullptr;
    Rect2f m_buttonBase{0.0f, 0.0f, 32.0f, 32.0f};
    int32_t m_gap = 2;
    int32_t m_width = 3, m_height = 3;
    Rect2f m_staticA{0.0f, 0.0f, 3.0f, 3.0f};
    Rect2f m_staticB{0.0f, 0.0f, 3.0f, 3.0f};
    float m_x = 0.0f, m_y = 0.0f;
};

// The one palette of the run ("PopupPalette").
PopupPaletteImp& GetPopupPalette();
