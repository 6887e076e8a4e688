/*
 * Reads container trees from XML, then updates them, draws them or sends them messages, and checks
 * which children were reached, in what order and with what layout. The fixture points the global
 * data file system at a temporary folder, answers control lookups from a map and registers element
 * makers so that layouts can name the test components. Two derived fixtures build a grid of cells
 * for directional navigation and drive it as a game-pad menu. The later tests check that answers
 * reused during an update (parent layout, resting children) match those worked out afresh, using a
 * held time so that hover starts can be compared exactly.
 */
#include "ui/StandardContainer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "UITestSupport.h"
#include "core/LFileSystem.h"
#include "support/LogCapture.h"
#include "ui/DisplayInterface.h"
#include "ui/UIFramework.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardButton.h"

namespace {

// Remembers the order in which children are updated and drawn.
std::vector<std::string> g_order;

// Writes "u:name" and "d:name" into the shared list. Update still does the base's work, while Draw
// only records, so nothing here needs a device.
class OrderComponent : public StandardComponent {
public:
    explicit OrderComponent(StandardContainer* parent) : StandardComponent(parent) {}
    void Update(float dt) override {
        g_order.push_back(std::string("u:") + GetName());
        StandardComponent::Update(dt);
    }
    void Draw() override { g_order.push_back(std::string("d:") + GetName()); }
};

StandardComponent* MakeOrder(StandardContainer* parent) { return new OrderComponent(parent); }
StandardComponent* MakeFocusable(StandardContainer* parent) { return new FocusableComponent(parent); }
StandardComponent* MakeRecording(StandardContainer* parent) { return new RecordingContainer(parent); }

// The control values that lookups hand out by address: a test changes an entry and the container
// sees it at its next update, with no call in between.
std::map<std::string, int32_t> g_controls;
const int32_t* FakeControl(const char* name) {
    auto found = g_controls.find(name);
    // An unknown control answers null, not a pointer to a zero.
    return found == g_controls.end() ? nullptr : &found->second;
}

class StandardContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUIState();
        g_order.clear();
        // Replacing the map's contents can free the entries that earlier lookups pointed at, which
        // is why the controls are told to look again below.
        g_controls = {{"left_click", 0}, {"okay", 0}};
        RegisterElementMaker("TestOrder", MakeOrder);
        RegisterElementMaker("TestFocusable", MakeFocusable);
        RegisterElementMaker("TestRecording", MakeRecording);
        GetUIInputHooks().controlsGetPointer = FakeControl;
        UIControlsChanged();  // the map above is new: resolved controls look again
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/uilayoutXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_tmp = pattern;
        m_root = m_tmp + "/Data";
        ASSERT_EQ(std::system(("mkdir -p " + m_root).c_str()), 0);
        m_saved = g_pDataFileSystem;
        m_fs = std::make_unique<LFileSystem>(m_root.c_str());
        g_pDataFileSystem = m_fs.get();
    }
    void TearDown() override {
        GetUIInputHooks().controlsGetPointer = nullptr;
        // The global goes back to the saved file system before m_fs is freed, so it never points
        // at a dead one.
        g_pDataFileSystem = m_saved;
        m_fs.reset();
        std::system(("rm -rf " + m_tmp).c_str());
        ResetUIState();
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(m_root + "/" + name, std::ios::binary) << text;
        // Each write makes a fresh file system over the folder. The assignment frees the former
        // one, so the global must be pointed at the new one straight away.
        m_fs = std::make_unique<LFileSystem>(m_root.c_str());
        g_pDataFileSystem = m_fs.get();
    }
    // Only the root element's content matters to most tests, which is why some write <C> where
    // others write the full element name. The document is freed when the call returns.
    static void Read(StandardContainer& c, const char* xml) {
        auto doc = ParseXml(xml);
        c.ReadProperties(doc->FirstChildElement());
    }
    // Hands the message straight to the target's handler, with no trigger involved. The event
    // lives on the stack for just this call.
    static void Send(StandardComponent* target, const char* xml) {
        auto doc = ParseXml(xml);
        UIEvent e(doc->FirstChildElement());
        target->HandleEvent(&e);
    }

    std::string m_tmp, m_root;
    std::unique_ptr<LFileSystem> m_fs;
    // The file system that was in place before the test; kept only to be put back, not owned.
    LFileSystem* m_saved = nullptr;
};

TEST_F(StandardContainerTest, FileLayoutsTemplatesTagsAndEvents) {
    Write(
        "panel.xml",
        "<StandardContainer name=\"panel\"><Properties><TaggedChildren first=\"a\"/></Properties>"
        "<Templates><base><TestOrder><Properties><Region u=\"40\" v=\"10\"/></Properties></TestOrder></base>"
        "<derived><TestOrder template=\"base\"><Properties "
        "visible=\"false\"/></TestOrder></derived></Templates>"
        "<Children><TestOrder name=\"a\" template=\"derived\"/><Unknown name=\"skipped\"/>"
        "<TestOrder name=\"b\"><Events><Click><UI_SET_NAME val=\"clicked\"/></Click></Events></TestOrder>"
        "</Children></StandardContainer>");
    StandardContainer root(nullptr);
    Read(root,
         "<StandardContainer file=\"panel.xml\"><Children><TestOrder name=\"ignored\"/></Children>"
         "</StandardContainer>");
    EXPECT_STREQ(root.GetName(), "panel");
    // Two, not three: "Unknown" has no maker and is left out without spoiling its neighbours. The
    // file's children also stand in place of the inline one named "ignored".
    ASSERT_EQ(root.GetChildCount(), 2);
    StandardComponent* a = root.GetChild(0);
    EXPECT_STREQ(a->GetName(), "a");
    EXPECT_FLOAT_EQ(a->GetRegion().width, 40.0f);  // from the base through the derived template
    // Set by the derived template, while the width above comes from the base it names in turn.
    EXPECT_FALSE(a->IsVisible());
    EXPECT_STREQ(root.FindTag("first"), "a");
    EXPECT_EQ(root.FindChild("ignored", nullptr), nullptr);
    StandardComponent* b = root.GetChild(1);
    // Watches the second child without owning it, to show further down that a new read really
    // deletes it.
    LSafePointer<StandardComponent> watchB(b);
    EXPECT_EQ(b->FireEvent("Click", nullptr), 1);
    EXPECT_STREQ(b->GetName(), "clicked");

    // Reading again deletes the former children first.
    Read(root, "<StandardContainer><Children><TestOrder name=\"only\"/></Children></StandardContainer>");
    EXPECT_FALSE(watchB);
    ASSERT_EQ(root.GetChildCount(), 1);
    EXPECT_STREQ(root.GetChild(0)->GetName(), "only");
}

