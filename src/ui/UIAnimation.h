// Key-frame animations of interface components: an animation moves and
// resizes a component's region, changes its colour and alpha, a sprite's
// texture rectangle and angle, drives the game pad's two rumble motors, and
// posts event lists when playback passes a key frame. Every component plays
// one animation at a time through its embedded player.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/LSafePointer.h"
#include "core/Rect2f.h"

class LXMLElement;
class StandardComponent;
class UIEvent;

enum UIAnimationChannel : int32_t {
    UIANIM_RED = 0x1,
    UIANIM_GREEN = 0x2,
    UIANIM_BLUE = 0x4,
    UIANIM_ALPHA = 0x8,
    UIANIM_X = 0x10,
    UIANIM_Y = 0x20,
    UIANIM_WIDTH = 0x40,
    UIANIM_HEIGHT = 0x80,
    UIANIM_ANGLE = 0x100,
    UIANIM_SRC_X = 0x200,
    UIANIM_SRC_Y = 0x400,
    UIANIM_SRC_W = 0x800,
    UIANIM_SRC_H = 0x1000,
    UIANIM_MOTOR_LEFT = 0x2000,
    UIANIM_MOTOR_RIGHT = 0x4000,
    UIANIM_MOTORS = 0x6000,
};

// "cfg_Rumble": animations may drive the pad's motors.
extern int cfg_Rumble;

class AnimationKeyFrame {
public:
    AnimationKeyFrame() = default;
    virtual ~AnimationKeyFrame();
    // Copies the values; the event lists stay with the source.
    AnimationKeyFrame(const AnimationKeyFrame& other);
    AnimationKeyFrame& operator=(const AnimationKeyFrame& other);
    // The values but the name and the time.
    void CopyChannels(const AnimationKeyFrame& other);

    std::string name;
    float time = 0.0f;
    Rect2f region{0.0f, 0.0f, 0.0f, 0.0f};
    float angle = 0.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    float alpha = 0.0f;
    Rect2f source{0.0f, 0.0f, 0.0f, 0.0f};
    float leftMotor = 0.0f, rightMotor = 0.0f;
    // Shared, so a firing keeps its events while a handler replaces the
    // animation.
    std::vector<std::shared_ptr<UIEvent>> forwardEvents;
    std::vector<std::shared_ptr<UIEvent>> backwardEvents;
    std::vector<std::shared_ptr<UIEvent>> alwaysEvents;

    // The value of one channel bit (the layout reader's way in; updates
    // step the channels they play directly).
    float& Channel(int32_t bit);
};

// Players hold their animation through a safe pointer: an animation its
// owner deletes (a re-read layout) leaves no player aimed at it.
class UIAnimation : public LSafePointedTo<UIAnimation> {
public:
    enum Aspect : int32_t { ASPECT_LINEAR = 0, ASPECT_SPLINE = 2, ASPECT_DISCREET = 3 };
    enum Time : int32_t { TIME_LINEAR = 0, TIME_SINE = 1 };

    UIAnimation();
    virtual ~UIAnimation();
    UIAnimation(const UIAnimation&) = delete;
    UIAnimation& operator=(const UIAnimation&) = delete;

    void ReadXml(const LXMLElement* element);
    AnimationKeyFrame* FindKeyFrame(const char* name);
    void Evaluate(float time, AnimationKeyFrame& out) const;
    void FireKeyFrameEvents(float from, float to, StandardComponent* component);
    // The time the warp gives for t (linear or sine).
    float WarpTime(float t) const;

    std::string name;
    std::vector<AnimationKeyFrame*> keyFrames;
    int32_t channelMask = 0;
    float length = 0.0f;
    int32_t aspectInterpolation = ASPECT_LINEAR;
    int32_t timeInterpolation = TIME_LINEAR;
    float overshootFactor = 1.0f;
    bool relative = true;
    // Moves with each read of the key frames: a player at rest over them
    // evaluates again.
    uint32_t revision = 0;
};

class UIAnimationPlayer {
public:
    UIAnimationPlayer() = default;
    virtual ~UIAnimationPlayer() = default;
    UIAnimationPlayer(const UIAnimationPlayer&) = delete;
    UIAnimationPlayer& operator=(const UIAnimationPlayer&) = delete;

    virtual void Update(float dt);

    void Bind(StandardComponent* component);
    void SetAnimation(UIAnimation* animation);
    UIAnimation* GetAnimation() const { return m_animation.Get(); }
    // Nothing to update: no owner or no animation.
    bool IsIdle() const { return !m_owner || !m_animation; }
    bool IsStopped() const { return !m_playing; }
    void Stop() { m_playing = false; }
    void PlayForward();
    void PlayBackward();
    void SetSpeed(float speed) { m_speed = speed; }
    void SetFrameTime(float t, bool playTo);
    void SetFramePercent(float fraction, bool playTo);
    void SetFrameByName(const char* keyFrame, bool playTo);
    void ForgetBase() {
        m_baseCaptured = false;
        m_written.holds = false;
    }
    void CaptureBase();

    float GetTime() const { return m_time; }
    float GetTargetTime() const { return m_targetTime; }
    float GetSpeed() const { return m_speed; }

private:
    // The owner's current values into a key frame (motors 0).
    void ReadOwner(AnimationKeyFrame& frame) const;
    // The last full step's writes still stand and nothing it read moved: a
    // step now would write the same values again.
    bool AtRest(const UIAnimation& animation, float before) const;

    float m_time = 0.0f;
    float m_targetTime = 0.0f;
    float m_speed = 1.0f;
    bool m_playing = false;
    StandardComponent* m_owner = nullptr;
    LSafePointer<UIAnimation> m_animation;
    // What the last full step wrote into the owner, at which time, from
    // which animation and revision of it.
    struct Written {
        bool holds = false;
        const UIAnimation* animation = nullptr;
        uint32_t revision = 0;
        float time = 0.0f;
        float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
        int modes[4] = {};
        float sourceX = 0.0f, sourceY = 0.0f, sourceWidth = 0.0f, sourceHeight = 0.0f;
        float angle = 0.0f;
        float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
    } m_written;
    AnimationKeyFrame m_base;
    bool m_baseCaptured = false;
};
