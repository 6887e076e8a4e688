// Random text as an XML document (layouts, string tables, objectives files):
// the parser refuses or accepts, never crashes; what it accepts is walked,
// written back and read as an objectives file.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/LLog.h"
#include "core/LStr.h"
#include "core/LXML.h"
#include "hud/ObjectivesDisplay.h"

namespace {

void Walk(const LXMLNode* node, int depth) {
    if (depth > 64) return;
    for (const LXMLElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
        for (const LXMLAttribute* a = e->FirstAttribute(); a; a = a->GetNext()) {
            a->GetInt();
            a->GetFloat();
            a->GetBool();
        }
        e->GetAttribute("id", "");
        LStr text;
        e->GetText(text);
        Walk(e, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_quiet = [] {
        for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext()) s->SetEnabled(false);
        return true;
    }();
    (void)s_quiet;
    if (size > 1 << 16) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    LXMLDocument doc("fuzz.xml");
    if (!doc.Parse(text.c_str())) return 0;
    Walk(&doc, 0);
    LStr out;
    doc.Write(out);
    // What was written reads back.
    LXMLDocument again("again.xml");
    again.Parse(out.c_str());
    // As an objectives file: every record read, every entry shown and
    // completed, whatever the counts and attributes.
    ObjectivesDisplay& objectives = GetObjectivesDisplay();
    objectives.SetObjectivesFile("fuzz.xml", 1);
    objectives.ReadObjectivesXml(doc.FirstChildElement());
    for (int32_t i = 0; i < int32_t(objectives.GetPrimaryObjectives().size()) && i < 64; ++i) {
        objectives.SetObjectiveVisible(i, true, true);
        objectives.SetObjectiveComplete(i, true, true);
    }
    objectives.ShowDescription(objectives.GetCurrentDescription());
    objectives.Clear();
    return 0;
}
