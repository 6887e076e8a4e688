/*
 * Maps the interface's message types to ids and carries out the messages that components and
 * containers handle. A container tries its own messages first, then the component's; what neither
 * routes goes to the parent. The UI_SEND family wraps other messages as child elements, and each
 * child becomes a temporary event for the chosen target. Handlers preset a default, let the event
 * overwrite it and then act, so a missing parameter means the default. Handlers return true for a
 * message they recognised, even when it had no effect.
 */
#include "ui/UIMessages.h"

#include <cstring>

#include "audio/AudioSound.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "rules/RtsConfig.h"
#include "ui/StandardButton.h"
#include "ui/StandardComponent.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"

namespace {

// Indexed by UIMessageType, so the order must match that enum exactly. The array has UIMSG_COUNT
// entries: a name too many fails to compile, but a name too few leaves a null at the end.
const char* const kNames[UIMSG_COUNT] = {"UI_SET_NAME",
                                         "UI_SET_RECT",
                                         "UI_CENTER",
                                         "UI_SET_VISIBLE",
                                         "UI_SET_VISIBLE_TOGGLE",
                                         "UI_SET_TEXT",
                                         "UI_SET_IMAGE",
                                         "UI_SET_COLOR",
                                         "UI_SET_COLOR_FROM_INDEX",
                                         "UI_SET_ALPHA",
                                         "UI_SET_TEXT_COLOR",
                                         "UI_SET_TEXT_ALPHA",
                                         "UI_SET_STATE",
                                         "UI_SEND",
                                         "UI_SEND_PARENT",
                                         "UI_SEND_CHILDREN",
                                         "UI_SEND_HIGHLIGHT",
                                         "UI_SEND_SELECTED_ITEM",
                                         "UI_SCROLL_TO",
                                         "UI_COPY_TEXT",
                                         "UI_SEND_TEXT_MESSAGE",
                                         "UI_SHOW_CHILD_EX",
                                         "UI_SET_MODAL",
                                         "UI_SET_PRESSED",
                                         "UI_SET_PRESSED_EX",
                                         "UI_SET_ENABLED",
                                         "UI_TRIGGER",
                                         "UI_CLEAR_TRIGGER_EVENTS",
                                         "UI_ADD_EVENT_TO_TRIGGER",
                                         "UI_CONTROLLER_BUTTON",
                                         "UI_PLAY_SOUND",
                                         "UI_PLAY_CAPTAIN_VO",
                                         "UI_PLAY_ANIMATION",
                                         "UI_SET_ANIMATION_FRAME",
                                         "UI_RESET_ANIMATION",
                                         "UI_PAUSE_ANIMATION",
                                         "UI_CLEAR_ANIMATION",
                                         "UI_SET_HIGHLIGHT",
                                         "UI_TAKE_SCREENSHOT",
                                         "UI_SET_TAG",
                                         "UI_SEND_TAGGED_CHILD",
                                         "UI_SAVE_PREFERENCE",
                                         "UI_RESTORE_PREFERENCE",
                                         "UI_SET_MODEL",
                                         "UI_ARRANGE_CHILDREN",
                                         "UI_ACTIVATE",
                                         "UI_SET_OBJECT",
                                         "UI_SET_ANGLE",
                                         "UI_PLAY_BINK",
                                         "UI_PAUSE_BINK",
                                         "UI_SET_MOVIE",
                                         "UI_SET_POPUP_SIZE"};

struct Registry {
    MessageId ids[UIMSG_COUNT];
    uint32_t generation = 0;
    // Fetches the ids in one go and notes the generation they belong to, which UIMessage()
    // compares before it hands one out.
    void Register() {
        for (int i = 0; i < UIMSG_COUNT; ++i) ids[i] = GetMessageId(kNames[i]);
        generation = NamedIdGeneration();
    }
};

// A function-local static is built on first use, so UIMessage() also works when another file's
// static initialiser calls it first.
Registry& Ids() {
    static Registry registry;
    return registry;
}

// Every type exists from static initialisation on.
const bool g_registered = (Ids().Register(), true);

// Reads the type without a null check, so callers test the event first.
bool Is(const UIEvent* event, UIMessageType type) { return event->GetType() == UIMessage(type); }

// Each child element of the event's parameters, as an event, to target.
void DeliverChildren(const UIEvent* event, StandardComponent* target) {
    if (!target || !event->GetParameters()) return;
    // A delivered child may itself be a send that leads back here. When the guard refuses, the
    // remaining nesting is dropped without a word instead of going deeper.
    UIMessageDepthGuard depth;
    if (!depth.Allowed()) return;
    // A handler may destroy the target, so the loop checks this pointer before each further child.
    LSafePointer<StandardComponent> alive(target);
    for (const LXMLElement* e = event->GetParameters()->FirstChildElement(); e && alive;
         e = e->NextSiblingElement()) {
        // The event copies the child element and lives for this one pass only; a receiver must not
        // keep a pointer to it.
        UIEvent nested(e);
        alive->HandleEvent(&nested);
    }
}

}  // namespace

