// The control panel and the map radar in the starter skirmish through the
// real input road, with a user.map binding the developer's "INVALID" to
// Insert: the key brings both panels back into the display lists (they
// slide out), a click on each hide button slides them in; the panel shows
// the selection's triangle cell, beam charge and torpedo count, the radar
// its icons, dots, sensor circles, an event's ping, the camera's footprint
// and the grid. A right click on the radar moves the fleet to that map
// point, a left click on a triangle cell orders the split for every own
// craft, a click on the beam button fires the beams: one order each in the
// round being built.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "FixedFrames.h"
#include "InterfacePixels.h"
#include "StillComputer.h"
#include "EconomyCrafts.h"
#include "ProgramProcessFixture.h"
#include "command/OverView.h"
#include "hud/ControlDisplay.h"
#include "hud/MapRadar.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/EnergyDistribution.h"
#include "object/EntityPointerManager.h"
#include "platform/PlatGfx.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/GameEvent.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/UserProfile.h"
#include "support/ReferencePicture.h"
#include "support/RoundOrders.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

// Drives the running program by frame-counted phases and keeps what it sees for checks made after
// the program has closed. Step first lets ReadOrders look into the round being built, then lets
// Drive push the next input and read the panels; Picture, the frame hook, draws when Drive asks
// for it. The three share one Script through s_script, and Drive waits for Picture by watching a
// request flag go back to false. Check compares the collected numbers once Run has returned.
struct Script {
    uint32_t window = 0;
    int width = 0, height = 0;
    int frames = 0;
    int phase = 0, phaseStart = 0;
    // Handles, not pointers: a craft may be gone by the time a later phase uses it, so it is
    // looked up again at each use.
    std::vector<EntityHandle> fleet;
    bool panelsBack = false;
    bool bothIn = false;
    bool takePicture = false;
    refpicture::Picture picture;
    // What the rounds held while each click was out.
    int watching = 0;  // 1 radar, 2 cell, 3 beam
    // Common form for the two order types that can carry a move, so that Check can count them in
    // one list.
    struct Move {
        int kind;
        Vector3 destination;
        size_t crafts;
    };
    std::vector<Move> moves;
    Vector3 mapCentre;
    int energyOrders = 0;
    std::vector<uint32_t> energyObjects;
    int fireOrders = 0;
    // Set by Drive when it needs the radar drawn once more, cleared by Picture when it takes up
    // the request.
    bool redraw = false;
    bool tablesRun = false;
    // The -1 here and below marks a value that was never read, since 0 is a result Check expects
    // from several of them.
    int strangerFirstCell = -1, strangerFirstBars = -1, strangerFirstTorpedoes = -1;
    int ownThenStrangerBars = -1, ownThenStrangerCell = -1;
    int manyBars = -1, manyTorpedoes = -1, oneTorpedoes = -1, mixedCell = -1;
    // Starts true because Check expects false.
    bool mixedTooltip = true;
    int shipFilter = -1;
    int dotsAll = -1, iconsAll = -1, dotsEnemies = -1, iconsEnemies = -1;
    int ownCrafts = 0;
    int cellShown = -1;
    int torpedoes = -1;
    int charges = -1;
    bool done = false;
};
Script* s_script = nullptr;

// Interface units (1024 x 768) to the window's pixels.
int Px(float x) { return InterfaceToPixelX(x, s_script->width); }
int Py(float y) { return InterfaceToPixelY(y, s_script->height); }

// Takes interface units and is called on every frame of a phase; "at" is the value of since at
// which the click begins.
void Click(uint8_t button, float x, float y, int since, int at) {
    const Script& s = *s_script;
    PushInterfaceClick(s.window, s.width, s.height, button, x, y, since, at);
}

void Next(Script& s) {
    ++s.phase;
    s.phaseStart = s.frames;
}

