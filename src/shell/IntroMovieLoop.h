// The intro movies and the title screen: two loops that play movies over
// the whole window before the main menu. The intro plays the clips listed
// in "IntroMovies.xml" one after the other (each may hold off skipping for
// its first seconds) and then switches to the main menu; the title screen
// loops the attract clip under "PreMenu.xml" until a key, a pad release or
// a click, then switches to the main menu. Neither is a shell loop: both
// draw their own frames.
// Threads: the main thread (movies decode on the movie thread).
// State: presentation.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LStr.h"
#include "program/LoopMode.h"

class Quarn3D_Sprite;
class StandardContainer;

extern LGlobalStr cfg_AttractModeBinkName;

inline constexpr const char kIntroMoviesFile[] = "IntroMovies.xml";
inline constexpr const char kPreMenuLayout[] = "PreMenu.xml";
inline constexpr const char kDefaultIntroMovie[] = "QuillonSoftware.bik";
// A movie name of this many characters or more does not fit an entry.
inline constexpr int kMovieNameLimit = 100;

// The intro's clock in seconds: the millisecond count plus what a test
// added.
float IntroClockSeconds();
void AdvanceIntroClock(float seconds);

struct IntroMovieEntry {
    float noSkipTime = 0.0f;
    char movie[kMovieNameLimit] = {};
    bool hasSound = false;
};

// One frame of an entry's hold-off: its no-skip time runs down by the
// seconds since the last frame; true when a skip press now stops the clip
// (the hold-off past and the clip still playing).
bool IntroEntryTakesSkip(IntroMovieEntry& entry, float elapsed, bool skip, bool playing);

// Reads the entries of an intro list document; false when it cannot be
// loaded (the list stays empty). Entries with "show" false are left out,
// names too long to fit are refused with a log line.
bool ReadIntroMovies(const char* file, std::vector<IntroMovieEntry>& out);
// The same over a document's text (tests).
bool ReadIntroMoviesText(const char* text, std::vector<IntroMovieEntry>& out);

// The controls both loops skip on, read from the current snapshot.
struct MovieSkipControls {
    int32_t* okay = nullptr;
    int32_t* cancel = nullptr;
    int32_t* mainMenu = nullptr;
    int32_t* click = nullptr;
    // Set in the snapshot before: only a new press counts.
    bool wasSet = false;
    void LookUp();
    bool AnySet() const;
};

class IntroMovieLoop {
public:
    virtual ~IntroMovieLoop() = default;
};

class IntroMovieLoopImp : public IntroMovieLoop, public LoopMode {
public:
    IntroMovieLoopImp();
    ~IntroMovieLoopImp() override;
    void Enter() override;
    void Frame() override;
    void Leave() override;
    virtual void PlayMovie(int index);
    virtual void StopMovie();
    // One drawn frame (tests take their pictures through it).
    void Draw();

    const std::vector<IntroMovieEntry>& GetList() const { return m_list; }
    int GetCurrentIndex() const { return m_current; }

private:
    std::vector<IntroMovieEntry> m_list;
    float m_lastTime = 0.0f;
    MovieSkipControls m_controls;
    Quarn3D_Sprite* m_sprite = nullptr;
    int m_current = -1;
};

class PreMenuLoop {
public:
    virtual ~PreMenuLoop() = default;
};

class PreMenuLoopImp : public PreMenuLoop, public LoopMode {
public:
    PreMenuLoopImp();
    ~PreMenuLoopImp() override;
    void Enter() override;
    void Frame() override;
    void Leave() override;
    // The per-frame hook of the title screen: nothing of its own.
    virtual void FrameHook() {}
    void Draw();

    StandardContainer* GetLayout() const { return m_layout; }

private:
    MovieSkipControls m_controls;
    Quarn3D_Sprite* m_sprite = nullptr;
    StandardContainer* m_layout = nullptr;
};

LoopMode* NewIntroMovieLoop();
LoopMode* NewPreMenuLoop();

// Takes every queued input snapshot; true when a skip control was newly set
// in any of them or a pad button 4 or 12 went up.
bool TakeMovieSkipInput(MovieSkipControls& controls);