const char* UIMessageName(int type) { return type >= 0 && type < UIMSG_COUNT ? kNames[type] : ""; }

MessageId UIMessage(UIMessageType type) {
    Registry& registry = Ids();
    (void)g_registered;
    // A changed name generation makes the cached ids stale, so they are all fetched again before
    // any comparison uses them.
    if (registry.generation != NamedIdGeneration()) registry.Register();
    return type >= 0 && type < UIMSG_COUNT ? registry.ids[type] : MessageId();
}

// ---------------------------------------------------------------------------
// Component dispatch and handlers

bool StandardComponent::HandleEvent(UIEvent* event) {
    if (!event) return false;
    // The order matters only for cost, since each type has its own id. A new message needs a line
    // here or in the container's list to reach its handler.
    if (Is(event, UIMSG_SEND)) return OnSend(event);
    if (Is(event, UIMSG_TRIGGER)) return OnTrigger(event);
    if (Is(event, UIMSG_SET_NAME)) return OnSetName(event);
    if (Is(event, UIMSG_SET_RECT)) return OnSetRect(event);
    if (Is(event, UIMSG_SET_VISIBLE)) return OnSetVisible(event);
    if (Is(event, UIMSG_SET_VISIBLE_TOGGLE)) return OnToggleVisible(event);
    if (Is(event, UIMSG_SEND_PARENT)) return OnSendParent(event);
    if (Is(event, UIMSG_SCROLL_TO)) return OnScrollTo(event);
    if (Is(event, UIMSG_CLEAR_TRIGGER_EVENTS)) return OnClearTriggerEvents(event);
    if (Is(event, UIMSG_ADD_EVENT_TO_TRIGGER)) return OnAddEventToTrigger(event);
    if (Is(event, UIMSG_PLAY_SOUND)) return OnPlaySound(event);
    if (Is(event, UIMSG_PLAY_ANIMATION)) return OnPlayAnimation(event);
    if (Is(event, UIMSG_SET_ANIMATION_FRAME)) return OnSetAnimationFrame(event);
    if (Is(event, UIMSG_RESET_ANIMATION)) return OnResetAnimation(event);
    if (Is(event, UIMSG_PAUSE_ANIMATION)) return OnPauseAnimation(event);
    // Passes an unrouted message up to the parent. The answer stays false whatever the parent does
    // with it, so false does not mean that nobody acted.
    if (m_parent) m_parent->PostEventToSelf(event);
    return false;
}

bool StandardComponent::OnSetName(UIEvent* event) {
    LStr name;
    if (event->GetString(name, "val")) m_name = name.c_str();
    return true;
}

bool StandardComponent::OnSetRect(UIEvent* event) {
    // Starts from zero rather than from the current region, so a coordinate the event leaves out
    // becomes 0 and is not kept.
    Rect2f rect(0.0f, 0.0f, 0.0f, 0.0f);
    if (event->GetRect(rect, "")) SetRegion(rect);
    return true;
}

bool StandardComponent::OnSetVisible(UIEvent* event) {
    // A message without a value shows the component. So does a text value GetBool() does not know,
    // because it leaves this preset alone.
    bool visible = true;
    event->GetBool(visible, "val");
    StoreVisible(visible);
    return true;
}

bool StandardComponent::OnToggleVisible(UIEvent*) {
    StoreVisible(!m_visible);
    return true;
}

bool StandardComponent::OnSend(UIEvent* event) {
    LStr name;
    const LXMLElement* parameters = event->GetParameters();
    // Without children there is nothing to deliver, and without a name no target. Both still count
    // as handled, so the message does not climb to the parent.
    if (!parameters || !parameters->FirstChildElement()) return true;
    if (!event->GetString(name, "name") || name.c_str()[0] == '\0') return true;
    // FindByName() may find nothing; DeliverChildren() accepts a null target and does nothing.
    DeliverChildren(event, FindByName(name.c_str()));
    return true;
}