// The panel's walks over selections made of the starter crafts: a
// stranger first, a stranger after the own, 33 entries, mixed splits.
void Tables(Script& s, ControlDisplay& panel) {
    // 0 stands for "none found", and the first craft that fits is kept. It must belong to a team,
    // but not to the local player's.
    EntityHandle stranger = 0;
    for (Craft* c : Craft::GetCraftList())
        if (!stranger && !c->IsDying() && !c->IsPlanet() && !c->IsStation() && !IsEconomyCraft(*c) &&
            !c->GetClass().m_hidden && c->GetTeam() != 0 && c->GetTeam() != GetLocalPlayerTeam())
            stranger = c->GetHandle();
    // The lists below need a stranger and two own crafts. Without them tablesRun stays false, and
    // Check stops there instead of comparing values never read.
    if (!stranger || s.fleet.size() < 2) return;
    s.tablesRun = true;
    EnergyTriangle& triangle = *panel.GetTriangle();
    StandardVorlanceButton& beams = *panel.GetVorlanceButton();
    StandardVexonButton& torpedoes = *panel.GetVexonButton();
    float e, sh, w;
    const std::vector<EntityHandle> strangerFirst = {stranger, s.fleet[0], s.fleet[1]};
    s.strangerFirstCell = triangle.MatchHandles(strangerFirst.data(), 3, e, sh, w);
    beams.UpdateFromSelection(strangerFirst.data(), 3);
    torpedoes.UpdateFromSelection(strangerFirst.data(), 3);
    s.strangerFirstBars = beams.GetEntryCount();
    s.strangerFirstTorpedoes = torpedoes.GetTotal();
    // The own craft after the stranger tells stopping from skipping: a walk that stops at the
    // stranger counts 2 bars, one that skipped it would count 3.
    const std::vector<EntityHandle> ownThenStranger = {s.fleet[0], s.fleet[1], stranger, s.fleet[0]};
    beams.UpdateFromSelection(ownThenStranger.data(), 4);
    s.ownThenStrangerBars = beams.GetEntryCount();
    s.ownThenStrangerCell = triangle.MatchHandles(ownThenStranger.data(), 4, e, sh, w);
    // 33 entries: the first craft again and again.
    const std::vector<EntityHandle> many(33, s.fleet[0]);
    const std::vector<EntityHandle> one(1, s.fleet[0]);
    beams.UpdateFromSelection(many.data(), 33);
    torpedoes.UpdateFromSelection(one.data(), 1);
    // Copied at once, because the next update replaces the total. It is the measure for the 33
    // entries: with 4 torpedoes on one craft, they must add up to 132.
    const int32_t each = torpedoes.GetTotal();
    torpedoes.UpdateFromSelection(many.data(), 33);
    // The same 33 entries give two different answers: the bars end at 32, while the torpedo total
    // takes in the last one too.
    s.manyBars = beams.GetEntryCount();
    s.manyTorpedoes = torpedoes.GetTotal();
    s.oneTorpedoes = each;
    // One craft's split set apart: no common cell, no tooltip.
    if (GameObject* second = HandleToLiveGameObject(s.fleet[1]))
        if (EnergyDistribution* split = second->GetEnergyDistribution()) split->SetTarget(0.2f, 0.3f, 0.5f);
    // The second craft now has a split of its own, so the fleet has no common one and the expected
    // cell is 0.
    s.mixedCell = triangle.MatchHandles(s.fleet.data(), int32_t(s.fleet.size()), e, sh, w);
    LStr tip;
    // Counts as a tooltip if the call reports one or if it leaves any text behind; both must be
    // absent for false.
    s.mixedTooltip = triangle.WriteTooltip(tip) || tip.GetLength() > 0;
}

