/*
 * Plays key-frame animations on UI components. Layout XML becomes a list of key frames plus a mask
 * of the channels they use, and a player turns its current time into values for those channels and
 * writes them to its component. An update moves the time towards a target, returns early when
 * nothing would change, and otherwise blends the key frames, stores the results, drives the pad
 * motors and lastly fires the events of the key frames passed. The first key frame is rewritten
 * from the player's captured base before an evaluation, so its colours and alpha in the animation
 * are working state, not layout data.
 */
#include "ui/UIAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LConfigValue.h"
#include "core/LSafePointer.h"
#include "core/LXML.h"
#include "net/Transport.h"
#include "services/UserProfile.h"
#include "ui/LController.h"
#include "ui/StandardComponent.h"
#include "ui/UIEvent.h"

// At 0, updates leave the motors alone and a motor animation may count as at rest. SetAnimation
// still stops the motors whatever this says.
LCONFIG_DEFINE_INT(cfg_Rumble, 1, false);

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegreesToRadians = 0.017453292f;

// Every channel of the mask, in bit order, each written once: fn(get), get(frame)
// naming that channel's value in a key frame or in the player's working
// values. Inlined with the member access fixed, so an update steps only the
// channels it plays, without a switch per value.
template <typename Fn>
inline void ForEachChannel(int32_t mask, Fn&& fn) {
    // The same getter runs on AnimationKeyFrame and on ChannelValues, so a new channel needs a
    // member of the same name in both, a line here and a line in CopyChannels.
    if (mask & UIANIM_RED) fn([](auto& f) -> auto& { return f.red; });
    if (mask & UIANIM_GREEN) fn([](auto& f) -> auto& { return f.green; });
    if (mask & UIANIM_BLUE) fn([](auto& f) -> auto& { return f.blue; });
    if (mask & UIANIM_ALPHA) fn([](auto& f) -> auto& { return f.alpha; });
    if (mask & UIANIM_X) fn([](auto& f) -> auto& { return f.region.x; });
    if (mask & UIANIM_Y) fn([](auto& f) -> auto& { return f.region.y; });
    if (mask & UIANIM_WIDTH) fn([](auto& f) -> auto& { return f.region.width; });
    if (mask & UIANIM_HEIGHT) fn([](auto& f) -> auto& { return f.region.height; });
    if (mask & UIANIM_ANGLE) fn([](auto& f) -> auto& { return f.angle; });
    if (mask & UIANIM_SRC_X) fn([](auto& f) -> auto& { return f.source.x; });
    if (mask & UIANIM_SRC_Y) fn([](auto& f) -> auto& { return f.source.y; });
    if (mask & UIANIM_SRC_W) fn([](auto& f) -> auto& { return f.source.width; });
    if (mask & UIANIM_SRC_H) fn([](auto& f) -> auto& { return f.source.height; });
    if (mask & UIANIM_MOTOR_LEFT) fn([](auto& f) -> auto& { return f.leftMotor; });
    if (mask & UIANIM_MOTOR_RIGHT) fn([](auto& f) -> auto& { return f.rightMotor; });
}

// The player's working frame: the channels alone, plain floats, so an
// update builds and drops no key frame (names, event lists, rectangles).
struct ChannelValues {
    struct Rect {
        float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    };
    Rect region;
    float angle = 0.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    float alpha = 0.0f;
    Rect source;
    float leftMotor = 0.0f, rightMotor = 0.0f;
};

