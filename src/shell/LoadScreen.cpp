/*
 * Plays a queue of movies behind a layout with a progress bar while a load runs.
 * LoadScreenStartThread reads the layout, queues the movies and starts the first. No thread is
 * created here: the screen moves only when LoadScreenPass is called, and each accepted pass polls
 * input, updates the layout and bar, draws if it may, and starts the next movie once one has
 * ended. LoadScreenStopThread fills the bar, reports the load complete and releases everything.
 * They share s_screen, and a pass before the start or after the stop does nothing.
 */
#include "shell/LoadScreen.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "audio/AudioManager.h"
#include "audio/JukeBox.h"
#include "audio/MoviePlayback.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "platform/PlatGfx.h"
#include "program/Program.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "ui/LController.h"
#include "ui/LMouse.h"
#include "ui/StandardContainer.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"

namespace {

// Least time between two passes and between two layout updates. The layout's gap is the longer
// one, so several passes can share one layout update.
constexpr uint32_t kPassMs = 10;
constexpr uint32_t kLayoutMs = 32;

// The one loading screen, reused by each load. The front of list is the next movie to play, and
// the one now playing has already been removed. movie says that the last start succeeded, while
// movieDone asks the end of a pass to start the next item.
struct Screen {
    std::unique_ptr<Quarn3D_Sprite> sprite;
    std::unique_ptr<StandardContainer> layout;
    std::vector<LoadScreenMovieItem> list;
    bool movieDone = false;
    bool movie = false;
    uint32_t lastLayoutUpdate = 0;
    uint32_t lastPass = 0;
    bool network = false;
    bool force = false;
    LoadScreenState state;
};
Screen s_screen;
// Set by the stop and cleared by the start; while it is set, passes are refused.
std::atomic<bool> s_finished{false};
// The load is over: the bar shows all of it.
bool s_loadDone = false;
bool s_waitForInput = false;

// Copies text into a fixed field; false (and a log line) when it does not
// fit: a name is never cut into another name.
template <size_t N>
bool CopyField(char (&field)[N], const char* text, const char* what) {
    const size_t length = std::strlen(text);
    // The field needs room for the terminating zero, so a field of 64 takes 63 characters and
    // refuses 64. A refused text leaves the field untouched.
    if (length >= N) {
        LLOG(LogDefaultSource(), LOG_WARN, "Loading screen: a %s of %zu characters is too long; refused\n",
             what, length);
        return false;
    }
    std::memcpy(field, text, length + 1);
    return true;
}

// Returns false for an element without a name or with a text that does not fit, and the caller
// then drops the whole item. The item may be partly filled by then, so each call gets a fresh one.
bool ReadItem(const LXMLElement* e, LoadScreenMovieItem& item) {
    LStr name;
    if (!e->GetText(name) || name.IsEmpty()) return false;
    if (!CopyField(item.movie, name.c_str(), "movie name")) return false;
    const char* text = e->GetAttribute("text", "");
    if (!CopyField(item.text, text, "text key")) return false;
    item.hasText = text[0] != '\0';
    item.waitForInput = e->GetAttributeBool("waitForInput", false);
    item.hasSound = e->GetAttributeBool("hasSound", false);
    // The start event keeps its first 63 characters.
    std::strncpy(item.startEvent, e->GetAttribute("startEvent", ""), sizeof(item.startEvent) - 1);
    return true;
}

// Appends the mission's own movies in document order, then those under "Random" in shuffled order,
// each once. The pointers gathered here belong to the document, which must outlive the call.
void BuildList(const LXMLElement* movies, const char* missionKey, std::vector<LoadScreenMovieItem>& out) {
    if (missionKey && missionKey[0])
        if (const LXMLElement* own = movies->FindChildElement(missionKey))
            for (const LXMLElement* e = own->FirstChildElement(); e; e = e->NextSiblingElement()) {
                LoadScreenMovieItem item;
                if (ReadItem(e, item)) out.push_back(item);
            }
    std::vector<const LXMLElement*> random;
    if (const LXMLElement* r = movies->FindChildElement("Random"))
        for (const LXMLElement* e = r->FirstChildElement(); e; e = e->NextSiblingElement())
            random.push_back(e);
    // What the loading screen shows is this machine's own: the free-running
    // generator, never the lockstep one.
    while (!random.empty()) {
        // The range shrinks with each draw. From A, B, C, drawing 1 gives B and leaves A, C;
        // drawing 1 again gives C, then A is left. The element is erased even when ReadItem
        // refuses it, which is what ends the loop.
        const uint32_t i = g_freeRandom->Rand(uint32_t(random.size()));
        LoadScreenMovieItem item;
        if (ReadItem(random[i], item)) out.push_back(item);
        random.erase(random.begin() + i);
    }
}

// Does nothing without a layout or with an empty name, so an item without a start event needs no
// check by the caller.
void Fire(const char* name) {
    if (s_screen.layout && name && name[0]) s_screen.layout->FireEvent(name, nullptr);
}

// The layout's "LoadBar" follows the progress through its animation.
void SetBar(float progress) {
    // Recorded before the bar is looked up, so the state holds the progress even when the layout
    // has no bar.
    s_screen.state.lastProgress = progress;
    if (StandardComponent* bar = s_screen.layout ? s_screen.layout->FindChild("LoadBar", nullptr) : nullptr) {
        UIEvent frame(MessageId("UI_SET_ANIMATION_FRAME"));
        frame.SetFloat(progress, "percent");
        frame.SetBool(true, "playTo");
        bar->HandleEvent(&frame);
    }
}

// Drawn in a window someone sees; in an unseen one (the offscreen driver)
// once a screen and when a picture is asked for. Passes are no frames of
// the game: none is counted here.
bool Drawable() {
    // Tested first, so a headless program does not draw even when a pass is forced.
    if (g_Program.IsHeadless()) return false;
    if (s_screen.force || plat::gfx::IsWindowSeen()) return true;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_device && engine->m_device->m_captureRequested) return true;
    return s_screen.state.drawn == 0;
}

}  // namespace