TEST_F(StandardContainerTest, SelfIncludingAndDeepLayoutFilesAreRefused) {
    Write("loop.xml",
          "<StandardContainer name=\"loop\"><Children><StandardContainer file=\"LOOP.xml\"/>"
          "<TestOrder name=\"after\"/></Children></StandardContainer>");
    StandardContainer root(nullptr);
    // The load as a whole succeeds. The inner reference differs from the file's name only in case
    // and is still known as the same file, so that container stays empty and the child after it is
    // read.
    EXPECT_TRUE(root.LoadXmlFile("loop.xml"));
    ASSERT_EQ(root.GetChildCount(), 2);
    EXPECT_EQ(static_cast<StandardContainer*>(root.GetChild(0))->GetChildCount(), 0);
    EXPECT_STREQ(root.GetChild(1)->GetName(), "after");

    // A chain of twenty distinct files stops at sixteen.
    for (int i = 0; i < 20; ++i)
        Write("chain" + std::to_string(i) + ".xml", "<StandardContainer name=\"c" + std::to_string(i) +
                                                        "\"><Children><StandardContainer file=\"chain" +
                                                        std::to_string(i + 1) +
                                                        ".xml\"/></Children></StandardContainer>");
    StandardContainer chain(nullptr);
    EXPECT_TRUE(chain.LoadXmlFile("chain0.xml"));
    // Counts the containers that got a child, which means the files actually read: each file holds
    // one container naming the next file, and the first one refused has no child.
    int depth = 0;
    for (StandardContainer* c = &chain; c && c->GetChildCount() > 0;
         c = static_cast<StandardContainer*>(c->GetChild(0)))
        ++depth;
    EXPECT_EQ(depth, StandardContainer::kMaxLayoutFileDepth);
    EXPECT_FALSE(chain.LoadXmlFile("missing.xml"));
    EXPECT_STREQ(chain.GetName(), "c0");  // a failed load keeps what was there
}

TEST_F(StandardContainerTest, ClickOutOnlyOutsideTheCaptureDisplay) {
    StandardContainer root(nullptr);
    Read(root,
         "<StandardContainer><Properties><Region x=\"100\" y=\"100\" u=\"50\" v=\"50\"/></Properties>"
         "<Events><ClickOut><UI_SET_NAME val=\"out\"/></ClickOut></Events></StandardContainer>");
    // Held down for the whole test, so the three updates differ only in capture and cursor
    // position.
    g_controls["left_click"] = 1;
    GetUIFrameworkState().cursorX = 120;
    GetUIFrameworkState().cursorY = 120;
    root.Update(0.0f);
    // The container's name serves as the marker: it turns to "out" only when the ClickOut trigger
    // has run.
    EXPECT_STREQ(root.GetName(), "");  // not the capture display
    Send(&root, "<UI_SET_MODAL/>");
    EXPECT_EQ(GetUIFrameworkState().captureDisplay.Get(), &root);
    root.Update(0.0f);
    EXPECT_STREQ(root.GetName(), "");  // inside
    // The container spans 100 to 150, so x = 10 is outside while 120 was inside.
    GetUIFrameworkState().cursorX = 10;
    root.Update(0.0f);
    EXPECT_STREQ(root.GetName(), "out");
    Send(&root, "<UI_SET_MODAL val=\"false\"/>");
    EXPECT_EQ(GetUIFrameworkState().captureDisplay.Get(), nullptr);
}

TEST_F(StandardContainerTest, AlphaMultipliesDownAndZeroDrawsNothing) {
    StandardContainer root(nullptr);
    Read(root,
         "<StandardContainer><Properties><Color a=\"127.5\"/></Properties><Children>"
         "<StandardContainer name=\"inner\"><Properties><Color a=\"127.5\"/></Properties>"
         "<Children><TestOrder name=\"x\"/></Children></StandardContainer></Children></StandardContainer>");
    root.Draw();
    auto* inner = root.FindContainer("inner", nullptr);
    ASSERT_NE(inner, nullptr);
    // File values run to 255: 127.5 / 255 = 0.5 for each of the two containers, and 0.5 * 0.5 =
    // 0.25.
    EXPECT_FLOAT_EQ(inner->GetEffectiveAlpha(), 0.25f);
    EXPECT_EQ(g_order, std::vector<std::string>{"d:x"});
    g_order.clear();
    // With nothing to see the children are not even asked to draw, so the order list stays empty.
    root.SetAlpha(0.0f);
    root.Draw();
    EXPECT_TRUE(g_order.empty());
}

TEST_F(StandardContainerTest, ReverseUpdatesAndDrawsLastFirst) {
    StandardContainer root(nullptr);
    Read(root,
         "<StandardContainer><Properties reverse=\"true\"/><Children><TestOrder name=\"1\"/>"
         "<TestOrder name=\"2\"/><TestOrder name=\"3\" ><Properties visible=\"false\"/></TestOrder>"
         "</Children></StandardContainer>");
    root.Update(0.0f);
    root.Draw();
    // The hidden third child is still updated, in reverse order like the others, but not drawn.
    EXPECT_EQ(g_order, (std::vector<std::string>{"u:3", "u:2", "u:1", "d:2", "d:1"}));
}