// Also applied to the motor strengths, which share the 0 to 1 range of the colours.
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// UIAnimation::Evaluate into a key frame or working values.
template <typename Out>
void EvaluateChannels(const UIAnimation& animation, float t, Out& out) {
    const std::vector<AnimationKeyFrame*>& keyFrames = animation.keyFrames;
    const float length = animation.length;
    const int32_t mask = animation.channelMask;
    const int count = int(keyFrames.size());
    // With no length or no key frames the output keeps what the caller put there, which is why
    // Update fills its working frame first.
    if (!(length != 0.0f) || count == 0) return;
    // The warp acts on the whole timeline before a segment is chosen, so easing spans the full
    // length and not each pair of key frames.
    float f = animation.WarpTime(t);
    auto timeOf = [&](int i) { return keyFrames[size_t(i)]->time; };

    if (animation.aspectInterpolation == UIAnimation::ASPECT_SPLINE) {
        int n = 0;
        float u = 0.0f;
        // Only a time beyond the length, such as a sine overshoot, comes here. The excess runs
        // from the last key frame towards the first, measured in units of the last gap: length 2,
        // last gap 1 and f 2.3 give about 0.3, so u is 0.3.
        if (f > length && length > 0.0f) {
            f = std::fmod(f, length);
            n = count - 1;
            const float d = n > 0 ? timeOf(n) - timeOf(n - 1) : 0.0f;
            u = d != 0.0f ? f / d : 0.0f;
        } else {
            // Stops at the last key frame not later than f. At f equal to the length that is the
            // final one, and since f minus its time is 0, u is 0 and the final values come out
            // exactly.
            if (f >= 0.0f)
                while (n + 1 < count && !(timeOf(n + 1) > f)) ++n;
            const float d = timeOf((n + 1) % count) - timeOf(n);
            u = d != 0.0f ? (f - timeOf(n)) / d : 0.0f;
        }
        const auto at = [&](int i) -> const AnimationKeyFrame& {
            // Neighbours wrap round the list, and the second modulo keeps negative indices in
            // range: with 3 key frames, index -1 becomes 2 and index 4 becomes 1.
            return *keyFrames[size_t(((i % count) + count) % count)];
        };
        const AnimationKeyFrame& p0 = at(n - 1);
        const AnimationKeyFrame& p1 = at(n);
        const AnimationKeyFrame& p2 = at(n + 1);
        const AnimationKeyFrame& p3 = at(n + 2);
        // Catmull-Rom spline through b and c, with a and d shaping the slopes. For a 10, b 0, c
        // 10, d 0 and u 0.5 the terms are 15, -5 and 0, so the result is 0 + 10 * 0.5 = 5.
        ForEachChannel(mask, [&](auto get) {
            const float a = get(p0), b = get(p1), c = get(p2), d = get(p3);
            get(out) = b + ((2.0f * a - 5.0f * b + 4.0f * c - d) * u * u +
                            (d + 3.0f * b - a - 3.0f * c) * u * u * u + (c - a) * u) *
                               0.5f;
        });
    } else {
        // Needs key frames in rising time. Of several with the same time the last wins: times 0,
        // 1, 1, 2 at f 1 give index 2, so a value can jump at that moment. A negative time stays
        // on the first.
        int a = 0;
        if (f >= 0.0f)
            while (a + 1 < count && !(timeOf(a + 1) > f)) ++a;
        const AnimationKeyFrame& A = *keyFrames[size_t(a)];
        // Past the last key frame there is nothing to blend towards: it holds.
        if (animation.aspectInterpolation == UIAnimation::ASPECT_DISCREET || a + 1 >= count) {
            ForEachChannel(mask, [&](auto get) { get(out) = get(A); });
        } else {
            const AnimationKeyFrame& B = *keyFrames[size_t(a + 1)];
            float u = 0.0f;
            // The fraction of the way from A to B: times 0 and 2 with f 0.5 give u 0.25, so values
            // 0 and 100 blend to 25. The test avoids dividing by zero when both times match.
            if (B.time != A.time) u = (f - A.time) / (B.time - A.time);
            ForEachChannel(mask, [&](auto get) {
                const float va = get(A);
                get(out) = va + (get(B) - va) * u;
            });
        }
    }
    // Splines can swing past their key values, so colours, alpha and motors are limited here,
    // whether or not the mask has them. Region, source and angle may go outside their key values.
    out.red = Clamp01(out.red);
    out.green = Clamp01(out.green);
    out.blue = Clamp01(out.blue);
    out.alpha = Clamp01(out.alpha);
    out.leftMotor = Clamp01(out.leftMotor);
    out.rightMotor = Clamp01(out.rightMotor);
}

// One channel from an attribute, when present.
void ReadChannel(const LXMLElement* element, const char* attribute, int32_t bit, float scale,
                 AnimationKeyFrame& frame, int32_t& mask) {
    // An absent attribute leaves both value and mask alone. The mask covers the whole animation,
    // so once one key frame names a channel, it is blended through all of them, and a key frame
    // that omits it contributes the value it was constructed with.
    if (!element || !element->FindAttribute(attribute)) return;
    frame.Channel(bit) = element->GetAttributeFloat(attribute, 0.0f) * scale;
    mask |= bit;
}

