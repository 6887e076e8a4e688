/*
 * Runs two full-window movie loops that share one skip reader and one frame skeleton,
 * BeginMovieFrame and EndMovieFrame. Each Frame pumps messages, answers a close request, takes the
 * skip input, makes sure a clip is playing, draws and sleeps. The movie player is global: the
 * loops learn that a clip has ended only by polling IsBinkPlaying, so ended, stopped and unopened
 * clips are handled alike. Enter resumes input sampling and claims the device; Leave stops the
 * clip and pauses sampling again.
 */
#include "shell/IntroMovieLoop.h"

#include <cstring>
#include <new>

#include "audio/AudioManager.h"
#include "audio/MoviePlayback.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "net/Transport.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"
#include "shell/FrontEndGameManager.h"
#include "shell/MainMenu.h"
#include "ui/InputControls.h"
#include "ui/InputSampling.h"
#include "ui/LController.h"
#include "ui/LMouse.h"
#include "ui/StandardContainer.h"

LGlobalStr cfg_AttractModeBinkName("attractmode.bik");
LCONFIG_STRING(cfg_AttractModeBinkName, "attractmode.bik", true);

namespace {

// Added to every clock reading, so a step made through AdvanceIntroClock shows up as elapsed time
// in the intro's next frame.
float s_clockOffset = 0.0f;

// The pad buttons that skip, counted on their release.
constexpr int32_t kSkipButtons[] = {4, 12};

LogSource& PresenceLog() {
    static LogSource s_presence("Presence");
    return s_presence;
}

// Copies a name into a fixed field; false (and a log line) when it does
// not fit, so it is never cut into another name.
bool CopyName(char (&field)[kMovieNameLimit], const char* name, const char* what) {
    // The terminator needs a byte of the field too: with 100 bytes, a name of 99 characters fits
    // and one of 100 is refused.
    const size_t length = std::strlen(name);
    if (length >= sizeof(field)) {
        LLOG(LogDefaultSource(), LOG_WARN, "%s: the movie name of %zu characters is too long; refused\n",
             what, length);
        return false;
    }
    std::memcpy(field, name, length + 1);
    return true;
}

// When no menu loop can be made nothing is switched, and the calling loop simply runs its next
// frame.
void SwitchToMainMenu() {
    if (LoopMode* menu = NewMainMenuLoop()) LoopModeSwitchTo(menu, 0);
}

// The movie in a rectangle of at most its own size centred in the viewport.
void DrawCentredMovie(Quarn3D_Sprite* sprite, const Rect2f& viewport, bool ownSize) {
    if (!IsBinkPlaying()) return;
    const float mw = float(GetBinkWidth()), mh = float(GetBinkHeight());
    // The full size is kept even when the movie is larger than the viewport, so an offset can be
    // negative: 800 wide in 640 gives 320 - 400 = -80, and both edges hang over.
    if (ownSize) {
        // The halves of the movie's size in whole pixels.
        const float x = viewport.width * 0.5f - float(GetBinkWidth() / 2);
        const float y = viewport.height * 0.5f - float(GetBinkHeight() / 2);
        DrawBinkFrame(sprite, viewport.x + x, viewport.y + y, mw, mh);
        return;
    }
    // Each axis is limited separately: a 1280x720 movie in a 1024x768 viewport is drawn 1024x720,
    // offset 0 across and 24 down.
    const float w = std::min(viewport.width, mw), h = std::min(viewport.height, mh);
    DrawBinkFrame(sprite, viewport.x + (viewport.width - w) * 0.5f, viewport.y + (viewport.height - h) * 0.5f,
                  w, h);
}

// Both loops' frame up to the 2D scene; false when nothing is drawn.
bool BeginMovieFrame(Quarn3D_Device*& device, Quarn3D_Camera*& camera) {
    // A true result leaves a scene open that the caller must close with EndMovieFrame. After false
    // nothing is open, and device or camera may still be null.
    if (!g_Program.WantsFrameDrawn()) return false;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    device = engine ? engine->m_device : nullptr;
    camera = engine ? engine->m_camera : nullptr;
    if (!device || !camera) return false;
    camera->SetViewportToDevice();
    camera->UpdateProjection();
    if (device->BeginScene(camera) != 0) return false;
    // The 3D part is closed empty and the post process is run here, so what the callers draw
    // afterwards comes on top of its result.
    device->EndScene3D();
    device->FlushTransparent(false);
    device->BeginScenePlatform(camera);
    device->RenderPostProcess();
    return true;
}

// Call only after BeginMovieFrame returned true. The last flush has to come while the scene is
// still open.
void EndMovieFrame(Quarn3D_Device* device) {
    device->FlushTransparent(true);
    device->EndScene();
    device->EndFrame();
}

}  // namespace

