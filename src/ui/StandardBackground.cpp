/*
 * Draws a backdrop made of one sprite or of numbered tiles, and a movie shown through a sprite.
 * For the backdrop, ReadProperties decides between the two, OnLoaded then builds the tiles, and
 * drawing passes through DrawInRect, which turns parent-relative rectangles into screen ones. For
 * the movie, messages only set the play flag or the name, while Update starts, repeats and stops
 * playback and copies the frames. Sprites belong to the interface database and are not deleted
 * here.
 */
#include "ui/StandardBackground.h"

#include <string>

#include "audio/AudioManager.h"
#include "audio/MoviePlayback.h"
#include "core/LXML.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_Texture.h"
#include "scene/Quarn3D_Database.h"
#include "services/ParameterDB.h"
#include "services/UserProfile.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"

namespace {

Quarn3D_Sprite* FindDatabaseSprite(const std::string& name) {
    Quarn3D_Database* database = GetInterfaceSpriteDatabase();
    if (!database || name.empty()) return nullptr;
    return static_cast<Quarn3D_Sprite*>(database->FindElement(name.c_str(), QUARN3D_ELEMENT_SPRITE));
}

// The music ducks while a movie with sound plays.
void RequestMusicLevel(float level) {
    AudioManager* audio = GetAudioManager();
    if (!audio) return;
    // 2 when the target lies below the present level, 1 when it is equal or above.
    audio->m_fadeState = level < audio->m_fadeLevel ? 2 : 1;
    audio->m_fadeTarget = level;
}

}  // namespace

// The origin is 0, 0 because regions are relative to the parent; DrawInRect adds the parent's
// place.
Rect2f StandardBackground::ParentRect() const {
    const Rect2f parent = ParentScreenRect();
    return Rect2f(0.0f, 0.0f, parent.width, parent.height);
}

void StandardBackground::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    StandardComponent::ReadProperties(element);
    const LXMLElement* p = element->FindChildElement("Properties");
    const std::string name = p ? p->GetAttribute("sprite", "") : "";
    // A sprite of that exact name wins; otherwise the name is kept as the base of a sequence.
    m_single = FindDatabaseSprite(name);
    m_sequenceName = m_single ? "" : name;
}

void StandardBackground::OnLoaded() {
    m_tiles.clear();
    SetRegion(ParentRect());
    if (m_single || m_sequenceName.empty()) return;
    const InterfaceConfiguration* configuration = GetCurrentInterfaceConfiguration();
    if (!configuration || !configuration->file) return;
    // Widget "bg" with sequence "sky" pairs rectangle bg_0 with sprite sky.0, then bg_1 with
    // sky.1. The first missing rectangle ends the list, so the numbers must have no gap; a missing
    // sprite only leaves a tile that is not drawn.
    for (int i = 0;; ++i) {
        const std::string key = m_name + "_" + std::to_string(i);
        float corners[4];
        // Corner to corner, scaled from the file's layout size to the screen.
        if (!configuration->file->GetRectValues(key.c_str(), corners)) break;
        Quarn3D_Sprite* sprite = FindDatabaseSprite(m_sequenceName + "." + std::to_string(i));
        if (sprite && sprite->GetTexture()) sprite->GetTexture()->EnsureLoaded();
        m_tiles.push_back(
            {sprite, Rect2f(corners[0], corners[1], corners[2] - corners[0], corners[3] - corners[1])});
    }
}

void StandardBackground::Draw() {
    if (!IsVisible()) return;
    // Follows a parent that has changed size; tiles stay where OnLoaded put them.
    if (m_single) SetRegion(ParentRect());
    DrawInRect(GetRegion());
}

void StandardBackground::DrawAt(const Vector2& point) {
    const Rect2f region = GetRegion();
    DrawInRect(Rect2f(point.x, point.y, region.width, region.height));
}

void StandardBackground::DrawInRect(const Rect2f& r) {
    const Rect2f region = GetRegion();
    const Rect2f parent = ParentScreenRect();
    // Parent-relative layout units to the screen's, then onto the viewport.
    auto toScreen = [&parent](const Rect2f& local) {
        return ToSpriteRect(Rect2f(local.x + parent.x, local.y + parent.y, local.width, local.height));
    };
    if (m_single) {
        const Rect2f s = toScreen(r);
        m_single->Draw(s.x, s.y, 0.0f, s.width, s.height);
        return;
    }
    // DrawAt keeps the size, so both scales are 1 and tiles only move: a region at 0, 0 drawn at
    // 10, 20 shifts each by that much. An empty region gives 1 instead of a division by 0.
    const float ox = r.x - region.x, oy = r.y - region.y;
    const float sx = region.width != 0.0f ? r.width / region.width : 1.0f;
    const float sy = region.height != 0.0f ? r.height / region.height : 1.0f;
    for (const Tile& tile : m_tiles) {
        if (!tile.sprite) continue;
        const Rect2f s =
            toScreen(Rect2f(tile.rect.x + ox, tile.rect.y + oy, tile.rect.width * sx, tile.rect.height * sy));
        tile.sprite->Draw(s.x, s.y, 0.0f, s.width, s.height);
    }
}