// Appends to the list, in layout order. The events are shared pointers so that a firing in
// progress can keep them alive without the key frame.
void ReadEvents(const LXMLElement* element, const char* group, std::vector<std::shared_ptr<UIEvent>>& out) {
    const LXMLElement* list = element->FindChildElement(group);
    if (!list) return;
    for (const LXMLElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement())
        out.push_back(std::make_shared<UIEvent>(e));
}

}  // namespace

// ---------------------------------------------------------------------------
// AnimationKeyFrame

AnimationKeyFrame::~AnimationKeyFrame() = default;

// Events are not copied: a new copy has none, and an assigned key frame keeps its own.
AnimationKeyFrame::AnimationKeyFrame(const AnimationKeyFrame& other) { *this = other; }

AnimationKeyFrame& AnimationKeyFrame::operator=(const AnimationKeyFrame& other) {
    if (this == &other) return *this;
    name = other.name;
    time = other.time;
    CopyChannels(other);
    return *this;
}

// Copies every channel, whatever the animation's mask holds, and leaves name, time and events as
// they are.
void AnimationKeyFrame::CopyChannels(const AnimationKeyFrame& other) {
    region = other.region;
    angle = other.angle;
    red = other.red;
    green = other.green;
    blue = other.blue;
    alpha = other.alpha;
    source = other.source;
    leftMotor = other.leftMotor;
    rightMotor = other.rightMotor;
}

// Expects a single bit. With several the last in bit order wins, and with none that is known the
// right motor is returned.
float& AnimationKeyFrame::Channel(int32_t bit) {
    float* value = &rightMotor;
    ForEachChannel(bit, [&](auto get) { value = &get(*this); });
    return *value;
}

// ---------------------------------------------------------------------------
// UIAnimation

UIAnimation::UIAnimation() {
    // Index 0 exists from construction on, so ReadXml and the player's Update use front() without
    // checking.
    keyFrames.push_back(new AnimationKeyFrame());
    keyFrames.back()->name = "Start";
}

// The list owns its key frames through raw pointers.
UIAnimation::~UIAnimation() {
    for (AnimationKeyFrame* frame : keyFrames) delete frame;
}

