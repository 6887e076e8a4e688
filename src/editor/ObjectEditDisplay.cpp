/*
 * Edits one game object through a sheet of text fields. At opening the object's values are copied
 * and formatted into the fields; a button message only marks the display closed, and the write
 * back happens in its destructor, which parses the texts against the copied values. One display
 * exists at a time, owned by s_display, and it is destroyed by the next open, close or
 * GetObjectEditDisplay call. The object is held by handle and looked up again before writing,
 * since it may be gone by then.
 */
#include "editor/ObjectEditDisplay.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/LLog.h"
#include "core/Matrix34.h"
#include "editor/EditorFields.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "platform/PlatLocale.h"
#include "terrain/Wormhole.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardButton.h"
#include "ui/StandardInputText.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

// Indexed by ObjectEditField, so both orders must stay the same; LoadContents builds the control
// names from it, for example "gameObjPos" for kOePos.
const char* const kObjectEditSuffixes[kOeFieldCount] = {"Label", "Pos",         "Name", "YPR",
                                                        "Team",  "PerceivedTm", "Color"};

namespace {

constexpr size_t kTextChars = 23;
constexpr float kRadToDeg = 57.29578f;
constexpr float kDegToRad = 0.017453292f;
constexpr int32_t kLastTeam = 8;

std::unique_ptr<ObjectEditDisplay> s_display;
// Kept apart from the display so that it can be cleared when the object is destroyed while the
// display is still open.
EntityHandle s_edited = 0;

std::string Cut(const std::string& text) { return text.substr(0, kTextChars); }

// Each of count numbers that the text gives replaces out's; a number not
// finite keeps the one opened.
void ReadList(const std::string& text, float* out, int32_t count) {
    // There is room for three numbers, so count must not be above 3.
    float read[3] = {0.0f, 0.0f, 0.0f};
    const int32_t n = ReadNumberList(text, read, count);
    for (int32_t i = 0; i < n; ++i)
        if (std::isfinite(read[i])) out[i] = read[i];
}

void ReadTeam(const std::string& text, int32_t& team) {
    if (!FieldIsNumber(text)) return;
    const int32_t v = plat::ParseInt(text.c_str());
    if (v >= 0 && v <= kLastTeam) team = v;
}

}  // namespace

ObjectEditValues CopyObjectEditValues(GameObject& o) {
    ObjectEditValues v;
    v.file = Cut(o.GetOdfName() ? o.GetOdfName() : "");
    v.label = Cut(o.GetName() ? o.GetName() : "");
    // Only a craft or a wormhole has a name besides its label; for other objects it stays empty.
    // WriteObjectEdit makes the same distinction.
    if (auto* craft = dynamic_cast<Craft*>(&o))
        v.name = Cut(craft->GetCraftName());
    else if (auto* wormhole = dynamic_cast<Wormhole*>(&o))
        v.name = Cut(wormhole->GetWormholeName());
    const Matrix34& m = o.GetMatrix();
    v.position = m.GetRow(3);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // x is pitch, y is yaw and z is roll. WriteObjectEdit must pass them back in this order,
    // though the text field lists yaw first.
    Matrix34GetEulerAngles(m, x, y, z);
    v.yaw = y * kRadToDeg;
    v.pitch = x * kRadToDeg;
    v.roll = z * kRadToDeg;
    v.team = o.GetTeam();
    v.perceivedTeam = o.GetPerceivedTeam();
    v.color = o.GetTeamColor();
    return v;
}

ObjectEditTexts FormatObjectEdit(const ObjectEditValues& v) {
    ObjectEditTexts t;
    char text[160];
    t[kOeLabel] = v.label;
    t[kOeName] = v.name;
    std::snprintf(text, sizeof(text), "%.2f,%.2f,%.2f", v.position.x, v.position.y, v.position.z);
    t[kOePos] = text;
    std::snprintf(text, sizeof(text), "%.2f,%.2f,%.2f", v.yaw, v.pitch, v.roll);
    t[kOeYpr] = text;
    t[kOeTeam] = std::to_string(v.team);
    t[kOePerceived] = std::to_string(v.perceivedTeam);
    // The factor makes the cast give back the number typed: 128 is stored as 128/255 = 0.50196,
    // which times 255.999 is 128.5 and is cut to 128. A full 1.0 gives 255, not 256.
    std::snprintf(text, sizeof(text), "%d,%d,%d", static_cast<int>(v.color.x * 255.999f),
                  static_cast<int>(v.color.y * 255.999f), static_cast<int>(v.color.z * 255.999f));
    t[kOeColor] = text;
    return t;
}

