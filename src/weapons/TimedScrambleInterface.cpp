// The scrambled interface: the panels of the screen of the player whose
// ship carries the effect drift about, bounce off each other and the screen
// edges, then return home. Only that player's screen moves; the team's flag
// is simulation state every machine shares.
#include <cmath>
#include <cstdlib>

#include "core/LLog.h"
#include "object/GameObject.h"
#include "object/GameObjectServices.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"
#include "weapons/SpecialObjectEffectKinds.h"

namespace {

// With no localPlayerTeam callback installed the answer is -1, and the comparisons in Build and
// Update then run against that value.
int32_t LocalTeam() {
    const GameObjectServices& s = GetGameObjectServices();
    return s.localPlayerTeam ? s.localPlayerTeam() : -1;
}

// What one screen shows draws from the free-running generator: the
// lockstep one must move alike on every machine.
SRandom& ScreenRandom() { return *g_freeRandom; }

// Half the range is taken off so that the drift can go either way: with a speed of 10 a draw of 0
// gives -5, a draw of 10 gives +5.
float SpeedDraw(int32_t speed) {
    return static_cast<float>(ScreenRandom().Rand(static_cast<uint32_t>(speed + 1))) - float(speed) * 0.5f;
}

// Rectangles are x, y, width, height. Edges that merely touch count as an overlap: {0,0,10,10} and
// {10,0,5,5} meet at x = 10 and give true.
bool Overlap(const int32_t a[4], const int32_t b[4]) {
    return a[0] <= b[0] + b[2] && b[0] <= a[0] + a[2] && a[1] <= b[1] + b[3] && b[1] <= a[1] + a[3];
}

// False when the hook is not installed or reports no region; callers then skip the panel, because
// out may be unset.
bool Region(void* panel, int32_t out[4]) {
    const SpecialEffectHooks& h = GetSpecialEffectHooks();
    return h.getPanelRegion && h.getPanelRegion(panel, out);
}

void SetRegion(void* panel, const int32_t r[4]) {
    if (GetSpecialEffectHooks().setPanelRegion) GetSpecialEffectHooks().setPanelRegion(panel, r);
}

}  // namespace

TimedScrambleInterface::TimedScrambleInterface() = default;

// The team and the handle are stored apart from the victim pointer because the destructor needs
// them to pass the effect on and to lower the flag. No panels are collected here; that waits for
// Build.
TimedScrambleInterface::TimedScrambleInterface(GameObject* victim, EntityHandle owner, int32_t systemType,
                                               float duration)
    : TimedSpecialObjectEffect(victim, owner, systemType, duration, false, false, 0) {
    mOldValue = 0.0f;
    mFirstTime = true;
    if (victim) {
        mFlagTeam = victim->GetControllingTeam();
        mVictimHandle = victim->GetHandle();
        SetTeamScrambled(mFlagTeam, true);
    }
}

// Collects the panels and gives each a home, a speed and a timer. It marks itself built before the
// early returns, so a machine showing another team's screen does not try again on every update and
// keeps an empty panel list.
void TimedScrambleInterface::Build() {
    mBuilt = true;
    if (!mVictim || mVictim->GetControllingTeam() != LocalTeam()) return;
    const SpecialEffectHooks& h = GetSpecialEffectHooks();
    if (!h.collectScramblePanels) return;
    void* found[kMaxPanels] = {};
    const int32_t n = h.collectScramblePanels(found, kMaxPanels);
    // After a hand-over the panels are already out of place, so the region read below would be a
    // drifted one. The homes copied from the predecessor take precedence over it; speeds and
    // timers are drawn afresh.
    const bool keepHomes = !mPanels.empty();
    std::vector<Panel> before = mPanels;
    mPanels.clear();
    for (int32_t i = 0; i < n && i < kMaxPanels; ++i) {
        Panel p;
        p.panel = found[i];
        if (!Region(p.panel, p.home)) continue;
        // A hand-over keeps the homes its predecessor knew.
        for (const Panel& old : before)
            if (keepHomes && old.panel == p.panel) std::copy(old.home, old.home + 4, p.home);
        p.xSpeed = SpeedDraw(mMovementSpeed);
        p.ySpeed = static_cast<float>(ScreenRandom().Rand(static_cast<uint32_t>(mMovementSpeed + 1))) -
                   float(mMovementSpeed);
        p.timer = ScreenRandom().RandScaled(1.0f) * (mMaxTime - mMinTime) + mMinTime;
        mPanels.push_back(p);
    }
}