// Once a frame, after its interface updates (their count follows the
// input thread's timing; the frames do not).
void Drive() {
    Script& s = *s_script;
    const int since = ++s.frames - s.phaseStart;
    if (s.frames > 4000) s.phase = 99;
    OverViewImp* screen = GetMainOverview();
    ControlDisplay& panel = GetControlDisplay();
    MapRadar& radar = GetMapRadar();
    // The profile decides which mouse button gives commands. The radar click uses that one and the
    // triangle click the other; without a profile the right button commands.
    const bool leftCommands = g_pUserProfile && g_pUserProfile->m_leftClickCommands;
    const uint8_t command = leftCommands ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
    const uint8_t other = leftCommands ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
    switch (s.phase) {
        case 0: {
            if (s.frames == 2 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
            if (s.frames < 40 || !screen) break;
            int32_t team = -1;
            // The first suitable craft decides the team, and after that crafts of the same team
            // join. If the first is of team 1, the crafts of team 2 are passed over.
            for (Craft* c : Craft::GetCraftList()) {
                if (c->IsDying() || c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) ||
                    c->GetClass().m_hidden || c->GetTeam() == 0)
                    continue;
                if (team < 0) team = c->GetTeam();
                if (c->GetTeam() == team) s.fleet.push_back(c->GetHandle());
            }
            // Nothing to command: the run ends here, and Check reports the missing fleet first.
            if (s.fleet.empty()) {
                s.phase = 99;
                break;
            }
            Transport* world = Transport::GetWorldTransport();
            // The local seat is put on the fleet's team, so that the crafts gathered above count
            // as the player's own.
            world->GetGameSetup()->GetDetails().m_slots[world->GetGameSetup()->GetLocalSlot()].m_team = team;
            g_pUserProfile->SetEditorMode(false);
            // The later phases depend on this selection: the panel's numbers and the three kinds
            // of orders are expected for exactly these crafts.
            screen->SetSelectionHandles(s.fleet.data(), int32_t(s.fleet.size()));
            Next(s);
            break;
        }
        case 1:
            // The interface switch: the panels come back, sliding out.
            if (since == 3) PushKey(s.window, SDL_SCANCODE_INSERT, SDLK_INSERT, true);
            if (since == 6) PushKey(s.window, SDL_SCANCODE_INSERT, SDLK_INSERT, false);
            // Waits until the key is up again and both panels are back and fully out; the hide
            // buttons are clicked next, so they must have stopped moving.
            if (since > 6 && panel.IsHidden() && radar.IsHidden()) {
                s.panelsBack = !screen->IsOwnChildrenMode();
                Next(s);
            }
            if (since > 200) s.phase = 99;
            break;
        case 2: {
            // Each hide button, where it waits at the right edge.
            const Rect2f a = panel.GetHideButton()->GetScreenRect();
            // Both rectangles are read anew on every frame. The second click starts twelve frames
            // after the first, so the two do not mix.
            const Rect2f b = radar.GetHideButton()->GetScreenRect();
            Click(SDL_BUTTON_LEFT, a.x + a.width / 2, a.y + a.height / 2, since, 2);
            Click(SDL_BUTTON_LEFT, b.x + b.width / 2, b.y + b.height / 2, since, 14);
            if (since > 20 && panel.IsShown() && radar.IsShown()) {
                s.bothIn = true;
                // An event with a marker pings the radar where it fires.
                if (GameEvent* e = FindGameEvent("StationAttacked"))
                    if (GameObject* o = HandleToLiveGameObject(s.fleet[0]))
                        e->Trigger(o->GetPosition(), o->GetTeam(), nullptr);
                // At 500 the mouse is left of both panels, whose pictures start at 784 and 856, so
                // it does not rest on a button in the picture.
                PushMotion(s.window, Px(500), Py(300));
                Next(s);
            }
            if (since > 300) s.phase = 99;
            break;
        }
        case 3:
            // The numbers are read in the frame that asks for the picture, so both show the same
            // selection before any click changes it.
            if (since == 10) {
                float e, sh, w;
                s.cellShown = panel.GetTriangle()->MatchSelection(e, sh, w);
                s.torpedoes = panel.GetVexonButton()->GetTotal();
                s.charges = panel.GetVorlanceButton()->GetEntryCount();
                s.takePicture = true;
            }
            // Picture clears the flag when it takes up the request. Moving on earlier would let
            // the next click change the panel before it is drawn.
            if (since > 10 && !s.takePicture) Next(s);
            break;
        case 4: {
            // A cell of the triangle: all to shields.
            const Rect2f t = panel.GetTriangle()->GetScreenRect();
            // The cell's rectangle counts from the triangle's corner, so the click adds the
            // triangle's own screen position to it.
            const Rect2f c = panel.GetTriangle()->GetCell(5).rect;
            // The watch opens one frame before the click begins and closes at frame 20, which
            // leaves the order time to reach the round.
            if (since == 1) s.watching = 2;
            Click(other, t.x + c.x + c.width / 2, t.y + c.y + c.height / 2, since, 2);
            if (since == 20) {
                s.watching = 0;
                Next(s);
            }
            break;
        }
        case 5: {
            // The radar's middle: the map centre.
            const Rect2f r = radar.GetRadar()->GetScreenRect();
            if (since == 1) s.watching = 1;
            // The middle of the radar should give the middle of the map, so the expected
            // destination can be taken from the radar's geometry instead of a fixed number.
            Click(command, r.x + r.width / 2, r.y + r.height / 2, since, 2);
            if (since == 4) s.mapCentre = radar.GetRadar()->GetGeometry().Centre();
            if (since == 20) {
                s.watching = 0;
                Next(s);
            }
            break;
        }
        case 6: {
            const Rect2f v = panel.GetVorlanceButton()->GetScreenRect();
            if (since == 1) s.watching = 3;
            // A plain left click whatever the profile says; the command button matters for the
            // radar and the triangle.
            Click(SDL_BUTTON_LEFT, v.x + v.width / 2, v.y + v.height / 2, since, 2);
            if (since == 20) {
                s.watching = 0;
                // Taken before the filter is touched, as the measure for the counts of phase 7.
                s.dotsAll = radar.GetRadar()->GetDrawCounts().dots;
                s.iconsAll = radar.GetRadar()->GetDrawCounts().icons;
                Next(s);
            }
            break;
        }
        case 7: {
            // The ship filter twice: enemies only.
            const Rect2f f = radar.GetShipFilterButton()->GetScreenRect();
            Click(SDL_BUTTON_LEFT, f.x + f.width / 2, f.y + f.height / 2, since, 2);
            Click(SDL_BUTTON_LEFT, f.x + f.width / 2, f.y + f.height / 2, since, 12);
            if (since == 22) {
                s.shipFilter = GetRadarShipFilter();
                // The counts belong to the last drawing of the radar, so the new filter shows in
                // them once another frame has been drawn.
                s.redraw = true;
            }
            if (since > 22 && !s.redraw) {
                s.dotsEnemies = radar.GetRadar()->GetDrawCounts().dots;
                s.iconsEnemies = radar.GetRadar()->GetDrawCounts().icons;
                // Puts both filters back, so that the enemies-only view does not last beyond this
                // phase.
                SetRadarFilters(0, 0);
                Next(s);
            }
            break;
        }
        case 8:
            // Runs last because it overwrites what the buttons show and changes one craft's energy
            // split, which would upset the picture and the earlier readings.
            Tables(s, panel);
            s.phase = 99;
            break;
        default:
            break;
    }
    // Drive may be called again before the program has closed; done keeps the closing work to one
    // pass.
    if (s.phase == 99 && !s.done) {
        s.done = true;
        for (EntityHandle h : s.fleet)
            if (HandleToLiveGameObject(h)) ++s.ownCrafts;
        g_Program.RequestClose();
    }
    plat::Sleep(2);
}

