// The battle's play keys in the starter skirmish run by the program's own
// loop, as SDL key events: Space fires the focus craft's beams while it is
// flown directly (an order in the round being built, and its end when
// released), the chat key opens the chat line which takes the typed keys
// and Enter hands it its text, and F4 switches subsystem targeting on and
// off.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "EconomyCrafts.h"
#include "ProgramProcessFixture.h"
#include "command/CommandDispatcher.h"
#include "command/GamePlayMode.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/SubSystemTargetingMode.h"
#include "hud/ChatDisplay.h"
#include "hud/InGameChat.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "services/Localized_Strings.h"
#include "services/UserProfile.h"
#include "support/SdlEvents.h"
#include "support/RoundOrders.h"
#include "ui/TextEntry.h"

namespace {

// One script step per interface update; a script still running after 3000
// updates gives up.
struct KeyScript {
    // No script has a case for this value, so a phase set to it falls through to default, and
    // EndStep then closes the program.
    static constexpr int kDone = 99;
    uint32_t windowId = 0;
    int updates = 0;
    int phase = 0;
    int phaseStart = 0;
    // Counts the update and returns how many have passed since the phase began. A phase entered by
    // Next at update 30 gets 1 at update 31 and 3 at update 33, which is what the "since == 3"
    // tests in the drivers count.
    int Step() {
        const int since = ++updates - phaseStart;
        if (updates > 3000) phase = kDone;
        return since;
    }
    // The new phase starts counting from the current update, so its case first runs at the next
    // update, with since at 1.
    void Next() {
        ++phase;
        phaseStart = updates;
    }
    // Runs after the switch at each interface update, so a phase that turns to kDone within the
    // switch closes the program in that same update.
    void EndStep() const {
        if (phase == kDone) g_Program.RequestClose();
        plat::Sleep(2);
    }
    void Key(SDL_Scancode scancode, SDL_Keycode sym, bool down) const {
        PushKey(windowId, scancode, sym, down);
    }
};

// A craft of the local team and one of another team, both live ships.
bool PickCrafts(Craft*& ours, Craft*& theirs) {
    // Both are cleared first, so a failed search leaves at least one of them null and the result
    // false.
    ours = theirs = nullptr;
    const int32_t local = GetLocalPlayerTeam();
    for (Craft* c : Craft::GetCraftList()) {
        if (c->IsDying() || c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) || c->GetClass().m_hidden)
            continue;
        if (c->GetTeam() == local && !ours) ours = c;
        // Team 0 is passed over as well as the local team, so the target belongs to an opposing
        // player. As with ours, the first match in the list is kept.
        if (c->GetTeam() != local && c->GetTeam() != 0 && !theirs) theirs = c;
    }
    return ours && theirs;
}

// DriveFire and ReadFireOrders share this state through s_fire: the first presses the keys and
// sets watching, the second fills fires from the round that is being built.
struct FireScript : KeyScript {
    Craft* ours = nullptr;
    Craft* theirs = nullptr;
    uint32_t oursHandle = 0;  // the craft is gone once the game closes
    bool flown = false;
    // Stays false until the target is in place, so that orders written earlier in the game are not
    // recorded.
    bool watching = false;
    // The fire orders of the rounds, in order: craft, kind tag, firing.
    struct Fire {
        uint32_t craft;
        int32_t weapon;
        bool firing;
    };
    std::vector<Fire> fires;
    // The opening bytes of the round last read. Other bytes there mean that a new round has begun.
    std::string lastHeader;
    // The offset in the round up to which orders have been looked at. It keeps an order from being
    // recorded twice when the round is seen again in a later frame.
    int32_t readTo = 0;
};
// The step hooks are plain functions, so they reach the running test's script through this
// pointer. While it is null they return at once.
FireScript* s_fire = nullptr;

