// The widgets drawn for real on llvmpipe at 1024 x 768 over the starter
// data: buttons in their four looks, a multi-icon masked by a stencil
// sprite, labels in several justifications (one key missing from the
// tables), a field with a selection, a rotated sprite, a starter ship in a
// model component, a stretched background and an overlay text, compared with
// a committed reference; the sprite states' texture coordinates and the model
// component's limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>

#include "InterfaceDeviceFixture.h"
#include "UITestSupport.h"
#include "audio/MoviePlayback.h"
#include "core/LFileSystem.h"
#include "platform/PlatTime.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "services/OdfId.h"
#include "support/ReferencePicture.h"
#include "ui/CursorInterface.h"
#include "ui/DisplayInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/OverlayText.h"
#include "ui/StandardBackground.h"
#include "ui/StandardButton.h"
#include "ui/StandardInputText.h"
#include "ui/StandardModel.h"

namespace {

// The fixture's device, DrawFrame's read-back and the layouts' root regions must agree on this
// size. The layouts spell 1024 and 768 out as text, so a change here has to be made in them as
// well, and the committed picture no longer fits.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

using interfacetest::g_controls;

// The root the layouts are read into. Tests register it on UILAYER_TACTICAL, the one layer
// DrawFrame draws, and unregister it from that same layer while the local object still exists.
class Gallery : public DisplayInterface {
public:
    Gallery() { SetName("Gallery"); }
};

class WidgetGalleryTest : public interfacetest::InterfaceDeviceFixture {
protected:
    WidgetGalleryTest() : InterfaceDeviceFixture(kWidth, kHeight, 1) {}
    // A fatal assertion inside the base SetUp leaves only that function, so the failure has to be
    // asked for here before anything else is touched.
    void SetUp() override {
        InterfaceDeviceFixture::SetUp();
        if (HasFatalFailure()) return;
        GetOverlayText();
    }
    // The overlay text is reached through a global accessor and outlives a single test, so its
    // texts are removed here, before the base tears down. GoogleTest runs TearDown even when a
    // test body stopped at a failed ASSERT, so no text leaks into the next test's picture.
    void TearDown() override {
        GetOverlayText().RemoveAllTexts();
        InterfaceDeviceFixture::TearDown();
    }
    // Draws one frame of the tactical layer and returns its pixels. BeginScene is checked with
    // EXPECT because an ASSERT cannot be used in a function that returns a value. The read-back
    // comes after EndScene, when the frame's drawing is complete.
    refpicture::Picture DrawFrame() {
        plat::gfx::Device* d = plat::gfx::GetD3DDevice();
        EXPECT_EQ(d->BeginScene(), plat::gfx::S_OK);
        // Stencil and depth are cleared along with the colour, so a mask or a model of an earlier
        // frame cannot affect this one. Widgets that leave pixels alone show 0x101820, the value
        // the model rectangle test takes as its backdrop.
        d->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER | plat::gfx::CLEAR_STENCIL,
                 0xFF101820u, 1.0f, 0);
        DrawDisplays(UILAYER_TACTICAL);
        d->EndScene();
        return refpicture::ReadBackBuffer(d, kWidth, kHeight);
    }
};