bool StandardComponent::OnSendParent(UIEvent* event) {
    DeliverChildren(event, m_parent);
    return true;
}

bool StandardComponent::OnScrollTo(UIEvent*) {
    // The request skips the direct parent and goes to the grandparent, so a component with fewer
    // than two levels above it has nobody to ask.
    if (!m_parent || !m_parent->GetParent()) return true;
    const Rect2f local = GetLocalRect();
    // A fresh event replaces the incoming one and carries this component's rectangle. If the
    // grandparent runs this same handler, it sends its own rectangle two levels further up.
    UIEvent scroll(UIMessage(UIMSG_SCROLL_TO));
    scroll.SetFloat(local.x, "x");
    scroll.SetFloat(local.y, "y");
    scroll.SetFloat(local.width, "w");
    scroll.SetFloat(local.height, "h");
    // The context tells the receiver which component wants to be seen; both event and context
    // serve only for the call below.
    scroll.SetContext(this);
    m_parent->GetParent()->HandleEvent(&scroll);
    return true;
}

bool StandardComponent::OnTrigger(UIEvent* event) {
    LStr trigger;
    event->GetString(trigger, "val");
    bool delayed = false;
    event->GetBool(delayed, "delayed");
    // A delayed trigger leaves here, before onlyIfVisible is read, so that condition applies only
    // to immediate firing.
    if (delayed) {
        FireEventDelayed(trigger.c_str());
        return true;
    }
    bool onlyIfVisible = false;
    event->GetBool(onlyIfVisible, "onlyIfVisible");
    // Needs both: the component must be shown through the whole tree and enabled, or the trigger
    // is skipped but still counts as handled.
    if (onlyIfVisible && (!IsShownInTree() || !IsEnabled())) return true;
    // FireEvent counts the chain's depth.
    FireEvent(trigger.c_str(), nullptr);
    return true;
}

bool StandardComponent::OnClearTriggerEvents(UIEvent* event) {
    LStr trigger;
    if (!event->GetString(trigger, "val")) return true;
    // Uses find rather than [] so that clearing an unknown trigger does not create an empty entry.
    // The list object itself stays in the map.
    auto found = m_triggers.find(trigger.c_str());
    if (found != m_triggers.end()) found->second->Clear();
    return true;
}

bool StandardComponent::OnAddEventToTrigger(UIEvent* event) {
    LStr trigger;
    event->GetString(trigger, "val");
    // Creates the trigger on first use and otherwise appends, so sending the same message twice
    // adds its events twice. Each event copies its element and so outlives this message. These are
    // heap events, and ReleaseUIEventPool() refuses while their pool cells are in use.
    std::shared_ptr<TriggerList>& list = m_triggers[trigger.c_str()];
    if (!list) list = std::make_shared<TriggerList>();
    if (const LXMLElement* parameters = event->GetParameters())
        for (const LXMLElement* e = parameters->FirstChildElement(); e; e = e->NextSiblingElement())
            list->events.push_back(new UIEvent(e));
    return true;
}

bool StandardComponent::OnPlaySound(UIEvent* event) {
    LStr sound;
    if (event->GetString(sound, "val") && sound.c_str()[0]) AudioPlaySound2D(sound.c_str(), 0, nullptr);
    return true;
}

bool StandardComponent::OnPlayAnimation(UIEvent* event) {
    LStr name;
    if (event->GetString(name, "val")) {
        UIAnimation* current = m_animationPlayer.GetAnimation();
        // Asking again for the current animation does not rewind it, so play can resume or turn
        // round from the frame it is on.
        if (!current || current->name != name.c_str()) {
            if (UIAnimation* animation = FindAnimation(name.c_str())) {
                m_animationPlayer.SetAnimation(animation);
                m_animationPlayer.Bind(this);
            }
            m_animationPlayer.SetFramePercent(0.0f, false);
        }
    }
    LStr direction("forward");
    event->GetString(direction, "direction");
    // The comparison is exact in case. Any other word starts neither direction, yet the speed
    // below is still applied.
    if (std::strcmp(direction.c_str(), "forward") == 0)
        m_animationPlayer.PlayForward();
    else if (std::strcmp(direction.c_str(), "backward") == 0)
        m_animationPlayer.PlayBackward();
    // Speed does not carry over from an earlier message: without the attribute it goes back to 1.
    float speed = 1.0f;
    event->GetFloat(speed, "speed");
    m_animationPlayer.SetSpeed(speed);
    return true;
}