// The orders a round gained since the last look (a round spans frames).
void ReadFireOrders(const char* step, void*) {
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !s_fire || !s_fire->watching) return;
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    // A round shorter than its opening has no complete header to copy, and the string below would
    // read past its bytes.
    if (!round || round->GetLength() < RoundBuffer::kBeginLength) return;
    const std::string header(reinterpret_cast<const char*>(round->GetBytes()), RoundBuffer::kBeginLength);
    // A changed header or a shorter buffer means a fresh round. With readTo at 60 and a length of
    // 40, for instance, the old offset no longer fits and reading starts again behind the header.
    if (header != s_fire->lastHeader || round->GetLength() < s_fire->readTo) {
        s_fire->lastHeader = header;
        s_fire->readTo = RoundBuffer::kBeginLength;
    }
    // Orders differ in size, so the walk starts at the first one and steps from order to order.
    // Those before readTo are parsed again but not recorded.
    int32_t at = RoundBuffer::kBeginLength;
    while (at < round->GetLength()) {
        NetOrderCursor cursor;
        cursor.InitRead(round->GetBytes() + at, round->GetLength() - at);
        std::unique_ptr<NetOrderFlexible> order(MakeFlexibleNetOrder(cursor));
        // Bytes that give no order end the walk. readTo is then left at that offset, so the next
        // look tries the same place again.
        if (!order) break;
        if (at >= s_fire->readTo && order->GetType() == NETORDER_FIREWEAPON) {
            const auto& f = static_cast<const NetOrderFireWeapon&>(*order);
            s_fire->fires.push_back({f.m_craft, f.m_weapon, f.m_firing});
        }
        at += order->GetSize();
    }
    s_fire->readTo = at;
}

// Phase 0 picks the crafts and focuses ours, phase 1 holds keypad 8 until the craft is flown, and
// phase 2 sets up the target and presses and releases Space. It acts at the InterfaceUpdate step
// alone, so since counts interface updates and not loop steps.
void DriveFire(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_fire) return;
    FireScript& s = *s_fire;
    const int since = s.Step();
    switch (s.phase) {
        case 0:
            // The interface gets 30 updates to settle, and the overview must exist before a focus
            // is set.
            if (s.updates < 30 || !GetMainOverview()) break;
            if (!PickCrafts(s.ours, s.theirs)) {
                s.phase = KeyScript::kDone;
                break;
            }
            s.oursHandle = s.ours->GetHandle();
            g_pUserProfile->SetEditorMode(false);
            SetFocusEntity(s.ours, false);
            s.Next();
            break;
        case 1:
            // Keypad 8 held: the focus craft is flown directly.
            if (since == 3) s.Key(SDL_SCANCODE_KP_8, SDLK_KP_8, true);
            // The key is let go only after direct control has been seen. The wait is open-ended up
            // to 600 updates, because the change does not come at a fixed update.
            if (since > 3 && s.ours->IsUnderDirectControl()) {
                s.flown = true;
                s.Key(SDL_SCANCODE_KP_8, SDLK_KP_8, false);
                s.Next();
            } else if (since > 600) {
                // Giving up here leaves flown false, which the test reports as its own failure
                // before it looks at any orders.
                s.phase = KeyScript::kDone;
            }
            break;
        case 2:
            // The enemy just ahead within beam range and the beams charged: the target the
            // player would have picked with Tab.
            // (The flown ship is the physics ship that stands in for it.)
            if (since == 20) {
                Craft* flown = GetFocusCraft(true);
                Matrix34 at = s.theirs->GetMatrix();
                // Row 3 of the matrix is the position and row 2 the forward axis, so the enemy
                // lands 150 units straight ahead of the flown ship and keeps its own facing.
                at.SetRow(3, flown->GetPosition() + flown->GetMatrix().GetRow(2) * 150.0f);
                s.theirs->SetTransform(at);
                for (Craft* c : {s.ours, flown})
                    if (WeaponSystem* w = c->GetWeaponSystem()) w->m_energyPool = 1.0e6f;
                SetFocusTarget(s.theirs->GetHandle());
                s.watching = true;
            }
            // The target has been set for 5 updates when Space goes down at 25. It is held until
            // 45, and another 20 updates let the release reach the round before the script ends at
            // 65.
            if (since == 25) s.Key(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
            if (since == 45) s.Key(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
            if (since == 65) s.phase = KeyScript::kDone;
            break;
        default:
            break;
    }
    s.EndStep();
}

// These fields hold copies of what the interface showed at each moment, because the test checks
// them after the program's loop has ended.
struct ChatScript : KeyScript {
    bool opened = false;
    std::string prompt;
    bool closedAfterEnter = false;
    std::string entered;
    bool shownBack = false;
    bool subsystemOn = false, subsystemOffAgain = false;
    bool saidOn = false;
};
ChatScript* s_chat = nullptr;

void DriveChat(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_chat) return;
    ChatScript& s = *s_chat;
    const int since = s.Step();
    TextEntryField* line = GetChatLine();
    switch (s.phase) {
        case 0:
            if (s.updates < 30 || !GetMainOverview() || !line) break;
            // Targeting starts switched off, so the first F4 in phase 3 has to switch it on and
            // the second has to switch it off.
            SetSubsystemTargetingOn(false);
            s.Next();
            break;
        case 1:
            // The chat key opens the line with the focus.
            if (since == 3) s.Key(SDL_SCANCODE_SLASH, SDLK_SLASH, true);
            if (since == 6) s.Key(SDL_SCANCODE_SLASH, SDLK_SLASH, false);
            if (since == 12) {
                s.opened = TextEntryGetFocused() == line && (line->flags & TextEntryField::kVisible);
                // The prompt takes up the first promptLength characters of the line's buffer,
                // ahead of the typed text.
                s.prompt.assign(line->buffer, size_t(line->promptLength));
                s.Next();
            }
            break;
        case 2: {
            // "hi" typed, then Enter hands the text over and closes the line.
            const struct {
                SDL_Scancode scan;
                SDL_Keycode sym;
            } keys[] = {
                {SDL_SCANCODE_H, SDLK_h}, {SDL_SCANCODE_I, SDLK_i}, {SDL_SCANCODE_RETURN, SDLK_RETURN}};
            for (int k = 0; k < 3; ++k) {
                if (since == 4 + 8 * k) s.Key(keys[k].scan, keys[k].sym, true);
                if (since == 7 + 8 * k) s.Key(keys[k].scan, keys[k].sym, false);
            }
            if (since == 40) {
                // Read after Enter, so this also relies on the line keeping its text once it has
                // closed.
                s.entered = line->Text();
                s.closedAfterEnter =
                    TextEntryGetFocused() == nullptr && !(line->flags & TextEntryField::kVisible);
                // The skirmish's only player reads the line in the chat panel.
                if (ChatDisplay* chat = GetChatDisplay())
                    for (const ChatDisplay::Line& l : chat->GetLines())
                        if (l.text.size() >= 4 && l.text.compare(l.text.size() - 4, 4, ": hi") == 0)
                            s.shownBack = true;
                s.Next();
            }
            break;
        }
        case 3:
            // F4 twice: on, then off.
            if (since == 3) s.Key(SDL_SCANCODE_F4, SDLK_F4, true);
            if (since == 6) s.Key(SDL_SCANCODE_F4, SDLK_F4, false);
            if (since == 12) {
                // Taken between the two presses, since the second one at 15 switches targeting off
                // again. The panel is compared with the localized text, so the check holds in
                // whichever language is loaded.
                s.subsystemOn = IsSubsystemTargetingOn();
                if (ChatDisplay* chat = GetChatDisplay())
                    for (const ChatDisplay::Line& l : chat->GetLines())
                        if (l.text == LocalizedText("GUI_SUBSYSTEM_TARGETING_ON")) s.saidOn = true;
            }
            if (since == 15) s.Key(SDL_SCANCODE_F4, SDLK_F4, true);
            if (since == 18) s.Key(SDL_SCANCODE_F4, SDLK_F4, false);
            if (since == 24) {
                s.subsystemOffAgain = !IsSubsystemTargetingOn();
                s.phase = KeyScript::kDone;
            }
            break;
        default:
            break;
    }
    s.EndStep();
}