// In a Region, x and y are the position and u and v the width and height. The root has 14 direct
// children, a number the test asserts, and several are looked up by name, so a widget added,
// removed or renamed here needs the test changed too. Mask stands before MaskedIcon, and their
// rectangles overlap only in part: x 60 to 188 and y 140 to 220.
const char* const kGalleryLayout = R"(<Gallery>
  <Properties><Region x="0" y="0" u="1024" v="768"/></Properties>
  <Children>
    <StandardBackground name="Backdrop"><Properties sprite="panel_background"/></StandardBackground>
    <StandardButton name="ButtonNorm"><Properties label="Normal" state="on">
      <Region x="40" y="40" u="160" v="48"/>
      <States><Default image="button_norm"><TextColor r="255" g="255" b="255"/></Default>
        <Norm image="button_norm"/><High image="button_high"/><Sel image="button_sel"/><Gray image="button_gray"/></States>
    </Properties></StandardButton>
    <StandardButton name="ButtonHigh"><Properties label="Hovered" state="on">
      <Region x="220" y="40" u="160" v="48"/>
      <States><Default image="button_norm"><TextColor r="255" g="255" b="255"/></Default>
        <Norm image="button_norm"/><High image="button_high"/><Sel image="button_sel"/><Gray image="button_gray"/></States>
    </Properties></StandardButton>
    <StandardButton name="ButtonSel"><Properties label="Pressed">
      <Region x="400" y="40" u="160" v="48"/>
      <States><Default image="button_norm"><TextColor r="255" g="255" b="255"/></Default>
        <Norm image="button_norm"/><High image="button_high"/><Sel image="button_sel"/><Gray image="button_gray"/></States>
    </Properties></StandardButton>
    <StandardButton name="ButtonGray"><Properties label="Disabled" state="disabled">
      <Region x="580" y="40" u="160" v="48"/>
      <States><Default image="button_norm"><TextColor r="160" g="160" b="160"/></Default>
        <Norm image="button_norm"/><High image="button_high"/><Sel image="button_sel"/><Gray image="button_gray"/></States>
    </Properties></StandardButton>
    <StandardSprite name="Mask"><Properties image="stencil_mask" useAsStencil="true">
      <Region x="60" y="140" u="128" v="128"/></Properties></StandardSprite>
    <StandardMultiIcon name="MaskedIcon"><Properties useStencil="true">
      <Region x="40" y="120" u="200" v="100"/>
      <States><Default image="button_sel"/></States></Properties></StandardMultiIcon>
    <StandardPureText name="LeftLabel"><Properties label="Left aligned" align="CENTER_LEFT">
      <Region x="300" y="130" u="300" v="30"/><Color r="255" g="255" b="255"/></Properties></StandardPureText>
    <StandardPureText name="CentreLabel"><Properties label="Centred" align="CENTER">
      <Region x="300" y="170" u="300" v="30"/><Color r="255" g="220" b="120"/></Properties></StandardPureText>
    <StandardPureText name="RightLabel"><Properties label="GUI_NO_SUCH_KEY" align="BOTTOM_RIGHT">
      <Region x="300" y="210" u="300" v="30"/><Color r="120" g="255" b="160"/></Properties></StandardPureText>
    <StandardInputText name="Field"><Properties>
      <Region x="640" y="140" u="300" v="32"/></Properties></StandardInputText>
    <StandardSprite name="Rotated"><Properties image="button_high" angle="30">
      <Region x="680" y="240" u="160" v="48"/></Properties></StandardSprite>
    <StandardModel name="Ship"><Properties model="concord_cruiser">
      <Region x="40" y="320" u="400" v="300"/><Rotation x="0.4" y="2.2" z="0"/></Properties></StandardModel>
    <StandardModel name="ShipIcon"><Properties IconOnly="true">
      <Region x="480" y="360" u="96" v="96"/></Properties></StandardModel>
  </Children>
</Gallery>)";

