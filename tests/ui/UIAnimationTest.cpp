// Key-frame animations read from layout text, evaluated, played on a
// component and driven by the animation messages.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "ui/StandardSprite.h"
#include "ui/UIAnimation.h"

namespace {

// The parsed document dies when this returns, so the animation handed to the caller must not point
// into the XML; the tests go on reading its name, frames and events after that. The caller owns
// the result, which matters where a test lets it go out of scope to see a player react.
std::unique_ptr<UIAnimation> Read(const char* xml) {
    auto doc = ParseXml(xml);
    auto animation = std::make_unique<UIAnimation>();
    animation->ReadXml(doc->FirstChildElement());
    return animation;
}

// Records the triggers fired and the events handled.
class Recorder : public StandardContainer {
public:
    Recorder() : StandardContainer(nullptr) {}
    // Both overrides write their line before passing the call on, so the log keeps calling order
    // even when the base class answers a trigger or event by raising others: the outer entry
    // stands ahead of the ones it causes. The base result is returned unchanged, so recording does
    // not alter behaviour.
    int FireEvent(const char* trigger, const void* context) override {
        log.push_back(std::string("fire ") + trigger);
        return StandardContainer::FireEvent(trigger, context);
    }
    bool HandleEvent(UIEvent* event) override {
        log.push_back(std::string("event ") + event->GetType().GetName());
        return StandardContainer::HandleEvent(event);
    }
    std::vector<std::string> log;
};

// Delivers one message the way layout text spells it, synchronously. The document is declared
// before the event and so is destroyed after it, which keeps the element valid for as long as the
// event may look at it.
void Send(StandardComponent& c, const char* xml) {
    auto doc = ParseXml(xml);
    UIEvent event(doc->FirstChildElement());
    c.HandleEvent(&event);
}

}  // namespace

TEST(UIAnimation, ReadingKeepsTheStartFramesValuesAndTakesTheLastTimeAsLength) {
    // The layout uses two spellings of the frame time, "time" and "t", and the width channel is
    // written "u" inside Region. The overshoot attribute is spelled "overshotFactor" in layouts
    // although the field is overshootFactor, so the name here has to match the layout spelling.
    auto a = Read(R"(<A name="slide" aspectInterpolation="spline" timeInterpolation="sin" overshotFactor="2">
        <Start><Region x="50"/><Forward><UI_SET_NAME val="x"/></Forward></Start>
        <Far time="2"><Region x="10" u="4"/><Color r="300" a="128"/></Far>
        <Back t="1" angle="90"><Src w="8"/><Motor left="0.5"/></Back>
      </A>)");
    EXPECT_EQ(a->name, "slide");
    // No type attribute is given, so this checks the default; the last line of the test checks
    // that "absolute" turns it off.
    EXPECT_TRUE(a->relative);
    EXPECT_EQ(a->aspectInterpolation, UIAnimation::ASPECT_SPLINE);
    EXPECT_EQ(a->timeInterpolation, UIAnimation::TIME_SINE);
    EXPECT_FLOAT_EQ(a->overshootFactor, 2.0f);
    // Start, Far and Back. Start does not add a frame of its own: a layout without that element
    // still gets a first frame at time 0, as the tests with one frame element and two key frames
    // show.
    ASSERT_EQ(a->keyFrames.size(), 3u);
    EXPECT_FLOAT_EQ(a->keyFrames[0]->region.x, 0.0f) << "the Start element's channels are not read";
    EXPECT_EQ(a->keyFrames[0]->forwardEvents.size(), 1u);
    EXPECT_FLOAT_EQ(a->length, 1.0f) << "times 2 then 1: the last in the document";
    // The mask is the union over the frames: x, width, red and alpha come from Far, angle, source
    // width and left motor from Back. A channel named by just one frame is therefore played over
    // the whole animation.
    EXPECT_EQ(a->channelMask, UIANIM_X | UIANIM_WIDTH | UIANIM_RED | UIANIM_ALPHA | UIANIM_ANGLE |
                                  UIANIM_SRC_W | UIANIM_MOTOR_LEFT);
    // Layout angles are degrees and are kept as radians: 90 becomes pi / 2.
    EXPECT_NEAR(a->keyFrames[2]->angle, 3.14159265f / 2.0f, 1e-5f);
    // Layout colours and alpha run from 0 to 255 and are kept as fractions, so 128 becomes about
    // 0.502.
    EXPECT_FLOAT_EQ(a->keyFrames[1]->alpha, 128.0f / 255.0f);
    EXPECT_EQ(Read(R"(<A type="absolute"/>)")->relative, false);
}

