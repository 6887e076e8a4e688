// One look of a sprite widget: which image and material, which part of the
// texture, flips, colours and the text colour drawn over it. The engine
// sprite and its texture coordinates are worked out on first use.
//
// Main thread only. Presentation state.
#pragma once

#include <string>

#include "core/Rect2f.h"
#include "scene/Quarn3D_Color.h"

class LXMLElement;
class Quarn3D_Sprite;

class SpriteState {
public:
    SpriteState() = default;
    virtual ~SpriteState() = default;
    // A copy resolves its own sprite.
    SpriteState(const SpriteState& other);
    SpriteState& operator=(const SpriteState& other) = default;

    // The image's sprite of the interface database; made there (material
    // "alpha", the texture of the same name) when the database lacks it.
    void ResolveSprite();
    // Once until resolved is cleared; a texture that is still loading tries
    // again at the next use.
    void ComputeTextureCoordinates();
    // The sprite takes the material, and the state's colour and alpha times
    // the given ones. The coordinates stay with the state: the sprite is
    // shared, so its own region is never overwritten; draw with texCoords.
    void Apply(const Quarn3D_Color& color, float alpha);
    void Invalidate() { resolved = false; }

    std::string image = "pixel";
    std::string material = "alpha";
    Rect2f source{0.0f, 0.0f, -1.0f, -1.0f};
    bool hFlip = false;
    bool vFlip = false;
    Quarn3D_Color color{1.0f, 1.0f, 1.0f};
    float alpha = 1.0f;
    bool useAsStencil = false;
    Quarn3D_Color textColor{0.0f, 0.0f, 0.0f};
    float textAlpha = 1.0f;
    bool resolved = false;
    Quarn3D_Sprite* sprite = nullptr;
    Rect2f texCoords{0.0f, 0.0f, 1.0f, 1.0f};
    // The sprite database the sprite came from: a newer one has lost it.
    int spriteGeneration = -1;
};

// "image" (lower case), "material", "hFlip", "vFlip", "useAsStencil" (false
// when absent), "Src", "Color" and "TextColor" with their "a"; then the
// state resolves its image. False for a null element.
bool ReadXmlSpriteState(const LXMLElement* element, SpriteState& state);