void UIAnimation::ReadXml(const LXMLElement* element) {
    if (!element) return;
    name = element->GetAttribute("name", name.c_str());
    relative = std::strcmp(element->GetAttribute("type", "relative"), "relative") == 0;
    // A missing attribute means linear, but an unknown word keeps the current setting. The same
    // goes for timeInterpolation below.
    const char* aspect = element->GetAttribute("aspectInterpolation", "linear");
    if (std::strcmp(aspect, "linear") == 0)
        aspectInterpolation = ASPECT_LINEAR;
    else if (std::strcmp(aspect, "spline") == 0)
        aspectInterpolation = ASPECT_SPLINE;
    else if (std::strcmp(aspect, "discreet") == 0)
        aspectInterpolation = ASPECT_DISCREET;
    const char* timing = element->GetAttribute("timeInterpolation", "linear");
    if (std::strcmp(timing, "linear") == 0)
        timeInterpolation = TIME_LINEAR;
    else if (std::strcmp(timing, "sin") == 0)
        timeInterpolation = TIME_SINE;
    overshootFactor = element->GetAttributeFloat("overshotFactor", overshootFactor);
    length = 0.0f;
    // Tells AtRest that the contents changed although the animation's address did not.
    ++revision;

    for (const LXMLElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        AnimationKeyFrame* frame = nullptr;
        if (std::strcmp(child->GetName(), "Start") == 0) {
            // The start's values come from the component, never the layout.
            frame = keyFrames.front();
        } else {
            frame = new AnimationKeyFrame();
            frame->name = child->GetName();
            // "time" wins over "t", and with neither the key frame sits at 0.
            frame->time = child->GetAttributeFloat("time", child->GetAttributeFloat("t", 0.0f));
            // The last key frame read sets the length: times 0.5 then 2 give 2. The layout
            // therefore has to list them in rising order.
            length = frame->time;
            const LXMLElement* color = child->FindChildElement("Color");
            // Layout colours run from 0 to 255 and are kept as 0 to 1, so 128 becomes about 0.502.
            ReadChannel(color, "r", UIANIM_RED, 1.0f / 255.0f, *frame, channelMask);
            ReadChannel(color, "g", UIANIM_GREEN, 1.0f / 255.0f, *frame, channelMask);
            ReadChannel(color, "b", UIANIM_BLUE, 1.0f / 255.0f, *frame, channelMask);
            ReadChannel(color, "a", UIANIM_ALPHA, 1.0f / 255.0f, *frame, channelMask);
            const LXMLElement* region = child->FindChildElement("Region");
            ReadChannel(region, "x", UIANIM_X, 1.0f, *frame, channelMask);
            ReadChannel(region, "y", UIANIM_Y, 1.0f, *frame, channelMask);
            // In a Region, "u" and "v" are the width and height; Src below spells them "w" and
            // "h".
            ReadChannel(region, "u", UIANIM_WIDTH, 1.0f, *frame, channelMask);
            ReadChannel(region, "v", UIANIM_HEIGHT, 1.0f, *frame, channelMask);
            // Degrees in the layout, radians in the key frame: 90 becomes about 1.571.
            ReadChannel(child, "angle", UIANIM_ANGLE, kDegreesToRadians, *frame, channelMask);
            const LXMLElement* src = child->FindChildElement("Src");
            ReadChannel(src, "x", UIANIM_SRC_X, 1.0f, *frame, channelMask);
            ReadChannel(src, "y", UIANIM_SRC_Y, 1.0f, *frame, channelMask);
            ReadChannel(src, "w", UIANIM_SRC_W, 1.0f, *frame, channelMask);
            ReadChannel(src, "h", UIANIM_SRC_H, 1.0f, *frame, channelMask);
            const LXMLElement* motor = child->FindChildElement("Motor");
            ReadChannel(motor, "left", UIANIM_MOTOR_LEFT, 1.0f, *frame, channelMask);
            ReadChannel(motor, "right", UIANIM_MOTOR_RIGHT, 1.0f, *frame, channelMask);
            keyFrames.push_back(frame);
        }
        // Done for Start as well, so it can carry events even though its values are ignored.
        ReadEvents(child, "Forward", frame->forwardEvents);
        ReadEvents(child, "Backward", frame->backwardEvents);
        ReadEvents(child, "Events", frame->alwaysEvents);
    }
}

// The match is exact and case-sensitive, and the first of several equal names wins.
AnimationKeyFrame* UIAnimation::FindKeyFrame(const char* frameName) {
    if (!frameName) return nullptr;
    for (AnimationKeyFrame* frame : keyFrames)
        if (frame->name == frameName) return frame;
    return nullptr;
}

// Eases the time along a sine while keeping 0, the middle and the length fixed. With length 2, t
// 0.5 gives g -0.5 and a result near 0.29, a slow start. An overshoot factor of 1.5 affects only
// the second half: t near 1.67 gives about 2.41, past the end, before it settles at 2.
float UIAnimation::WarpTime(float t) const {
    if (timeInterpolation != TIME_SINE || !(length > 0.0f)) return t;
    const float g = (t / length - 0.5f) * 2.0f;
    const float a = g > 0.0f ? overshootFactor * kPi * 0.5f : kPi * 0.5f;
    const float s = std::sin(a);
    // An even overshoot factor puts sin(a) at 0: no ease to divide by.
    if (std::fabs(s) < 1e-6f) return t;
    return (std::sin(a * g) / s * 0.5f + 0.5f) * length;
}

void UIAnimation::Evaluate(float t, AnimationKeyFrame& out) const { EvaluateChannels(*this, t, out); }