namespace {

// A key frame's fifteen channels in bit order (red first, right motor last).
std::vector<float*> ChannelsOf(AnimationKeyFrame& f) {
    // The pointers lead into the frame passed in, so it must outlive the vector. The order has to
    // match the rows of the channel test and the first thirteen values of ShownBy, because the
    // tests compare all three by index.
    return {&f.red,      &f.green,        &f.blue,          &f.alpha,     &f.region.x,
            &f.region.y, &f.region.width, &f.region.height, &f.angle,     &f.source.x,
            &f.source.y, &f.source.width, &f.source.height, &f.leftMotor, &f.rightMotor};
}

// What a sprite shows of the same channels (no motors).
std::vector<float> ShownBy(const StandardSprite& sprite) {
    // Region and colour come from the layout side of the sprite, while source rectangle and angle
    // are filled in by one call through reference arguments. The angle goes to index 8, between
    // region and source, to keep the key frame's channel order.
    const UIRegion& r = sprite.GetLayoutRegion();
    const Quarn3D_Color c = sprite.GetColor();
    Rect2f source;
    float angle = 0.0f;
    sprite.GetAnimatedSource(source, angle);
    return {c.r,      c.g,   c.b,      sprite.GetAlpha(), r.x,          r.y,          r.width,
            r.height, angle, source.x, source.y,          source.width, source.height};
}

}  // namespace

// Each channel of the layout lands in its own value, is the only one an
// evaluation moves, and moves only its own part of a playing sprite: by an
// offset from where it started (relative) or from there to the key frame
// (absolute), colours and alpha both ways from the start.
TEST(UIAnimation, EachChannelIsReadEvaluatedAndPlayedIntoItsOwnValue) {
    // One row per channel: the mask bit, the layout that sets that channel alone, and the number
    // it should be read as. Colour rows are scaled by 255, so 102 reads as 0.4. The angle row has
    // no child element because the angle is an attribute of the frame itself, added when the frame
    // text is built.
    struct Row {
        int32_t bit;
        const char* xml;
        float value;
    } const rows[] = {
        {UIANIM_RED, R"(<Color r="102"/>)", 0.4f},
        {UIANIM_GREEN, R"(<Color g="153"/>)", 0.6f},
        {UIANIM_BLUE, R"(<Color b="204"/>)", 0.8f},
        {UIANIM_ALPHA, R"(<Color a="51"/>)", 0.2f},
        {UIANIM_X, R"(<Region x="12"/>)", 12.0f},
        {UIANIM_Y, R"(<Region y="14"/>)", 14.0f},
        {UIANIM_WIDTH, R"(<Region u="16"/>)", 16.0f},
        {UIANIM_HEIGHT, R"(<Region v="18"/>)", 18.0f},
        {UIANIM_ANGLE, "", 3.14159265f / 2.0f},
        {UIANIM_SRC_X, R"(<Src x="22"/>)", 22.0f},
        {UIANIM_SRC_Y, R"(<Src y="24"/>)", 24.0f},
        {UIANIM_SRC_W, R"(<Src w="26"/>)", 26.0f},
        {UIANIM_SRC_H, R"(<Src h="28"/>)", 28.0f},
        {UIANIM_MOTOR_LEFT, R"(<Motor left="0.5"/>)", 0.5f},
        {UIANIM_MOTOR_RIGHT, R"(<Motor right="0.75"/>)", 0.75f},
    };
    // Where the sprite starts, in the order of ShownBy: colour at 0 to 2, alpha at 3, region at 4
    // to 7, angle at 8 and source at 9 to 12. Its size also marks where the sprite's channels end
    // and the motors begin.
    const std::vector<float> base = {0.2f,  0.3f, 0.4f, 0.6f, 10.0f, 20.0f, 30.0f,
                                     40.0f, 0.1f, 1.0f, 2.0f, 3.0f,  4.0f};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // The frame lies at time 2 and everything below looks at time 1, so each expected value is
        // half the way; that is where the factors of 0.5 come from.
        const std::string frame = std::string(R"(<E time="2")") +
                                  (row.bit == UIANIM_ANGLE ? R"( angle="90")" : "") + ">" + row.xml + "</E>";
        auto a = Read(("<A>" + frame + "</A>").c_str());
        EXPECT_EQ(a->channelMask, row.bit) << i;
        // The first frame at time 0, which the layout does not spell out, and E.
        ASSERT_EQ(a->keyFrames.size(), 2u);
        const std::vector<float*> read = ChannelsOf(*a->keyFrames[1]);
        AnimationKeyFrame out;
        const std::vector<float*> evaluated = ChannelsOf(out);
        // Every channel gets a known value first, so that one the evaluation should leave alone
        // must still hold 0.25 afterwards, while the row's own channel holds half its target: 6
        // for x = 12.
        for (float* v : evaluated) *v = 0.25f;
        a->Evaluate(1.0f, out);
        for (size_t k = 0; k < read.size(); ++k) {
            EXPECT_NEAR(*read[k], k == i ? row.value : 0.0f, 1e-5f) << i << " read into " << k;
            EXPECT_NEAR(*evaluated[k], k == i ? row.value * 0.5f : 0.25f, 1e-5f)
                << i << " evaluated into " << k;
        }
        if (i >= base.size()) continue;  // motors drive the pad, not the sprite
        for (const char* type : {"relative", "absolute"}) {
            auto doc = ParseXml((std::string(R"(<S><Animations><A name="a" type=")") + type + R"(">)" +
                                 frame + "</A></Animations></S>")
                                    .c_str());
            StandardSprite sprite(nullptr);
            sprite.ReadProperties(doc->FirstChildElement());
            // The starting values are set after the layout is read and before the player is bound,
            // so they are the start the animation is measured from.
            sprite.SetRegion(Rect2f(base[4], base[5], base[6], base[7]));
            sprite.SetColor(Quarn3D_Color(base[0], base[1], base[2]));
            sprite.SetAlpha(base[3]);
            sprite.SetAnimatedSource(Rect2f(base[9], base[10], base[11], base[12]), base[8]);
            UIAnimationPlayer& player = sprite.GetAnimationPlayer();
            player.SetAnimation(sprite.FindAnimation("a"));
            player.Bind(&sprite);
            player.SetFrameTime(1.0f, false);
            player.Update(0.0f);
            player.Update(0.0f);  // a step that moves nothing leaves it there
            // Indexes 0 to 3 are colour and alpha, which go towards the key frame's value in both
            // types; from index 4 on a relative animation adds to the start instead.
            const bool offset = std::string(type) == "relative" && i >= 4;
            const std::vector<float> shown = ShownBy(sprite);
            for (size_t k = 0; k < shown.size(); ++k) {
                // With x starting at 10 and a key frame of 12, halfway gives 10 + 6 = 16 when
                // relative and 10 + (12 - 10) * 0.5 = 11 when absolute. Alpha goes from 0.6
                // towards 0.2 and shows 0.4 either way.
                const float expected = k != i   ? base[k]
                                       : offset ? base[k] + row.value * 0.5f
                                                : base[k] + (row.value - base[k]) * 0.5f;
                EXPECT_NEAR(shown[k], expected, 1e-5f) << type << " " << i << " shown in " << k;
            }
        }
    }
}