// Turns the panel back on the axis where contact came last. Overlap depth divided by speed tells
// how many steps ago each axis began to overlap: with speeds 4 and 2 and depths 8 and 10, that is
// 2 steps for x and 5 for y, so only x is reversed. The other panel's speed is left alone.
void TimedScrambleInterface::Bounce(Panel& p, const int32_t own[4], const int32_t other[4]) {
    // A panel that moves along one axis can only have hit along that axis. These two early exits
    // also keep the divisions below from dividing by zero.
    if (p.xSpeed == 0.0f) {
        p.ySpeed = -p.ySpeed;
        return;
    }
    if (p.ySpeed == 0.0f) {
        p.xSpeed = -p.xSpeed;
        return;
    }
    const int32_t xDepth = p.xSpeed > 0.0f ? own[0] + own[2] - other[0] : other[0] + other[2] - own[0];
    const int32_t yDepth = p.ySpeed > 0.0f ? own[1] + own[3] - other[1] : other[1] + other[3] - own[1];
    const float tx = float(xDepth) / std::fabs(p.xSpeed);
    const float ty = float(yDepth) / std::fabs(p.ySpeed);
    if (tx == ty) {
        p.xSpeed = -p.xSpeed;
        p.ySpeed = -p.ySpeed;
    } else if (tx < ty) {
        p.xSpeed = -p.xSpeed;
    } else {
        p.ySpeed = -p.ySpeed;
    }
}

// Moves the panels by one update in one of two stages. While mTimeLeft is at least
// mStartReturnTime they drift and bounce; below it they head for home. Without a known screen size
// nothing moves, as the edges could not be tested.
void TimedScrambleInterface::Step(float dt) {
    int32_t width = 0, height = 0;
    if (!GetSpecialEffectHooks().screenSize || !GetSpecialEffectHooks().screenSize(width, height)) return;
    if (mTimeLeft >= mStartReturnTime) {
        for (size_t i = 0; i < mPanels.size(); ++i) {
            Panel& p = mPanels[i];
            int32_t r[4];
            if (!Region(p.panel, r)) continue;
            p.timer -= dt;
            // A run-out timer gives the panel a new random direction. The span is cut to a whole
            // number before the draw, so times of 1.5 to 4 draw from a span of 2, not 2.5.
            if (p.timer < 0.0f) {
                p.xSpeed = SpeedDraw(mMovementSpeed);
                p.ySpeed = SpeedDraw(mMovementSpeed);
                p.timer = float(ScreenRandom().Rand(static_cast<uint32_t>(int32_t(mMaxTime - mMinTime)))) +
                          mMinTime;
            }
            // Kept so that a step that ends in an overlap can be undone.
            const int32_t was[4] = {r[0], r[1], r[2], r[3]};
            // The drift speed is a distance per call, not scaled by dt, and the cast drops the
            // fraction: 3.5 moves the panel by 3, -0.5 not at all.
            r[0] += static_cast<int32_t>(p.xSpeed);
            r[1] += static_cast<int32_t>(p.ySpeed);
            // The other regions are read live, so panels earlier in the list are met at their new
            // places. The first overlap settles it: the panel turns, goes back to where it was and
            // moves off on a later call.
            for (size_t j = 0; j < mPanels.size(); ++j) {
                int32_t other[4];
                if (j == i || !Region(mPanels[j].panel, other) || !Overlap(r, other)) continue;
                Bounce(p, r, other);
                std::copy(was, was + 4, r);
                break;
            }
            // The panel is set exactly on the edge as well as turned, so it can't stay outside. On
            // a screen 800 wide, a panel 100 wide that reaches 705 is put at 700.
            if (r[0] < 0) {
                p.xSpeed = -p.xSpeed;
                r[0] = 0;
            } else if (r[0] + r[2] >= width) {
                p.xSpeed = -p.xSpeed;
                r[0] = width - r[2];
            }
            if (r[1] < 0) {
                p.ySpeed = -p.ySpeed;
                r[1] = 0;
            } else if (r[1] + r[3] >= height) {
                p.ySpeed = -p.ySpeed;
                r[1] = height - r[3];
            }
            SetRegion(p.panel, r);
        }
        return;
    }
    // The return stage: each panel glides home by the time the effect ends.
    for (Panel& p : mPanels) {
        int32_t r[4];
        if (!Region(p.panel, r)) continue;
        // The homeward speed is worked out once, on the first pass of this stage: 300 away with 3
        // left gives 100 per unit of time. The fallback of 1 avoids dividing by zero.
        if (mFirstTime) {
            const float t = mTimeLeft > 0.0f ? mTimeLeft : 1.0f;
            p.xSpeed = float(p.home[0] - r[0]) / t;
            p.ySpeed = float(p.home[1] - r[1]) / t;
        }
        // Regions hold whole numbers, so the fraction is carried over. A step of 1.6 moves 1 and
        // keeps 0.6; the next makes 2.2, moves 2 and keeps 0.2. Without this, slow panels would
        // never get home.
        p.xRemainder += p.xSpeed * dt;
        p.yRemainder += p.ySpeed * dt;
        const int32_t mx = static_cast<int32_t>(p.xRemainder), my = static_cast<int32_t>(p.yRemainder);
        r[0] += mx;
        r[1] += my;
        p.xRemainder -= float(mx);
        p.yRemainder -= float(my);
        SetRegion(p.panel, r);
    }
    // Cleared after the loop, so that every panel in the list has its turn at the speed
    // calculation.
    mFirstTime = false;
}

