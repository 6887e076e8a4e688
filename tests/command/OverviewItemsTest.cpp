// The main screen's small items over the headless selection world: the ship
// icons a captain's line flashes, the circle grid's console command and its
// altitude lines, the camera and rumble slots, and the object tooltip.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "SelectionFixture.h"
#include "command/InterfaceState.h"
#include "command/OverViewHotkeys.h"
#include "object/CraftServices.h"
#include "rules/RtsConfig.h"
#include "ui/DisplayInterface.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "world/GameCamera.h"
#include "world/SelectionEffects.h"

namespace {

// Collects the colours of the lines drawn while the sink is set. A set is enough, since the tests
// ask which colours appear and not how often. It is global because the sink is a plain function
// with no state of its own.
std::set<uint32_t> s_colours;
void RecordColour(const Quarn3D_ScreenLinePoint*, int, uint32_t colour) { s_colours.insert(colour); }

// Adds to the selection world the object files and the icon helper that the tests below need. The
// tests are otherwise independent of each other, but several change shared UI state, such as the
// container under the cursor, the line sink and the drawing mode, and have to put it back.
class OverviewItems : public SelectionWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        // The base class's files are kept and extended, because the tests still use its ship.odf
        // and testa.odf. The cruiser gives a class and a tooltip text, the rock a unit name; the
        // tooltip test expects these very values.
        auto files = SelectionWorld::ExtraFiles();
        files.push_back(
            {"odf/ships/cruiser.odf",
             "classLabel = \"craft\"\nshipClass = \"cruiser\"\nverboseTooltip = \"TT_CRUISER\"\n"});
        files.push_back({"odf/ships/rock.odf", "classLabel = \"testobj\"\nunitName = \"UNIT_ROCK\"\n"});
        return files;
    }
    void TearDown() override {
        // Some tests point the shared cursor container at their own screen, and the pointer must
        // not be left behind when the world is taken down.
        GetUIFrameworkState().cursorContainer = nullptr;
        SelectionWorld::TearDown();
    }
    // A child of the screen's "ShipIconsLayout" whose "VOAlert" renames it.
    void AddIcon(StandardContainer* layout, const char* name, bool container) {
        // The plain component exists to show that a matching name isn't enough: an icon has to be
        // a container to flash.
        StandardComponent* icon = container ? new StandardContainer(layout) : new StandardComponent(layout);
        icon->SetName(name);
        layout->AppendChild(icon);
        // The event renames the icon, so the test can read from the name afterwards whether it was
        // flashed.
        icon->AddEvent("VOAlert", new UIEvent(GetMessageId("UI_SET_NAME"), "flashed"));
    }
};

TEST_F(OverviewItems, ShipIconsFlashOnlyUnderTheirWholeNumber) {
    auto* layout = new StandardContainer(m_screen);
    layout->SetName("ShipIconsLayout");
    m_screen->AppendChild(layout);
    Craft* ship = Ship(1);
    ASSERT_NE(ship, nullptr);
    // Icons are named by the signed decimal form of the handle, so a handle with its top bit set
    // would have a negative name.
    const std::string handleName = std::to_string(int32_t(ship->GetHandle()));
    struct Icon {
        const char* name;
        bool container;
        bool flashes;
    };
    // Flashed for 0, -7 and the ship's handle.
    const Icon icons[] = {
        {"0", true, true},
        {"-7", true, true},
        {"Up", true, false},
        {"7", true, false},
        {"0x", true, false},
        {" 0", true, false},
        {"+7", true, false},
        {"-7", false, false},
        {"99999999999", true, false},
        {handleName.c_str(), true, true},
    };
    // A lenient number parser would read "Up", "0x" and " 0" as 0 and flash them with the first
    // call. The name "-7" appears twice, once as a container and once as a plain component, and
    // just the container may flash.
    for (const Icon& icon : icons) AddIcon(layout, icon.name, icon.container);
    FlashShipIcon(0);
    FlashShipIcon(-7);
    // A captain's line reaches the icons through the craft's services.
    ASSERT_NE(GetCraftServices().flashShipIcon, nullptr);
    // This goes through the function table that the crafts use, which also shows that the screen
    // has filled in its entry.
    GetCraftServices().flashShipIcon(ship->GetHandle());
    // The loop pairs each child with the icon of the same index, so the counts have to agree
    // first.
    ASSERT_EQ(layout->GetChildCount(), int(std::size(icons)));
    for (int i = 0; i < layout->GetChildCount(); ++i)
        EXPECT_EQ(std::string(layout->GetChild(i)->GetName()) == "flashed", icons[i].flashes)
            << icons[i].name;
}

