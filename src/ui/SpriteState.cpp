/*
 * Turns a widget's authored look into a shared engine sprite and a texture region to draw it with.
 * ReadXmlSpriteState fills the fields and looks the sprite up; Apply, called before a draw, brings
 * the region up to date through ComputeTextureCoordinates and writes material, colour and alpha to
 * the sprite. Sprites belong to the interface database, so a state only points at one and compares
 * generation numbers to learn that the database was replaced.
 */
#include "ui/SpriteState.h"

#include <cctype>

#include "core/LXML.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Database.h"
#include "ui/InterfaceResources.h"
#include "ui/InterfaceUtil.h"

// Leaves out resolved, sprite, texCoords and spriteGeneration, which start at their defaults; the
// assignment operator copies those too.
SpriteState::SpriteState(const SpriteState& other)
    : image(other.image),
      material(other.material),
      source(other.source),
      hFlip(other.hFlip),
      vFlip(other.vFlip),
      color(other.color),
      alpha(other.alpha),
      useAsStencil(other.useAsStencil),
      textColor(other.textColor),
      textAlpha(other.textAlpha) {}

void SpriteState::ResolveSprite() {
    Quarn3D_Database* database = GetInterfaceSpriteDatabase();
    const int generation = GetInterfaceSpriteDatabaseGeneration();
    if (sprite && spriteGeneration == generation) return;
    sprite = nullptr;
    spriteGeneration = generation;
    if (!database || image.empty()) return;
    sprite = static_cast<Quarn3D_Sprite*>(database->FindElement(image.c_str(), QUARN3D_ELEMENT_SPRITE));
    if (sprite) return;
    Quarn3D_Texture* texture = Quarn3D_FindTexture(nullptr, image.c_str());
    if (!texture) texture = Quarn3D_FindOrCreateTexture(nullptr, image.c_str(), 0);
    // No sprite is made for a texture with no loader, no device texture and no file, so an unknown
    // image draws nothing.
    if (!texture || (!texture->m_loader && !texture->m_deviceTexture && !texture->FindFile())) return;
    sprite = new Quarn3D_Sprite(database, image.c_str());
    sprite->SetTextureMaterial("alpha");
    sprite->SetTexture(texture);
}

void SpriteState::ComputeTextureCoordinates() {
    if (resolved && sprite && spriteGeneration == GetInterfaceSpriteDatabaseGeneration()) return;
    // An image that was not found is not searched for again at each draw, only once resolved is
    // cleared.
    if (resolved && !sprite) return;
    ResolveSprite();
    // An axis without a source rectangle takes the sprite's own region: a
    // sprite of a sheet shows its part of it, a sprite made for a bare
    // texture the whole texture.
    const Rect2f own = sprite ? Rect2f(sprite->m_u, sprite->m_v, sprite->m_uExtent, sprite->m_vExtent)
                              : Rect2f(0.0f, 0.0f, 1.0f, 1.0f);
    const bool wholeU = source.width < 0.0f, wholeV = source.height < 0.0f;
    Quarn3D_Texture* texture = sprite ? sprite->GetTexture() : nullptr;
    if (texture && (!wholeU || !wholeV) && (texture->m_width <= 0 || texture->m_height <= 0)) {
        // Still loading: the size comes with the load; try again next time.
        if (texture->m_pending && !texture->IsRequestDone()) return;
        if (texture->FindFile()) texture->EnsureLoaded();
    }
    const bool sized = texture && texture->m_width > 0 && texture->m_height > 0;
    if (sprite && (sized || (wholeU && wholeV))) {
        // Pixels to fractions: source (64, 32, 128, 64) on a 256 by 256 texture gives (0.25,
        // 0.125, 0.5, 0.25). The 1 for an unknown size is never divided by, as both axes are whole
        // then.
        const float w = sized ? float(texture->m_width) : 1.0f, h = sized ? float(texture->m_height) : 1.0f;
        texCoords.x = wholeU ? own.x : source.x / w;
        texCoords.y = wholeV ? own.y : source.y / h;
        texCoords.width = wholeU ? own.width : source.width / w;
        texCoords.height = wholeV ? own.height : source.height / h;
        // A flip starts at the far edge and runs back: x 0.25 with width 0.5 becomes x 0.75 with
        // width -0.5.
        if (hFlip) {
            texCoords.x += texCoords.width;
            texCoords.width = -texCoords.width;
        }
        if (vFlip) {
            texCoords.y += texCoords.height;
            texCoords.height = -texCoords.height;
        }
    }
    resolved = true;
}

void SpriteState::Apply(const Quarn3D_Color& tint, float tintAlpha) {
    ComputeTextureCoordinates();
    if (!sprite) return;
    // Another state may have changed the shared sprite since, so material and colour are brought
    // back here; an empty material leaves the sprite's own.
    Quarn3D_TextureMaterial* current = sprite->GetTextureMaterial();
    if (!material.empty() && (!current || material != current->m_name))
        sprite->SetTextureMaterial(material.c_str());
    Quarn3D_Color c(color.r * tint.r, color.g * tint.g, color.b * tint.b);
    const float a = alpha * tintAlpha;
    if (material == "alpha_additive") {
        // Here alpha dims the colour as well: 0.8 with alphas 0.5 and 0.5 becomes 0.2, while the
        // sprite's alpha is 0.25.
        c.r *= alpha * tintAlpha;
        c.g *= alpha * tintAlpha;
        c.b *= alpha * tintAlpha;
    }
    sprite->SetColor(c);
    sprite->m_alpha = a;
}

namespace {

bool ReadColorAlpha(const LXMLElement* element, Quarn3D_Color& color, float& alpha) {
    if (!ReadXmlColor(element, color)) return false;
    // The attribute runs from 0 to 255: 51 gives 0.2. Without it alpha keeps its value.
    alpha = element->GetAttributeFloat("a", alpha * 255.0f) / 255.0f;
    return true;
}

}  // namespace

bool ReadXmlSpriteState(const LXMLElement* element, SpriteState& state) {
    if (!element) return false;
    if (const LXMLAttribute* image = element->FindAttribute("image")) {
        std::string lower = image->GetValue();
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        state.image = lower;
    }
    state.material = element->GetAttribute("material", state.material.c_str());
    state.hFlip = element->GetAttributeBool("hFlip", state.hFlip);
    state.vFlip = element->GetAttributeBool("vFlip", state.vFlip);
    state.useAsStencil = element->GetAttributeBool("useAsStencil", false);
    ReadXmlRect(element->FindChildElement("Src"), state.source);
    ReadColorAlpha(element->FindChildElement("Color"), state.color, state.alpha);
    ReadColorAlpha(element->FindChildElement("TextColor"), state.textColor, state.textAlpha);
    state.resolved = false;
    state.ResolveSprite();
    return true;
}