namespace {

// A sprite that counts the region writes reaching it.
class CountingSprite : public StandardSprite {
public:
    CountingSprite() : StandardSprite(nullptr) {}
    // Counts each call, whether or not the region differs from the last one, so a redundant write
    // shows up as well. The base still gets the region and the sprite behaves as usual.
    void SetLayoutRegion(const UIRegion& region) override {
        ++regionWrites;
        StandardSprite::SetLayoutRegion(region);
    }
    int regionWrites = 0;
};

}  // namespace

// An animation resting at its end holds its channels against every other
// write, as each step re-evaluating it would: the step after a write puts
// the played channels back and leaves the others as written (absolute) or
// at the start (relative); a new time plays again. At rest, with nothing
// written meanwhile, a step writes no region.
TEST(UIAnimation, AnAnimationAtRestHoldsItsChannelsAgainstOtherWrites) {
    using Values = std::vector<float>;  // as ShownBy
    using Changes = std::vector<std::pair<size_t, float>>;
    struct Row {
        const char* what;
        // A plain function pointer: the lambdas in the table capture nothing and act on just the
        // sprite and player they are handed.
        void (*write)(StandardSprite&, UIAnimationPlayer&);
        // An empty list means the sprite must return to its resting values entirely. The region
        // row writes x = 7 and y = 9: x is played and goes back in both types, y keeps 9 when
        // absolute but returns to 20 when relative. The colour row keeps its written red, green
        // and blue in both types.
        Changes absolute, relative;  // from the resting values
    } const rows[] = {
        {"nothing", [](StandardSprite&, UIAnimationPlayer&) {}, {}, {}},
        {"alpha", [](StandardSprite& s, UIAnimationPlayer&) { s.SetAlpha(0.9f); }, {}, {}},
        {"colour",
         [](StandardSprite& s, UIAnimationPlayer&) { s.SetColor(Quarn3D_Color(0.7f, 0.8f, 0.9f)); },
         {{0, 0.7f}, {1, 0.8f}, {2, 0.9f}},
         {{0, 0.7f}, {1, 0.8f}, {2, 0.9f}}},
        {"region",
         [](StandardSprite& s, UIAnimationPlayer&) { s.SetRegion(Rect2f(7.0f, 9.0f, 30.0f, 40.0f)); },
         {{5, 9.0f}},
         {}},
        {"source",
         [](StandardSprite& s, UIAnimationPlayer&) {
             // Writes source x, source y and angle at once. Source x is played and is put back; y
             // = 5 and the angle 0.7 stay when absolute and return to 2 and 0.1 when relative.
             s.SetAnimatedSource(Rect2f(3.0f, 5.0f, 3.0f, 4.0f), 0.7f);
         },
         {{8, 0.7f}, {10, 5.0f}},
         {}},
        {"time",
         [](StandardSprite&, UIAnimationPlayer& p) { p.SetFrameTime(0.5f, false); },
         {{3, 0.4f}, {4, 30.0f}, {9, 11.5f}},
         {{3, 0.4f}, {4, 35.0f}, {9, 12.0f}}},
    };
    // The played channels stand at the key frame's own values: alpha 51 / 255 = 0.2, x = 50,
    // source x = 22. The rest are the starting values set in the loop below.
    const Values restAbsolute = {0.2f,  0.3f, 0.4f,  0.2f, 50.0f, 20.0f, 30.0f,
                                 40.0f, 0.1f, 22.0f, 2.0f, 3.0f,  4.0f};
    // Here x and source x are offsets from the start, 10 + 50 = 60 and 1 + 22 = 23, while alpha
    // ends at 0.2 as in the absolute case.
    const Values restRelative = {0.2f,  0.3f, 0.4f,  0.2f, 60.0f, 20.0f, 30.0f,
                                 40.0f, 0.1f, 23.0f, 2.0f, 3.0f,  4.0f};
    for (const Row& row : rows) {
        for (const char* type : {"absolute", "relative"}) {
            const bool absolute = std::string(type) == "absolute";
            auto doc = ParseXml((std::string(R"(<S><Animations><A name="a" type=")") + type +
                                 R"("><End time="1"><Region x="50"/><Color a="51"/><Src x="22"/></End></A>)" +
                                 "</Animations></S>")
                                    .c_str());
            CountingSprite sprite;
            sprite.ReadProperties(doc->FirstChildElement());
            sprite.SetRegion(Rect2f(10.0f, 20.0f, 30.0f, 40.0f));
            sprite.SetColor(Quarn3D_Color(0.2f, 0.3f, 0.4f));
            sprite.SetAlpha(0.6f);
            sprite.SetAnimatedSource(Rect2f(1.0f, 2.0f, 3.0f, 4.0f), 0.1f);
            UIAnimationPlayer& player = sprite.GetAnimationPlayer();
            player.SetAnimation(sprite.FindAnimation("a"));
            player.Bind(&sprite);
            player.PlayForward();
            // One and a half seconds against a length of 1: the second step reaches the end and
            // the third already runs at rest.
            for (int i = 0; i < 3; ++i) player.Update(0.5f);
            const Values& rest = absolute ? restAbsolute : restRelative;
            Values shown = ShownBy(sprite);
            for (size_t k = 0; k < rest.size(); ++k)
                ASSERT_NEAR(shown[k], rest[k], 1e-5f) << type << " " << k;
            // Writes made during setup and playing must not count, so the counter starts over once
            // the sprite is known to rest.
            sprite.regionWrites = 0;
            // Time passes in this step, yet the player is already at its target, so there is
            // nothing to move.
            player.Update(0.016f);
            EXPECT_EQ(sprite.regionWrites, 0) << type << ": a step at rest writes its region again";

            row.write(sprite, player);
            Values expected = rest;
            // Starts from the resting values and replaces the listed ones. For the time row,
            // halfway along, x is 10 + (50 - 10) * 0.5 = 30 when absolute and 10 + 25 = 35 when
            // relative; source x is 11.5 and 12, alpha 0.4 in both.
            for (const auto& [k, v] : absolute ? row.absolute : row.relative) expected[k] = v;
            for (int step = 0; step < 2; ++step) {  // and it stays there
                // A step of 0 seconds leaves the position alone, so a change on the sprite comes
                // from re-applying the animation and not from playing on.
                player.Update(0.0f);
                shown = ShownBy(sprite);
                for (size_t k = 0; k < expected.size(); ++k)
                    EXPECT_NEAR(shown[k], expected[k], 1e-5f)
                        << row.what << " " << type << " step " << step << " value " << k;
            }
        }
    }
}