TEST_F(OverviewItems, TheCircleGridCommandShowsHidesAndToggles) {
    // A local grid counts as shown while the screen holds the cursor.
    GetUIFrameworkState().cursorContainer = m_screen;
    struct Case {
        bool shownBefore;
        const char* argument;
        bool shownAfter;
    };
    // "show" works in either letter case and leaves a shown grid shown. "hide", "on" and the empty
    // string all leave a shown grid hidden. A null argument is tried from both states and reverses
    // each.
    const Case cases[] = {
        {false, "show", true}, {false, "SHOW", true},  {true, "show", true},   {true, "hide", false},
        {true, "on", false},   {false, nullptr, true}, {true, nullptr, false}, {true, "", false},
    };
    for (const Case& c : cases) {
        // The state is set anew for each case, so that no result depends on the case before.
        if (c.shownBefore)
            m_screen->ShowGrid();
        else
            m_screen->HideGrid();
        ShowCircleGridCommand(c.argument);
        EXPECT_EQ(m_screen->IsGridShown(), c.shownAfter)
            << (c.argument ? c.argument : "(none)") << c.shownBefore;
    }
    // Without the cursor a local grid reads as hidden, so the toggle shows it.
    m_screen->HideGrid();
    GetUIFrameworkState().cursorContainer = nullptr;
    ShowCircleGridCommand(nullptr);
    // The cursor is given back before the check, because a local grid would read as hidden without
    // it even after the command had shown it.
    GetUIFrameworkState().cursorContainer = m_screen;
    EXPECT_TRUE(m_screen->IsGridShown());
}

TEST_F(OverviewItems, AltitudeLinesFollowTheGridAndTheDrawingMode) {
    Corvane_Camera* camera = CreateMainCamera(true);
    ASSERT_NE(camera, nullptr);
    camera->SetViewport(Rect2f{0.0f, 0.0f, 1000.0f, 1000.0f});
    // The three heights are chosen so that each choice of plane and objects gives its own colours:
    // 50 lies between the two planes at 0 and 100, 500 above both and -500 below both.
    Craft* selected = Ship(1, Vector3(-200.0f, 50.0f, 3000.0f));
    Craft* unselected = Ship(1, Vector3(0.0f, 500.0f, 3000.0f));
    Craft* enemy = Ship(2, Vector3(200.0f, -500.0f, 3000.0f));
    ASSERT_TRUE(selected && unselected && enemy);
    m_screen->Select(selected, OverViewImp::SELECT_ADD, true, false);
    // The local grid's plane stands at 100; the whole-area grid's at 0.
    m_profile.m_cursorPlaneOption = 0;
    GetUIFrameworkState().cursorContainer = m_screen;
    // An object above the grid's plane draws its line in the first colour, one below it in the
    // second.
    const uint32_t above = PackLineColor(254.0f / 255, 146.0f / 255, 56.0f / 255);
    const uint32_t below = PackLineColor(122.0f / 255, 67.0f / 255, 118.0f / 255);
    struct Case {
        bool shown;
        bool local;
        int32_t mode;
        std::set<uint32_t> colours;
    };
    // In mode 2 the selected craft at 50 is below the local plane at 100 but above the whole-area
    // plane at 0. Mode 1 adds the unselected craft at 500; with the plane at 0 both are above, and
    // the second colour would betray the enemy. Mode 3 takes in the enemy at -500, which brings
    // that colour back. The first case has the grid hidden and draws nothing.
    const Case cases[] = {
        {false, true, 3, {}},
        {true, true, 2, {below}},          // the selected craft below the plane
        {true, false, 2, {above}},         // and above height 0
        {true, true, 1, {above, below}},   // the team's crafts
        {true, false, 1, {above}},         // not the enemy
        {true, false, 3, {above, below}},  // every object
    };
    const int32_t savedMode = cfgGridPostDrawingMode;
    // From here until the sink is cleared, the lines that Draw sends out go to RecordColour.
    Quarn3D_SetScreenLineSink(&RecordColour);
    for (const Case& c : cases) {
        // Each case starts from a hidden local grid, then shows it, then switches to the whole
        // area if the case asks for that.
        m_screen->SetGrid(false, true);
        if (c.shown) m_screen->ShowGrid();
        if (!c.local) m_screen->SetGrid(c.shown, false);
        // Showing a whole-area grid moves the stored point to the camera's target.
        m_screen->SelectionState().defaultPlanePoint = Vector3(0.0f, 100.0f, 3000.0f);
        cfgGridPostDrawingMode = c.mode;
        // The set gathers colours across calls, so it has to be emptied before each draw.
        s_colours.clear();
        m_screen->Draw();
        EXPECT_EQ(s_colours, c.colours) << c.shown << c.local << c.mode;
    }
    // The sink and the drawing mode are shared, so both are put back before other tests draw.
    Quarn3D_SetScreenLineSink(nullptr);
    cfgGridPostDrawingMode = savedMode;
    DestroyMainCamera();
}