TEST_F(StandardContainerTest, FindChildPrefersDirectChildrenAndStickNames) {
    StandardContainer root(nullptr);
    Read(root,
         "<StandardContainer name=\"root\"><Properties navigationStick=\"Left\"/><Children>"
         "<StandardContainer name=\"box\"><Children><TestOrder name=\"x\"/></Children></StandardContainer>"
         "<TestOrder name=\"x\"/></Children></StandardContainer>");
    // "box" comes first and holds an "x" of its own, yet the direct child is found.
    EXPECT_EQ(root.FindChild("x", nullptr), root.GetChild(1));
    // The stick's name is matched by case: "Left" is not known and gives -1.
    EXPECT_EQ(root.GetNavigationStick(), -1);
    StandardContainer plain(nullptr);
    Read(plain, "<StandardContainer><Properties/></StandardContainer>");
    EXPECT_EQ(plain.GetNavigationStick(), 0);  // absent reads "left"
    // FindByName climbs to the root and the root answers for itself.
    auto* box = root.FindContainer("box", nullptr);
    // Starts at the innermost component, so the search has to climb through "box" to reach the
    // root.
    EXPECT_EQ(box->GetChild(0)->FindByName("root"), &root);
    EXPECT_EQ(box->GetChild(0)->FindByName("nobody"), nullptr);
}

TEST_F(StandardContainerTest, MessagesOfComponentsAndContainers) {
    RecordingContainer root;
    Read(root,
         "<StandardContainer name=\"root\"><Properties><TaggedChildren t=\"leaf\"/></Properties><Children>"
         "<StandardContainer name=\"mid\"><Children><TestRecording name=\"leaf\"/></Children>"
         "</StandardContainer></Children></StandardContainer>");
    auto* mid = root.FindContainer("mid", nullptr);
    auto* leaf = static_cast<RecordingContainer*>(root.FindChild("leaf", nullptr));
    ASSERT_NE(leaf, nullptr);

    leaf->SetHidden(true);
    // Without a val the message means true.
    Send(leaf, "<UI_SET_VISIBLE/>");
    EXPECT_TRUE(leaf->IsVisible());
    Send(leaf, "<UI_SET_VISIBLE_TOGGLE/>");
    EXPECT_FALSE(leaf->IsVisible());

    // Unhandled from a deep child: reaches the root once, answers false.
    root.seen.clear();
    {
        UIEvent e(GetMessageId("SOMETHING_ELSE"));
        // An unhandled message is passed from parent to parent, leaf to mid to root, and false
        // comes back to the sender.
        EXPECT_FALSE(leaf->HandleEvent(&e));
    }
    EXPECT_EQ(root.seen, std::vector<std::string>{"SOMETHING_ELSE"});

    // A broadcast is not handed back by the children that ignore it.
    root.seen.clear();
    leaf->seen.clear();
    Send(&root, "<UI_SEND_CHILDREN><SOMETHING_ELSE/></UI_SEND_CHILDREN>");
    // The root sees the broadcast message itself but not its content: "mid" ignores that and,
    // unlike for a direct send, does not pass it up. Handing it back would bounce it between
    // parent and children.
    EXPECT_EQ(root.seen, std::vector<std::string>{"UI_SEND_CHILDREN"});
    leaf->seen.clear();
    Send(mid, "<UI_SEND_CHILDREN><SOMETHING_ELSE/></UI_SEND_CHILDREN>");
    EXPECT_EQ(leaf->seen, std::vector<std::string>{"SOMETHING_ELSE"});

    // Tagged children, and a tag nobody set.
    Send(&root, "<UI_SEND_TAGGED_CHILD tag=\"t\"><UI_SET_NAME val=\"renamed\"/></UI_SEND_TAGGED_CHILD>");
    EXPECT_STREQ(leaf->GetName(), "renamed");
    Send(&root, "<UI_SEND_TAGGED_CHILD tag=\"none\"><UI_SET_NAME val=\"again\"/></UI_SEND_TAGGED_CHILD>");
    EXPECT_STREQ(leaf->GetName(), "renamed");
    // A tag's value is a child's name: the leaf is called "renamed" by now, so the same send that
    // found nobody before reaches it.
    Send(&root, "<UI_SET_TAG key=\"none\" value=\"renamed\"/>");
    Send(&root, "<UI_SEND_TAGGED_CHILD tag=\"none\"><UI_SET_NAME val=\"again\"/></UI_SEND_TAGGED_CHILD>");
    EXPECT_STREQ(leaf->GetName(), "again");

    // Colour with only an alpha: black.
    Send(leaf, "<UI_SET_COLOR a=\"51\"/>");
    EXPECT_FLOAT_EQ(leaf->GetColor().r, 0.0f);
    EXPECT_FLOAT_EQ(leaf->GetColor().g, 0.0f);
    // 51 / 255 = 0.2. Channels the message leaves out count as 0, not as the colour the component
    // had.
    EXPECT_FLOAT_EQ(leaf->GetAlpha(), 0.2f);
    Send(leaf, "<UI_SET_COLOR_FROM_INDEX val=\"99\"/>");
    // An index that names no colour leaves both colour and alpha as they were.
    EXPECT_FLOAT_EQ(leaf->GetColor().r, 0.0f);
    EXPECT_FLOAT_EQ(leaf->GetAlpha(), 0.2f);
    Send(leaf, "<UI_SET_ALPHA val=\"255\"/>");
    EXPECT_FLOAT_EQ(leaf->GetAlpha(), 1.0f);

    // Sends by name and to the parent; a rectangle; enabling; showing one child.
    Send(leaf, "<UI_SEND name=\"mid\"><UI_SET_ENABLED val=\"false\"/></UI_SEND>");
    EXPECT_FALSE(mid->IsEnabled());
    // The leaf's own flag was not touched; it counts as disabled because its parent is.
    EXPECT_FALSE(leaf->IsEnabledInTree());
    Send(leaf, "<UI_SEND_PARENT><UI_SET_ENABLED val=\"true\"/></UI_SEND_PARENT>");
    EXPECT_TRUE(mid->IsEnabled());
    Send(leaf, "<UI_SET_RECT x=\"5\" w=\"7\"/>");
    EXPECT_FLOAT_EQ(leaf->GetRegion().x, 5.0f);
    EXPECT_FLOAT_EQ(leaf->GetRegion().width, 7.0f);
    // Shows the named child and hides the rest. No child is called "other", so the leaf
    // disappears; its present name "again" brings it back.
    Send(mid, "<UI_SHOW_CHILD_EX name=\"other\"/>");
    EXPECT_FALSE(leaf->IsVisible());
    Send(mid, "<UI_SHOW_CHILD_EX name=\"again\"/>");
    EXPECT_TRUE(leaf->IsVisible());
}