// Starts from the opened values, so whatever a text does not supply stays as it was: "10,20" over
// a position of 1,2,3 gives 10,20,3.
ObjectEditValues ReadObjectEdit(const ObjectEditValues& opened, const ObjectEditTexts& t) {
    ObjectEditValues v = opened;
    v.label = Cut(t[kOeLabel]);
    v.name = Cut(t[kOeName]);
    float pos[3] = {opened.position.x, opened.position.y, opened.position.z};
    ReadList(t[kOePos], pos, 3);
    v.position = Vector3(pos[0], pos[1], pos[2]);
    float ypr[3] = {opened.yaw, opened.pitch, opened.roll};
    ReadList(t[kOeYpr], ypr, 3);
    v.yaw = ypr[0];
    v.pitch = ypr[1];
    v.roll = ypr[2];
    ReadTeam(t[kOeTeam], v.team);
    ReadTeam(t[kOePerceived], v.perceivedTeam);
    float c[3] = {0.0f, 0.0f, 0.0f};
    const int32_t n = ReadNumberList(t[kOeColor], c, 3);
    // Points into v, which already holds the opened colour; a component out of range, such as 300
    // (about 1.18), is skipped without affecting the other two.
    float* out[3] = {&v.color.x, &v.color.y, &v.color.z};
    for (int32_t i = 0; i < n; ++i) {
        const float unit = c[i] / 255.0f;
        if (std::isfinite(unit) && unit >= 0.0f && unit <= 1.0f) *out[i] = unit;
    }
    return v;
}

void WriteObjectEdit(const ObjectEditValues& v, GameObject& o) {
    o.SetName(v.label.c_str());
    if (auto* craft = dynamic_cast<Craft*>(&o))
        craft->SetCraftName(v.name.c_str());
    else if (auto* wormhole = dynamic_cast<Wormhole*>(&o))
        wormhole->SetName(v.name.c_str());
    Matrix34 m = Matrix34Identity;
    Matrix34SetRotationEulerTranslation(m, v.pitch * kDegToRad, v.yaw * kDegToRad, v.roll * kDegToRad,
                                        v.position.x, v.position.y, v.position.z);
    o.SetTransform(m);
    // Call site: the object's own colour (object model; objects take their
    // team's colour and keep none of their own yet).
    if (v.team != o.GetTeam()) o.ChangeTeam(v.team);
    o.SetPerceivedTeam(v.perceivedTeam);
}

// Takes the copy of the values at once, but the fields are filled later, when LoadContents runs
// through Load.
ObjectEditDisplay::ObjectEditDisplay(GameObject& object) {
    SetName("GameObjectEdit");
    Register(kLayers, kPriority);
    m_object = object.GetHandle();
    s_edited = m_object;
    m_opened = CopyObjectEditValues(object);
}

ObjectEditDisplay::~ObjectEditDisplay() {
    // Only OK writes back, into an object that still lives and had a label.
    if (!m_cancelled && !m_opened.label.empty()) {
        GameObject* o = HandleToLiveGameObject(m_object);
        if (o) {
            ObjectEditTexts texts;
            // The texts must be read before Unload, as the fields belong to the loaded layout. A
            // field missing from it supplies the opened value's text instead.
            for (int i = 0; i < kOeFieldCount; ++i)
                texts[static_cast<size_t>(i)] = m_fields[static_cast<size_t>(i)]
                                                    ? m_fields[static_cast<size_t>(i)]->GetText()
                                                    : FormatObjectEdit(m_opened)[static_cast<size_t>(i)];
            WriteObjectEdit(ReadObjectEdit(m_opened, texts), *o);
        } else {
            LLOG(LOG_SYSTEM, LOG_WARN, "Object edit: the object %u is gone; nothing written\n", m_object);
        }
    }
    // Cleared only if it still names this display's object.
    if (s_edited == m_object) s_edited = 0;
    Unload();
    Unregister(this, -1);
}