// Build comes first so that the first Step already has panels to move.
void TimedScrambleInterface::Update(float dt) {
    if (!mBuilt) Build();
    TimedSpecialObjectEffect::Update(dt);
    if (mVictim && mVictim->GetControllingTeam() == LocalTeam()) Step(dt);
}

// Either hands the remaining time to another object of the team or ends the scramble. A hand-over
// returns early, leaving the panels adrift and the team's flag raised.
TimedScrambleInterface::~TimedScrambleInterface() {
    if (mTimeLeft > 0.0f && mFlagTeam >= 0 && !IsClosing()) {
        // Time left: the effect moves on to a team mate of the victim.
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
            // Comparing the handle too rules out the victim even when mVictim is null.
            if (o == mVictim || o->GetHandle() == mVictimHandle || o->IsDying() || o->IsDead() ||
                o->GetControllingTeam() != mFlagTeam)
                continue;
            // The new effect gets only the time that is left, and its constructor raises the flag
            // for the same team. Settings and panels must be copied before Build, which reads the
            // speeds and times and takes the homes from mPanels.
            TimedScrambleInterface* next = new TimedScrambleInterface(o, 0, 0, mTimeLeft);
            next->mMovementSpeed = mMovementSpeed;
            next->mMinTime = mMinTime;
            next->mMaxTime = mMaxTime;
            next->mStartReturnTime = mStartReturnTime;
            next->mWeaponClass = mWeaponClass;
            next->mPanels = mPanels;
            next->Build();
            return;
        }
    }
    // Panels must go back here because the effect may end before the return stage has finished.
    for (const Panel& p : mPanels) SetRegion(p.panel, p.home);
    SetTeamScrambled(mFlagTeam, false);
}