TEST_F(WidgetGalleryTest, TheGalleryMatchesItsReference) {
    Gallery gallery;
    gallery.Register(UILAYER_TACTICAL, 10);
    InterfaceConfiguration::Load(m_configuration, "gui_con.cfg", UILAYER_TACTICAL);
    auto doc = ParseXml(kGalleryLayout);
    // The document's first child element is the root tag, here Gallery; its Properties and
    // Children are what the display reads.
    gallery.ReadProperties(doc->FirstChildElement());
    // Fatal, because the lookups below count on the full set: an element that produced no widget
    // shows up here as a wrong count.
    ASSERT_EQ(gallery.GetChildCount(), 14);
    // OnLoaded is called by hand on the direct children only, which is enough because no widget in
    // this layout has children of its own.
    for (int i = 0; i < gallery.GetChildCount(); ++i) gallery.GetChild(i)->OnLoaded();
    auto* high = static_cast<StandardButton*>(gallery.FindChild("ButtonHigh", nullptr));
    auto* sel = static_cast<StandardButton*>(gallery.FindChild("ButtonSel", nullptr));
    auto* field = static_cast<StandardInputText*>(gallery.FindChild("Field", nullptr));
    auto* ship = static_cast<StandardModel*>(gallery.FindChild("Ship", nullptr));
    auto* icon = static_cast<StandardModel*>(gallery.FindChild("ShipIcon", nullptr));
    // The static casts above do not check the widget's type; this catches only a name that was not
    // found. The name and the cast must therefore be kept in step with the tag in the layout.
    ASSERT_TRUE(high && sel && field && ship && icon);
    ASSERT_NE(ship->GetInstance(), nullptr) << "the starter cruiser loads";
    // ShipIcon has IconOnly but no model attribute in the layout, so it gets its model here.
    icon->SetModel("concord_cruiser", false);
    // The layout's state attribute says only on or disabled. Which of the four looks a button
    // wears is chosen here by state name, one per button, so the picture does not hang on where
    // the cursor is.
    high->SelectState("High", false);
    sel->SelectState("Sel", false);
    static_cast<StandardButton*>(gallery.FindChild("ButtonNorm", nullptr))->SelectState("Norm", false);
    static_cast<StandardButton*>(gallery.FindChild("ButtonGray", nullptr))->SelectState("Gray", false);
    field->SetText("Fleet Admiral");
    // The keys follow SetText because they act on the text already in the field. The Update after
    // them passes no time, so nothing that runs on elapsed time moves on before the picture is
    // taken.
    field->HandleKey(201 | 0x200);
    field->HandleKey(201 | 0x200);
    field->HandleKey(201 | 0x200);
    field->Update(0.0f);
    // This text belongs to no widget of the gallery, so unregistering the gallery does not remove
    // it; TearDown does.
    GetOverlayText().AddText(-1.0f, 680.0f, 0, "Overlay text over the battle",
                             Quarn3D_Color(1.0f, 0.9f, 0.4f), false, nullptr);

    // All checks below read this one frame. The point (124, 190) is in the middle column of the
    // mask, 14 pixels above its centre (124, 204), and still within the icon, which ends at y 220.
    const refpicture::Picture p = DrawFrame();
    // The masked icon shows inside the mask's disc, not in its clear corner.
    EXPECT_NE(p.At(124, 190), p.At(63, 143));
    // (63, 143) is within both the mask's and the icon's rectangles, 3 pixels in from the mask's
    // corner, so an icon that ignored the stencil would colour it. (250, 290) is covered by no
    // widget but the background. The comparison needs the background to look the same at both
    // points.
    EXPECT_EQ(p.At(63, 143), p.At(250, 290)) << "the corner shows the backdrop";
    // The path starts from the source directory, so the test can run from any working directory. A
    // deliberate change to the layout or to a widget's look needs a new reference picture.
    refpicture::ExpectLikeReference(
        p, std::string(PALISADE_SOURCE_DIR) + "/tests/ui/reference/widget_gallery.tga");
    DisplayInterface::Unregister(&gallery, UILAYER_TACTICAL);
}

