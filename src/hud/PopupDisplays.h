// The small pop-ups the front end opens for one question or notice and
// deletes again: a notice with an OK button, a game's password, a new
// game's name and password, the scrollable help text, and the choice of a
// mission fleet within a command-point budget. The owner (a shell screen)
// learns the answer when its function is called by one of the buttons (1
// OK, 0 cancel; a fleet's ship buttons index + 2), reads the fields, and
// deletes the display, usually through its deleteAfterDraw flag.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/OdfId.h"
#include "ui/DisplayInterface.h"
#include "ui/StandardButton.h"

class StandardBackground;
class StandardInputText;
class StandardPureTextCodeLabel;
class StandardScrollRegion;
class StandardTextLabel;

// The layout of a pop-up's button: the shared button pictures, the label
// (a key of the string tables) and the region.
std::string PopupButtonXml(const char* label, const Rect2f& region);

// Every pop-up sits in the front end's layer.
constexpr int32_t kPopupLayers = UILAYER_FRONT_END;
constexpr int32_t kPopupPriority = 11;

// A pop-up that holds the mouse while it lives and updates and draws its
// own members (they are not its children).
class PopupDisplay : public DisplayInterface {
public:
    explicit PopupDisplay(const char* name, bool capture);
    ~PopupDisplay() override;
    void PreUpdate(float dt) override;
    void Draw() override;
    // A member by name (they are not children, so FindChild does not see
    // them); null when there is none.
    StandardComponent* FindMember(const char* name) const;

protected:
    // Members in drawing order; owned, deleted with the display.
    template <class T>
    T* Own(T* member, const char* name) {
        member->SetName(name);
        m_members.push_back(member);
        return member;
    }
    StandardButton* MakeButton(const char* name, ButtonClickCallback owner, int value, const char* label,
                               const Rect2f& region);
    // A blue panel of half the screen, centred.
    void UseCentredPanel();
    virtual bool MemberShown(StandardComponent*) const { return true; }

    std::vector<StandardComponent*> m_members;
    bool m_panel = false;
    bool m_capture = false;
    const char* m_cursorSet = "shell_cursor";
};

class OkDisplay : public PopupDisplay {
public:
    OkDisplay(const char* titleKey, const char* messageKey, ButtonClickCallback owner);
    void LoadContents() override;
    void PreUpdate(float dt) override;
    void Draw() override;

    StandardButton* GetButton() const { return m_button; }
    void SetShowButton(bool show) { m_showButton = show; }
    StandardPureTextCodeLabel* GetTitle() const { return m_title; }
    StandardPureTextCodeLabel* GetMessage() const { return m_message; }

protected:
    bool MemberShown(StandardComponent* member) const override { return member != m_button || m_showButton; }

private:
    ButtonClickCallback m_owner;
    StandardPureTextCodeLabel* m_title = nullptr;
    StandardPureTextCodeLabel* m_message = nullptr;
    StandardButton* m_button = nullptr;
    bool m_showButton = true;
};

// Made, loaded and returned; the owner closes it through deleteAfterDraw.
OkDisplay* ShowOkDisplay(const char* titleKey, const char* messageKey, ButtonClickCallback owner);

class PasswordDisplay : public PopupDisplay {
public:
    explicit PasswordDisplay(ButtonClickCallback owner);
    ~PasswordDisplay() override;
    StandardInputText* GetInput() const { return m_input; }

private:
    StandardInputText* m_input = nullptr;
};

class GameNameDisplay : public PopupDisplay {
public:
    // startName: the last game name the front end kept.
    GameNameDisplay(ButtonClickCallback owner, const char* startName);
    ~GameNameDisplay() override;
    StandardInputText* GetGameName() const { return m_name; }
    StandardInputText* GetPassword() const { return m_password; }

private:
    StandardInputText* m_name = nullptr;
    StandardInputText* m_password = nullptr;
};

class HelpDisplay : public PopupDisplay {
public:
    // Longest piece of a help line added at once.
    static constexpr size_t kChunkChars = 79;
    explicit HelpDisplay(ButtonClickCallback owner);
    StandardScrollRegion* GetScroll() const { return m_scroll; }
    void Draw() override;
    // The help text: the file the localized "GUI_IG_HELP_FILE" names, read
    // through the data file system, in chunks of at most 79 characters.
    void ReadHelpFile(const char* fileName);

private:
    StandardScrollRegion* m_scroll = nullptr;
};

class MissionFleetDisplay : public PopupDisplay {
public:
    struct Record {
        OdfId classId;
        std::string objectName;
        std::string shipName;  // empty: none
    };
    static constexpr float kDefaultPoints = 3000.0f;

    MissionFleetDisplay(ButtonClickCallback owner, const std::vector<Record>& fleet);
    void PreUpdate(float dt) override;

    bool Toggle(int32_t index);
    bool CanAdd(int32_t index) const;
    int32_t Cost(int32_t index) const;
    float RemainingPoints() const;
    float GetAvailablePoints() const { return m_available; }
    void SetAvailablePoints(float points) { m_available = points; }
    const std::vector<int32_t>& GetChosen() const { return m_chosen; }
    const std::vector<StandardButton*>& GetShipButtons() const { return m_buttons; }

private:
    std::vector<Record> m_fleet;
    std::vector<int32_t> m_chosen;
    float m_available = kDefaultPoints;
    std::vector<StandardButton*> m_buttons;
    StandardTextLabel* m_labels[5] = {};
};