TEST(UIAnimation, LinearEvaluationHoldsTheLastFrameAndClampsColours) {
    auto a = Read(R"(<A><Mid time="1"><Region x="10"/><Color r="510"/></Mid>
                        <End time="2"><Region x="30"/><Color r="0"/></End></A>)");
    struct Case {
        float t, x;
    } const cases[] = {{0.0f, 0.0f},  {0.5f, 5.0f},  {1.0f, 10.0f},
                       {1.5f, 20.0f}, {2.0f, 30.0f}, {5.0f, 30.0f}};
    for (const Case& c : cases) {
        AnimationKeyFrame out;
        a->Evaluate(c.t, out);
        EXPECT_FLOAT_EQ(out.region.x, c.x) << c.t;
        EXPECT_LE(out.red, 1.0f);
    }
    AnimationKeyFrame out;
    a->Evaluate(1.0f, out);
    EXPECT_FLOAT_EQ(out.red, 1.0f) << "510 / 255 clamped";
    // Channels outside the mask keep what the frame held.
    out.source.x = 7.0f;
    a->Evaluate(1.5f, out);
    EXPECT_FLOAT_EQ(out.source.x, 7.0f);
    // Nothing for a length of 0.
    auto flat = Read(R"(<A><Zero time="0"><Region x="10"/></Zero></A>)");
    AnimationKeyFrame untouched;
    untouched.region.x = 3.0f;
    flat->Evaluate(0.0f, untouched);
    EXPECT_FLOAT_EQ(untouched.region.x, 3.0f);
}