float IntroClockSeconds() {
    // Counted from the first reading: the millisecond count itself as a
    // float seconds value loses whole fractions of a second once the
    // machine has run for days.
    static const uint32_t s_base = LTimeMilliseconds();
    // The unsigned subtraction survives a wrap of the millisecond count: a base of 4294967000 and
    // a later reading of 704 still give 1000 ms.
    return float(uint32_t(LTimeMilliseconds() - s_base)) * 0.001f + s_clockOffset;
}
void AdvanceIntroClock(float seconds) { s_clockOffset += seconds; }

bool IntroEntryTakesSkip(IntroMovieEntry& entry, float elapsed, bool skip, bool playing) {
    entry.noSkipTime -= elapsed;
    return entry.noSkipTime < 0.0f && skip && playing;
}

namespace {

void ReadIntroList(const LXMLDocument& document, const char* file, std::vector<IntroMovieEntry>& out) {
    // The entries sit two levels below the root: the root's first child is the list, and its
    // children are the clips. The callers have checked that there is a root; one without children
    // adds nothing.
    const LXMLElement* list = document.FirstChildElement()->FirstChildElement();
    for (const LXMLElement* e = list ? list->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
        if (!e->GetAttributeBool("show", true)) continue;
        IntroMovieEntry entry;
        // A refused name drops this entry alone, and reading goes on with the next.
        if (!CopyName(entry.movie, e->GetAttribute("movie", kDefaultIntroMovie), file)) continue;
        entry.noSkipTime = e->GetAttributeFloat("noSkipTime", 0.0f);
        entry.hasSound = e->GetAttributeBool("hasSound", false);
        out.push_back(entry);
    }
}

}  // namespace

// Entries are appended to out, never cleared from it, which is why Enter empties m_list first.
bool ReadIntroMovies(const char* file, std::vector<IntroMovieEntry>& out) {
    LXMLDocument document(file);
    if (!document.Load() || !document.FirstChildElement()) {
        LLOG(LogDefaultSource(), LOG_WARN, "IntroMovie.xml not found.  Skipping intro movies\n");
        return false;
    }
    ReadIntroList(document, file, out);
    return true;
}

bool ReadIntroMoviesText(const char* text, std::vector<IntroMovieEntry>& out) {
    LXMLDocument document;
    if (!text || !document.Parse(text) || !document.FirstChildElement()) return false;
    ReadIntroList(document, "IntroMovies text", out);
    return true;
}

void MovieSkipControls::LookUp() {
    // The pointers are looked up once and read again after each snapshot. A control that is not
    // found stays null and counts as not set.
    okay = ControlsGetPointer("okay");
    cancel = ControlsGetPointer("cineractiveCancel");
    mainMenu = ControlsGetPointer("mainMenu");
    // A click skips too, as a player expects.
    click = ControlsGetPointer("left_click");
}

bool MovieSkipControls::AnySet() const {
    for (const int32_t* p : {okay, cancel, mainMenu, click})
        if (p && *p) return true;
    return false;
}

