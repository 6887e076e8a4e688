// The editor's property sheet for one game object ("edit_GameObject.xml"):
// label, name, position, orientation, team, perceived team and colour in
// text fields, written back into the object when the display closes with OK.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/Vector3.h"
#include "object/Entity.h"
#include "ui/DisplayInterface.h"

class GameObject;
class StandardButton;
class StandardInputText;

// The values copied at opening; what the fields give back.
struct ObjectEditValues {
    std::string file, label, name;
    Vector3 position{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;  // degrees
    int32_t team = 0;
    int32_t perceivedTeam = 0;
    Vector3 color{0.0f, 0.0f, 0.0f};  // 0 to 1
};
enum ObjectEditField { kOeLabel, kOePos, kOeName, kOeYpr, kOeTeam, kOePerceived, kOeColor, kOeFieldCount };
// The layout names' suffixes ("gameObj%s"), in field order.
extern const char* const kObjectEditSuffixes[kOeFieldCount];
using ObjectEditTexts = std::array<std::string, kOeFieldCount>;

ObjectEditValues CopyObjectEditValues(GameObject& object);
ObjectEditTexts FormatObjectEdit(const ObjectEditValues& values);
// A number a field does not give (empty, not starting with a number, not
// finite) keeps the value copied at opening; teams outside 0 to 8 and
// colours outside 0 to 1 keep it too.
ObjectEditValues ReadObjectEdit(const ObjectEditValues& opened, const ObjectEditTexts& texts);
// Into the object (label, name, matrix, team, perceived team).
void WriteObjectEdit(const ObjectEditValues& values, GameObject& object);

class ObjectEditDisplay : public DisplayInterface {
public:
    static constexpr int32_t kLayers = 3;
    static constexpr int32_t kPriority = 16;
    static constexpr const char* kLayoutFile = "edit_GameObject.xml";

    explicit ObjectEditDisplay(GameObject& object);
    ~ObjectEditDisplay() override;

    void LoadContents() override;
    void Update(float dt) override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    bool HandleEvent(UIEvent* event) override;
    bool CanHoldCursor() override { return true; }

    // "val" 1 OK, 2 cancel; any value closes.
    void OnButtonMessage(int32_t value);
    StandardInputText* GetField(int index) const { return m_fields[static_cast<size_t>(index)]; }
    bool IsCancelled() const { return m_cancelled; }
    bool IsClosed() const { return m_closed; }
    EntityHandle GetObjectHandle() const { return m_object; }
    const ObjectEditValues& GetOpened() const { return m_opened; }

private:
    std::array<StandardInputText*, kOeFieldCount> m_fields{};
    StandardButton* m_ok = nullptr;
    StandardButton* m_cancel = nullptr;
    // A handle: the object may be gone when the display closes.
    EntityHandle m_object = 0;
    ObjectEditValues m_opened;
    // Cancelled until OK says otherwise: only "val" 1 writes back.
    bool m_cancelled = true;
    bool m_closed = false;
};

// Opens the display for the object (replacing one that is open).
void OpenObjectEditDisplay(GameObject& object);
// The open display, or null; closed displays are destroyed on the next call.
ObjectEditDisplay* GetObjectEditDisplay();
void CloseObjectEditDisplay();
// The object being edited (0 for none); an object destroyed clears it.
EntityHandle GetEditedObject();
void ForgetEditedObjectHandle(EntityHandle handle);