bool StandardComponent::OnSetAnimationFrame(UIEvent* event) {
    bool playTo = false;
    event->GetBool(playTo, "playTo");
    float speed = 1.0f;
    event->GetFloat(speed, "speed");
    m_animationPlayer.SetSpeed(speed);
    LStr name;
    float value = 0.0f;
    // The first parameter present wins, in the order name, time, percent. With time="2" and
    // percent="0.5" the percent is ignored.
    if (event->GetString(name, "name"))
        m_animationPlayer.SetFrameByName(name.c_str(), playTo);
    else if (event->GetFloat(value, "time"))
        m_animationPlayer.SetFrameTime(value, playTo);
    else if (event->GetFloat(value, "percent"))
        m_animationPlayer.SetFramePercent(value, playTo);
    return true;
}

bool StandardComponent::OnResetAnimation(UIEvent* event) {
    LStr name;
    event->GetString(name, "val");
    UIAnimation* current = m_animationPlayer.GetAnimation();
    // An empty name means whichever animation is current. A name that differs from the current one
    // leaves it running, so a late reset cannot stop its successor.
    if (current && (name.GetLength() == 0 || current->name == name.c_str())) {
        m_animationPlayer.SetFrameTime(0.0f, false);
        m_animationPlayer.Stop();
    }
    return true;
}

bool StandardComponent::OnPauseAnimation(UIEvent* event) {
    // Pausing is the default; val="false" resumes.
    bool pause = true;
    event->GetBool(pause, "val");
    PauseAnimation(pause);
    return true;
}

// Registered but not routed (HandleEvent has no entry for it).
bool StandardComponent::OnClearAnimation(UIEvent*) {
    m_animationPlayer.ForgetBase();
    return true;
}

// ---------------------------------------------------------------------------
// Container dispatch and handlers

bool StandardContainer::HandleEvent(UIEvent* event) {
    if (!event) return false;
    if (Is(event, UIMSG_SET_COLOR)) return OnSetColor(event);
    if (Is(event, UIMSG_SET_ALPHA)) return OnSetAlpha(event);
    if (Is(event, UIMSG_SHOW_CHILD_EX)) return OnShowChildEx(event);
    if (Is(event, UIMSG_SET_MODAL)) return OnSetModal(event);
    if (Is(event, UIMSG_SEND_CHILDREN)) return OnSendChildren(event);
    if (Is(event, UIMSG_SEND_HIGHLIGHT)) return OnSendHighlight(event);
    if (Is(event, UIMSG_SET_ENABLED)) return OnSetEnabled(event);
    if (Is(event, UIMSG_SET_TAG)) return OnSetTag(event);
    if (Is(event, UIMSG_SEND_TAGGED_CHILD)) return OnSendTaggedChild(event);
    if (Is(event, UIMSG_ARRANGE_CHILDREN)) return OnArrangeChildren(event);
    if (Is(event, UIMSG_SET_COLOR_FROM_INDEX)) return OnSetColorFromIndex(event);
    // The base class handles the rest. UI_SET_TEXT, for instance, is in neither list and so goes
    // on to the parent.
    return StandardComponent::HandleEvent(event);
}

bool StandardContainer::OnSetColor(UIEvent* event) {
    Quarn3D_Color color(0.0f, 0.0f, 0.0f);
    event->GetColor(color, "");
    SetColor(color);
    // The same event may carry alpha. If it has neither "a" nor "val", the colour changes and the
    // alpha stays as it was.
    return OnSetAlpha(event);
}

bool StandardContainer::OnSetAlpha(UIEvent* event) {
    float value = 0.0f;
    // Layouts give alpha on a 0 to 255 scale and SetAlpha() gets a fraction: 51 becomes 0.2.
    // Nothing is clamped here, so 510 would pass 2.
    if (event->GetFloat(value, "a") || event->GetFloat(value, "val")) SetAlpha(value / 255.0f);
    return true;
}

bool StandardContainer::OnShowChildEx(UIEvent* event) {
    LStr name;
    event->GetString(name, "name");
    ShowOnlyChild(name.c_str());
    return true;
}