bool TakeMovieSkipInput(MovieSkipControls& controls) {
    UpdateController();
    UpdateMouse();
    bool skip = false;
    for (int32_t button : kSkipButtons)
        if (ControllerButtonReleased(button)) skip = true;
    // Every queued snapshot is looked at: a press between two frames counts.
    int32_t count = InputPollIfQueueEmpty();
    // With nothing queued one pass is still made, so wasSet is brought up to date on every call.
    if (count <= 0) count = 1;
    // A press counts once: a key held over a clip's end does not skip the
    // next one too.
    for (int32_t i = 0; i < count; ++i) {
        InputConsumeSnapshot();
        const bool set = controls.AnySet();
        // For snapshots up, down, down, up, only the second raises skip. The four controls share
        // one flag, so pressing another while one is held is no new press.
        if (set && !controls.wasSet) skip = true;
        controls.wasSet = set;
    }
    return skip;
}

// ---------------------------------------------------------------------------
// The intro

IntroMovieLoopImp::IntroMovieLoopImp() : LoopMode("IntroMovie") {
    m_sprite = new Quarn3D_Sprite(nullptr, "Intro Bink Sprite");
    m_lastTime = IntroClockSeconds();
    m_controls.LookUp();
}

IntroMovieLoopImp::~IntroMovieLoopImp() { delete m_sprite; }

void IntroMovieLoopImp::PlayMovie(int index) {
    // An index outside the list starts nothing; the lookups below rely on this test.
    if (index < 0 || index >= int(m_list.size())) return;
    Program::Step("IntroMoviePlay");
    LLOG(LOG_SYSTEM, LOG_LOG, "Intro movie %d: %s\n", index, m_list[size_t(index)].movie);
    StartBink(m_list[size_t(index)].movie);
}

void IntroMovieLoopImp::StopMovie() { StopBink(); }

void IntroMovieLoopImp::Enter() {
    Program::Step("IntroMovieEnter");
    PumpMessages();
    if (AudioManager* audio = GetAudioManager()) audio->StopAll();
    m_list.clear();
    ReadIntroMovies(kIntroMoviesFile, m_list);
    InputResumeSampling();
    Quarn3D_ClaimDeviceOwnership();
    g_Program.ResetUnseenDrawn();
    // Read again last, so the time spent reading the list is not taken off the first clip's
    // hold-off.
    m_lastTime = IntroClockSeconds();
}

void IntroMovieLoopImp::Frame() {
    Program::Step("IntroMovieFrame");
    PumpMessages();
    if (g_Program.IsCloseRequested()) {
        LoopModeQuit(nullptr);
        return;
    }
    const bool skip = TakeMovieSkipInput(m_controls);
    if (m_list.empty()) {
        SwitchToMainMenu();
        return;
    }
    // -1 means that no clip has been started yet.
    if (m_current == -1) {
        m_current = 0;
        PlayMovie(0);
    }
    // Each pass here moves on by one clip. If none of three clips gets to play, the first frame
    // tries clips 0 and 1, the second tries 2, and the third switches to the main menu.
    if (!IsBinkPlaying()) {
        ++m_current;
        if (m_current >= int(m_list.size())) {
            StopMovie();
            SwitchToMainMenu();
            return;
        }
        PlayMovie(m_current);
    }
    const float now = IntroClockSeconds();
    IntroMovieEntry& entry = m_list[size_t(m_current)];
    // The whole time since the last frame is charged to the entry that is current now, even if its
    // clip began in this frame.
    const float elapsed = now - m_lastTime;
    m_lastTime = now;
    if (IntroEntryTakesSkip(entry, elapsed, skip, IsBinkPlaying())) {
        Program::Step("IntroMovieSkipped");
        // m_current is left alone: the check above advances it in the next frame, so one skip
        // passes exactly one clip.
        StopMovie();
    }
    Draw();
    plat::Sleep(16);
}

