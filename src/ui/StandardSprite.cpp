/*
 * Draws sprite states over interface rectangles and lets layout XML and UI messages change what is
 * shown. A draw starts from a colour and alpha, scales them by the parent's, applies them to a
 * state and hands its sprite over in viewport units, with a stencil effect swapped in when one is
 * wanted. The plain sprite draws the state it owns. The multi-icon draws a copy of one entry in
 * its map of named states, so an edit to the map shows only once that state is selected again.
 */
#include "ui/StandardSprite.h"

#include "core/LLog.h"
#include "core/LXML.h"
#include "platform/PlatGfx.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ShaderList.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_Texture.h"
#include "rules/RtsConfig.h"
#include "ui/InterfaceResources.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"

namespace {
// Layouts and messages give angles in degrees while m_angle holds radians: 90 becomes about
// 1.5708.
constexpr float kDegrees = 3.14159265358979323846f / 180.0f;
}

StandardSprite::StandardSprite(StandardContainer* parent) : StandardComponent(parent) {}

void StandardSprite::DrawState(SpriteState& state, const Quarn3D_Color& color, float alpha,
                               Quarn3D_Effect* effect) {
    state.Apply(color, alpha);
    Quarn3D_Sprite* sprite = state.sprite;
    // The two alphas multiply, so 0.5 from the caller and 0.5 in the state draw at 0.25, and a
    // zero in either skips the draw.
    if (sprite && alpha * state.alpha > 0.0f) {
        // The effect is a field of the sprite object, so it is replaced for this draw only.
        // Without the restore below, later draws of the same sprite would keep the stencil effect.
        Quarn3D_Effect* const previous = sprite->m_effect;
        if (effect) sprite->m_effect = effect;
        // The layout's units scaled onto the viewport, as the interface's
        // text is: the anchor scales with the sprite.
        const Rect2f screen = GetScreenRect();
        const Rect2f r = ToSpriteRect(screen);
        // A rectangle 100 wide that maps to 150 gives 1.5, so an anchor x of 10 becomes 15. An
        // empty rectangle takes 1 to avoid dividing by zero.
        const float kx = screen.width != 0.0f ? r.width / screen.width : 1.0f;
        const float ky = screen.height != 0.0f ? r.height / screen.height : 1.0f;
        const Rect2f& t = state.texCoords;
        // The pivot is measured from the top left of the rectangle and the anchor from its centre:
        // with width 150 and a scaled anchor of 15 it lies at 75 + 15 = 90. An anchor of (0, 0)
        // turns the sprite about its centre.
        if (m_angle == 0.0f)
            sprite->DrawClipped(r.x, r.y, 0.0f, r.width, r.height, t.x, t.y, t.width, t.height);
        else
            sprite->DrawRotated(r.x, r.y, 0.0f, r.width, r.height, t.x, t.y, t.width, t.height,
                                r.width / 2.0f + m_anchor.x * kx, r.height / 2.0f + m_anchor.y * ky, m_angle);
        sprite->m_effect = previous;
        // The stencil effects leave their states behind: colour writes come
        // back and the stencil test ends with the draw.
        if (effect)
            if (plat::gfx::Device* device = plat::gfx::GetD3DDevice()) {
                device->SetRenderState(plat::gfx::RS_COLORWRITEENABLE, 0xF);
                device->SetRenderState(plat::gfx::RS_STENCILENABLE, 0);
            }
    }
    // Outside the sprite test, so a component with no sprite or no alpha still shows its outline.
    if (cfg_ComponentDebugDraw) {
        const Rect2f r = GetLocalRect();
        DrawRectangle(LocalToScreen(Rect2f(0.0f, 0.0f, r.width - 1.0f, r.height - 1.0f)),
                      Quarn3D_Color(0.0f, 1.0f, 0.0f), 1.0f, true);
    }
}

void StandardSprite::Draw() {
    // White and 1 are neutral, so DrawState receives just the parent's share; the state's own
    // alpha is multiplied in there.
    Quarn3D_Color color(1.0f, 1.0f, 1.0f);
    float alpha = 1.0f;
    if (m_parent) m_parent->ApplyColorAlpha(color, alpha);
    DrawState(m_state, color, alpha,
              m_state.useAsStencil ? Quarn3D_GetStencilWriteScreenGeometryEffect() : nullptr);
}

const char* StandardSprite::DescribeProperties(UIPropertyDescriber& describer) {
    StandardComponent::DescribeProperties(describer);
    describer.DescribeStringKey("Sprite", "The sprite shown", m_state.image);
    return "StandardSprite";
}

void StandardSprite::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    if (const LXMLElement* properties = element->FindChildElement("Properties")) {
        ReadXmlSpriteState(properties, m_state);
        // The current angle goes in as degrees for the default and the result comes back as
        // radians, so a layout without the attribute keeps the angle it had.
        m_angle = properties->GetAttributeFloat("angle", m_angle / kDegrees) * kDegrees;
        ReadXmlPoint(properties->FindChildElement("Anchor"), m_anchor);
    }
    StandardComponent::ReadProperties(element);
}