// Notes the orders of the kind being watched. It does not remember what it has already counted, so
// the exact counts in Check rely on an order being in the current round at one step only.
void ReadOrders() {
    Script& s = *s_script;
    // Outside the watch windows nothing is noted, so orders from other causes stay out of the
    // counts.
    if (!s.watching) return;
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round) return;
    const RoundOrders orders = ReadRoundOrders(*round);
    for (const NetOrderObjectsCommand* c :
         RoundOrdersOf<NetOrderObjectsCommand>(NETORDER_OBJECTSCOMMAND, orders)) {
        // Compares the low 12 bits alone: 0x1003 would be taken as 3. Bits above them do not
        // change which command is seen.
        const int what = c->GetCommand().what & 0xfff;
        // Selection commands are left out, because Check wants the move to be the single entry in
        // the list.
        if (s.watching == 1 && what != CMD_SELECT)
            s.moves.push_back({what, c->GetCommand().actualWhere, c->GetHandles().size()});
        // Counts orders and not crafts: one press for the whole fleet is expected to give 1.
        if (s.watching == 3 && what == CMD_FIRE_VORLANCE) ++s.fireOrders;
    }
    // A move can also travel as an order type of its own. Both forms go into one list, so a move
    // sent twice in different forms would be noticed.
    if (s.watching == 1)
        for (const NetOrderMove* m : RoundOrdersOf<NetOrderMove>(NETORDER_MOVE, orders))
            s.moves.push_back({m->m_kind, m->m_destination, m->m_handles.size()});
    if (s.watching == 2)
        for (const NetOrderSetEnergyAllocation* e :
             RoundOrdersOf<NetOrderSetEnergyAllocation>(NETORDER_SETENERGYALLOCATION, orders)) {
            // The split is ordered craft by craft, so a fleet of 6 should give 6 of these, unlike
            // the single move order.
            ++s.energyOrders;
            s.energyObjects.push_back(e->m_object);
        }
}