const LoadScreenState& GetLoadScreenState() { return s_screen.state; }
// The screen keeps ownership. The pointer is null before the first start and dangles once the stop
// or another start replaces the layout.
StandardContainer* GetLoadScreenLayout() { return s_screen.layout.get(); }
void LoadScreenForceNextPass() { s_screen.force = true; }

// Builds the list from a text without touching the running screen. It adds to out without clearing
// it, and returns true even when "Movies" yields no items; false means no text, a failed parse or
// no "Movies".
bool BuildLoadScreenMovieList(const char* layoutText, const char* missionKey,
                              std::vector<LoadScreenMovieItem>& out) {
    LXMLDocument document;
    if (!layoutText || !document.Parse(layoutText)) return false;
    const LXMLElement* root = document.FirstChildElement();
    const LXMLElement* movies = root ? root->FindChildElement("Movies") : nullptr;
    if (!movies) return false;
    BuildList(movies, missionKey, out);
    return true;
}

bool LoadScreenStartNextMovie() {
    if (s_screen.movie) StopBink();
    s_screen.movie = false;
    auto* itemText =
        s_screen.layout
            ? dynamic_cast<StandardPureTextCodeLabel*>(s_screen.layout->FindChild("ItemText", nullptr))
            : nullptr;
    // Hidden first, so the previous item's text does not stay up when the next item has none or
    // the list is empty.
    if (itemText) itemText->SetVisible(false);
    if (s_screen.list.empty()) return false;
    // Copied, because the erase destroys the element. Removing it before the start also means that
    // a movie that fails to start is not tried again.
    const LoadScreenMovieItem item = s_screen.list.front();
    s_screen.list.erase(s_screen.list.begin());
    s_screen.movie = StartBink(item.movie) != nullptr;
    s_screen.state.started.push_back(item.movie);
    s_screen.movieDone = false;
    s_waitForInput = item.waitForInput;
    Fire("BinkStarted");
    Fire(item.startEvent);
    if (itemText && item.hasText) {
        itemText->SetVisible(true);
        itemText->SetLabelKey(item.text);
    }
    // A movie with its own sound fades the other audio down. A following silent movie does not
    // raise it; LoadScreenStopThread does.
    if (s_screen.movie && item.hasSound)
        if (AudioManager* audio = GetAudioManager()) {
            audio->m_fadeState = 2;
            audio->m_fadeTarget = 0.0f;
        }
    return s_screen.movie;
}

void LoadScreenStartThread(const char* missionKey) {
    Program::Step("LoadScreenStart");
    s_finished = false;
    s_loadDone = false;
    s_screen.movieDone = false;
    // Clears the counters of the previous load, so running must be set after it.
    s_screen.state = LoadScreenState{};
    s_screen.state.running = true;
    s_screen.sprite = std::make_unique<Quarn3D_Sprite>(nullptr, "bink Sprite");
    s_screen.layout = std::make_unique<StandardContainer>(nullptr);
    s_screen.list.clear();
    LXMLDocument document(kLoadLoopLayout);
    const LXMLElement* root = document.Load() ? document.FirstChildElement() : nullptr;
    const LXMLElement* movies = root ? root->FindChildElement("Movies") : nullptr;
    if (!root || !movies) {
        // One warning; the screen stays black with whatever layout there is.
        LLOG(LogDefaultSource(), LOG_WARN, "Loading screen: %s %s; the screen stays black\n", kLoadLoopLayout,
             root ? "has no \"Movies\"" : "cannot be read");
    }
    if (root) {
        // The layout has to be read before "PostLoad" is fired and before the first movie starts,
        // since both look to its controls.
        ReadLayoutFile(kLoadLoopLayout, [](const LXMLElement* r) { s_screen.layout->ReadProperties(r); });
        Fire("PostLoad");
    }
    if (movies) BuildList(movies, missionKey, s_screen.list);
    LLOG(LOG_SYSTEM, LOG_LOG, "Loading screen for %s: %d movies\n", missionKey ? missionKey : "",
         int(s_screen.list.size()));
    LoadScreenStartNextMovie();
    const Transport* transport = Transport::GetSessionTransport();
    s_screen.network = transport && !transport->IsInstantAction() && !transport->IsLocal();
    // Both times are set back so that the first pass is neither refused nor skips its layout
    // update: 50 is above kLayoutMs, and kPassMs just meets its limit.
    s_screen.lastLayoutUpdate = LTimeMilliseconds() - 50;
    s_screen.lastPass = LTimeMilliseconds() - kPassMs;
}