bool StandardSprite::GetAnimatedSource(Rect2f& source, float& angle) const {
    source = m_state.source;
    angle = m_angle;
    return true;
}

void StandardSprite::SetAnimatedSource(const Rect2f& source, float angle) {
    // Goes through SetSourceRect so that the state is invalidated along with the change of
    // rectangle.
    SetSourceRect(source);
    m_angle = angle;
}

bool StandardSprite::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_SET_IMAGE)) return OnSetImage(event);
    if (IsUIMessage(event, UIMSG_SET_COLOR)) return OnSetColor(event);
    if (IsUIMessage(event, UIMSG_SET_ALPHA)) return OnSetAlpha(event);
    if (IsUIMessage(event, UIMSG_SET_TEXT_COLOR)) return OnSetTextColor(event);
    if (IsUIMessage(event, UIMSG_SET_TEXT_ALPHA)) return OnSetTextAlpha(event);
    if (IsUIMessage(event, UIMSG_SET_ANGLE)) return OnSetAngle(event);
    if (IsUIMessage(event, UIMSG_SET_COLOR_FROM_INDEX)) return OnSetColorFromIndex(event);
    return StandardComponent::HandleEvent(event);
}

bool StandardSprite::OnSetImage(UIEvent* event) {
    LStr image;
    // A message without "val" changes nothing but still counts as handled. With one, the old
    // sprite pointer is dropped before the new name is resolved.
    if (event->GetString(image, "val")) {
        m_state.image = image.c_str();
        m_state.sprite = nullptr;
        m_state.Invalidate();
        m_state.ResolveSprite();
    }
    return true;
}

bool StandardSprite::OnSetColor(UIEvent* event) {
    Quarn3D_Color color = GetColor();
    if (event->GetColor(color, "")) SetColor(color);
    // One message may carry both colour and alpha; if it has no alpha the present one stays.
    return OnSetAlpha(event);
}

namespace {
// "a", else "val", 0..255.
bool ReadAlpha(UIEvent* event, float& out) {
    float value = 0.0f;
    // On failure out is left alone and the callers skip their setters. A value of 128 gives about
    // 0.502.
    if (!event->GetFloat(value, "a") && !event->GetFloat(value, "val")) return false;
    out = value / 255.0f;
    return true;
}
}  // namespace

bool StandardSprite::OnSetAlpha(UIEvent* event) {
    float alpha = 0.0f;
    if (ReadAlpha(event, alpha)) SetAlpha(alpha);
    return true;
}

bool StandardSprite::OnSetTextColor(UIEvent* event) {
    Quarn3D_Color color = GetTextColor();
    if (event->GetColor(color, "")) SetTextColor(color);
    return OnSetTextAlpha(event);
}

bool StandardSprite::OnSetTextAlpha(UIEvent* event) {
    float alpha = 0.0f;
    if (ReadAlpha(event, alpha)) SetTextAlpha(alpha);
    return true;
}

bool StandardSprite::OnSetAngle(UIEvent* event) {
    float degrees = 0.0f;
    if (event->GetFloat(degrees, "val")) SetAngle(degrees * kDegrees);
    return true;
}

bool StandardSprite::OnSetColorFromIndex(UIEvent* event) {
    Quarn3D_Color color(0.0f, 0.0f, 0.0f);
    if (ColorFromIndexEvent(event, color)) SetColor(color);
    return true;
}

void StandardSprite::SetSpriteFrom(Quarn3D_Sprite* sprite) {
    // Null keeps the present sprite rather than clearing it.
    if (!sprite) return;
    m_state.image = sprite->GetName() ? sprite->GetName() : "";
    m_state.sprite = sprite;
    // The pointer is stored with the generation of the sprite database it belongs to, and the
    // state is marked resolved by hand because name, pointer and texture coordinates are all
    // filled in here.
    m_state.spriteGeneration = GetInterfaceSpriteDatabaseGeneration();
    m_state.texCoords = Rect2f(sprite->m_u, sprite->m_v, sprite->m_uExtent, sprite->m_vExtent);
    m_state.resolved = true;
}

void StandardSprite::SetSourceRect(const Rect2f& rect) {
    m_state.source = rect;
    m_state.Invalidate();
}

void StandardSprite::DrawRectangle(const Rect2f& rect, const Quarn3D_Color& color, float alpha,
                                   bool outline) {
    // Written as a negated comparison so that a NaN alpha also returns.
    if (!(alpha > 0.0f)) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device) return;
    const Rect2f v = ToViewportRect(rect);
    // The outline call takes no alpha: for outlines, alpha decides only whether to draw, while a
    // fill is blended by it.
    const Quarn3D_Rect r{v.x, v.y, v.width, v.height};
    if (outline)
        engine->m_device->DrawRectOutline(r, color);
    else
        engine->m_device->FillRect(r, color, alpha);
}

// ---------------------------------------------------------------------------