// The warp maps a time within the length to another time, here over 4 seconds. With a factor of 1
// the two ends and the middle stay put, and a quarter of the way in the warped time lags behind
// the real one.
TEST(UIAnimation, SineWarpMeetsTheMiddleAndFallsBackToLinearForAnEvenFactor) {
    auto a = Read(R"(<A timeInterpolation="sin" overshotFactor="1"><E time="4"><Region x="4"/></E></A>)");
    EXPECT_NEAR(a->WarpTime(2.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(a->WarpTime(0.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(a->WarpTime(4.0f), 4.0f, 1e-5f);
    EXPECT_LT(a->WarpTime(1.0f), 1.0f) << "eases in";
    for (const char* factor : {"2", "4"}) {
        auto even = Read((std::string(R"(<A timeInterpolation="sin" overshotFactor=")") + factor +
                          R"("><E time="4"><Region x="4"/></E></A>)")
                             .c_str());
        // All three times lie past the middle of the 4 seconds, where an even factor must hand the
        // time back unchanged.
        for (float t : {2.5f, 3.0f, 3.9f}) {
            EXPECT_TRUE(std::isfinite(even->WarpTime(t))) << factor;
            EXPECT_FLOAT_EQ(even->WarpTime(t), t) << factor;
        }
    }
}

TEST(UIAnimation, SplineThroughEqualTimesAndDiscreetSteps) {
    // Together with the first frame this gives four key frames at times 0, 0, 1 and 2, so the
    // first segment has no duration and would be a division by zero if its length were used
    // unchecked.
    auto spline = Read(R"(<A aspectInterpolation="spline">
        <Same time="0"><Region x="5"/></Same><B time="1"><Region x="10"/></B><C time="2"><Region x="20"/></C></A>)");
    AnimationKeyFrame out;
    // Before the first frame the segment is Start to "Same", both at time 0.
    spline->Evaluate(-0.5f, out);
    EXPECT_FLOAT_EQ(out.region.x, 0.0f) << "u is 0 on a segment of equal times";
    spline->Evaluate(1.0f, out);
    EXPECT_FLOAT_EQ(out.region.x, 10.0f) << "a spline passes through its key frames";
    // Just the result being finite is asked here, not a particular position.
    spline->Evaluate(5.5f, out);  // beyond the length: wrapped into the last segment
    EXPECT_TRUE(std::isfinite(out.region.x));

    // Discrete interpolation holds the value of the frame last reached: x stays 0 until time 1, is
    // 10 until time 2 and then 20, with no values in between. The layout word is spelled
    // "discreet".
    auto steps = Read(R"(<A aspectInterpolation="discreet"><B time="1"><Region x="10"/></B>
                          <C time="2"><Region x="20"/></C></A>)");
    for (auto [t, x] : {std::pair{0.5f, 0.0f}, {1.5f, 10.0f}, {2.0f, 20.0f}}) {
        steps->Evaluate(t, out);
        EXPECT_FLOAT_EQ(out.region.x, x) << t;
    }
}

// Covers the player's position by fraction and by time, its clamping, and a relative move of a
// container that does not start at the origin.
TEST(UIAnimation, PlayerPositionsAndRelativeRegions) {
    Recorder owner;
    owner.SetRegion(Rect2f(100.0f, 50.0f, 20.0f, 20.0f));
    Send(owner, "<UI_SET_NAME val=\"panel\"/>");
    auto doc = ParseXml(R"(<Panel><Animations><A name="move"><End time="4"><Region x="10"/></End></A>
                           </Animations></Panel>)");
    owner.ReadProperties(doc->FirstChildElement());
    UIAnimation* move = owner.FindAnimation("move");
    ASSERT_NE(move, nullptr);
    UIAnimationPlayer& player = owner.GetAnimationPlayer();
    player.SetAnimation(move);
    player.Bind(&owner);
    // The percentage is a fraction from 0 to 1 of the length: 0.5 of 4 seconds is 2.
    player.SetFramePercent(0.5f, false);
    EXPECT_FLOAT_EQ(player.GetTime(), 2.0f);
    player.SetFrameTime(9.0f, false);
    EXPECT_FLOAT_EQ(player.GetTime(), 4.0f) << "clamped to the length";
    // Goes back to the start first; the clamped position above is already the end, which leaves no
    // way to play forwards.
    player.SetFrameTime(0.0f, false);
    player.PlayForward();
    // Five seconds in all against a length of 4, so the last two steps run at the target and must
    // not carry the region further.
    for (int i = 0; i < 10; ++i) player.Update(0.5f);
    EXPECT_FLOAT_EQ(player.GetTime(), 4.0f);
    EXPECT_FLOAT_EQ(owner.GetRegion().x, 110.0f) << "10 right of where it started";
    EXPECT_FALSE(player.IsStopped()) << "playing stays on at the target";
}

// A trigger is named after the key frame plus the direction of travel. For each frame crossed, the
// trigger comes first, then the events of that direction, then those under Events, which are sent
// both ways.
TEST(UIAnimation, KeyFramesFireForwardsAndBackwardsOnClosedIntervals) {
    Recorder owner;
    auto doc = ParseXml(R"(<Panel><Animations><A name="blink">
        <Mark time="1"><Forward><UI_SET_VISIBLE val="true"/></Forward><Backward><UI_SET_ALPHA val="0"/></Backward>
          <Events><UI_SET_NAME val="p"/></Events></Mark>
        <End time="2"><Color a="255"/></End></A></Animations></Panel>)");
    owner.ReadProperties(doc->FirstChildElement());
    UIAnimation* blink = owner.FindAnimation("blink");
    ASSERT_NE(blink, nullptr);
    // Going from 2 back to 0.5 meets End first and Mark second, so frames fire in the order they
    // are passed. End lies exactly on the starting time and still fires; having no events of its
    // own, it logs just the trigger.
    blink->FireKeyFrameEvents(2.0f, 0.5f, &owner);
    EXPECT_EQ(owner.log, (std::vector<std::string>{"fire EndBackward", "fire MarkBackward",
                                                   "event UI_SET_ALPHA", "event UI_SET_NAME"}));
    owner.log.clear();
    blink->FireKeyFrameEvents(0.5f, 1.0f, &owner);
    blink->FireKeyFrameEvents(1.0f, 1.5f, &owner);  // ended on the frame: fires again moving away
    EXPECT_EQ(owner.log,
              (std::vector<std::string>{"fire MarkForward", "event UI_SET_VISIBLE", "event UI_SET_NAME",
                                        "fire MarkForward", "event UI_SET_VISIBLE", "event UI_SET_NAME"}));
    owner.log.clear();
    // Start and end are the same time and no key frame lies at 1.5, so nothing is crossed.
    blink->FireKeyFrameEvents(1.5f, 1.5f, &owner);
    EXPECT_TRUE(owner.log.empty());
}

TEST(UIAnimation, MessagesPlayResetAndPositionTheAnimation) {
    Recorder owner;
    // Two animations share the name "one", with lengths 4 and 8, so the length checked below tells
    // which of them was kept.
    auto doc = ParseXml(R"(<Panel><Animations>
        <A name="one"><Half time="2"><Region y="4"/></Half><End time="4"><Region y="8"/></End></A>
        <A name="two"><End time="1"><Region y="1"/></End></A>
        <A name="one"><End time="8"><Region y="8"/></End></A></Animations></Panel>)");
    owner.ReadProperties(doc->FirstChildElement());
    ASSERT_EQ(owner.GetAnimations().size(), 2u) << "the later \"one\" replaces the first";
    UIAnimationPlayer& player = owner.GetAnimationPlayer();
    Send(owner, R"(<UI_PLAY_ANIMATION val="one" speed="2"/>)");
    ASSERT_NE(player.GetAnimation(), nullptr);
    EXPECT_FLOAT_EQ(player.GetAnimation()->length, 8.0f);
    EXPECT_FLOAT_EQ(player.GetTargetTime(), 8.0f);
    EXPECT_FLOAT_EQ(player.GetSpeed(), 2.0f);
    // One second at speed 2 moves the position by 2.
    player.Update(1.0f);
    EXPECT_FLOAT_EQ(player.GetTime(), 2.0f);
    Send(owner, R"(<UI_PLAY_ANIMATION val="one" direction="none"/>)");
    EXPECT_FLOAT_EQ(player.GetTime(), 2.0f) << "the current animation keeps its position";
    // A fraction of the length again: 0.25 of 8 seconds is 2.
    Send(owner, R"(<UI_SET_ANIMATION_FRAME percent="0.25"/>)");
    EXPECT_FLOAT_EQ(player.GetTime(), 2.0f);
    // With playTo the given time becomes the target to play towards, so the target is checked here
    // and not the position.
    Send(owner, R"(<UI_SET_ANIMATION_FRAME time="6" playTo="true"/>)");
    EXPECT_FLOAT_EQ(player.GetTargetTime(), 6.0f);
    Send(owner, R"(<UI_PAUSE_ANIMATION/>)");
    EXPECT_TRUE(player.IsStopped());
    // A name in the reset message acts as a condition: it has to be that of the current animation,
    // which is "one". The message without a name, further down, resets whichever animation is
    // current.
    Send(owner, R"(<UI_RESET_ANIMATION val="two"/>)");
    EXPECT_FLOAT_EQ(player.GetTime(), 2.0f) << "another name: no reset";
    Send(owner, R"(<UI_RESET_ANIMATION/>)");
    EXPECT_FLOAT_EQ(player.GetTime(), 0.0f);
}

namespace {

// Re-reads its own layout when it handles a UI_SET_NAME of "reread": the
// animation whose key frame sent it is deleted under the firing.
class Rereader : public StandardContainer {
public:
    Rereader() : StandardContainer(nullptr) {}
    bool HandleEvent(UIEvent* event) override {
        LStr value;
        // Events other than the "reread" name go on to the base class, so the alpha message
        // following it in the same key frame is handled as usual. The re-read itself returns
        // early, and the base class does not see that name.
        if (event->GetType() == UIMessage(UIMSG_SET_NAME) && event->GetString(value, "val") &&
            std::string(value.c_str()) == "reread") {
            ++rereads;
            ReadProperties(layout->FirstChildElement());
            return true;
        }
        return StandardContainer::HandleEvent(event);
    }
    // Has to be filled before a "reread" arrives, since the handler dereferences it without a
    // check. It is a member because the same document is read again later, long after the first
    // reading.
    std::unique_ptr<LXMLDocument> layout;
    int rereads = 0;
};

}  // namespace

// A container re-reading its layout while a child plays one of its
// animations: the child goes first, the player never reads the deleted
// animation (the sanitizer build checks the memory).
TEST(UIAnimation, AReReadLayoutLeavesNoPlayerOnADeletedAnimation) {
    // The child has no animations of its own; playing "slide" on it finds the parent's, so the
    // child's player points at an animation owned by another component.
    const char* layout = R"(<Panel><Animations><A name="slide"><End time="2"><Region x="10"/></End></A>
        </Animations><Children><StandardContainer name="child"/></Children></Panel>)";
    auto doc = ParseXml(layout);
    StandardContainer parent(nullptr);
    parent.ReadProperties(doc->FirstChildElement());
    ASSERT_EQ(parent.GetChildCount(), 1);
    StandardComponent* child = parent.GetChild(0);
    Send(*child, R"(<UI_PLAY_ANIMATION val="slide"/>)");
    ASSERT_EQ(child->GetAnimationPlayer().GetAnimation(), parent.FindAnimation("slide"));
    // Brings the child to 0.5 of 2 seconds, so the re-read happens in the middle of playing.
    parent.Update(0.5f);
    // The same layout again, twice (the second with the new child playing).
    parent.ReadProperties(doc->FirstChildElement());
    // Still one child: reading again replaces the children and does not add to them.
    ASSERT_EQ(parent.GetChildCount(), 1);
    // The child is asked for again because the pointer taken earlier belongs to the one the
    // re-read deleted.
    Send(*parent.GetChild(0), R"(<UI_PLAY_ANIMATION val="slide"/>)");
    parent.ReadProperties(doc->FirstChildElement());
    parent.Update(0.5f);
    // A player whose animation its owner deleted holds nothing.
    UIAnimationPlayer loose;
    {
        // The animation lives just to the end of this block, while the player outlives it; the
        // check after the block finds the player emptied and not pointing at freed memory.
        auto a = Read(R"(<A name="x"><End time="1"/></A>)");
        loose.SetAnimation(a.get());
        EXPECT_EQ(loose.GetAnimation(), a.get());
    }
    EXPECT_EQ(loose.GetAnimation(), nullptr);
    // Clearing a player that already holds nothing has to work too.
    loose.SetAnimation(nullptr);
}

// A key frame's handler that deletes the animation: the events of the
// frame being fired still run, from their shared copies.
TEST(UIAnimation, AHandlerReplacingTheAnimationKeepsTheFiredEventsAlive) {
    Rereader owner;
    // The order of the two events matters: the first deletes the animation, the second shows that
    // the rest of the frame's list was still sent.
    owner.layout = ParseXml(R"(<Panel><Animations><A name="swap">
        <Mark time="1"><Forward><UI_SET_NAME val="reread"/><UI_SET_ALPHA val="51"/></Forward></Mark>
        <End time="2"/></A></Animations></Panel>)");
    owner.ReadProperties(owner.layout->FirstChildElement());
    Send(owner, R"(<UI_PLAY_ANIMATION val="swap"/>)");
    // The second step reaches time 1 and fires Mark. The last two steps run on an emptied player;
    // had it gone on with the animation, moving from 1 to 1.5 would have fired Mark again and
    // counted a second re-read.
    for (int i = 0; i < 4; ++i) owner.Update(0.5f);
    EXPECT_EQ(owner.rereads, 1);
    EXPECT_FLOAT_EQ(owner.GetAlpha(), 0.2f) << "the event after the re-read ran";
    EXPECT_EQ(owner.GetAnimationPlayer().GetAnimation(), nullptr) << "the old animation is gone";
}

// PauseAnimation stops only a playing player, starts forwards only a stopped
// one, and answers whether it was stopped.
TEST(UIAnimation, PauseStopsOnlyWhenPlayingAndNeverTurnsABackwardPlayerRound) {
    Recorder owner;
    auto doc = ParseXml(R"(<Panel><Animations><A name="one"><End time="4"><Region y="8"/></End></A>
        </Animations></Panel>)");
    owner.ReadProperties(doc->FirstChildElement());
    UIAnimationPlayer& player = owner.GetAnimationPlayer();
    // The argument says whether to pause, the answer whether the player was stopped before the
    // call. Without an animation it counts as stopped.
    EXPECT_TRUE(owner.PauseAnimation(true)) << "nothing played: it was stopped";
    Send(owner, R"(<UI_PLAY_ANIMATION val="one"/>)");
    EXPECT_FALSE(owner.PauseAnimation(true)) << "it played";
    EXPECT_TRUE(player.IsStopped());
    // Answers true for the state before the call, and then starts the stopped player forwards,
    // towards the end at 4.
    EXPECT_TRUE(owner.PauseAnimation(false));
    EXPECT_FALSE(player.IsStopped());
    EXPECT_FLOAT_EQ(player.GetTargetTime(), 4.0f);
    // Moves away from the start first, so that playing backwards has 2 seconds left to cover and
    // the player is really playing when it is asked to resume.
    player.Update(2.0f);
    player.PlayBackward();
    EXPECT_FALSE(owner.PauseAnimation(false)) << "already playing";
    EXPECT_FLOAT_EQ(player.GetTargetTime(), 0.0f) << "still backwards";
}