bool StandardContainer::OnSetModal(UIEvent* event) {
    bool modal = true;
    event->GetBool(modal, "val");
    // Switching modal off releases the capture only if this container still holds it, so a late
    // message from one container cannot take it from another.
    UIFrameworkState& state = GetUIFrameworkState();
    if (modal)
        state.captureDisplay = this;
    else if (state.captureDisplay.Get() == this)
        state.captureDisplay = nullptr;
    return true;
}

bool StandardContainer::OnSendChildren(UIEvent* event) {
    if (!event->GetParameters()) return true;
    UIMessageDepthGuard depth;
    if (!depth.Allowed()) return true;
    // A nested message may destroy this container, so the loop checks that it still exists before
    // it touches the children again.
    LSafePointer<StandardComponent> alive(this);
    for (const LXMLElement* e = event->GetParameters()->FirstChildElement(); e && alive;
         e = e->NextSiblingElement()) {
        UIEvent nested(e);
        SendEventToChildren(&nested);
    }
    return true;
}

bool StandardContainer::OnSendHighlight(UIEvent* event) {
    if (!event->GetParameters()) return true;
    // Saved and put back at the end, so a nested broadcast through this container leaves the outer
    // one's event in place.
    UIEvent* const previous = m_broadcastEvent;
    m_broadcastEvent = event;
    // Walks by index and reads the size on each pass, because a delivered message may change the
    // list of children.
    for (size_t i = 0; i < m_children.size(); ++i) {
        StandardComponent* child = m_children[i];
        // Containers are searched recursively with the same event. Only a child that is not a
        // container is tested as a button, and only one with a state above 0 receives the
        // messages.
        if (auto* container = dynamic_cast<StandardContainer*>(child)) {
            container->OnSendHighlight(event);
        } else if (auto* button = dynamic_cast<StandardButton*>(child);
                   button && button->GetButtonState() > 0) {
            DeliverChildren(event, child);
        }
    }
    m_broadcastEvent = previous;
    return true;
}

bool StandardContainer::OnSetEnabled(UIEvent* event) {
    // Writes straight into m_enabled, so a message without a value keeps the present state; the
    // layout is marked as changed either way.
    event->GetBool(m_enabled, "val");
    UILayoutChanged();
    return true;
}

bool StandardContainer::OnSetTag(UIEvent* event) {
    LStr key, value;
    event->GetString(key, "key");
    event->GetString(value, "value");
    // Replaces an earlier value. After key="page" value="Options", a UI_SEND_TAGGED_CHILD with
    // tag="page" delivers to the component named Options.
    m_tags[key.c_str()] = value.c_str();
    return true;
}

bool StandardContainer::OnSendTaggedChild(UIEvent* event) {
    LStr tag;
    event->GetString(tag, "tag");
    auto found = m_tags.find(tag.c_str());
    // An unset tag is no error: the message is dropped here and does not climb to the parent.
    if (found == m_tags.end()) return true;
    DeliverChildren(event, FindByName(found->second.c_str()));
    return true;
}

bool StandardContainer::OnArrangeChildren(UIEvent* event) {
    LStr direction;
    event->GetString(direction, "val");
    float margin = 0.0f;
    event->GetFloat(margin, "margin");
    // Only "horizontal", in any case, picks a row; a missing or other value gives a column.
    if (direction.EqualsNoCase("horizontal"))
        LayoutChildrenHorizontal(margin);
    else
        LayoutChildrenVertical(margin);
    return true;
}

bool ColorFromIndexEvent(UIEvent* event, Quarn3D_Color& out) {
    int index = 0;
    if (!event || !event->GetInt(index, "val")) return false;
    // Index 0 is refused along with those past the end: with a count of 9, 1 to 8 pass. A missing
    // value fails above without a warning.
    if (index < 1 || index >= TeamColorCount()) {
        LLOG_WARN(LogInterface(), "UI_SET_COLOR_FROM_INDEX: no team colour %d\n", index);
        return false;
    }
    const Vector3 c = TeamColor(index);
    out = Quarn3D_Color(c.x, c.y, c.z);
    return true;
}

bool StandardContainer::OnSetColorFromIndex(UIEvent* event) {
    Quarn3D_Color color(0.0f, 0.0f, 0.0f);
    // On a refused index the old colour stays, where OnSetColor() would apply its black preset.
    // Alpha is left alone.
    if (ColorFromIndexEvent(event, color)) SetColor(color);
    return true;
}

// The form of Is() for other files; a null event simply answers false.
bool IsUIMessage(const UIEvent* event, UIMessageType type) {
    return event && event->GetType() == UIMessage(type);
}