void ObjectEditDisplay::LoadContents() {
    LoadXmlFile(kLayoutFile);
    const ObjectEditTexts texts = FormatObjectEdit(m_opened);
    for (int i = 0; i < kOeFieldCount; ++i) {
        char name[48];
        std::snprintf(name, sizeof(name), "gameObj%s", kObjectEditSuffixes[i]);
        // A control that is absent or of another type leaves null in m_fields, which Update and
        // the destructor both check for.
        auto* field = dynamic_cast<StandardInputText*>(FindChild(name, nullptr));
        m_fields[static_cast<size_t>(i)] = field;
        if (!field) continue;
        field->SetText(texts[static_cast<size_t>(i)].c_str());
    }
    if (auto* file = dynamic_cast<StandardPureTextCodeLabel*>(FindChild("gameObjFile", nullptr)))
        file->SetLabelKey(m_opened.file.c_str());
    m_ok = dynamic_cast<StandardButton*>(FindChild("Ok_Button", nullptr));
    m_cancel = dynamic_cast<StandardButton*>(FindChild("Cancel_Button", nullptr));
}

void ObjectEditDisplay::Update(float dt) {
    GetCursorInterface().SetFrameCursor(&GetStandardCursor());
    for (StandardInputText* field : m_fields)
        if (field) field->Update(dt);
    if (m_ok) m_ok->Update(dt);
    if (m_cancel) m_cancel->Update(dt);
}

const char* ObjectEditDisplay::DescribeProperties(UIPropertyDescriber& describer) {
    DisplayInterface::DescribeProperties(describer);
    static Quarn3D_Color background(0.0f, 0.0f, 0.0f);
    describer.DescribeColor("BackgroundColor", "Color of the background", background);
    return "Game Object Display";
}

bool ObjectEditDisplay::HandleEvent(UIEvent* event) {
    // Made again with the id table: a program opened again in the same
    // process compares against its own ids.
    struct Ids {
        MessageId button{"SYSTEM_MESSAGE_BUTTON"};
    };
    if (!event || event->GetType() != CurrentIds<Ids>().button) return false;
    // A button message without a "val" counts as cancel, so nothing is written by accident.
    int32_t value = 2;
    LStr text;
    if (event->GetString(text, "val") && !text.IsEmpty()) value = plat::ParseInt(text.c_str());
    OnButtonMessage(value);
    return true;
}

// Hides the display and marks it closed but does not destroy it, because this runs inside its own
// event handling. Values other than 1 and 2 close it too and leave m_cancelled as it was.
void ObjectEditDisplay::OnButtonMessage(int32_t value) {
    if (value == 1) m_cancelled = false;
    if (value == 2) m_cancelled = true;
    m_closed = true;
    SetHiddenSilently(true);
}

void OpenObjectEditDisplay(GameObject& object) {
    // The old display must be gone before the new one is constructed. Otherwise, on reopening the
    // same object, the old destructor would clear the s_edited that the new constructor had just
    // set.
    s_display.reset();
    s_display = std::make_unique<ObjectEditDisplay>(object);
    s_display->Load();
}

ObjectEditDisplay* GetObjectEditDisplay() {
    // This is where an edit confirmed with OK normally reaches the object, since the reset runs
    // the destructor.
    if (s_display && s_display->IsClosed()) s_display.reset();
    return s_display.get();
}

// A display that has not received OK is still marked cancelled, so closing it this way writes
// nothing.
void CloseObjectEditDisplay() { s_display.reset(); }

EntityHandle GetEditedObject() { return s_edited; }

void ForgetEditedObjectHandle(EntityHandle handle) {
    if (handle && s_edited == handle) s_edited = 0;
}