StandardMultiIcon::StandardMultiIcon(StandardContainer* parent) : StandardSprite(parent) {
    // SelectState falls back to "Default", so the entry must exist before any layout is read. It
    // also matches the initial count of 1 and the initial current name.
    m_states["Default"] = SpriteState();
}

void StandardMultiIcon::Draw() {
    if (!IsShownInTree()) return;
    // The tint comes from the component's own m_state, the picture from m_current.
    Quarn3D_Color color = m_state.color;
    float alpha = m_state.alpha;
    if (m_parent) m_parent->ApplyColorAlpha(color, alpha);
    DrawState(m_current, color, alpha, m_useStencil ? Quarn3D_GetStencilTestScreenGeometryEffect() : nullptr);
}

void StandardMultiIcon::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    m_state.textColor = Quarn3D_Color(1.0f, 1.0f, 1.0f);
    StandardSprite::ReadProperties(element);
    const LXMLElement* properties = element->FindChildElement("Properties");
    if (!properties) return;
    m_useStencil = properties->GetAttributeBool("useStencil", false);
    if (const LXMLElement* states = properties->FindChildElement("States")) {
        m_states.clear();
        SpriteState base(m_state);
        // The component's colour and alpha are already applied in Draw. Left in the base they
        // would count twice: 0.5 would show as 0.25.
        base.color = Quarn3D_Color(1.0f, 1.0f, 1.0f);
        base.textColor = Quarn3D_Color(1.0f, 1.0f, 1.0f);
        base.alpha = 1.0f;
        base.textAlpha = 1.0f;
        // Read ahead of the loop, wherever it stands in the layout, because the other states start
        // as copies of it and override only what they name.
        ReadXmlSpriteState(states->FindChildElement("Default"), base);
        m_states["Default"] = base;
        for (const LXMLElement* e = states->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (std::string(e->GetName()) == "Default") continue;
            SpriteState state(base);
            ReadXmlSpriteState(e, state);
            m_states[e->GetName()] = state;
        }
        // OnSetState checks its index against this count, so it must follow the size of the map.
        m_stateCount = int(m_states.size());
    }
    // Forced, since the name may already match while m_current still holds a copy from before the
    // map was rebuilt.
    SelectState(properties->GetAttribute("state", "Default"), true);
}

int StandardMultiIcon::SelectState(const char* name, bool force) {
    if (!name) return 0;
    if (!force && m_currentName == name) return 0;
    auto found = m_states.find(name);
    if (found == m_states.end()) {
        found = m_states.find("Default");
        if (found == m_states.end()) return 0;
        // An unknown name while "Default" is current is no change, so no event is fired.
        if (!force && m_currentName == "Default") return 0;
    }
    m_current = found->second;
    m_currentName = found->first;
    // A handler of the event may select another state and overwrite m_currentName, so the event
    // gets its own copy of the name.
    const std::string trigger = m_currentName;
    return FireEvent(trigger.c_str(), this);
}

bool StandardMultiIcon::OnSetState(UIEvent* event) {
    // Selecting by "val" fires an event whose handlers may destroy this component. The pointer is
    // tested before members are touched again for "index".
    LSafePointer<StandardComponent> alive(this);
    LStr name;
    if (event->GetString(name, "val")) SelectState(name.c_str(), false);
    if (!alive) return true;
    int index = 0;
    if (event->GetInt(index, "index")) {
        if (index < 0) {
            LLOG_WARN(LogInterface(), "UI_SET_STATE: index %d below 0\n", index);
        } else if (index < m_stateCount) {
            // The index follows the map's sorted order, not the layout's: with Over, Default and
            // Down, 0 is Default, 1 is Down and 2 is Over. An index past the end is ignored.
            auto it = m_states.begin();
            std::advance(it, index);
            const std::string state = it->first;
            SelectState(state.c_str(), false);
        }
    }
    return true;
}

bool StandardMultiIcon::OnSetImage(UIEvent* event) {
    LStr state("All"), image;
    event->GetString(state, "state");
    if (event->GetString(image, "val") || event->GetString(image, "image"))
        SetStateImage(image.c_str(), state.c_str());
    return true;
}

void StandardMultiIcon::SetStateImage(const char* image, const char* state) {
    if (!image || !state) return;
    const bool all = std::string(state) == "All";
    bool reselect = false;
    for (auto& [name, entry] : m_states) {
        if (!all && name != state) continue;
        // An entry that already has the image is skipped, so setting the same image again fires no
        // event.
        if (entry.image == image) continue;
        entry.image = image;
        entry.sprite = nullptr;
        entry.Invalidate();
        if (name == m_currentName) reselect = true;
    }
    // m_current is a copy and needs selecting again to show the new image, which also fires the
    // state's event again. This waits until the loop is over because handlers could change the map
    // being walked.
    if (reselect) {
        const std::string current = m_currentName;
        SelectState(current.c_str(), true);
    }
}

bool StandardMultiIcon::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_SET_STATE)) return OnSetState(event);
    if (IsUIMessage(event, UIMSG_SET_IMAGE)) return OnSetImage(event);
    return StandardSprite::HandleEvent(event);
}