TEST_F(WidgetGalleryTest, SpriteStatesMapTheTextureAndAMissingOneSettles) {
    // The source is x, y, width and height in texels, and a size of -1 takes that axis from the
    // sprite's own region. The expected values are fractions of the texture: 16 of 64 texels gives
    // 0.25 and 32 of 64 gives 0.5. A flip starts at the right edge and runs back, so a tile at 112
    // that is 8 wide starts at 120/128 with an extent of -8/128. Source texels count from the
    // sheet's corner, not from the sprite's tile: 96/128 is 0.75.
    const struct {
        const char* name;
        const char* image;
        Rect2f source;
        bool hFlip;
        Rect2f expected;
    } cases[] = {
        {"whole texture", "button_norm", Rect2f(0, 0, -1, -1), false, Rect2f(0, 0, 1, 1)},
        {"hFlip runs 1 to 0", "button_norm", Rect2f(0, 0, -1, -1), true, Rect2f(1, 0, -1, 1)},
        {"part of it", "button_norm", Rect2f(16, 8, 32, 16), false, Rect2f(0.25f, 0.25f, 0.5f, 0.5f)},
        {"missing texture", "no_such_texture", Rect2f(16, 8, 32, 16), false, Rect2f(0, 0, 1, 1)},
        // "group_background" is the 8 x 8 tile at (112, 8) of the 128 x 32 HUD sheet.
        {"a sheet sprite's own region", "group_background", Rect2f(0, 0, -1, -1), false,
         Rect2f(112.0f / 128, 0.25f, 8.0f / 128, 0.25f)},
        {"its region mirrored", "group_background", Rect2f(0, 0, -1, -1), true,
         Rect2f(120.0f / 128, 0.25f, -8.0f / 128, 0.25f)},
        {"a source in texels of the sheet", "group_background", Rect2f(96, 0, 16, 4), false,
         Rect2f(0.75f, 0.0f, 0.125f, 0.125f)},
        {"a source on one axis only", "group_background", Rect2f(0, 4, -1, 4), false,
         Rect2f(112.0f / 128, 0.125f, 8.0f / 128, 0.125f)},
    };
    InterfaceConfiguration::Load(m_configuration, "gui_con.cfg", UILAYER_TACTICAL);
    for (const auto& c : cases) {
        SpriteState s;
        s.image = c.image;
        s.source = c.source;
        s.hFlip = c.hFlip;
        s.ComputeTextureCoordinates();
        // Expected for the unknown texture as well: it settles on the whole range 0 to 1 and
        // ignores its source rectangle, instead of staying unresolved.
        EXPECT_TRUE(s.resolved) << c.name;
        EXPECT_FLOAT_EQ(s.texCoords.x, c.expected.x) << c.name;
        EXPECT_FLOAT_EQ(s.texCoords.y, c.expected.y) << c.name;
        EXPECT_FLOAT_EQ(s.texCoords.width, c.expected.width) << c.name;
        EXPECT_FLOAT_EQ(s.texCoords.height, c.expected.height) << c.name;
        // A copy resolves its own sprite.
        SpriteState copy(s);
        // The copy is taken from a resolved state, so this shows that copying drops both the flag
        // and the sprite pointer. Code that copies a state has to compute the coordinates again.
        EXPECT_FALSE(copy.resolved) << c.name;
        EXPECT_EQ(copy.sprite, nullptr) << c.name;
    }
}

// Two layout sprites of the HUD sheet: the plate shows its own white tile,
// the bar (a source rectangle) the blue shield bar; neither takes the whole
// sheet, and drawing them leaves the shared sprite's own region alone.
TEST_F(WidgetGalleryTest, ALayoutSpriteOfASheetDrawsItsOwnRegion) {
    Gallery gallery;
    gallery.Register(UILAYER_TACTICAL, 10);
    auto doc = ParseXml(R"(<Gallery>
  <Properties><Region x="0" y="0" u="1024" v="768"/></Properties>
  <Children>
    <StandardSprite name="Bar"><Properties image="group_background"><Src x="96" y="0" w="16" h="4"/>
      <Region x="200" y="100" u="128" v="32"/></Properties></StandardSprite>
    <StandardSprite name="Plate"><Properties image="group_background">
      <Region x="100" y="100" u="64" v="64"/></Properties></StandardSprite>
  </Children>
</Gallery>)");
    gallery.ReadProperties(doc->FirstChildElement());
    // Fatal, since the pixel checks below mean nothing unless both sprites were created.
    ASSERT_EQ(gallery.GetChildCount(), 2);
    const refpicture::Picture p = DrawFrame();
    // The plate covers 100 to 164 on both axes; the samples are its centre and two points 10
    // pixels in from opposite corners. With the whole sheet stretched over it, they would fall on
    // different parts of the sheet.
    for (const auto& [x, y] : {std::pair{110, 110}, {132, 132}, {154, 154}})
        EXPECT_EQ(p.At(x, y), 0xFFFFFFu) << "the plate's white tile at " << x << ", " << y;
    // The bar covers x 200 to 328 and y 100 to 132, its 16 by 4 texels enlarged eight times. The
    // samples are the centre and points 12 across and 6 down from two opposite corners.
    for (const auto& [x, y] : {std::pair{212, 106}, {264, 116}, {316, 126}})
        EXPECT_EQ(p.At(x, y), 0x3080FFu) << "the shield bar at " << x << ", " << y;
    // Looked up after the frame on purpose: both widgets name this one database element. Had Bar
    // written its source into it, the fields would read 0.75, 0, 0.125 and 0.125 instead of the
    // tile's values.
    auto* sprite = static_cast<Quarn3D_Sprite*>(
        GetInterfaceSpriteDatabase()->FindElement("group_background", QUARN3D_ELEMENT_SPRITE));
    ASSERT_NE(sprite, nullptr);
    EXPECT_FLOAT_EQ(sprite->m_u, 112.0f / 128);
    EXPECT_FLOAT_EQ(sprite->m_v, 0.25f);
    EXPECT_FLOAT_EQ(sprite->m_uExtent, 8.0f / 128);
    EXPECT_FLOAT_EQ(sprite->m_vExtent, 0.25f);
    DisplayInterface::Unregister(&gallery, UILAYER_TACTICAL);
}

