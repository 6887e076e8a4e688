// The choosing widgets drawn for real on llvmpipe at 1024 x 768 and
// 800 x 600 over the starter data: a scroll list, a scroll region with both
// bars and text, a discrete slider, an open pull-down with its hovered item,
// a pop-up sized to its text and three game slots with their icons, against
// committed references. The list and the region cut what they hold to
// their rectangles.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "InterfaceDeviceFixture.h"
#include "UITestSupport.h"
#include "render/Quarn3D_Device.h"
#include "support/ReferencePicture.h"
#include "ui/DisplayInterface.h"
#include "ui/StandardGameSelectionSlot.h"
#include "ui/StandardMenuButton.h"
#include "ui/StandardScrollList.h"
#include "ui/StandardScrollRegion.h"
#include "ui/StandardSliderBar.h"
#include "ui/StandardText.h"
#include "ui/WidgetText.h"

namespace {

// Builds one screen of choosing widgets, draws it on a real device and compares the back buffer
// with a stored picture. Part of the screen is read from a layout file and the rest is made in
// code, all under one display that is registered on the tactical layer so that the layer's draw
// call reaches it. The cursor is placed and the pull-down opened before drawing, and a few states
// are checked first, so that a wrong set-up shows up as such and not just as a different picture.
// The same contents are drawn at two screen sizes, each with its own reference.
class Gallery : public DisplayInterface {
public:
    Gallery() { SetName("ChoiceGallery"); }
};

// The layout beside this file: the list, the region and the pop-up.
std::string ReadLayout() {
    // The path starts at the source directory, so the working directory does not matter. A file
    // that cannot be opened gives an empty string, which Run refuses.
    std::ifstream in(std::string(PALISADE_SOURCE_DIR) + "/tests/ui/choice_gallery.xml");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Adds three rows, 44 high and 56 apart, at y 520, 576 and 632. Their entries differ so that the
// picture shows various combinations of icons.
void Slots(Gallery& gallery) {
    for (int i = 0; i < 3; ++i) {
        auto* slot = new StandardGameSelectionSlot(&gallery, nullptr, i);
        slot->SetStateImage("button_norm", "All");
        slot->SetRegion(Rect2f(40.0f, 520.0f + 56.0f * float(i), 640.0f, 44.0f));
        GameListEntry e;
        // The second name consists of printf conversions, so the picture also covers a game name
        // that looks like a format string.
        e.name.Set(i == 0 ? "Friday Night" : i == 1 ? "%n%s" : "Duel");
        e.map.Set("Twin Rings");
        e.players = i + 1;
        e.maxPlayers = i == 2 ? 2 : 6;
        e.ping = i == 0 ? 120 : i == 1 ? 700 : 1500;
        e.launched = i == 1;
        // The first row has voice and an observer, the second is launched and has a password, and
        // the third has a password alone.
        e.password = i != 0;
        e.voice = i == 0;
        e.observer = i == 0;
        e.gameType = i == 2 ? 0 : 1;
        slot->SetEntry(e);
        // The icons have to exist before the loop below can give them their images.
        slot->CreateIcons();
        // Listed in the order of the icon indexes. The array takes its size from kIconCount, so
        // too many names would not compile, while too few would leave null pointers at the end.
        const char* images[StandardGameSelectionSlot::kIconCount] = {
            "slot_observer", "slot_voice",      "slot_closed",      "slot_password",
            "slot_launched", "slot_ping_green", "slot_ping_yellow", "slot_ping_red",
            "slot_saved",    "slot_ladder",     "slot_head2head"};
        for (int k = 0; k < StandardGameSelectionSlot::kIconCount; ++k) {
            SpriteState& s = slot->GetIcon(k)->GetState();
            s.image = images[k];
            // Setting the name alone does not change the sprite; it is looked up here.
            s.ResolveSprite();
        }
        gallery.AppendChild(slot);
    }
}

// The screen size is a template parameter so that both tests share Run. The aliases further down
// give TEST_F a plain name, as the comma in the template arguments would split the macro's own.
template <int W, int H>
class ChoiceGallery : public interfacetest::InterfaceDeviceFixture {
protected:
    ChoiceGallery() : InterfaceDeviceFixture(W, H, 1) {}

    void Run(const char* reference) {
        // Sprites an earlier test resolved without a device go with their
        // database: this picture's are made on this device.
        CloseDisplays();
        Gallery gallery;
        gallery.Register(UILAYER_TACTICAL, 10);
        InterfaceConfiguration::Load(m_configuration, "gui_con.cfg", UILAYER_TACTICAL);
        const std::string layout = ReadLayout();
        // Checked before parsing, so a missing layout is reported here and not as a failure in the
        // document below.
        ASSERT_FALSE(layout.empty());
        auto doc = ParseXml(layout.c_str());
        gallery.ReadProperties(doc->FirstChildElement());
        ASSERT_EQ(gallery.GetChildCount(), 3);
        auto* region = static_cast<StandardScrollRegion*>(gallery.FindChild("Region", nullptr));
        ASSERT_NE(region, nullptr);
        region->AddText("Text lines of the region,");
        region->AddText("broken at its width when they run longer than the view");
        region->SetTarget(0.0f, 0.0f, true);
        auto* popup = gallery.FindChild("Popup", nullptr);
        // The pop-up works out its size from the text in the message. It must report the message
        // as handled, because its new height is copied to the backing next.
        UIEvent size(UIMessage(UIMSG_SET_POPUP_SIZE));
        size.SetString("Message", "val");
        ASSERT_TRUE(popup->HandleEvent(&size));
        auto* back = gallery.FindChild("Back", nullptr);
        back->SetHeight(popup->GetRegion().height);

        // A range of 0 to 10 with the value 6 and five steps: 6 / 10 of 5 lights 3, which is
        // checked below.
        auto* slider = new DiscreteSlider(&gallery, 0.0f, 10.0f, 6.0f, nullptr, 0, 5);
        slider->SetRegion(Rect2f(400.0f, 220.0f, 300.0f, 40.0f));
        slider->SetSprites("slider_bar_lit", "slider_bar_unlit", "slider_low", "slider_high");
        slider->SetSliderSprite("slider_background");
        slider->SetSliderSpriteRect(Rect2f(36.0f, 0.0f, 228.0f, 40.0f));
        // These rectangles are relative to the slider, not to the screen: the high end's button
        // runs from 268 to 300, the slider's full width.
        slider->SetRects(Rect2f(40.0f, 4.0f, 220.0f, 32.0f), Rect2f(0.0f, 4.0f, 32.0f, 32.0f),
                         Rect2f(268.0f, 4.0f, 32.0f, 32.0f));
        // The slider is made in code and not read from the layout, so its loaded step is called by
        // hand.
        slider->OnLoaded();
        gallery.AppendChild(slider);

        auto* menu = new StandardMenuButton(&gallery, nullptr, 0, -1);
        menu->SetStateImage("button_norm", "All");
        menu->SetMenuSprite("menu_item");
        menu->SetRegion(Rect2f(740.0f, 40.0f, 200.0f, 32.0f));
        menu->AddItem("Easy", 0.0f);
        menu->AddItem("Normal", 1.0f);
        menu->AddItem("Very hard", 2.0f);
        menu->SetSelection("Normal", 1.0f);
        gallery.AppendChild(menu);
        Slots(gallery);
        // Nothing under the cursor but the menu's second item.
        GetUIFrameworkState().cursorX = 750;
        // The menu's button ends at y = 40 + 32 = 72 and the open list starts there. One and a
        // half lines further down is the middle of the second item.
        GetUIFrameworkState().cursorY = int(72.0f + 1.5f * WidgetLineHeightOf());
        gallery.Update(0.0f);
        menu->ControllerPress(0);
        ASSERT_TRUE(menu->GetMenu()->IsOpen());
        auto* list = static_cast<StandardScrollList*>(gallery.FindChild("List", nullptr));
        EXPECT_EQ(list->GetSelectedIndex(), 0);
        EXPECT_TRUE(region->VerticalBarShown() && region->HorizontalBarShown());
        EXPECT_EQ(slider->GetLitCount(), 3);

        plat::gfx::Device* d = plat::gfx::GetD3DDevice();
        // Both frames clear the target and draw the same screen. The back buffer is read after the
        // second, so the picture does not depend on a first draw's preparations.
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(d->BeginScene(), plat::gfx::S_OK);
            d->Clear(0, nullptr,
                     plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER | plat::gfx::CLEAR_STENCIL,
                     0xFF101820u, 1.0f, 0);
            DrawDisplays(UILAYER_TACTICAL);
            d->EndScene();
        }
        const refpicture::Picture p = refpicture::ReadBackBuffer(d, W, H);
        refpicture::ExpectLikeReference(
            p, std::string(PALISADE_SOURCE_DIR) + "/tests/ui/reference/" + reference);
        // Fetched while the menu is still attached, because the pull-down is deleted separately at
        // the end, after the children have been detached.
        PulldownMenuDisplay* list_ = menu->GetMenu();
        // The gallery is a local object and has to leave the layer's list before it goes out of
        // scope.
        DisplayInterface::Unregister(&gallery, UILAYER_TACTICAL);
        gallery.DetachAllChildren();
        delete list_;
    }
    static float WidgetLineHeightOf() { return WidgetLineHeight(nullptr); }
};

}  // namespace

using ChoiceGallery1024 = ChoiceGallery<1024, 768>;
using ChoiceGallery800 = ChoiceGallery<800, 600>;

TEST_F(ChoiceGallery1024, TheChoosingWidgetsMatchTheirReference) { Run("choice_gallery_1024.tga"); }
// Uses the same coordinates as the larger screen, so this reference also fixes how the layout
// comes out at 800 x 600.
TEST_F(ChoiceGallery800, TheChoosingWidgetsMatchTheirReferenceAtASmallerScreen) {
    Run("choice_gallery_800.tga");
}