void IntroMovieLoopImp::Draw() {
    CopyBinkFrameToTexture();
    Quarn3D_Device* device = nullptr;
    Quarn3D_Camera* camera = nullptr;
    if (!BeginMovieFrame(device, camera)) return;
    const Rect2f& viewport = camera->GetViewport();
    // Black covers the borders around a smaller movie, and the whole viewport while no clip is
    // playing.
    device->FillRect({viewport.x, viewport.y, viewport.width, viewport.height}, Quarn3D_Color(0, 0, 0), 1.0f);
    DrawCentredMovie(m_sprite, viewport, false);
    EndMovieFrame(device);
}

void IntroMovieLoopImp::Leave() {
    Quarn3D_RequestDeviceOwnership();
    StopMovie();
    InputPauseSampling();
}

// ---------------------------------------------------------------------------
// The title screen

PreMenuLoopImp::PreMenuLoopImp() : LoopMode("PreMenu") {
    m_sprite = new Quarn3D_Sprite(nullptr, "PreMenuSprite");
    m_controls.LookUp();
}

PreMenuLoopImp::~PreMenuLoopImp() {
    delete m_layout;
    delete m_sprite;
}

void PreMenuLoopImp::Enter() {
    Program::Step("PreMenuEnter");
    PumpMessages();
    if (AudioManager* audio = GetAudioManager()) audio->StopAll();
    LLOG(PresenceLog(), LOG_LOG, "PC Call: InactivatePresence()\n");
    if (FrontEndGameManager* manager = GetFrontEndGameManager()) manager->Clear();
    // Covers an Enter that was not followed by a Leave, which would otherwise leak the old layout.
    delete m_layout;
    m_layout = new StandardContainer(nullptr);
    if (!m_layout->LoadXmlFile(kPreMenuLayout))
        LLOG(LogDefaultSource(), LOG_WARN, "The title screen's layout %s cannot be read\n", kPreMenuLayout);
    InputResumeSampling();
    Quarn3D_ClaimDeviceOwnership();
    if (Transport* transport = Transport::GetSessionTransport())
        transport->SetState(Transport::STATE_PREMENU);
    g_Program.ResetUnseenDrawn();
    LLOG(LOG_SYSTEM, LOG_LOG, "Title screen shown\n");
}

void PreMenuLoopImp::Frame() {
    Program::Step("PreMenuFrame");
    PumpMessages();
    if (g_Program.IsCloseRequested()) {
        LoopModeQuit(nullptr);
        return;
    }
    const bool skip = TakeMovieSkipInput(m_controls);
    // Started again whenever it ends: the attract clip loops.
    if (!IsBinkPlaying()) StartBink(cfg_AttractModeBinkName.c_str());
    FrameHook();
    // This comes after the restart above, so a clip started again in this very frame is stopped as
    // well.
    if (skip) {
        Program::Step("PreMenuSkipped");
        StopBink();
        SwitchToMainMenu();
    }
    Draw();
    plat::Sleep(16);
}

void PreMenuLoopImp::Draw() {
    CopyBinkFrameToTexture();
    Quarn3D_Device* device = nullptr;
    Quarn3D_Camera* camera = nullptr;
    if (!BeginMovieFrame(device, camera)) return;
    DrawCentredMovie(m_sprite, camera->GetViewport(), true);
    if (m_layout) {
        // A fixed step per drawn frame, not measured time: the layout's animation follows the
        // number of frames drawn. It is drawn after the movie and so lies over it.
        m_layout->Update(0.02f);
        m_layout->Draw();
    }
    EndMovieFrame(device);
}

void PreMenuLoopImp::Leave() {
    Quarn3D_RequestDeviceOwnership();
    StopBink();
    delete m_layout;
    // Cleared so that neither the destructor nor the next Enter deletes it a second time.
    m_layout = nullptr;
    InputPauseSampling();
}

// Null when the loop's memory cannot be had, so callers test the result before switching.
LoopMode* NewIntroMovieLoop() { return new (std::nothrow) IntroMovieLoopImp; }
LoopMode* NewPreMenuLoop() { return new (std::nothrow) PreMenuLoopImp; }