bool LoadScreenPass(const char* step) {
    if (!s_screen.state.running || s_finished) return false;
    const uint32_t now = LTimeMilliseconds();
    // After a pass at 1000 ms, a call at 1006 is refused and one at 1010 runs. The unsigned
    // difference stays right when the counter wraps round.
    if (!s_screen.force && now - s_screen.lastPass < kPassMs) return false;
    s_screen.lastPass = now;
    Program::Step("LoadScreenPass");
    ++s_screen.state.passes;
    LLOG(LOG_SYSTEM, LOG_SPEW, "Loading screen pass: %s\n", step ? step : "");
    UpdateController();
    UpdateMouse();
    // Only a pass that draws converts and uploads the movie's frame.
    if (Drawable())
        CopyBinkFrameToTexture();
    else
        SkipBinkFrame();
    if (now - s_screen.lastLayoutUpdate > kLayoutMs) {
        // Update takes seconds: 40 ms since the last update gives 0.04.
        if (s_screen.layout) s_screen.layout->Update(float(now - s_screen.lastLayoutUpdate) * 0.001f);
        s_screen.lastLayoutUpdate = now;
    }
    SetBar(s_loadDone ? 1.0f : LoadBarGetProgress());
    if (Drawable()) {
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        Quarn3D_Device* device = engine ? engine->m_device : nullptr;
        Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
        if (device && camera) {
            camera->SetViewportToDevice();
            camera->UpdateProjection();
            if (device->BeginScene(camera) == 0) {
                // There is no 3D content, so that part of the scene ends at once. What follows is
                // painted back to front: black, movie, layout.
                device->EndScene3D();
                device->FlushTransparent(false);
                device->BeginScenePlatform(camera);
                const Rect2f& v = camera->GetViewport();
                device->FillRect({v.x, v.y, v.width, v.height}, Quarn3D_Color(0.0f, 0.0f, 0.0f), 1.0f);
                if (IsBinkPlaying()) {
                    // The movie is centred and never larger than the viewport. 1280x720 in
                    // 1920x1080 keeps its size and starts 320 across and 180 down.
                    const float w = std::min(v.width, float(GetBinkWidth()));
                    const float h = std::min(v.height, float(GetBinkHeight()));
                    DrawBinkFrame(s_screen.sprite.get(), v.x + (v.width - w) * 0.5f,
                                  v.y + (v.height - h) * 0.5f, w, h);
                }
                if (s_screen.layout) s_screen.layout->Draw();
                device->FlushTransparent(true);
                device->EndScene();
                // Counting must be on again before leaving this block, or the game's own frames
                // would go uncounted.
                plat::gfx::SetFrameCounting(false);
                device->EndFrame();
                plat::gfx::SetFrameCounting(true);
                ++s_screen.state.drawn;
            }
        }
    }
    // A force lasts for one accepted pass, whether or not it drew.
    s_screen.force = false;
    if (!IsBinkPlaying()) {
        s_screen.movie = false;
        s_screen.movieDone = true;
        ++s_screen.state.binkDone;
        Fire("BinkDone");
    }
    if (s_screen.movieDone && !s_finished) LoadScreenStartNextMovie();
    return true;
}

void LoadScreenStopThread(bool /*wait*/) {
    // Makes a second stop, or one without a start, harmless.
    if (!s_screen.state.running) return;
    // The load is over: the bar ends full whatever the steps' estimate
    // reached.
    s_loadDone = true;
    // Needs the layout, so it comes before the release below.
    SetBar(1.0f);
    Program::Step("LoadScreenStop");
    s_finished = true;
    // The local player's load is done (a network game serves its lobby once
    // first).
    if (Transport* transport = Transport::GetSessionTransport()) {
        if (GameSetup* setup = transport->GetGameSetup()) {
            // Uses the answer stored at the start, and runs before the load is marked complete.
            if (s_screen.network) transport->PumpLobby();
            setup->SetLoadComplete(true);
        }
    }
    StopBink();
    s_screen.movie = false;
    if (AudioManager* audio = GetAudioManager())
        if (audio->m_fadeLevel < 1.0f) {
            audio->m_fadeState = 1;
            audio->m_fadeTarget = 1.0f;
        }
    // The same fade as the loading bar's end: a track already fading is left.
    if (GetJukeBox().IsPlaying()) GetJukeBox().FadeOut();
    // Released only after StopBink. The counters in state stay readable until the next start.
    s_screen.sprite.reset();
    s_screen.layout.reset();
    s_screen.list.clear();
    s_screen.list.shrink_to_fit();
    s_screen.state.running = false;
    LLOG(LOG_SYSTEM, LOG_LOG, "Loading screen ended after %d passes (%d drawn)\n", s_screen.state.passes,
         s_screen.state.drawn);
}
