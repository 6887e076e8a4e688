// One joinable game in the multiplayer front end's list: a button whose
// label is the game's one-line summary (name, players, ping, map, game
// type) with a row of status icons (launched, closed, password, ping
// quality, voice, saved or head-to-head, observer).
//
// Main thread only. Presentation state: choosing a slot goes to the owner.
#pragma once

#include <memory>

#include "net/GameListEntry.h"
#include "ui/StandardButton.h"

class StandardGameSelectionSlot;
using GameSlotSelectFunction = void (*)(StandardGameSelectionSlot* slot);

class StandardGameSelectionSlot : public StandardButton {
public:
    enum Icon {
        kObserver,
        kVoice,
        kClosed,
        kPassword,
        kLaunched,
        kGreen,
        kYellow,
        kRed,
        kSaved,
        kLadder,
        kHead2Head,
        kIconCount
    };
    static const char* IconName(int icon);

    StandardGameSelectionSlot(StandardContainer* parent, GameSlotSelectFunction select, int buttonId);
    ~StandardGameSelectionSlot() override;

    void Draw() override;
    // Made in code: the label fills the button wherever it is placed.
    void SetRegion(const Rect2f& rect) override;
    void ControllerPress(int padButton) override;

    virtual void SetSelectFunction(GameSlotSelectFunction select) { m_select = select; }

    void SetEntry(const GameListEntry& entry);
    // The icons beside the slot's right end; again after the slot moves.
    void CreateIcons();
    const GameListEntry& GetEntry() const { return m_entry; }
    StandardSprite* GetIcon(int icon) const {
        return icon >= 0 && icon < kIconCount ? m_icons[icon].get() : nullptr;
    }
    // The icons a draw shows, by bit (1 << Icon).
    uint32_t ShownIcons() const;

private:
    std::unique_ptr<StandardSprite> m_icons[kIconCount];
    GameListEntry m_entry;
    GameSlotSelectFunction m_select;
};