// The fleet group keys: Control and Quote give group "Down" the focus
// craft, RightBracket selects group "Left" (the fleet's second ship, its
// first craft the focus), Quote then brings the first back.
struct ShipKeysScript : KeyScript {
    // Handles are kept instead of pointers, with 0 for none, so they can still be compared after
    // the game has closed.
    uint32_t first = 0;
    bool assigned = false;
    uint32_t leftFocus = 0, leftLeader = 0;
    uint32_t backFocus = 0;
};
ShipKeysScript* s_ships = nullptr;

uint32_t FocusHandle() {
    Craft* focus = GetFocusCraft(false);
    return focus ? uint32_t(focus->GetHandle()) : 0u;
}

void DriveShipKeys(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_ships) return;
    ShipKeysScript& s = *s_ships;
    const int since = s.Step();
    // Looked up anew at each update; phase 0 waits until it is found. The cast takes for granted
    // that the mode of this name is a GamePlayMode.
    auto* root = static_cast<GamePlayMode*>(FindUIMode("ControlsRoot"));
    switch (s.phase) {
        case 0:
            if (s.updates < 30 || !GetMainOverview() || !root || !FocusHandle()) break;
            s.first = FocusHandle();
            s.Next();
            break;
        case 1:
            // Control goes down before Quote and comes up after it. Without Control, Quote would
            // select group "Down", as it does in phase 3, and not assign it.
            if (since == 3) s.Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
            if (since == 5) s.Key(SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, true);
            if (since == 8) s.Key(SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, false);
            if (since == 10) s.Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
            if (since == 14) {
                const std::vector<EntityHandle>* down = root->FindGroup("Down");
                s.assigned = down && !down->empty() && uint32_t(down->front()) == s.first;
                s.Next();
            }
            break;
        case 2:
            if (since == 3) s.Key(SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, true);
            if (since == 6) s.Key(SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, false);
            if (since == 10) {
                s.leftFocus = FocusHandle();
                // The group's own first craft is noted beside the focus, so the test can compare
                // the two without knowing the fleet's order.
                const std::vector<EntityHandle>* left = root->FindGroup("Left");
                s.leftLeader = left && !left->empty() ? uint32_t(left->front()) : 0u;
                s.Next();
            }
            break;
        case 3:
            // The focus is now on the leader of group "Left", so finding the first craft focused
            // again shows that Quote alone moved it.
            if (since == 3) s.Key(SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, true);
            if (since == 6) s.Key(SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, false);
            if (since == 10) {
                s.backFocus = FocusHandle();
                s.phase = KeyScript::kDone;
            }
            break;
        default:
            break;
    }
    s.EndStep();
}