TEST_F(WidgetGalleryTest, AModelStopsAtItsPitchLimitWaitsAndIsNotDrawnOffScreen) {
    InterfaceConfiguration::Load(m_configuration, "gui_con.cfg", UILAYER_TACTICAL);
    // Static, so that the lambda can read it without a capture and it still exists after the test
    // body ends. The test steers the stick by assigning to it.
    static float s_stickY = 0.0f;
    GetUIInputHooks().padStick = [](int32_t axis, bool) { return axis == 1 ? s_stickY : 0.0f; };
    StandardContainer root(nullptr);
    auto doc = ParseXml(
        "<StandardModel><Properties model=\"concord_cruiser\" controllerStick=\"left\" autoRotate=\"true\" "
        "pauseTime=\"1.0\" rotationSpeed=\"1.0\"><Region x=\"100\" y=\"100\" u=\"200\" v=\"200\"/>"
        "</Properties></StandardModel>");
    // Declared after root, so it is destroyed before the parent it points to. The other tests with
    // a root container keep the same order.
    StandardModel model(&root);
    model.ReadProperties(doc->FirstChildElement());
    ASSERT_NE(model.GetInstance(), nullptr);
    s_stickY = -1.0f;
    // Four seconds of full stick in steps of 0.1. The pitch must end exactly on the limit, which
    // shows that it is clamped and does not run on or swing back.
    for (int i = 0; i < 40; ++i) model.Update(0.1f);
    EXPECT_FLOAT_EQ(model.GetRotation().x, StandardModel::kMaxPitch) << "67.5 degrees";
    s_stickY = 0.0f;
    // Taken once the stick is back at zero, as the value that both the pause and the later turning
    // are measured against.
    const float yaw = model.GetRotation().y;
    // Half a second is less than the pauseTime of 1.0, so the yaw must not change at all; hence
    // the exact comparison.
    model.Update(0.5f);
    EXPECT_EQ(model.GetRotation().y, yaw) << "paused after the stick";
    // 0.5 and 0.6 make 1.1 seconds, which is past the pause. The further 0.1 gives the model time
    // to turn whether or not the update that ends the pause already turns it. Turning by itself
    // lowers the yaw, so the check is for a smaller value.
    model.Update(0.6f);
    model.Update(0.1f);
    EXPECT_LT(model.GetRotation().y, yaw) << "turning by itself again";
    EXPECT_TRUE(model.IsDrawable(nullptr));
    // 900 + 200 is 1100, beyond the 1024 pixel screen. The next rectangle sticks out on the left
    // instead, so both sides are covered, while the layout's 100 to 300 was wholly inside.
    model.SetRegion(Rect2f(900.0f, 100.0f, 200.0f, 200.0f));
    EXPECT_FALSE(model.IsDrawable(nullptr)) << "partly off the screen";
    model.SetRegion(Rect2f(-20.0f, 100.0f, 200.0f, 200.0f));
    EXPECT_FALSE(model.IsDrawable(nullptr));
}

}  // namespace