// ReadOrders comes first: in the frame where Drive closes a watch, the round has still been read
// under it.
void Step(const char* step, void*) {
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !s_script) return;
    ReadOrders();
    Drive();
}

// The picture is taken between frames, the panels drawn by the frame.
void Picture() {
    // Handles at most one request per call; a redraw goes first and returns.
    Script& s = *s_script;
    if (s.redraw) {
        // One frame drawn for what the radar counts.
        s.redraw = false;
        if (Corvane_Camera* camera = GetMainCamera()) RenderFrame(*camera);
        return;
    }
    if (!s.takePicture) return;
    // Cleared before the camera is looked up, so that without a camera phase 3 still goes on and
    // Check finds the picture missing.
    s.takePicture = false;
    Corvane_Camera* camera = GetMainCamera();
    if (!camera) return;
    // Held at 0 during the capture and put back at the end.
    const int framerate = FRAMERATE_DISPLAY;
    FRAMERATE_DISPLAY = 0;
    // Has to be on before the frames are drawn, since the pixels read back below are those of a
    // captured frame.
    plat::gfx::GetD3DDevice()->SetPresentCapture(true);
    // The game camera eases with the real clock: the picture's view is set,
    // over the fleet's first ship, so the radar's footprint is the same
    // every run.
    if (GameObject* first = HandleToLiveGameObject(s.fleet[0])) {
        // The eye stands 2500 above and 3500 behind the ship, about 4301 away, and looks along the
        // negated offset, which points straight at it.
        const Vector3 at = first->GetPosition(), offset(0.0f, 2500.0f, -3500.0f);
        Matrix34 view;
        Matrix34LookDirection(view, at + offset, Vector3(0, 0, 0) - offset);
        camera->SetTransform(view);
    }
    // The buffer gets its full size first, because the device writes the pixels directly into it.
    s.picture = refpicture::Picture{s.width, s.height, std::vector<uint32_t>(size_t(s.width) * s.height, 0)};
    // Five frames spread over about a quarter of a second; the picture is read after the last of
    // them.
    for (int i = 0; i < 5; ++i) {
        Entity::ClearRenderedFlags();
        RenderFrame(*camera);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    plat::gfx::GetD3DDevice()->GetPresentedPixels(s.picture.pixels.data(), s.width, s.height);
    // Drops the top byte and keeps the 24 colour bits, so 0xFF102030 becomes 0x00102030 and that
    // byte cannot make a comparison differ.
    for (uint32_t& c : s.picture.pixels) c &= 0x00FFFFFFu;
    plat::gfx::GetD3DDevice()->SetPresentCapture(false);
    FRAMERATE_DISPLAY = framerate;
}

class ControlPanelSkirmish : public StarterProgramFixture {
protected:
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        // The player's key map: the starter one with the developer's
        // "INVALID" on Insert.
        ASSERT_TRUE(WriteDeveloperSwitchKeyMap(m_config));
    }
    void Run(Script& script) {
        script.window = FocusGameWindow();
        ASSERT_NE(script.window, 0u);
        s_script = &script;
        // Holds the fixed 33 ms frames until Run returns, so it covers the whole program loop and
        // undoes itself.
        const FixedFrameScope frames(33);
        Program::SetStepHook(&Step, nullptr);
        g_Program.SetFrameHook(&Picture);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        Program::SetStepHook(nullptr, nullptr);
        s_script = nullptr;
    }
    // Goes from causes to effects: without a fleet or with panels that stayed out the later
    // numbers mean nothing, so those checks end it at once.
    void Check(Script& s, const char* suffix) {
        s_script = &s;  // the crop's scale
        ASSERT_FALSE(s.fleet.empty()) << "no fleet";
        EXPECT_TRUE(s.panelsBack) << "the interface switch took the mode tree's place";
        ASSERT_TRUE(s.bothIn) << "both hide buttons slid their panels in";
        // Cell 0 means that no common cell was found, so a fleet sharing one split must give more.
        EXPECT_GT(s.cellShown, 0) << "the fleet's common split has its cell";
        // One bar for a craft up to the limit: 6 crafts give 6 bars, 40 would give 32.
        EXPECT_EQ(s.charges, int(s.fleet.size()) < 32 ? int(s.fleet.size()) : 32) << "a charge bar per craft";
        EXPECT_GT(s.torpedoes, 0) << "the fleet's ready torpedoes";
        // Must hold before the lines below, which read the first entry of the list.
        ASSERT_EQ(s.moves.size(), 1u) << "one move order from the radar";
        EXPECT_EQ(s.moves[0].kind, CMD_GO);
        EXPECT_EQ(s.moves[0].crafts, s.fleet.size()) << "for the whole fleet";
        // A click lands on a whole pixel, and one pixel of the small radar covers a stretch of the
        // map, so the point can only be near.
        EXPECT_NEAR(s.moves[0].destination.x, s.mapCentre.x, 60.0f) << "to the map point clicked";
        EXPECT_NEAR(s.moves[0].destination.z, s.mapCentre.z, 60.0f);
        EXPECT_EQ(s.energyOrders, int(s.fleet.size())) << "one energy order per own craft";
        EXPECT_EQ(s.fireOrders, 1) << "the beam button fires the beams";
        EXPECT_EQ(s.shipFilter, 2) << "two presses: enemies only";
        EXPECT_GT(s.dotsAll, 0) << "the fleet's dots";
        // The drawing with the enemies-only filter must lose the dots that were there before; the
        // check on dotsAll shows that there were some.
        EXPECT_EQ(s.dotsEnemies, 0) << "the player's own ships are not enemies";
        EXPECT_EQ(s.iconsEnemies, s.iconsAll) << "the stations stay";
        EXPECT_GT(s.iconsAll, 0) << "the starbase's icon";
        ASSERT_TRUE(s.tablesRun) << "a stranger craft to walk over";
        EXPECT_EQ(s.strangerFirstCell, 0) << "a stranger first: no cell";
        EXPECT_EQ(s.strangerFirstBars, 0) << "a stranger first: no bars";
        EXPECT_EQ(s.strangerFirstTorpedoes, 0) << "a stranger first: no torpedoes";
        EXPECT_EQ(s.ownThenStrangerBars, 2) << "the own crafts before the stranger count";
        EXPECT_EQ(s.ownThenStrangerCell, 0) << "the triangle's walk ends at the stranger";
        EXPECT_EQ(s.manyBars, 32) << "at most 32 bars";
        EXPECT_GT(s.oneTorpedoes, 0);
        EXPECT_EQ(s.manyTorpedoes, 33 * s.oneTorpedoes) << "the torpedoes of all 33";
        EXPECT_EQ(s.mixedCell, 0) << "mixed splits: cell 0";
        EXPECT_FALSE(s.mixedTooltip) << "mixed splits: no tooltip";
        ASSERT_EQ(s.picture.width, s.width);
        const std::string dir = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
        // In interface units both reach the right edge (784 + 240 and 856 + 168 are 1024), and the
        // control panel also the bottom one (568 + 200 is 768).
        const Rect2f panel(784, 568, 240, 200), radar(856, 40, 168, 208);
        refpicture::ExpectLikeReference(CropInterfaceRect(s.picture, panel),
                                        dir + "control_panel_" + suffix + ".tga");
        refpicture::ExpectLikeReference(CropInterfaceRect(s.picture, radar),
                                        dir + "map_radar_" + suffix + ".tga");
        s_script = nullptr;
    }
};

class ControlPanelSkirmish1024 : public ControlPanelSkirmish {
protected:
    // The test's Script must carry the same size, because clicks, the capture buffer and the crops
    // are measured by it.
    const char* CommandLine() const override {
        return "-nointro -windowed -res 1024 768 sol/kld_mp04_test_map.ias";
    }
};

class ControlPanelSkirmish800 : public ControlPanelSkirmish {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 800 600 sol/kld_mp04_test_map.ias";
    }
};

TEST_F(ControlPanelSkirmish1024, InsertAndTheHideButtonsSlideBothPanelsInAndTheirClicksBecomeOrders) {
    Script script;
    script.width = 1024, script.height = 768;
    Run(script);
    Check(script, "1024");
}

// The script and the expected orders are the same as at 1024; what differs is the scale of clicks
// and crops and the pair of reference pictures.
TEST_F(ControlPanelSkirmish800, AtEightHundredBySixHundredThePanelsScaleAndWorkAlike) {
    Script script;
    script.width = 800, script.height = 600;
    Run(script);
    Check(script, "800");
}

}  // namespace