TEST_F(OverviewItems, TheCameraAndRumbleSlotsActOnlyWhenTheyShould) {
    GameCamera& camera = *GetGameCameraManager().GetCurrent();
    Craft* watched = Ship(1, Vector3(1000.0f, 0.0f, 1000.0f));
    Craft* other = Ship(1, Vector3(3000.0f, 0.0f, 3000.0f));
    ASSERT_TRUE(watched && other);
    // The rumble checks depend on this: the camera has to be looking at one craft and not at the
    // other.
    camera.LookAtObject(watched);

    m_screen->SetTargetRumble(other, 2.0f);
    m_screen->SetTargetRumble(nullptr, 3.0f);
    // Neither a craft the camera isn't looking at nor a null one starts the timer, so it is still
    // exactly 0 before the watched craft sets it to 1.5.
    EXPECT_EQ(m_screen->GetRumbleTimer(), 0.0f);
    m_screen->SetTargetRumble(watched, 1.5f);
    EXPECT_EQ(m_screen->GetRumbleTimer(), 1.5f);

    // While the screen draws its own children the node is left alone.
    const Matrix34 before = m_node.m_cameraMatrix;
    ASSERT_TRUE(m_screen->IsOwnChildrenMode());
    EXPECT_TRUE(m_screen->UpdateCamera(&m_node));
    // The matrices are compared byte by byte, so even a rewrite with nearly equal values would be
    // noticed.
    EXPECT_EQ(std::memcmp(&before, &m_node.m_cameraMatrix, sizeof before), 0);
    // The mode is switched off for a single update and then restored, which lets the camera write
    // its view to the node.
    m_screen->SetOwnChildrenMode(false);
    m_screen->UpdateCamera(&m_node);
    m_screen->SetOwnChildrenMode(true);
    // Row 3 of the matrix is the position, which now has to be the camera's eye to within one
    // unit.
    ExpectNear(m_node.m_cameraMatrix.GetRow(3), camera.GetEyePosition(), 1.0f, "eye");

    // A panel revealed at the edge holds edge scrolling through the screen.
    GetDisplayManagerHooks().suppressEdgeScroll(0.4f);
    EXPECT_FLOAT_EQ(GetEdgeScrollSuppression(), 0.4f);
}

TEST_F(OverviewItems, TheTooltipNamesTheCraftItsClassAndItsShipType) {
    Craft* named = Ship(1, Vector3Zero, "cruiser.odf");
    // This craft uses the same file as the first but is given no craft name, so its text starts
    // with the label and has no class separator.
    Craft* unnamed = Ship(1, Vector3Zero, "cruiser.odf");
    Craft* station = Ship(1, Vector3Zero, "ship.odf");
    TestObject* rock = Make("rock.odf", "Rock7", 0);
    TestObject* plain = Make("testa.odf", "Plain3", 0);
    ASSERT_TRUE(named && unnamed && station && rock && plain);
    named->SetCraftName("Valiant");
    station->m_kindFlags |= 0x400;  // a starbase's kind bit
    // A std::string must not be built from a null pointer, so a missing name is taken as empty
    // text.
    const std::string label = named->GetName() ? named->GetName() : "";
    const std::string unnamedLabel = unnamed->GetName() ? unnamed->GetName() : "";
    const std::string stationLabel = station->GetName() ? station->GetName() : "";
    struct Case {
        const GameObject* object;
        std::string text;
    };
    // The GUI_ and TT_ words are expected as they stand, as keys and not as translated text. A
    // craft's own name comes before its label, and the class text and ship type follow. The
    // station shows its label alone. The rock uses the unit name from its file, and the plain
    // object, which has none, the name it was made with.
    const Case cases[] = {
        {nullptr, ""},
        {named, "Valiant GUI_CP_CLASS_SEPARATE " + label +
                    "GUI_CP_TOOLTIP_SEPARATE\nTT_CRUISER\nGUI_SD_SHIP_TYPE: cruiser"},
        {unnamed, unnamedLabel + "GUI_CP_TOOLTIP_SEPARATE\nTT_CRUISER\nGUI_SD_SHIP_TYPE: cruiser"},
        {station, stationLabel},
        {rock, "UNIT_ROCK"},
        {plain, "Plain3"},
    };
    for (const Case& c : cases) {
        // The old text shows that the writer replaces the string and doesn't append to it; for a
        // null object it has to end up empty.
        std::string text = "stale";
        WriteObjectTooltip(c.object, text);
        EXPECT_EQ(text, c.text);
    }
}

}  // namespace