namespace {

class RecordingBink : public StandardBink {
public:
    explicit RecordingBink(StandardContainer* parent) : StandardBink(parent) {}
    // Counts the stop event and then passes every trigger on, so the base class still does its own
    // work. The trigger is a C string; without the std::string, the comparison would be of
    // pointers and not of text.
    int FireEvent(const char* trigger, const void* context) override {
        if (std::string(trigger) == "BinkStopped") ++stopped;
        return StandardBink::FireEvent(trigger, context);
    }
    int stopped = 0;
};

TEST_F(WidgetGalleryTest, AMovieLoopedTwicePlaysThreeTimesThenStopsOnce) {
    // Runs until StopUpdateThread at the end of the test. The checks in between are all EXPECT, so
    // a failed one does not leave the test with the thread still running.
    StartUpdateThread();
    InterfaceConfiguration::Load(m_configuration, "gui_con.cfg", UILAYER_TACTICAL);
    StandardContainer root(nullptr);
    auto doc = ParseXml(
        "<StandardBink><Properties movie=\"test_pattern.bik\" looping=\"2\" playing=\"true\">"
        "<Region x=\"0\" y=\"0\" u=\"320\" v=\"240\"/></Properties></StandardBink>");
    RecordingBink movie(&root);
    movie.ReadProperties(doc->FirstChildElement());
    const double start = plat::MonotonicSeconds();
    // Ends with the first stop event, or after 30 seconds of real time if the movie never stops;
    // the checks below then fail instead of the test hanging. The 0.016 passed to Update is a
    // fixed step, not the time really slept.
    while (movie.stopped == 0 && plat::MonotonicSeconds() - start < 30.0) {
        movie.Update(0.016f);
        plat::Sleep(4);
    }
    // looping counts the repeats after the first play, so 2 gives 1 + 2 = 3 plays.
    EXPECT_EQ(movie.GetPlayCount(), 3);
    EXPECT_EQ(movie.stopped, 1);
    EXPECT_FALSE(movie.IsPlaying());
    // Further updates of the stopped movie, to show that the event is not fired again on each of
    // them.
    for (int i = 0; i < 20; ++i) movie.Update(0.016f);
    EXPECT_EQ(movie.stopped, 1) << "once";
    // Played again: the count is never reset, so it has passed looping.
    UIEvent play(UIMessage(UIMSG_PLAY_BINK));
    movie.HandleEvent(&play);
    // The play count of 3 is already above the looping of 2, so this update lets the movie go
    // instead of starting a fourth play.
    movie.Update(0.016f);
    EXPECT_EQ(movie.GetPlayCount(), 3);
    EXPECT_FALSE(movie.HasMovie());
    StopUpdateThread();
}

}  // namespace

namespace {

TEST_F(WidgetGalleryTest, ABackgroundOfNoSpriteAndNoRectanglesHasNothingToDraw) {
    InterfaceConfiguration::Load(m_configuration, "gui_con.cfg", UILAYER_TACTICAL);
    StandardContainer root(nullptr);
    // Neither background has a Region of its own, so this is the size the single one is expected
    // to take over.
    root.SetRegion(Rect2f(0.0f, 0.0f, 640.0f, 480.0f));
    auto doc = ParseXml(
        "<L><StandardBackground name=\"Sequence\"><Properties "
        "sprite=\"no_such_sequence\"/></StandardBackground>"
        "<StandardBackground name=\"Single\"><Properties "
        "sprite=\"panel_background\"/></StandardBackground></L>");
    StandardBackground sequence(&root), single(&root);
    // The L element only holds the two backgrounds together in one document. Sequence is its first
    // child and Single the sibling after it, so their order in the text matters.
    sequence.ReadProperties(doc->FirstChildElement()->FirstChildElement());
    single.ReadProperties(doc->FirstChildElement()->FirstChildElement()->NextSiblingElement());
    sequence.OnLoaded();
    single.OnLoaded();
    // With a sprite name that is not found and no rectangles, both ways of drawing must stay
    // empty: no single sprite and no tiles.
    EXPECT_EQ(sequence.GetSingleSprite(), nullptr);
    EXPECT_TRUE(sequence.GetTiles().empty());
    ASSERT_NE(single.GetSingleSprite(), nullptr);
    const Rect2f r = single.GetRegion();
    EXPECT_EQ(r.width, 640.0f) << "the parent's size";
    EXPECT_EQ(r.height, 480.0f);
}

}  // namespace