void UIAnimation::FireKeyFrameEvents(float from, float to, StandardComponent* component) {
    // A player standing on a key frame does not fire its events again at each update.
    if (from == to || !component) return;
    const bool forwards = from < to;
    const auto inside = [&](const AnimationKeyFrame* frame) {
        // Both ends count, so a key frame exactly at the start of the step, such as one at 0 when
        // playing begins, fires too.
        return forwards ? frame->time >= from && frame->time <= to : frame->time >= to && frame->time <= from;
    };
    // Most steps pass no key frame: nothing to hold alive or gather.
    if (std::none_of(keyFrames.begin(), keyFrames.end(), inside)) return;
    // Any handler may destroy the component, so this is tested before each call into it.
    LSafePointer<StandardComponent> alive(component);
    // A handler may replace this animation: the copy shares the frames'
    // events, so they outlive it until this firing ends.
    struct Fired {
        std::string trigger;
        std::vector<std::shared_ptr<UIEvent>> events;
    };
    std::vector<Fired> fired;
    const int count = int(keyFrames.size());
    for (int k = 0; k < count; ++k) {
        // Walks the list in the direction of play, so events fire in the order they are passed:
        // going from 2 back to 0 over times 0, 1, 2 visits 2, 1, 0.
        AnimationKeyFrame* frame = keyFrames[size_t(forwards ? k : count - 1 - k)];
        if (!inside(frame)) continue;
        // The trigger is the key frame's name plus the direction, for example "StartForward".
        Fired f{frame->name + (forwards ? "Forward" : "Backward"), {}};
        const auto& own = forwards ? frame->forwardEvents : frame->backwardEvents;
        f.events.insert(f.events.end(), own.begin(), own.end());
        f.events.insert(f.events.end(), frame->alwaysEvents.begin(), frame->alwaysEvents.end());
        fired.push_back(std::move(f));
    }
    // From here on only local data and the component are used, no member of the animation, since
    // the first handler may already have removed it.
    for (const Fired& f : fired) {
        if (!alive) return;
        component->FireEvent(f.trigger.c_str(), nullptr);
        for (const std::shared_ptr<UIEvent>& event : f.events) {
            if (!alive) return;
            component->HandleEvent(event.get());
        }
    }
}

// ---------------------------------------------------------------------------
// UIAnimationPlayer

void UIAnimationPlayer::Bind(StandardComponent* component) {
    // A resting component plays nothing: it is updated again.
    if (component) component->WakeFromRest();
    m_owner = component;
    // The old base describes the previous owner. The next Update captures a new one, so changes
    // made to the owner between Bind and that update are part of it.
    m_baseCaptured = false;
    m_written.holds = false;
}

void UIAnimationPlayer::SetAnimation(UIAnimation* animation) {
    // Once the old animation is gone, this player's updates no longer bring its motor values down,
    // so they are stopped here.
    if (m_animation && (m_animation->channelMask & UIANIM_MOTORS)) ControllerSetRumble(0.0f, 0.0f);
    // Time, target and captured base carry over to the new animation. Call PlayForward or
    // SetFrameTime afterwards to aim at its own length.
    m_animation = animation;
    m_written.holds = false;
    if (m_owner && animation) m_owner->WakeFromRest();
}

// Reads the length once: if the animation is read again later, the target stays at the old value.
// Without an animation only the playing flag changes.
void UIAnimationPlayer::PlayForward() {
    m_playing = true;
    if (m_animation) m_targetTime = m_animation->length;
}

void UIAnimationPlayer::PlayBackward() {
    m_playing = true;
    if (m_animation) m_targetTime = 0.0f;
}

void UIAnimationPlayer::SetFrameTime(float t, bool playTo) {
    if (!m_animation) return;
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    t = std::clamp(t, 0.0f, std::max(0.0f, m_animation->length));
    if (playTo) {
        m_targetTime = t;
        m_playing = true;
    } else {
        // A jump fires no key-frame events, since the next Update takes the new time as its
        // starting point. The target is untouched, so a playing animation carries on towards it
        // from here.
        m_time = t;
    }
}

// Takes a fraction from 0 to 1, not a percentage: 0.5 of a length of 2 is time 1.
void UIAnimationPlayer::SetFramePercent(float fraction, bool playTo) {
    if (!m_animation) return;
    SetFrameTime(fraction * m_animation->length, playTo);
}

void UIAnimationPlayer::SetFrameByName(const char* keyFrame, bool playTo) {
    if (!m_animation) return;
    const AnimationKeyFrame* frame = m_animation->FindKeyFrame(keyFrame);
    // An unknown name goes to time 0.
    SetFrameTime(frame ? frame->time : 0.0f, playTo);
}