TEST_F(StandardContainerTest, MessageLoopsAreCut) {
    StandardContainer root(nullptr);
    Read(root,
         "<StandardContainer name=\"root\"><Events>"
         "<Ping><UI_SEND name=\"root\"><UI_TRIGGER val=\"Ping\"/><UI_TRIGGER val=\"Ping\"/></UI_SEND></Ping>"
         "</Events><Children><TestOrder name=\"leaf\"><Events><Go><UI_SEND name=\"leaf\"><UI_SEND "
         "name=\"leaf\"><UI_TRIGGER val=\"Go\"/></UI_SEND></UI_SEND></Go></Events></TestOrder></Children>"
         "</StandardContainer>");
    // Each would recurse without end (the first one branching twice a level).
    EXPECT_EQ(root.FireEvent("Ping", nullptr), 1);
    EXPECT_EQ(root.GetChild(0)->FireEvent("Go", nullptr), 1);
    // A chain within the limit still works afterwards.
    Send(&root, "<UI_SEND name=\"leaf\"><UI_SET_NAME val=\"fine\"/></UI_SEND>");
    // The cut must leave nothing behind that would block an ordinary send later on.
    EXPECT_STREQ(root.GetChild(0)->GetName(), "fine");
}

// Loops through Show/Hide and controller events pass FireEvent on every
// turn: each ends at the chain limit with one log line, never the stack.
TEST_F(StandardContainerTest, ShowHideAndControllerLoopsEndWithOneLine) {
    {
        StandardContainer root(nullptr);
        Read(root,
             "<StandardContainer name=\"flip\"><Events><Show><UI_SET_VISIBLE_TOGGLE/></Show>"
             "<Hide><UI_SET_VISIBLE_TOGGLE/></Hide></Events></StandardContainer>");
        LogCapture log({&LogInterface()});
        // Hiding fires "Hide", which toggles to visible, which fires "Show", which toggles back,
        // and so on until the limit.
        root.SetHidden(true);
        const std::string out = log.Finish();
        // Counts how often the text occurs: a line for every level as the chain unwinds would be
        // more than one.
        size_t lines = 0;
        for (size_t at = out.find("deeper than 64"); at != std::string::npos;
             at = out.find("deeper than 64", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << out;
        // The next toggle is a chain of its own, cut again.
        LogCapture again({&LogInterface()});
        // Comes to passing IsVisible(), so it always changes the state, whichever one the cut loop
        // stopped in; an unchanged state would fire nothing.
        root.SetHidden(!root.IsVisible() ? false : true);
        EXPECT_NE(again.Finish().find("deeper than 64"), std::string::npos);
    }
    {
        DisplayInterface display;
        Read(display,
             "<DisplayInterface name=\"pad\"><Events><X><UI_CONTROLLER_BUTTON controllerEvent=\"X\"/></X>"
             "</Events><Children><StandardContainer name=\"inner\"/></Children></DisplayInterface>");
        LogCapture log({&LogInterface()});
        // Handling the controller message fires the trigger of the same name, which sends the
        // message again.
        EXPECT_EQ(display.FireEvent("X", nullptr), 1);
        EXPECT_NE(log.Finish().find("deeper than 64"), std::string::npos);
    }
}

TEST_F(StandardContainerTest, ArrangesChildren) {
    StandardContainer root(nullptr);
    Read(root,
         "<StandardContainer><Properties><Region u=\"200\" v=\"100\"/></Properties><Children>"
         "<TestOrder><Properties><Region u=\"30\" v=\"10\"/></Properties></TestOrder>"
         "<TestOrder><Properties><Region u=\"20\" v=\"15\"/></Properties></TestOrder></Children>"
         "</StandardContainer>");
    // Without a val children are stacked downwards: the first is 10 high, plus the margin of 2
    // puts the second at 12. Horizontally it is 30 + 2 = 32.
    Send(&root, "<UI_ARRANGE_CHILDREN margin=\"2\"/>");
    EXPECT_FLOAT_EQ(root.GetChild(1)->GetRegion().y, 12.0f);
    Send(&root, "<UI_ARRANGE_CHILDREN val=\"Horizontal\" margin=\"2\"/>");
    EXPECT_FLOAT_EQ(root.GetChild(1)->GetRegion().x, 32.0f);
    root.LayoutChildrenFromRight(5.0f);
    // The first child's right edge is 5 off the container's: 200 - 5 - 30 = 165.
    EXPECT_FLOAT_EQ(root.GetChild(0)->GetRegion().x, 165.0f);
    EXPECT_FLOAT_EQ(root.GetChild(1)->GetRegion().x, 130.0f);
}

// A 3 x 3 grid of focusable cells named c<row><column>, 100 apart.
class NavigationGrid : public StandardContainerTest {
protected:
    void SetUp() override {
        // The base goes first, as it registers the element makers the layout needs. The three
        // virtual hooks below let a derived fixture change the grid, and work because this runs
        // after construction.
        StandardContainerTest::SetUp();
        std::string xml = "<StandardContainer name=\"grid\"><Properties " + MenuAttributes() +
                          "><Region u=\"1024\" v=\"768\"/></Properties>" + MenuEvents() + "<Children>";
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                xml += "<" + CellElement() + " name=\"c" + std::to_string(r) + std::to_string(c) +
                       "\"><Properties><Region x=\"" + std::to_string(100 + c * 100) + "\" y=\"" +
                       std::to_string(100 + r * 100) + "\" u=\"50\" v=\"50\"/></Properties></" +
                       CellElement() + ">";
        xml += "</Children></StandardContainer>";
        Read(m_grid, xml.c_str());
        GetUIFrameworkState().cursorContainer = &m_grid;
        // The list holds plain pointers to the grid's children, so it is good only as long as the
        // grid is not read again.
        StandardContainer::CollectFocusables(m_candidates, &m_grid);
    }
    virtual std::string MenuAttributes() { return ""; }
    virtual std::string MenuEvents() { return ""; }
    virtual std::string CellElement() { return "TestFocusable"; }
    // Children were written row by row, so row 1, column 2 is child 1 * 3 + 2 = 5.
    StandardComponent* Cell(int r, int c) { return m_grid.GetChild(r * 3 + c); }

    // Outlives TearDown, since the fixture's members go only after it; by then the UI state no
    // longer refers to the grid.
    StandardContainer m_grid{nullptr};
    std::vector<StandardComponent*> m_candidates;
};

TEST_F(NavigationGrid, GeometryPicksTheNeighbourEachWay) {
    ASSERT_EQ(m_candidates.size(), 9u);
    StandardComponent* centre = Cell(1, 1);
    GetUIFrameworkState().highlightOwner = centre;
    const Vector2 start = centre->GetScreenRect().GetCenter();
    // Directions are in screen terms, y growing downwards. From the centre at (225, 225), {0, -1}
    // leads to the cell above at (225, 125) and {1, 1} to the diagonal one.
    const struct {
        Vector2 direction;
        int row, column;
    } cases[] = {{{0, -1}, 0, 1}, {{0, 1}, 2, 1}, {{-1, 0}, 1, 0}, {{1, 0}, 1, 2}, {{1, 1}, 2, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(m_grid.FindNavigationTarget(m_candidates, start, c.direction, false), Cell(c.row, c.column))
            << c.direction.x << "," << c.direction.y;
    // Without a direction there is no neighbour to prefer, so the answer is null and not the cell
    // itself.
    EXPECT_EQ(m_grid.FindNavigationTarget(m_candidates, start, Vector2(0, 0), false), nullptr);
    // Nothing further left of the left column.
    const Vector2 left = Cell(1, 0)->GetScreenRect().GetCenter();
    GetUIFrameworkState().highlightOwner = Cell(1, 0);
    EXPECT_EQ(m_grid.FindNavigationTarget(m_candidates, left, Vector2(-1, 0), false), nullptr);
}

TEST_F(NavigationGrid, NamedLinksSkipDisabledAndStopOnCycles) {
    auto links = ParseXml(
        "<C name=\"c11\"><Properties><Region x=\"200\" y=\"200\" u=\"50\" v=\"50\"/>"
        "<Navigation auto=\"false\"><up>c21</up><right>c00</right><left>nobody</left></Navigation>"
        "</Properties></C>");
    Cell(1, 1)->ReadProperties(links->FirstChildElement());
    const Vector2 start = Cell(1, 1)->GetScreenRect().GetCenter();
    // A named link outranks the geometry: pressing up leads to c21, which lies below.
    EXPECT_EQ(Cell(1, 1)->FindNavigationTarget(m_candidates, start, Vector2(0, -1), false), Cell(2, 1));
    // With automatic navigation off, a direction without a link goes nowhere although c21 lies
    // that way. A link to a name nobody has ends the same way.
    EXPECT_EQ(Cell(1, 1)->FindNavigationTarget(m_candidates, start, Vector2(0, 1), false), nullptr);
    EXPECT_EQ(Cell(1, 1)->FindNavigationTarget(m_candidates, start, Vector2(-1, 0), false), nullptr);

    // c00 is disabled and links right back to c11, itself disabled: a cycle.
    auto back = ParseXml(
        "<C name=\"c00\"><Properties><Region x=\"100\" y=\"100\" u=\"50\" v=\"50\"/>"
        "<Navigation auto=\"false\"><right>c11</right></Navigation></Properties></C>");
    Cell(0, 0)->ReadProperties(back->FirstChildElement());
    static_cast<FocusableComponent*>(Cell(0, 0))->enabled = false;
    static_cast<FocusableComponent*>(Cell(1, 1))->enabled = false;
    // The search goes from c11 to the disabled c00, on through its own right link and back to c11,
    // also disabled. It must notice the return and give up instead of circling.
    EXPECT_EQ(Cell(1, 1)->FindNavigationTarget(m_candidates, start, Vector2(1, 0), false), nullptr);
    // With c11 enabled again the hop through c00 lands on it.
    static_cast<FocusableComponent*>(Cell(1, 1))->enabled = true;
    // The same path now ends on an enabled cell, even though that is the one it started from.
    EXPECT_EQ(Cell(1, 1)->FindNavigationTarget(m_candidates, start, Vector2(1, 0), false), Cell(1, 1));
}

// The pad as of this frame and the one before. A press is set now and not before, a release the
// reverse, and a test plays either by writing the pair.
int32_t g_dpadNow = 0, g_dpadBefore = 0;
bool g_buttonNow[16] = {}, g_buttonBefore[16] = {};
std::vector<std::string> g_clicks;

int32_t FakeDPad(bool previous) { return previous ? g_dpadBefore : g_dpadNow; }
bool FakeButton(int32_t b, bool previous) { return (previous ? g_buttonBefore : g_buttonNow)[b]; }
// Sticks stay at rest, so any move of the highlight comes from the direction pad.
float RestingStick(int32_t, bool) { return 0.0f; }
void RecordClick(StandardButton* button, int) { g_clicks.push_back(button->GetName()); }

// The grid as a game-pad menu, driven through the pad hooks.
class MenuNavigation : public NavigationGrid {
protected:
    void SetUp() override {
        // The pad is in place and at rest before the base builds the grid, so nothing left from
        // another test can count as a press.
        GetUIInputHooks().padDPad = FakeDPad;
        GetUIInputHooks().padButton = FakeButton;
        GetUIInputHooks().padStick = RestingStick;
        g_dpadNow = g_dpadBefore = 0;
        for (int i = 0; i < 16; ++i) g_buttonNow[i] = g_buttonBefore[i] = false;
        g_clicks.clear();
        NavigationGrid::SetUp();
        // Callbacks can be set only now, once the base has read the layout and made the buttons;
        // the cast holds because CellElement names StandardButton.
        for (int i = 0; i < m_grid.GetChildCount(); ++i)
            static_cast<StandardButton*>(m_grid.GetChild(i))->SetClickCallback(RecordClick, 0);
    }
    void TearDown() override {
        NavigationGrid::TearDown();
        // The base clears only the control lookup. Replacing the whole record takes the pad
        // functions away from the tests that follow.
        GetUIInputHooks() = UIInputHooks();
    }
    std::string MenuAttributes() override { return "controllerMenu=\"true\""; }
    std::string CellElement() override { return "StandardButton"; }
    std::string MenuEvents() override {
        return "<Events><HighlightOwnerChanged><UI_SET_NAME val=\"moved\"/></HighlightOwnerChanged></Events>";
    }
};

TEST_F(MenuNavigation, DPadMovesTheHighlightAndAClicksTheButtonUnderTheCursor) {
    m_grid.PreUpdate(0.0f);
    UIFrameworkState& state = GetUIFrameworkState();
    state.highlightOwner = Cell(1, 1);
    g_dpadNow = 8;  // right goes down this frame
    m_grid.Update(0.0f);
    EXPECT_EQ(state.highlightOwner.Get(), Cell(1, 2));
    // The move fired HighlightOwnerChanged, whose message renames the grid. The name is set back
    // below, so a second firing while the button is held would show.
    EXPECT_STREQ(m_grid.GetName(), "moved");
    // Held, not pressed again: no move.
    g_dpadBefore = 8;
    m_grid.SetName("grid");
    m_grid.Update(0.0f);
    EXPECT_EQ(state.highlightOwner.Get(), Cell(1, 2));
    EXPECT_STREQ(m_grid.GetName(), "grid");
    // The owner's update put the cursor on it; A released there clicks it.
    g_dpadNow = g_dpadBefore = 0;
    // Down in the frame before and up in this one: the click comes on release.
    g_buttonBefore[12] = true;
    m_grid.Update(0.0f);
    EXPECT_EQ(g_clicks, std::vector<std::string>{"c12"});
}

TEST_F(MenuNavigation, WithoutAnOwnerTheTopmostCandidateIsTaken) {
    UIFrameworkState& state = GetUIFrameworkState();
    // Cursor and mouse must differ here, so the highlight is wanted although no button lies under
    // the cursor.
    state.cursorX = 5;  // a pad-moved cursor: not where the mouse is
    state.mouseX = 900;
    m_grid.Update(0.0f);
    EXPECT_EQ(state.highlightOwner.Get(), Cell(0, 0));
}

}  // namespace

// A child's update that changes the layout above it: the siblings updated
// after it in the same pass see the layout as it now is, as a fresh look
// from outside the update does.
class LayoutChanger : public StandardComponent {
public:
    explicit LayoutChanger(StandardContainer* parent, std::function<void()> change)
        : StandardComponent(parent), m_change(std::move(change)) {}
    void Update(float dt) override {
        StandardComponent::Update(dt);
        // The base's update comes first, so the change falls between this child's update and its
        // next sibling's.
        m_change();
    }

private:
    std::function<void()> m_change;
};

// Takes its answers inside its own update, where reused layout is in play, and keeps them for
// comparison with the same questions asked afterwards.
class LayoutProbe : public StandardComponent {
public:
    using StandardComponent::StandardComponent;
    void Update(float dt) override {
        StandardComponent::Update(dt);
        hovered = IsHovered();
        rect = GetScreenRect();
        over = IsCursorOver();
        under = IsUnderCursorContainer();
    }
    Rect2f rect;
    bool over = false, under = false, hovered = false;
};

class SwitchableContainer : public StandardContainer {
public:
    using StandardContainer::StandardContainer;
    // Writes the flag directly, with no message or setter to announce it, so the new state has to
    // be noticed by whoever reads it next.
    void SetEnabledFlag(bool on) { m_enabled = on; }
};

TEST_F(StandardContainerTest, AChildThatChangesTheLayoutAboveItMovesTheSiblingsAfterIt) {
    struct Case {
        const char* name;
        std::function<void(StandardContainer& root, SwitchableContainer& mid)> change;
    };
    const Case cases[] = {
        {"root moved", [](StandardContainer& root, SwitchableContainer&) { root.MoveBy(100.0f, 40.0f); }},
        {"panel moved", [](StandardContainer&, SwitchableContainer& mid) { mid.MoveBy(-30.0f, 200.0f); }},
        {"panel resized",
         [](StandardContainer&, SwitchableContainer& mid) {
             UIRegion r = mid.GetLayoutRegion();
             // The width mode is still UIREGION_MAX, so 300 is not a width but the new distance
             // between the panel's right edge and the root's.
             r.width = 300.0f;
             mid.SetLayoutRegion(r);
         }},
        {"panel disabled", [](StandardContainer&, SwitchableContainer& mid) { mid.SetEnabledFlag(false); }},
        {"root disabled", [](StandardContainer& root,
                             SwitchableContainer&) { Send(&root, "<UI_SET_ENABLED val=\"false\"/>"); }},
        {"cursor container gone",
         [](StandardContainer&, SwitchableContainer&) { GetUIFrameworkState().cursorContainer = nullptr; }},
        {"screen grown",
         [](StandardContainer&, SwitchableContainer&) {
             GetUIFrameworkState().screenRect = Rect2f(0.0f, 0.0f, 2048.0f, 1536.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for every case: some of them change the cursor container or the screen, which the
        // next case must find as they were.
        ResetUIState();
        // Each right edge a margin off its parent's: the screen places them all.
        StandardContainer root(nullptr);
        UIRegion rootRegion(10.0f, 10.0f, 10.0f, 600.0f);
        rootRegion.widthMode = UIREGION_MAX;
        root.SetLayoutRegion(rootRegion);
        auto* mid = new SwitchableContainer(&root);
        UIRegion midRegion(20.0f, 20.0f, 20.0f, 400.0f);
        midRegion.widthMode = UIREGION_MAX;
        mid->SetLayoutRegion(midRegion);
        root.AppendChild(mid);
        // Must be appended before the probe, as children are updated in order; the other way round
        // the probe would see the old layout.
        mid->AppendChild(new LayoutChanger(mid, [&] { c.change(root, *mid); }));
        auto* probe = new LayoutProbe(mid);
        UIRegion probeRegion(50.0f, 5.0f, 50.0f, 50.0f);
        // Makes x a percentage of the panel's width, so a panel that only changes its size moves
        // the probe too.
        probeRegion.xMode = UIREGION_MIN_PCT;  // half-way across the panel
        probe->SetLayoutRegion(probeRegion);
        mid->AppendChild(probe);
        GetUIFrameworkState().cursorContainer = &root;
        // The cursor on the probe as it stands before the change.
        const Rect2f before = probe->GetScreenRect();
        // Two units inside the corner: cutting off the fraction loses less than one, so the cursor
        // stays on the probe.
        GetUIFrameworkState().cursorX = int32_t(before.x + 2.0f);
        GetUIFrameworkState().cursorY = int32_t(before.y + 2.0f);
        root.Update(0.0f);
        const Rect2f after = probe->GetScreenRect();
        // Compared exactly, not nearly: the answer given during the update must be the very same
        // value as the fresh one.
        EXPECT_EQ(probe->rect.x, after.x);
        EXPECT_EQ(probe->rect.y, after.y);
        EXPECT_EQ(probe->rect.width, after.width);
        EXPECT_EQ(probe->rect.height, after.height);
        EXPECT_EQ(probe->over, probe->IsCursorOver());
        EXPECT_EQ(probe->under, probe->IsUnderCursorContainer());
        // The update's own hover test agrees with the long road.
        EXPECT_EQ(probe->hovered, probe->under && probe->over);
        // Each change is one the probe sees.
        EXPECT_TRUE(after.x != before.x || after.y != before.y || after.width != before.width ||
                    !probe->under || !probe->over)
            << after.x << " " << after.y;
    }
}

namespace {

// Updates the tree once inside an interface update whose now is t, the
// interface cursor at (x, y).
void UpdateAt(StandardContainer& root, float t, int32_t x, int32_t y) {
    // The order counts: the hold takes the clock's time as it begins, and the next line replaces
    // it with t. The container's update then runs inside this hold and keeps t, which makes hover
    // starts whole numbers.
    const UIUpdateNow hold;
    ui_detail::heldNow = t;
    GetUIFrameworkState().cursorX = x;
    GetUIFrameworkState().cursorY = y;
    root.Update(0.1f);
}

}  // namespace

// Plain children that play nothing rest: their container skips their
// updates. Whatever comes about between updates, they show what an update
// of every child would: hovered as the long road tells, the hover clock
// restarted at each update they were not hovered in.
TEST_F(StandardContainerTest, RestingChildrenAnswerAsIfUpdatedEachTime) {
    // What a case may touch: the middle child b, its container and a second container it can move
    // to.
    struct World {
        StandardContainer& root;
        StandardComponent& b;
        StandardContainer& other;
    };
    struct Case {
        const char* name;
        std::function<void(World&)> between;  // after the resting updates 1..3
        // The updates from 4 on: cursor, and then the check.
        std::vector<std::pair<Vector2, std::function<void(World&, float t)>>> steps;
    };
    // b spans 100 to 110 across and 0 to 10 down, so onB is its centre; away lies on none of the
    // children.
    const Vector2 away(600.0f, 600.0f), onB(105.0f, 5.0f);
    // A hover counts from the last update that did not find it: away at 3 and on b at 4 gives a
    // start of 3, not 4.
    const auto hoveredSince = [](float start) {
        return [start](World& w, float) {
            EXPECT_TRUE(w.b.IsHovered());
            EXPECT_EQ(w.b.GetHoverStart(), start);
        };
    };
    const auto notHovered = [](World& w, float t) {
        EXPECT_FALSE(w.b.IsHovered());
        // While not hovered the start moves along with every update, even one the container
        // skipped for a resting child.
        EXPECT_EQ(w.b.GetHoverStart(), t);
    };
    const Case cases[] = {
        {"cursor comes on", [](World&) {}, {{onB, hoveredSince(3.0f)}}},
        {"moved under the cursor",
         [](World& w) { w.b.SetRegion(Rect2f(300.0f, 300.0f, 10.0f, 10.0f)); },
         {{Vector2(305.0f, 305.0f), hoveredSince(3.0f)}}},
        {"its container moved",
         [](World& w) { w.root.MoveBy(0.0f, 50.0f); },
         {{onB, notHovered}, {Vector2(105.0f, 55.0f), hoveredSince(4.0f)}}},
        {"hover reset",
         [](World& w) {
             // The reset reads the current time, so it is held at 3.5, between two updates; the
             // hover that follows has to count from there and not from 3.
             const UIUpdateNow hold;
             ui_detail::heldNow = 3.5f;
             w.b.ResetHover();
         },
         {{onB, hoveredSince(3.5f)}}},
        {"left and came back",
         [](World&) {},
         {{onB, hoveredSince(3.0f)}, {away, notHovered}, {away, notHovered}, {onB, hoveredSince(6.0f)}}},
        {"highlighted", [](World&) { GetUIFrameworkState().highlightOwner = nullptr; }, {{away, notHovered}}},
        {"moved to another container",
         [](World& w) {
             // Removing hands b over without deleting it, as it goes straight into the other
             // container. That one begins at y = 400, so b is now found at (105, 405).
             w.root.RemoveChild(&w.b);
             w.other.AppendChild(&w.b);
         },
         {{away, notHovered}, {Vector2(105.0f, 405.0f), hoveredSince(4.0f)}}},
        {"a delayed trigger",
         [](World& w) { w.b.FireEventDelayed("Later"); },
         {{away, [](World& w, float) { EXPECT_TRUE(w.b.IsVisible()); }},
          {away, [](World& w, float) { EXPECT_FALSE(w.b.IsVisible()); }}}},
        {"an animation started",
         [](World& w) {
             UIAnimationPlayer& player = w.b.GetAnimationPlayer();
             player.SetAnimation(w.root.FindAnimation("slide"));
             player.Bind(&w.b);
             // A playing child may no longer rest: the very next update has to move it off x =
             // 100.
             player.PlayForward();
         },
         {{away, [](World& w, float) { EXPECT_GT(w.b.GetLayoutRegion().x, 100.0f); }}}},
    };
    auto doc = ParseXml(R"(<C><Properties reverse="false"/><Animations><A name="slide"><End time="1">
                           <Region x="140"/></End></A></Animations></C>)");
    auto reversed = ParseXml(R"(<C><Properties reverse="true"/><Animations><A name="slide"><End time="1">
                                <Region x="140"/></End></A></Animations></C>)");
    auto hide = ParseXml(R"(<UI_SET_VISIBLE val="false"/>)");
    // Both orders are run, so resting is checked whichever end of the child list the container
    // starts from.
    for (const bool reverse : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reverse ? " (reversed)" : ""));
            ResetUIState();
            StandardContainer root(nullptr);
            root.ReadProperties((reverse ? reversed : doc)->FirstChildElement());
            root.SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
            StandardComponent* children[3];
            for (int i = 0; i < 3; ++i) {
                children[i] = root.AppendChild(new StandardComponent(&root));
                children[i]->SetRegion(Rect2f(float(i) * 100.0f, 0.0f, 10.0f, 10.0f));
            }
            auto* other = new StandardContainer(&root);
            other->SetRegion(Rect2f(0.0f, 400.0f, 400.0f, 100.0f));
            root.AppendChild(other);
            StandardComponent& b = *children[1];
            b.AddEvent("Later", new UIEvent(hide->FirstChildElement()));
            GetUIFrameworkState().cursorContainer = &root;
            World w{root, b, *other};
            // Three updates with the cursor away let the children come to rest.
            for (int t = 1; t <= 3; ++t) UpdateAt(root, float(t), int32_t(away.x), int32_t(away.y));
            // Shows that resting is not visible from outside: the hover start is that of the third
            // update.
            EXPECT_EQ(b.GetHoverStart(), 3.0f);
            if (std::string(c.name) == "highlighted") {
                // The highlight's owner is updated: it takes the cursor to its centre.
                GetUIFrameworkState().highlightOwner = &b;
                // The cursor is set far away, but the owner's update pulls it to b's centre, 100 +
                // 10 / 2 = 105 and 0 + 10 / 2 = 5. So b is hovered in that same update, counting
                // from 3.
                UpdateAt(root, 4.0f, int32_t(away.x), int32_t(away.y));
                EXPECT_EQ(GetUIFrameworkState().cursorX, 105);
                EXPECT_EQ(GetUIFrameworkState().cursorY, 5);
                EXPECT_TRUE(b.IsHovered());
                EXPECT_EQ(b.GetHoverStart(), 3.0f);
            }
            c.between(w);
            // The highlight case has already used the update at 4, so its steps begin at 5.
            float t = std::string(c.name) == "highlighted" ? 5.0f : 4.0f;
            for (const auto& [cursor, check] : c.steps) {
                UpdateAt(root, t, int32_t(cursor.x), int32_t(cursor.y));
                check(w, t);
                // Every child answers as the long road does.
                for (StandardComponent* child : children)
                    EXPECT_EQ(child->IsHovered(), child->IsUnderCursorContainer() && child->IsCursorOver());
                t += 1.0f;
            }
            // The case that moved b puts it back, so every tree is taken down in the shape it was
            // built in.
            if (b.GetParent() == other) other->RemoveChild(&b);
            if (b.GetParent() != &root) root.AppendChild(&b);
        }
    }
}

// A container's region written again unchanged (an animation at rest at its
// target writes it every update) keeps the parent scopes and resting
// children's rectangles of the update; any change drops them.
TEST_F(StandardContainerTest, AContainerWrittenItsOwnRegionAgainKeepsTheLayoutItHolds) {
    struct Case {
        const char* name;
        std::function<void(UIRegion&)> change;
        bool changed;
    };
    const Case cases[] = {
        {"the same values", [](UIRegion&) {}, false},
        {"moved", [](UIRegion& r) { r.x += 1.0f; }, true},
        {"resized", [](UIRegion& r) { r.height -= 1.0f; }, true},
        {"a mode changed", [](UIRegion& r) { r.widthMode = UIREGION_MAX; }, true},
        {"clamped back onto itself", [](UIRegion& r) { r.width = 900.0f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandardContainer panel(nullptr);
        // The largest width equals the present one: a written 900 is clamped to 200 and nothing
        // has changed. The test is thus on the region as stored, not as passed in.
        Read(panel, R"(<C><Properties><Region x="10" y="20" u="200" v="100"/>
                       <MaxRegion x="1000" y="1000" u="200" v="1000"/></Properties></C>)");
        UIRegion r = panel.GetLayoutRegion();
        c.change(r);
        // The stamp stands for the layout everyone has seen; a new value makes held parent scopes
        // and rectangles stale, so it should change only when a stored region does.
        const uint32_t stamp = UIParentScope::LayoutStamp();
        panel.SetLayoutRegion(r);
        EXPECT_EQ(UIParentScope::LayoutStamp() != stamp, c.changed);
    }
    // Through a playing animation: the layout changes while it moves, not
    // once it rests at its end.
    StandardContainer root(nullptr);
    Read(root,
         R"(<C><Animations><A name="slide"><End time="0.5"><Region x="40"/></End></A></Animations></C>)");
    root.SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
    auto* panel = new StandardContainer(&root);
    panel->SetRegion(Rect2f(10.0f, 10.0f, 100.0f, 100.0f));
    root.AppendChild(panel);
    // A plain child with no animation of its own, so the panel has something at rest under it
    // while it moves.
    panel->AppendChild(new StandardComponent(panel))->SetRegion(Rect2f(0.0f, 0.0f, 10.0f, 10.0f));
    UIAnimationPlayer& player = panel->GetAnimationPlayer();
    player.SetAnimation(root.FindAnimation("slide"));
    player.Bind(panel);
    player.PlayForward();
    uint32_t stamp = UIParentScope::LayoutStamp();
    UpdateAt(root, 1.0f, 600, 600);
    EXPECT_NE(UIParentScope::LayoutStamp(), stamp) << "moving";
    // With the first one that makes six updates of 0.1, 0.6 in all and past the end time of 0.5.
    // The panel started at 10 and the animation adds 40, hence 50.
    for (int t = 2; t <= 6; ++t) UpdateAt(root, float(t), 600, 600);
    EXPECT_FLOAT_EQ(panel->GetLayoutRegion().x, 50.0f);
    stamp = UIParentScope::LayoutStamp();
    for (int t = 7; t <= 9; ++t) UpdateAt(root, float(t), 600, 600);
    EXPECT_EQ(UIParentScope::LayoutStamp(), stamp) << "at rest at its end";
    EXPECT_FLOAT_EQ(panel->GetLayoutRegion().x, 50.0f);
    // The player is still running and goes on writing its end region at each update, which is why
    // writing equal values must leave the stamp alone.
    EXPECT_FALSE(player.IsStopped());
}
