// Random text as a layout file loaded into a component tree (the XML
// fuzzer covers the parser; this covers what the loader builds from it):
// the file is read through the layout loader as a mode layout, including
// other files and itself, its tree is updated, its triggers and the
// animation messages are fired, and it is read again over itself.
#include <cstdint>
#include <string>

#include "FuzzTree.h"
#include "command/UIMode.h"
#include "core/LXML.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"

namespace {

void Send(StandardComponent* target, const char* xml) {
    LXMLDocument doc("event.xml");
    if (!doc.Parse(xml) || !doc.FirstChildElement()) return;
    UIEvent e(doc.FirstChildElement());
    target->HandleEvent(&e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzTree* s_tree = [] {
        auto* tree = new FuzzTree("palisade_fuzz_layout");
        RegisterModeElements();
        GetUIFrameworkState().screenRect = Rect2f(0.0f, 0.0f, 1024.0f, 768.0f);
        // A file that names the fuzzed one, so chains and loops through it
        // are met too.
        const std::string outer =
            "<UIMode name=\"outer\"><Properties><Layouts><File>fuzz.xml</File></Layouts></Properties>"
            "<Children><StandardContainer file=\"fuzz.xml\"/></Children></UIMode>";
        tree->Write("outer.xml", reinterpret_cast<const uint8_t*>(outer.data()), outer.size());
        return tree;
    }();
    if (size > 1 << 16) return 0;
    s_tree->Write("fuzz.xml", data, size);
    s_tree->Remount(false);
    {
        StandardContainer host(nullptr);
        for (const char* file : {"fuzz.xml", "outer.xml"}) {
            StandardComponent* child = host.CreateChildFromXmlFile(file, -1);
            if (!child) continue;
            LSafePointer<StandardComponent> alive(child);
            for (int i = 0; i < 3 && alive; ++i) host.Update(0.25f);
            for (const char* trigger : {"PostLoad", "Show", "Hide", "Update", "Click"})
                if (alive) alive->FireEventDown(trigger);
            if (alive) Send(alive, "<UI_SET_VISIBLE_TOGGLE/>");
            if (alive) Send(alive, "<UI_PLAY_ANIMATION val=\"a\"/>");
            if (alive) host.Update(0.5f);
            // Read over itself, as a re-read layout.
            if (auto* container = dynamic_cast<StandardContainer*>(alive.Get())) container->LoadXmlFile(file);
            if (alive) host.Update(0.5f);
        }
        host.DetachAllChildren();
    }
    return 0;
}