class PlayKeysSkirmish : public StarterSkirmishWindowFixture {
protected:
    // The hooks go before the fixture closes the game, so no driver runs during the closing. The
    // targeting switch outlives a test and is put back to off for the next one.
    void TearDown() override {
        ClearStepHooks();
        SetSubsystemTargetingOn(false);
        StarterSkirmishWindowFixture::TearDown();
    }
};

TEST_F(PlayKeysSkirmish, SpaceFiresTheBeamsWhileFlownDirectlyAndItsReleaseCeases) {
    FireScript script;
    script.windowId = m_windowId;
    s_fire = &script;
    RunWithStepHooks(&DriveFire, &ReadFireOrders);
    // Cleared before the assertions: a failing ASSERT returns at once, and the pointer would be
    // left on a script that no longer exists.
    s_fire = nullptr;
    // After the run this pointer may be compared with null but not followed; the identity of the
    // craft is checked by its handle.
    ASSERT_NE(script.ours, nullptr) << "no fleet";
    ASSERT_TRUE(script.flown) << "keypad 8 never gave direct control";
    // Space stays down for 20 updates, so an order repeated while the key is held would show here
    // as a count above two.
    ASSERT_EQ(script.fires.size(), 2u) << "one order when pressed, one when released";
    const int32_t beams = int32_t(WeaponKindTagFromName("vorlance"));
    EXPECT_EQ(script.fires[0].craft, script.oursHandle);
    EXPECT_EQ(script.fires[0].weapon, beams);
    EXPECT_TRUE(script.fires[0].firing);
    EXPECT_EQ(script.fires[1].weapon, beams);
    EXPECT_FALSE(script.fires[1].firing);
}

TEST_F(PlayKeysSkirmish, TheChatKeyOpensTheLineEnterHandsItOverAndF4SwitchesSubsystemTargeting) {
    ChatScript script;
    script.windowId = m_windowId;
    s_chat = &script;
    Program::SetStepValueHook(&DriveChat, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    s_chat = nullptr;
    EXPECT_TRUE(script.opened) << "the chat line has the focus and shows";
    EXPECT_GE(script.prompt.size(), 2u);
    EXPECT_EQ(script.prompt.substr(script.prompt.size() - 2), ": ");
    // The slash that opened the line must not appear in the text either.
    EXPECT_EQ(script.entered, "hi") << "the typed keys went to the line, not to the hotkeys";
    EXPECT_TRUE(script.closedAfterEnter);
    EXPECT_TRUE(script.shownBack) << "the sent line shows in the chat panel after the player's name";
    EXPECT_TRUE(script.subsystemOn);
    EXPECT_TRUE(script.saidOn) << "the HUD said so in the chat panel";
    EXPECT_TRUE(script.subsystemOffAgain);
}

TEST_F(PlayKeysSkirmish, TheFleetGroupKeysTakeAndSelectTheirGroups) {
    ShipKeysScript script;
    script.windowId = m_windowId;
    s_ships = &script;
    Program::SetStepValueHook(&DriveShipKeys, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    s_ships = nullptr;
    ASSERT_NE(script.first, 0u) << "no focus craft";
    EXPECT_TRUE(script.assigned) << "Control and Quote put the focus craft first in group Down";
    // Checked first, because with no leader and no focus both values would be 0 and the comparison
    // below would hold for nothing.
    ASSERT_NE(script.leftLeader, 0u) << "the fleet's second ship is in group Left";
    // If both groups began with the same craft, a key that did nothing could not be told from one
    // that worked.
    EXPECT_NE(script.leftLeader, script.first);
    EXPECT_EQ(script.leftFocus, script.leftLeader) << "RightBracket focuses group Left's first craft";
    EXPECT_EQ(script.backFocus, script.first) << "Quote focuses group Down's first craft again";
}

}  // namespace