// Each panel field is written as an array of its own, in an order that Load repeats exactly.
bool TimedScrambleInterface::Save(FileWriter& w) const {
    if (!TimedSpecialObjectEffect::Save(w) || !FileWriteFloat(w, mOldValue, "mOldValue") ||
        !FileWriteBool(w, mFirstTime, "mFirstTime") ||
        !FileWriteInt(w, static_cast<int32_t>(mPanels.size()), "panelCount"))
        return false;
    // The panels are this screen's: another machine reads them as unknown
    // and builds its own.
    for (size_t i = 0; i < mPanels.size(); ++i)
        if (!FileWriteInt(w, 0, "panel")) return false;
    for (const Panel& p : mPanels)
        if (!FileWriteInts(w, p.home, 16, "homeRect")) return false;
    for (const Panel& p : mPanels)
        if (!FileWriteFloat(w, p.xSpeed, "xSpeed")) return false;
    for (const Panel& p : mPanels)
        if (!FileWriteFloat(w, p.ySpeed, "ySpeed")) return false;
    for (const Panel& p : mPanels)
        if (!FileWriteFloat(w, p.timer, "timer")) return false;
    for (const Panel& p : mPanels)
        if (!FileWriteFloat(w, p.xRemainder, "xRemainder")) return false;
    for (const Panel& p : mPanels)
        if (!FileWriteFloat(w, p.yRemainder, "yRemainder")) return false;
    return FileWriteInt(w, mMovementSpeed, "m_movementSpeed") && FileWriteFloat(w, mMinTime, "m_minTime") &&
           FileWriteFloat(w, mMaxTime, "m_maxTime") &&
           FileWriteFloat(w, mStartReturnTime, "m_startReturnTime") && FileWriteBool(w, mBuilt, "built");
}

bool TimedScrambleInterface::Load(FileReader& r) {
    int32_t count = 0;
    if (!TimedSpecialObjectEffect::Load(r) || !FileReadFloat(r, mOldValue) || !FileReadBool(r, mFirstTime) ||
        !FileReadInt(r, count))
        return false;
    // Seven arrays of at least four bytes an entry.
    if (count < 0 || count > kMaxPanels || int64_t(count) * 28 > r.Remaining()) {
        LERROR(
            "Special effects: a scramble's %d panels can't be (at most %d, %lld bytes left): the saved game "
            "is refused\n",
            count, kMaxPanels, static_cast<long long>(r.Remaining()));
        return false;
    }
    // The count was bounded above before anything is allocated. These entries serve only to move
    // the reader past the panel data.
    std::vector<Panel> panels(static_cast<size_t>(count));
    int32_t unused = 0;
    bool ok = true;
    for (size_t i = 0; i < panels.size(); ++i) ok = ok && FileReadInt(r, unused);
    for (Panel& p : panels) ok = ok && FileReadInts(r, p.home, 16);
    for (Panel& p : panels) ok = ok && FileReadFloat(r, p.xSpeed);
    for (Panel& p : panels) ok = ok && FileReadFloat(r, p.ySpeed);
    for (Panel& p : panels) ok = ok && FileReadFloat(r, p.timer);
    for (Panel& p : panels) ok = ok && FileReadFloat(r, p.xRemainder);
    for (Panel& p : panels) ok = ok && FileReadFloat(r, p.yRemainder);
    if (!ok || !FileReadInt(r, mMovementSpeed) || !FileReadFloat(r, mMinTime) ||
        !FileReadFloat(r, mMaxTime) || !FileReadFloat(r, mStartReturnTime) || !FileReadBool(r, mBuilt))
        return false;
    // A negative speed would turn into a huge unsigned range in the random draws, and a time that
    // is not finite would break the stage test and the cast to a whole number.
    if (mMovementSpeed < 0 || mMovementSpeed > 10000 || !std::isfinite(mMinTime) ||
        !std::isfinite(mMaxTime) || !std::isfinite(mStartReturnTime)) {
        LERROR(
            "Special effects: a scramble's speed %d or times are out of range: the saved game is refused\n",
            mMovementSpeed);
        return false;
    }
    // The panels of the saving screen are rebuilt on this one's first update.
    mPanels.clear();
    // Overrides the value just read, so the next Update collects this screen's panels, with their
    // current regions as homes.
    mBuilt = false;
    if (mVictim) {
        mFlagTeam = mVictim->GetControllingTeam();
        mVictimHandle = mVictim->GetHandle();
    }
    // Save does not write the team flag here, so it is raised again from the victim's team.
    SetTeamScrambled(mFlagTeam, true);
    return true;
}