// Requires an owner; the callers check. A component has no motor values, so these read as 0.
void UIAnimationPlayer::ReadOwner(AnimationKeyFrame& frame) const {
    const Rect2f r = m_owner->GetLayoutRegion();
    frame.region = Rect2f(r.x, r.y, r.width, r.height);
    const Quarn3D_Color c = m_owner->GetColor();
    frame.red = c.r;
    frame.green = c.g;
    frame.blue = c.b;
    frame.alpha = m_owner->GetAlpha();
    m_owner->GetAnimatedSource(frame.source, frame.angle);
    frame.leftMotor = frame.rightMotor = 0.0f;
}

// Takes the owner as it stands, including anything an animation has already added. If base x is 10
// and an offset of 5 put it at 15, capturing now makes 15 the base and the next full update of
// that offset gives 20.
void UIAnimationPlayer::CaptureBase() {
    if (!m_owner) return;
    ReadOwner(m_base);
    m_baseCaptured = true;
    m_written.holds = false;
}

bool UIAnimationPlayer::AtRest(const UIAnimation& animation, float before) const {
    const Written& w = m_written;
    // The step must not have moved the time either: after a jump, playing can land back on the
    // written time, and that step still has events to fire.
    if (!w.holds || w.animation != &animation || w.revision != animation.revision || m_time != w.time ||
        before != m_time)
        return false;
    // The motors follow the pad's own state, read each step.
    if (cfg_Rumble && (animation.channelMask & UIANIM_MOTORS)) return false;
    // Skipping the region write is allowed only when the owner reports that repeating it would do
    // nothing but store.
    if (!m_owner->RegionRewriteStoresOnly()) return false;
    // Exact comparison is intended, as the record holds the very values written. An owner changed
    // by other code, or one that returns something different from what it was given, takes the
    // full path.
    const UIRegion& r = m_owner->GetLayoutRegion();
    if (r.x != w.x || r.y != w.y || r.width != w.width || r.height != w.height || r.xMode != w.modes[0] ||
        r.yMode != w.modes[1] || r.widthMode != w.modes[2] || r.heightMode != w.modes[3])
        return false;
    const Quarn3D_Color colour = m_owner->GetColor();
    if (colour.r != w.red || colour.g != w.green || colour.b != w.blue || m_owner->GetAlpha() != w.alpha)
        return false;
    Rect2f source(0.0f, 0.0f, 0.0f, 0.0f);
    float angle = 0.0f;
    m_owner->GetAnimatedSource(source, angle);
    return source.x == w.sourceX && source.y == w.sourceY && source.width == w.sourceWidth &&
           source.height == w.sourceHeight && angle == w.angle;
}