const char* StandardBackground::DescribeProperties(UIPropertyDescriber& describer) {
    StandardComponent::DescribeProperties(describer);
    describer.DescribeFont("Font", "");
    describer.DescribeStringKey("", "If set, and SingleSprite null, is the base name of the sprite sequence",
                                m_sequenceName);
    return "StandardBackground";
}

// ---------------------------------------------------------------------------

StandardBink::StandardBink(StandardContainer* parent) : StandardSprite(parent) {}

StandardBink::~StandardBink() { StopMovie(); }

Quarn3D_Sprite* StandardBink::MovieSprite() {
    // The interface database owns it: it goes with the database.
    const int generation = GetInterfaceSpriteDatabaseGeneration();
    // A changed generation means the old sprite went with its database, so the pointer is replaced
    // without a delete.
    if (!m_movieSprite || m_movieSpriteGeneration != generation) {
        Quarn3D_Database* database = GetInterfaceSpriteDatabase();
        if (!database) return nullptr;
        const std::string name = std::string(GetName()) + "_spr";
        m_movieSprite = new Quarn3D_Sprite(database, name.c_str());
        m_movieSprite->SetTextureMaterial("default");
        m_movieSpriteGeneration = generation;
    }
    return m_movieSprite;
}

void StandardBink::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    StandardSprite::ReadProperties(element);
    if (const LXMLElement* p = element->FindChildElement("Properties")) {
        m_movieName = p->GetAttribute("movie", "");
        m_looping = p->GetAttributeInt("looping", 0);
        m_playing = p->GetAttributeBool("playing", false);
        m_stopOnButton = p->GetAttributeBool("stopOnButton", false);
        m_hasSound = p->GetAttributeBool("hasSound", false);
        m_noPlayOnLowGFX = p->GetAttributeBool("noPlayOnLowGFX", false);
    }
}

bool StandardBink::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_PLAY_BINK)) return OnPlayBink(event);
    if (IsUIMessage(event, UIMSG_PAUSE_BINK)) return OnPauseBink(event);
    if (IsUIMessage(event, UIMSG_SET_MOVIE)) return OnSetMovie(event);
    return StandardSprite::HandleEvent(event);
}

// Only raises the flag; the next Update starts the movie if it may.
bool StandardBink::OnPlayBink(UIEvent*) {
    m_playing = true;
    return true;
}

// The next Update finds the flag down and stops a running movie altogether, firing "BinkStopped".
bool StandardBink::OnPauseBink(UIEvent*) {
    m_playing = false;
    return true;
}

bool StandardBink::OnSetMovie(UIEvent* event) {
    LStr name;
    if (event->GetString(name, "val")) SetMovie(name.c_str());
    return true;
}

void StandardBink::Update(float dt) {
    LSafePointer<StandardComponent> alive(this);
    StandardSprite::Update(dt);
    if (!alive) return;
    const bool lowDetail = g_pUserProfile && g_pUserProfile->m_graphics.m_detail <= 0;
    if (!IsShownInTree() || (lowDetail && m_noPlayOnLowGFX)) {
        // Stopping clears the play flag, so a movie hidden while running does not resume when
        // shown. With none running the flag stays, and a widget first shown later can still start.
        if (m_movie) StopMovie();
        return;
    }
    if (!m_playing) {
        StopMovie();
        return;
    }
    // Reached before the first play and after each end. With looping 2 the counts 0, 1 and 2 start
    // the movie, three plays in all; at 3 it stops.
    if (!IsBinkPlaying()) {
        // Plays looping + 1 times; forever with -1.
        if (m_playCount == 0 || m_looping == -1 || m_playCount <= m_looping) {
            StartMovie();
        } else {
            StopMovie();
            return;
        }
        if (!alive) return;
    }
    const UIInputHooks& pad = GetUIInputHooks();
    if (m_stopOnButton && pad.padButton && !pad.padButton(4, false) && pad.padButton(4, true)) {
        StopMovie();
        return;
    }
    if (IsBinkPlaying()) CopyBinkFrameToTexture();
}

void StandardBink::StartMovie() {
    if (!IsShownInTree()) return;
    if (m_hasSound) RequestMusicLevel(0.0f);
    m_movie = StartBink(m_movieName.c_str());
    // Counted even when StartBink returns null, so with a looping of 0 or more the tries run out.
    m_playCount += 1;
}

void StandardBink::StopMovie() {
    // Without a movie nothing fires, so each started movie gives at most one "BinkStopped".
    if (!m_movie) return;
    StopBink();
    m_movie = nullptr;
    m_playing = false;
    if (m_hasSound) RequestMusicLevel(1.0f);
    // Last, since a handler may delete the widget; movie and flag are already cleared if it asks
    // to play again.
    FireEvent("BinkStopped", this);
}

void StandardBink::Draw() {
    if (!m_movie || !m_playing || !IsBinkPlaying()) return;
    const Rect2f r = GetScreenRect();
    if (Quarn3D_Sprite* sprite = MovieSprite()) DrawBinkFrame(sprite, r.x, r.y, r.width, r.height);
}