// The model widget draws its whole model inside its rectangle, wherever the
// rectangle lies on the screen and whatever its shape; inside a clipping
// container it is cut to the container.
TEST_F(WidgetGalleryTest, AModelDrawsWhollyInsideItsRectangle) {
    // Both rectangles are in screen pixels, even for the clipped case. A clip of zero width means
    // the model is placed directly in the gallery.
    const struct {
        const char* name;
        Rect2f rect;
        Rect2f clip;  // the container's, clipping; empty: none
        const char* model = "concord_cruiser";
        bool skarn = false;  // the fourth faction's fleet zoom
    } cases[] = {
        {"top left", Rect2f(20, 20, 300, 200), Rect2f()},
        {"lower right", Rect2f(600, 480, 360, 240), Rect2f()},
        {"tall and narrow", Rect2f(700, 40, 120, 400), Rect2f()},
        {"cut by its container", Rect2f(200, 300, 400, 300), Rect2f(200, 300, 200, 150)},
        {"a fleet screen's icon", Rect2f(20, 64, 48, 48), Rect2f()},
        {"a fourth-faction model at its fleet zoom", Rect2f(400, 120, 240, 180), Rect2f(), "skarn_cruiser",
         true},
    };
    // DrawFrame's clear colour without its alpha byte; the two must change together. The layout
    // has no background widget, so a pixel of another colour was drawn by the model.
    const uint32_t backdrop = 0x101820u;
    for (const auto& c : cases) {
        // A fresh gallery for each case, unregistered at the end of the loop body, so that a frame
        // holds one model only.
        Gallery gallery;
        gallery.Register(UILAYER_TACTICAL, 10);
        const bool clipped = c.clip.width > 0.0f;
        std::string layout =
            "<Gallery><Properties><Region x=\"0\" y=\"0\" u=\"1024\" v=\"768\"/></Properties><Children>";
        if (clipped)
            layout += "<StandardContainer name=\"Clip\"><Properties clipChildren=\"true\"><Region x=\"" +
                      std::to_string(int(c.clip.x)) + "\" y=\"" + std::to_string(int(c.clip.y)) + "\" u=\"" +
                      std::to_string(int(c.clip.width)) + "\" v=\"" + std::to_string(int(c.clip.height)) +
                      "\"/></Properties><Children>";
        // A child's Region is relative to its container, so the container's position is taken off.
        // In the clipped case (200, 300) becomes (0, 0), and the 400 by 300 model is cut to 200 by
        // 150.
        const Rect2f local =
            clipped ? Rect2f(c.rect.x - c.clip.x, c.rect.y - c.clip.y, c.rect.width, c.rect.height) : c.rect;
        layout += std::string("<StandardModel name=\"Ship\"><Properties model=\"") + c.model +
                  "\" IsSkarn=\"" + (c.skarn ? "true" : "false") + "\"><Region x=\"" +
                  std::to_string(int(local.x)) + "\" y=\"" + std::to_string(int(local.y)) + "\" u=\"" +
                  std::to_string(int(local.width)) + "\" v=\"" + std::to_string(int(local.height)) +
                  "\"/><Rotation x=\"0.4\" y=\"2.2\" z=\"0\"/></Properties></StandardModel>";
        if (clipped) layout += "</Children></StandardContainer>";
        layout += "</Children></Gallery>";
        auto doc = ParseXml(layout.c_str());
        gallery.ReadProperties(doc->FirstChildElement());
        const refpicture::Picture p = DrawFrame();
        // The clipped case's container lies within the model's rectangle, so the smaller of the
        // two is the limit for its pixels.
        const Rect2f bound = clipped ? c.clip : c.rect;
        int inside = 0, outside = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                if (p.At(x, y) == backdrop) continue;
                // The right and bottom limits are excluded: a rectangle at 20 that is 300 wide
                // owns columns 20 to 319.
                const bool in =
                    x >= bound.x && x < bound.x + bound.width && y >= bound.y && y < bound.y + bound.height;
                (in ? inside : outside)++;
            }
        EXPECT_EQ(outside, 0) << c.name;
        // More than a fiftieth of the area must be covered, so that an empty frame cannot pass the
        // check above. For the 48 by 48 icon that is more than 2304 / 50 = 46 pixels.
        EXPECT_GT(inside, int(bound.width * bound.height) / 50) << c.name << ": the model shows";
        // Skipped for the clipped case, where the model is meant to be cut and may well touch the
        // container's edge. Corner pixels are counted twice below, which does not matter because
        // the sum must be zero.
        if (!clipped) {
            // Whole: its rectangle's border rows and columns stay clear.
            int edge = 0;
            for (int x = int(c.rect.x); x < int(c.rect.x + c.rect.width); ++x)
                edge += (p.At(x, int(c.rect.y)) != backdrop) +
                        (p.At(x, int(c.rect.y + c.rect.height) - 1) != backdrop);
            for (int y = int(c.rect.y); y < int(c.rect.y + c.rect.height); ++y)
                edge += (p.At(int(c.rect.x), y) != backdrop) +
                        (p.At(int(c.rect.x + c.rect.width) - 1, y) != backdrop);
            EXPECT_EQ(edge, 0) << c.name << ": not cut at its edges";
        }
        DisplayInterface::Unregister(&gallery, UILAYER_TACTICAL);
    }
}

