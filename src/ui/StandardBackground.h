// Two picture widgets. StandardBackground fills its parent with one stretched
// sprite, or with a sequence of sprites placed by the interface
// configuration's named rectangles. StandardBink plays a movie in its
// rectangle, with looping, a play trigger, an optional stop by the game pad's
// Start and a "BinkStopped" trigger at the end.
//
// Main thread only. Presentation state.
#pragma once

#include <string>
#include <vector>

#include "ui/StandardSprite.h"

namespace plat::movie {
class Movie;
}

class StandardBackground : public StandardComponent {
public:
    struct Tile {
        Quarn3D_Sprite* sprite;
        Rect2f rect;
    };

    explicit StandardBackground(StandardContainer* parent) : StandardComponent(parent) {}

    void ReadProperties(const LXMLElement* element) override;
    void OnLoaded() override;
    void Draw() override;
    void DrawAt(const Vector2& point) override;
    void DrawInRect(const Rect2f& rect) override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;

    const std::vector<Tile>& GetTiles() const { return m_tiles; }
    Quarn3D_Sprite* GetSingleSprite() const { return m_single; }

private:
    Rect2f ParentRect() const;

    Quarn3D_Sprite* m_single = nullptr;
    std::string m_sequenceName;
    std::vector<Tile> m_tiles;
};

class StandardBink : public StandardSprite {
public:
    explicit StandardBink(StandardContainer* parent);
    ~StandardBink() override;

    void Update(float dt) override;
    void Draw() override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;

    virtual void SetMovie(const char* name) { m_movieName = name ? name : ""; }
    virtual bool OnPlayBink(UIEvent* event);
    virtual bool OnPauseBink(UIEvent* event);
    virtual bool OnSetMovie(UIEvent* event);

    int GetPlayCount() const { return m_playCount; }
    bool IsPlaying() const { return m_playing; }
    bool HasMovie() const { return m_movie != nullptr; }

private:
    void StartMovie();
    void StopMovie();
    Quarn3D_Sprite* MovieSprite();

    plat::movie::Movie* m_movie = nullptr;
    std::string m_movieName;
    int m_looping = 0;
    int m_playCount = 0;
    bool m_playing = false;
    bool m_stopOnButton = false;
    bool m_hasSound = false;
    bool m_noPlayOnLowGFX = false;
    Quarn3D_Sprite* m_movieSprite = nullptr;
    int m_movieSpriteGeneration = -1;
};