namespace {

// Layouts of 1024 x 768 on a 2048 x 1536 back buffer (Part 14.106).
TEST_F(OverviewItems, PixelsAndLayoutUnitsConvertBothWaysAtTheBackBuffersScale) {
    Corvane_Camera* camera = CreateMainCamera(true);
    ASSERT_NE(camera, nullptr);
    // The viewport is twice the layout's 1024 by 768, so the pixel rectangle (200, 100, 50, 50)
    // becomes (100, 50, 25, 25).
    camera->SetViewport(Rect2f{0.0f, 0.0f, 2048.0f, 1536.0f});
    const Rect2f layout = PixelsToLayout(Rect2f(200.0f, 100.0f, 50.0f, 50.0f));
    EXPECT_FLOAT_EQ(layout.x, 100.0f);
    EXPECT_FLOAT_EQ(layout.y, 50.0f);
    EXPECT_FLOAT_EQ(layout.width, 25.0f);
    EXPECT_FLOAT_EQ(layout.height, 25.0f);
    // Converting back has to give the first rectangle again, for the position as well as the size.
    const Rect2f back = LayoutToPixels(layout);
    EXPECT_FLOAT_EQ(back.x, 200.0f);
    EXPECT_FLOAT_EQ(back.width, 50.0f);
    // Points follow the same scale: (1024, 768) is halved to (512, 384) and doubled back below.
    const Vector2 p = PixelsToLayoutPoint(Vector2(1024.0f, 768.0f));
    EXPECT_FLOAT_EQ(p.x, 512.0f);
    EXPECT_FLOAT_EQ(p.y, 384.0f);
    const Vector2 q = LayoutToPixelsPoint(p);
    EXPECT_FLOAT_EQ(q.x, 1024.0f);
    EXPECT_FLOAT_EQ(q.y, 768.0f);
}

// A marker placed over an object covers the object's bracket, converted
// from the camera's pixels into the layout's units, wherever its parent is.
TEST_F(OverviewItems, AComponentPlacedOverAnObjectCoversItsBracketInLayoutUnits) {
    Corvane_Camera* camera = CreateMainCamera(true);
    ASSERT_NE(camera, nullptr);
    // The two views lie on either side of the layout's size. At 2048 wide a pixel is half a layout
    // unit, at 800 wide it is 1.28, so a factor applied the wrong way round fails in both.
    for (const Rect2f view : {Rect2f{0.0f, 0.0f, 2048.0f, 1536.0f}, Rect2f{0.0f, 0.0f, 800.0f, 600.0f}}) {
        camera->SetViewport(view);
        Craft* ship = Ship(1, Vector3(150.0f, 80.0f, 3000.0f));
        ASSERT_NE(ship, nullptr);
        auto* parent = new StandardContainer(m_screen);
        // The parent stands away from the corner on purpose. If its offset were left out or
        // counted twice, the marker's rectangle on the screen would be off by 100 and 50.
        parent->SetRegion(Rect2f(100.0f, 50.0f, 600.0f, 400.0f));
        m_screen->AppendChild(parent);
        auto* marker = new StandardComponent(parent);
        parent->AppendChild(marker);
        ASSERT_TRUE(PlaceComponentOverObject(marker, ship, false));
        Rect2f pixels;
        GetObjectScreenBracketRect(camera, *ship, pixels, 1.0f);
        // The expected place comes from the object's own bracket, so the test measures the
        // conversion and the placing, not how the bracket is computed.
        const Rect2f expected = PixelsToLayout(pixels);
        // The rectangle is read in screen terms, with the parent's offset included, to be
        // comparable with the converted bracket.
        const Rect2f placed = marker->GetScreenRect();
        EXPECT_NEAR(placed.width, expected.width, 0.01f) << view.width;
        EXPECT_NEAR(placed.height, expected.height, 0.01f) << view.width;
        // The centres are compared along with the sizes, which together fix the whole rectangle.
        EXPECT_NEAR(placed.x + placed.width * 0.5f, expected.x + expected.width * 0.5f, 0.01f) << view.width;
        EXPECT_NEAR(placed.y + placed.height * 0.5f, expected.y + expected.height * 0.5f, 0.01f)
            << view.width;
        // Behind the camera: hidden, not placed.
        ship->SetPosition(Vector3(0.0f, 0.0f, -3000.0f));
        // The marker was placed over this ship just before, so the call has to hide it and not
        // leave it at its old place.
        EXPECT_FALSE(PlaceComponentOverObject(marker, ship, false));
        EXPECT_FALSE(marker->IsVisible());
    }
}

}  // namespace