// An engine that shuts down takes the interface's sprite database with it:
// releasing the database after is safe, and the next lookup makes a new one.
TEST_F(WidgetGalleryTest, TheSpriteDatabaseGoneWithItsEngineIsMadeAgain) {
    // This lookup makes sure that a database exists before its generation is read, so the number
    // belongs to the one that goes away with the engine.
    ASSERT_NE(GetInterfaceSpriteDatabase(), nullptr);
    const int32_t generation = GetInterfaceSpriteDatabaseGeneration();
    // The engine gets its earlier camera back before the fixture's is deleted, so it does not hold
    // a pointer to a freed one while it shuts down.
    m_engine->SetCamera(m_previousCamera);
    delete m_camera;
    m_camera = nullptr;
    ReleaseFontSets();
    m_engine->Shutdown();
    delete m_engine;
    m_engine = nullptr;
    ReleaseInterfaceSpriteDatabase();
    // Releasing leaves the number alone; it moves on only when a database is made.
    EXPECT_EQ(GetInterfaceSpriteDatabaseGeneration(), generation);
    // A new engine: the lookup makes the database again, sprites and all.
    m_previousCamera = nullptr;
    // Stored in the fixture's own member, so what the fixture does later meets the new engine and
    // not the deleted one.
    m_engine = new Quarn3D_GraphicsEngine("Vantrell: Palisade", &m_settings);
    ASSERT_EQ(m_engine->Init(nullptr, nullptr), 0);
    Quarn3D_Database* again = GetInterfaceSpriteDatabase();
    ASSERT_NE(again, nullptr);
    // Exactly one more: the lookup above made one new database, and reading the number does not
    // make another.
    EXPECT_EQ(GetInterfaceSpriteDatabaseGeneration(), generation + 1);
    // This test loads no configuration itself, so the sprite has to come with the making of the
    // database.
    EXPECT_NE(again->FindElement("button_norm", QUARN3D_ELEMENT_SPRITE), nullptr);
}