void UIAnimationPlayer::Update(float dt) {
    UIAnimation* animation = m_animation.Get();
    if (!m_owner || !animation) return;
    // Kept for AtRest and for finding the key frames this step passes.
    const float before = m_time;
    if (!m_baseCaptured) CaptureBase();

    if (m_playing) {
        // Clamping makes the time land exactly on the target: 1.9 plus 0.2 towards 2 gives 2, and
        // later steps stay there. Going back, the upper bound also pulls in a time left beyond the
        // length of a shorter animation.
        if (m_time < m_targetTime)
            m_time = std::clamp(m_time + dt * m_speed, 0.0f, m_targetTime);
        else if (m_time > m_targetTime)
            m_time =
                std::clamp(m_time - dt * m_speed, m_targetTime, std::max(m_targetTime, animation->length));
    }
    // At rest over values the owner still holds: the evaluation and the
    // region and colour writes would repeat themselves. The source is
    // written again, as every step does (a sprite resolves its texture
    // coordinates again on that write).
    if (AtRest(*animation, before)) {
        const Written& w = m_written;
        m_owner->SetAnimatedSource(Rect2f(w.sourceX, w.sourceY, w.sourceWidth, w.sourceHeight), w.angle);
        return;
    }

    // The working frame starts from the owner's values (motors 0); a
    // relative animation's region, source and angle start from 0 instead.
    ChannelValues work;
    const Quarn3D_Color colour = m_owner->GetColor();
    work.red = colour.r;
    work.green = colour.g;
    work.blue = colour.b;
    const float alpha = m_owner->GetAlpha();
    work.alpha = alpha;
    // Refilled from this player's base on each full step, so nothing another player of the same
    // animation left there is used.
    AnimationKeyFrame& start = *animation->keyFrames.front();
    // In a relative animation region, source and angle are offsets, while colour and alpha remain
    // absolute. A key frame with x 50 puts an owner of base x 100 at 150, but its red replaces the
    // owner's red.
    if (animation->relative) {
        start.red = m_base.red;
        start.green = m_base.green;
        start.blue = m_base.blue;
        start.alpha = m_base.alpha;
        EvaluateChannels(*animation, m_time, work);
        // Channels outside the mask are still 0 here, so the sum writes the base back. An
        // animation of x alone thus also resets y and size to the base, undoing changes made
        // elsewhere until CaptureBase is called again.
        work.region.x += m_base.region.x;
        work.region.y += m_base.region.y;
        work.region.width += m_base.region.width;
        work.region.height += m_base.region.height;
        work.source.x += m_base.source.x;
        work.source.y += m_base.source.y;
        work.source.width += m_base.source.width;
        work.source.height += m_base.source.height;
        work.angle += m_base.angle;
    } else {
        // An absolute animation starts from the owner's live values instead, so channels outside
        // the mask keep changes made elsewhere.
        const UIRegion& r = m_owner->GetLayoutRegion();
        work.region = {r.x, r.y, r.width, r.height};
        Rect2f source(0.0f, 0.0f, 0.0f, 0.0f);
        m_owner->GetAnimatedSource(source, work.angle);
        work.source = {source.x, source.y, source.width, source.height};
        // The first key frame keeps its name and time.
        start.CopyChannels(m_base);
        EvaluateChannels(*animation, m_time, work);
    }

    // Starts from the current region to preserve its four modes; only the numbers are replaced.
    UIRegion region = m_owner->GetLayoutRegion();
    region.x = work.region.x;
    region.y = work.region.y;
    region.width = work.region.width;
    region.height = work.region.height;
    m_owner->SetLayoutRegion(region);
    m_owner->SetAnimatedSource(Rect2f(work.source.x, work.source.y, work.source.width, work.source.height),
                               work.angle);
    // Colour and alpha setters only store: an unchanged value is not
    // written again.
    if (colour.r != work.red || colour.g != work.green || colour.b != work.blue)
        m_owner->SetColor(Quarn3D_Color(work.red, work.green, work.blue));
    if (alpha != work.alpha) m_owner->SetAlpha(work.alpha);
    // Records what was written instead of reading it back, so AtRest can notice when the owner no
    // longer holds it.
    Written& w = m_written;
    w.holds = true;
    w.animation = animation;
    w.revision = animation->revision;
    w.time = m_time;
    w.x = region.x;
    w.y = region.y;
    w.width = region.width;
    w.height = region.height;
    w.modes[0] = region.xMode;
    w.modes[1] = region.yMode;
    w.modes[2] = region.widthMode;
    w.modes[3] = region.heightMode;
    w.sourceX = work.source.x;
    w.sourceY = work.source.y;
    w.sourceWidth = work.source.width;
    w.sourceHeight = work.source.height;
    w.angle = work.angle;
    w.red = work.red;
    w.green = work.green;
    w.blue = work.blue;
    w.alpha = work.alpha;

    if (cfg_Rumble && (animation->channelMask & UIANIM_MOTORS)) {
        float low = 0.0f, high = 0.0f;
        // Compared with the pad's current state, not with the last write, so the motors are set
        // again if something else changed them.
        ControllerGetRumble(&low, &high);
        if (work.leftMotor != low || work.rightMotor != high) {
            const Transport* transport = Transport::GetSessionTransport();
            const bool vibration = g_pUserProfile && g_pUserProfile->m_game.vibration;
            const bool running = transport && transport->IsGameRunning() && !transport->IsPaused() &&
                                 !transport->IsScriptedSequence();
            // Rumble needs a playing animation, the profile's vibration setting and a running game
            // that is neither paused nor in a scripted sequence. Otherwise the motors are set to
            // 0.
            if (m_playing && vibration && running)
                ControllerSetRumble(work.leftMotor, work.rightMotor);
            else
                ControllerSetRumble(0.0f, 0.0f);
        }
    }

    // Has to stay last: handlers see the owner with this step's values in place, and they may
    // rebind the player or destroy the owner or animation, so nothing may use them afterwards.
    animation->FireKeyFrameEvents(before, m_time, m_owner);
}
