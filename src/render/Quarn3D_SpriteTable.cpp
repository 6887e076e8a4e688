/*
 * Turns the lines of a sprite table into sprites, animations, sprite nodes, emitters and decal
 * materials. ParseLine looks at the first token of a line and passes it to a parser, and the block
 * parsers pull further lines themselves up to their end marker. Names are looked up at the moment
 * a line is read, so an animation has to be known before the sprite that uses it, a sprite before
 * its node, and a node before its emitter. The reference size and the material are running state
 * that holds for the lines below them. Decal materials and emitters go to maker functions
 * installed from outside.
 */
#include "render/Quarn3D_SpriteTable.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteNode.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_EmitterDefinitionList.h"

namespace {

// While a maker is null its blocks are still read to their end, so the lines after them parse as
// usual; just the making is left out.
Quarn3D_EmitterMaker s_emitterMaker = nullptr;
Quarn3D_DecalMaterialMaker s_decalMaker = nullptr;

bool Is(const char* token, const char* word) { return strcasecmp(token, word) == 0; }
// Compares a prefix without regard to case, so longer words that begin the same way match too.
bool Starts(const char* token, const char* word, size_t n) { return strncasecmp(token, word, n) == 0; }

// Any word other than the two tested gives 3, which is also what callers start with when no
// address mode is named.
int AddressMode(const char* word) {
    if (Is(word, "wrap")) return 1;
    if (Is(word, "mirror")) return 2;
    return 3;
}

// Ties a destination word to the value type its keys must have and to the code that tells the
// receiving object which member to drive.
struct Destination {
    const char* name;
    int32_t typeCode;
    int32_t target;
};
// Codes 6 to 8 are those of Quarn3D_SpriteNodeData and 0 to 5 those of Quarn3D_Sprite. So "color"
// suits a sprite node, whose AddAnimation refuses "sprite_color". The codes must stay equal to the
// enums in the two headers.
constexpr Destination kDestinations[] = {
    {"draw", Quarn3D_AnimationData::TYPE_BOOL, 7},
    {"intensity", Quarn3D_AnimationData::TYPE_FLOAT, 8},
    {"color", Quarn3D_AnimationData::TYPE_COLOR, 6},
    {"sprite_color", Quarn3D_AnimationData::TYPE_COLOR, 0},
    {"offset", Quarn3D_AnimationData::TYPE_VECTOR2, 2},
    {"u_offset", Quarn3D_AnimationData::TYPE_FLOAT, 3},
    {"v_offset", Quarn3D_AnimationData::TYPE_FLOAT, 4},
    {"width", Quarn3D_AnimationData::TYPE_FLOAT, 5},
    {"texture", Quarn3D_AnimationData::TYPE_TEXTURE, 1},
};

// Numbering starts at 1 because ParseAnimation uses 0 for keys written out in the table.
constexpr int kModeSquare = 1, kModeRow = 2, kModeColumn = 3, kModeScalar = 4, kModeTextures = 5;

// A table's particle counts size the emitters' particle pools.
constexpr int kMaxEmitterParticles = 100000;
// Out-of-range counts are moved to the nearer bound and reported: -5 becomes 0 and 250000 becomes
// 100000.
int ParticleLimit(int value, const char* key) {
    if (value >= 0 && value <= kMaxEmitterParticles) return value;
    const int kept = value < 0 ? 0 : kMaxEmitterParticles;
    Quarn3D_LogWarning("Particle emitter %s %d is outside 0..%d: %d is used", key, value,
                       kMaxEmitterParticles, kept);
    return kept;
}

}  // namespace

void Quarn3D_SetEmitterMaker(Quarn3D_EmitterMaker maker) { s_emitterMaker = maker; }
void Quarn3D_SetDecalMaterialMaker(Quarn3D_DecalMaterialMaker maker) { s_decalMaker = maker; }

Quarn3D_SpriteTableParser::Quarn3D_SpriteTableParser(ProgressCallback progress)
    : Quarn3D_TextFileParser(progress, "sprite_table") {}

void Quarn3D_SpriteTableParser::SetReferenceWidth(int width) {
    // Zero would divide by zero below; a refused size leaves the previous one and its inverse in
    // force.
    if (width <= 0) {
        Quarn3D_LogError("%s: reference width %d refused", GetFileName(), width);
        return;
    }
    m_referenceWidth = width;
    // The inverse turns pixel positions into texture fractions: with a width of 256, pixel 64
    // becomes 0.25. It must always change together with m_referenceWidth.
    m_inverseWidth = 1.0f / float(width);
}

void Quarn3D_SpriteTableParser::SetReferenceHeight(int height) {
    if (height <= 0) {
        Quarn3D_LogError("%s: reference height %d refused", GetFileName(), height);
        return;
    }
    m_referenceHeight = height;
    m_inverseHeight = 1.0f / float(height);
}

// Works on the tokens of the current line rather than on its argument. Blank lines succeed, and a
// first token that matches no directive is taken as the name of a sprite.
bool Quarn3D_SpriteTableParser::ParseLine(char* line) {
    (void)line;
    const char* first = NextToken();
    if (!*first) return true;
    if (Starts(first, "@animation", 10)) return ParseAnimation();
    if (Starts(first, "@decalmaterial", 14)) return ParseDecalMaterial();
    if (Starts(first, "@sprite_node", 12)) return ParseSpriteNode();
    if (Starts(first, "@emitter", 8)) return ParseEmitter();
    // The two longer words must be tested before "@reference", whose ten characters are a prefix
    // of both and would set width and height together.
    if (Starts(first, "@referenceWidth", 15)) {
        SetReferenceWidth(NextInt());
        return true;
    }
    if (Starts(first, "@referenceHeight", 16)) {
        SetReferenceHeight(NextInt());
        return true;
    }
    if (Starts(first, "@reference", 10)) {
        const int size = NextInt();
        SetReferenceWidth(size);
        SetReferenceHeight(size);
        return true;
    }
    // Six characters are compared, so shorter spellings that begin with "@tmate" work as well. The
    // material stays in force for later sprites until the next such line.
    if (Starts(first, "@tmaterial", 6)) {
        m_material = NextToken();
        return true;
    }
    if (Starts(first, "@skip", 5)) {
        const char* rest = Rest();
        while (*rest == ' ' || *rest == '\t') ++rest;
        // A colour after the word is read and dropped; "off" carries none.
        if (!Starts(rest, "off", 3)) NextColor();
        return true;
    }
    char name[kTokenSize];
    // The name gets a buffer of its own because ParseSprite goes on fetching tokens while it still
    // needs it.
    std::snprintf(name, sizeof(name), "%s", first);
    return ParseSprite(name);
}

// Reads one line: texture, x, y, width and height in pixels of the reference image, then options
// in any order. Unknown options are passed over without a message.
bool Quarn3D_SpriteTableParser::ParseSprite(const char* name) {
    Quarn3D_Database* db = GetDatabase();
    auto* sprite = new Quarn3D_Sprite(db, name);
    char texture[kTokenSize];
    std::snprintf(texture, sizeof(texture), "%s", NextToken());
    // Separate declarators are evaluated from left to right, so the four reads keep the order of
    // the line; as arguments of one call they would not.
    const int x = NextInt(), y = NextInt(), w = NextInt(), h = NextInt();
    sprite->SetPixelWidth(m_referenceWidth);
    sprite->SetPixelHeight(m_referenceHeight);
    // With a reference width of 256, x = 64 and w = 32 give m_u = 0.25 and m_uExtent = 0.125, and
    // the sprite's GetWidth returns 256 * 0.125 = 32 again.
    sprite->m_u = float(x) * m_inverseWidth;
    sprite->m_v = float(y) * m_inverseHeight;
    sprite->m_uExtent = float(w) * m_inverseWidth;
    sprite->m_vExtent = float(h) * m_inverseHeight;
    sprite->SetTextureMaterial(m_material.c_str());
    uint32_t textureFlags = 0;
    for (const char* option = NextToken(); *option; option = NextToken()) {
        if (Is(option, "@cursor")) {
            // The flag is gathered here because the texture is not requested until all options
            // have been read.
            textureFlags |= 0x10;
        } else if (Starts(option, "@anim", 5)) {
            const char* anim = NextToken();
            auto* data = db ? static_cast<Quarn3D_AnimationData*>(
                                  db->FindElement(anim, QUARN3D_ELEMENT_ANIMATION_DATA))
                            : nullptr;
            if (data)
                sprite->AddAnimation(data);
            else
                Quarn3D_LogError("%s: Sprite '%s' could not find animation '%s'", GetFileName(), name, anim);
        } else if (Starts(option, "@effect", 7)) {
            const char* effect = NextToken();
            sprite->m_effect = Quarn3D_AcquireEffect(effect);
            if (!sprite->m_effect)
                Quarn3D_LogError("%s: Sprite '%s' could not find shader '%s'", GetFileName(), name, effect);
        } else if (Starts(option, "@origin", 7)) {
            sprite->m_origin = NextVector2();
        } else if (Is(option, "@tile_u")) {
            sprite->m_flags |= Quarn3D_Sprite::kTileU;
            // For a tiled axis the number in the table counts repeats, not pixels, and replaces
            // the extent computed above: w = 4 spans the texture four times.
            sprite->m_uExtent = float(w);
        } else if (Is(option, "@tile_v")) {
            sprite->m_flags |= Quarn3D_Sprite::kTileV;
            sprite->m_vExtent = float(h);
        } else if (Is(option, "@snap_to_pixel")) {
            sprite->m_flags |= Quarn3D_Sprite::kSnapToPixel;
        } else if (Is(option, "@overbright")) {
            sprite->m_drawFlags |= Quarn3D_Sprite::kDrawOverbright;
        }
    }
    // Comes after the option loop, since "@cursor" may stand anywhere on the line and changes the
    // flags of the request.
    sprite->SetTexture(texture, textureFlags);
    if (!sprite->GetTexture()) {
        LLOG(LogDefaultSource(), LOG_LOG, "%s: Sprite '%s' missing texture '%s'\n", GetFileName(), name,
             texture);
        return false;
    }
    return true;
}

// Reads a block: the name, a line with destination, key count, duration and interpolation, option
// lines up to "@keyframes", and then one line per key unless the keys are generated.
bool Quarn3D_SpriteTableParser::ParseAnimation() {
    char name[kTokenSize];
    std::snprintf(name, sizeof(name), "%s", NextToken());
    if (!NextLine()) {
        Quarn3D_LogError("%s: animation '%s' ends with the file", GetFileName(), name);
        return false;
    }
    char destination[kTokenSize];
    std::snprintf(destination, sizeof(destination), "%s", NextToken());
    int count = NextInt();
    const float duration = NextFloat();
    char interpolation[kTokenSize];
    std::snprintf(interpolation, sizeof(interpolation), "%s", NextToken());
    // The time constant stands right behind the word "exponential" on the same line, so it must be
    // read now, though it is stored only once the data exists.
    const float exponent = Is(interpolation, "exponential") ? NextFloat() : 0.0f;
    // The count is checked before any data is created, so the generators further down can rely on
    // at least two keys, or the cut count.
    if (count < 2) {
        Quarn3D_LogError("%s: Invalid animation '%s' - must have at least two keyframes.", GetFileName(),
                         name);
        return false;
    }
    const Destination* dest = nullptr;
    for (const Destination& d : kDestinations)
        if (Is(destination, d.name)) dest = &d;
    if (!dest) {
        Quarn3D_LogError("%s: Invalid animation destination.", GetFileName());
        return false;
    }
    const bool textures = dest->typeCode == Quarn3D_AnimationData::TYPE_TEXTURE;
    // Too many texture frames refuse the animation, while too many keys of another kind are merely
    // cut to the limit below.
    if (textures && count > kMaxTextureFrames) {
        Quarn3D_LogError("%s: texture animation '%s' has %d frames, at most %d are named", GetFileName(),
                         name, count, kMaxTextureFrames);
        return false;
    }
    if (count > kMaxKeys) {
        Quarn3D_LogError("%s: animation '%s' has %d keys, cut to %d", GetFileName(), name, count, kMaxKeys);
        count = kMaxKeys;
    }
    // The data is created with the value type of its destination; the casts by type code in
    // ReadKeyframes and GenerateKeyframes depend on that.
    Quarn3D_AnimationData* data = Quarn3D_CreateAnimationData(GetDatabase(), name, count, dest->typeCode);
    if (!data) return false;
    data->m_targetCode = dest->target;
    if (Is(interpolation, "step"))
        data->m_kind = Quarn3D_AnimationData::KIND_STEP;
    else if (Is(interpolation, "linear"))
        data->m_kind = Quarn3D_AnimationData::KIND_LINEAR;
    else if (Is(interpolation, "tiled_linear"))
        data->m_kind = Quarn3D_AnimationData::KIND_TILED_LINEAR;
    else if (Is(interpolation, "exponential")) {
        data->m_kind = Quarn3D_AnimationData::KIND_EXPONENTIAL;
        data->m_timeConstant = exponent;
    } else if (Is(interpolation, "blend"))
        data->m_kind = Quarn3D_AnimationData::KIND_BLEND;
    else {
        Quarn3D_LogError("%s: Invalid animation interpolation method.", GetFileName());
        return false;
    }
    data->m_duration = duration;
    // Texture keys come from numbered names, so they are generated even without an "@auto" line.
    int mode = textures ? kModeTextures : 0;
    Vector2 origin{0.0f, 0.0f}, size{0.0f, 0.0f};
    int address = 3;
    // Flags begin at 3: "@noloop" alone leaves 2, "@realtime" alone gives 11, and both together
    // give 10.
    int flags = 3;
    for (;;) {
        if (!NextLine()) {
            // Nothing of a block the file ends inside is kept.
            Quarn3D_LogError("%s: animation '%s' ends with the file before \"@keyframes\"", GetFileName(),
                             name);
            delete data;
            return false;
        }
        const char* option = NextToken();
        // Option lines that match no word are skipped, so the loop ends at this marker, at an
        // unknown "@auto" word or at the end of the file.
        if (Starts(option, "@keyframes", 10)) break;
        if (Is(option, "@auto")) {
            const char* m = NextToken();
            if (Is(m, "square"))
                mode = kModeSquare;
            else if (Is(m, "row"))
                mode = kModeRow;
            else if (Is(m, "column"))
                mode = kModeColumn;
            else if (Is(m, "scalar"))
                mode = kModeScalar;
            else {
                Quarn3D_LogError("%s: Unknown animation parameter.", GetFileName());
                return false;
            }
        } else if (Is(option, "@origin")) {
            origin = NextVector2();
        } else if (Is(option, "@size")) {
            size = NextVector2();
        } else if (Is(option, "@noloop")) {
            flags &= ~1;
        } else if (Is(option, "@realtime")) {
            flags |= 8;
        } else if (Is(option, "@textureaddress")) {
            address = AddressMode(NextToken());
        }
    }
    data->m_playFlags = flags;
    bool ok = true;
    // Generated animations read no key lines. Lines placed after "@keyframes" in such a block
    // would reach ParseLine and be taken for sprites.
    if (mode)
        GenerateKeyframes(data, mode, origin, size, address, count);
    else
        ok = ReadKeyframes(data, count, duration, dest->target == 8);
    if (!ok) {
        // Frees data that has just part of its keys, so a truncated block leaves no half-filled
        // animation behind.
        delete data;  // the file ended inside the keyframes
        return false;
    }
    data->DropUniformTimes();
    return true;
}

// Fills times and values from one line per key. A duration of zero or less means the lines have no
// time column, and all times stay 0.
bool Quarn3D_SpriteTableParser::ReadKeyframes(Quarn3D_AnimationData* data, int count, float duration,
                                              bool intensity) {
    std::vector<float>& times = data->GetTimes();
    times.assign(size_t(count), 0.0f);
    const int32_t type = data->GetTypeCode();
    float previous = 0.0f;
    for (int i = 0; i < count; ++i) {
        // Keyframe lines past the file's end stop the block.
        if (!NextLine()) {
            Quarn3D_LogError("%s: animation '%s' has %d of its %d keyframes", GetFileName(), data->GetName(),
                             i, count);
            return false;
        }
        if (duration > 0.0f) {
            float t = NextFloat();
            // When the rest of the line begins with '+', the time counts from the previous key:
            // after a key at 1.0, a time of 0.5 becomes 1.5. The sign is then consumed so that the
            // value is the next token.
            if (*Rest() == '+') {
                t += previous;
                NextToken();
            }
            times[size_t(i)] = t;
            previous = t;
        }
        switch (type) {
            case Quarn3D_AnimationData::TYPE_BOOL:
                static_cast<AnimationData<bool>*>(data)->GetValues()[size_t(i)] = NextInt() != 0;
                break;
            case Quarn3D_AnimationData::TYPE_COLOR:
                static_cast<AnimationData<Quarn3D_Color>*>(data)->GetValues()[size_t(i)] = NextColor();
                break;
            case Quarn3D_AnimationData::TYPE_VECTOR2: {
                const int x = NextInt(), y = NextInt();
                // Offsets are written in pixels of the reference image: (64, 32) at 256 by 256
                // becomes (0.25, 0.125).
                static_cast<AnimationData<Vector2>*>(data)->GetValues()[size_t(i)] = {
                    float(x) * m_inverseWidth, float(y) * m_inverseHeight};
                break;
            }
            case Quarn3D_AnimationData::TYPE_FLOAT: {
                const float v = NextFloat();
                // Intensities are plain factors and are kept as written; other floats are pixel
                // distances, so 64 at a reference width of 256 is stored as 0.25.
                static_cast<AnimationData<float>*>(data)->GetValues()[size_t(i)] =
                    intensity ? v : v * m_inverseWidth;
                break;
            }
            default:
                break;
        }
    }
    return true;
}

// Computes the keys from a pattern. Origin and size are taken as texture fractions and are not
// scaled by the reference size; a size component of zero means an even split of the texture.
void Quarn3D_SpriteTableParser::GenerateKeyframes(Quarn3D_AnimationData* data, int mode,
                                                  const Vector2& origin, const Vector2& size, int address,
                                                  int n) {
    const int32_t type = data->GetTypeCode();
    const bool pairs = mode == kModeSquare || mode == kModeRow || mode == kModeColumn;
    // A mode that does not fit the value type leaves the keys as they were created. These tests
    // must stay ahead of the casts below, which would otherwise treat the data as a type it is
    // not.
    if (pairs && type != Quarn3D_AnimationData::TYPE_VECTOR2) return;
    if (mode == kModeScalar && type != Quarn3D_AnimationData::TYPE_FLOAT) return;
    if (mode == kModeTextures && type != Quarn3D_AnimationData::TYPE_TEXTURE) return;
    if (pairs) {
        std::vector<Vector2>& keys = static_cast<AnimationData<Vector2>*>(data)->GetValues();
        if (mode == kModeSquare) {
            // The side of the grid is rounded down: 16 keys give k = 4 and steps of 0.25, so key 5
            // is row 1, column 1. Ten keys give k = 3, nine cells, and key 9 repeats key 8. Two
            // keys or more keep k at 1 or above, so the division is defined.
            const int k = int(std::sqrt(double(n)));
            const float sx = size.x != 0.0f ? size.x : 1.0f / float(k);
            const float sy = size.y != 0.0f ? size.y : 1.0f / float(k);
            int made = 0;
            for (int row = 0; row < k; ++row)
                for (int col = 0; col < k; ++col)
                    keys[size_t(made++)] = {origin.x + float(col) * sx, float(row) * sy};
            // A count that is not a square leaves keys: they hold the last one.
            for (int j = made; j < n; ++j) keys[size_t(j)] = made > 0 ? keys[size_t(made - 1)] : Vector2{};
        } else {
            // Eight keys in a row without a size step by 0.125, so key 3 lies 0.375 to the right
            // of the origin; a column does the same downwards.
            const float step = mode == kModeRow ? (size.x != 0.0f ? size.x : 1.0f / float(n))
                                                : (size.y != 0.0f ? size.y : 1.0f / float(n));
            for (int j = 0; j < n; ++j)
                keys[size_t(j)] = mode == kModeRow ? Vector2{origin.x + float(j) * step, origin.y}
                                                   : Vector2{origin.x, origin.y + float(j) * step};
        }
    } else if (mode == kModeScalar) {
        std::vector<float>& keys = static_cast<AnimationData<float>*>(data)->GetValues();
        const float step = size.x != 0.0f ? size.x : 1.0f / float(n);
        // Tiled motion gets one more value than there are keys, so that it ends a whole tile from
        // where it began: n = 4 gives 0, -0.25, -0.5, -0.75 and -1 from origin 0.
        const int made = data->m_kind == Quarn3D_AnimationData::KIND_TILED_LINEAR ? n + 1 : n;
        keys.resize(size_t(made));
        for (int j = 0; j < made; ++j) keys[size_t(j)] = origin.x - float(j) * step;
    } else {
        std::vector<Quarn3D_Texture*>& keys =
            static_cast<AnimationData<Quarn3D_Texture*>*>(data)->GetValues();
        // Frames are named by the animation's name and an index from 0, so "flame" with three keys
        // asks for flame0, flame1 and flame2. The buffer leaves four characters beyond a full
        // token for the index.
        for (int j = 0; j < n && j < kMaxTextureFrames; ++j) {
            char frame[kTokenSize + 4];
            std::snprintf(frame, sizeof(frame), "%s%d", data->GetName(), j);
            Quarn3D_Texture* t = Quarn3D_FindOrCreateTexture(nullptr, frame, 0);
            // The address mode is written to the texture object itself, so if the same texture is
            // found again elsewhere, the last setting holds for all its users.
            if (t) t->m_addressU = t->m_addressV = address;
            keys[size_t(j)] = t;
        }
    }
}

// Collects the settings in a local record and hands them on only after "@end", so a block cut off
// by the end of the file makes nothing.
bool Quarn3D_SpriteTableParser::ParseDecalMaterial() {
    char name[kTokenSize];
    std::snprintf(name, sizeof(name), "%s", NextToken());
    Quarn3D_DecalMaterialSettings m;
    int address = 3;
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Call site: the graphics engine's default texture flags (not kept by
    // the engine yet: none).
    const uint32_t textureFlags = 0;
    (void)engine;
    Quarn3D_Database* global = Quarn3D_Scene().globalDatabase;
    auto texture = [&](Quarn3D_Texture*& slot, const char* what) {
        if (slot)
            LLOG(LogDefaultSource(), LOG_ERROR, "Error parsing decal material %s: multiple %s\n", name, what);
        // A repeated key is reported, but the later texture still replaces the earlier one.
        slot = Quarn3D_FindOrCreateTexture(nullptr, NextToken(), textureFlags);
        // Uses the address mode in force at this point, so "textureaddress" affects the textures
        // named below it and not those above.
        if (slot) slot->m_addressU = slot->m_addressV = address;
    };
    auto animation = [&](Quarn3D_AnimationData*& slot, const char* what) {
        if (slot)
            LLOG(LogDefaultSource(), LOG_ERROR, "Error parsing decal material %s: multiple %s\n", name, what);
        // Animations are searched in the global database, not in the one being filled as for
        // sprites. A name that is not found leaves the slot null without a message.
        slot = global ? static_cast<Quarn3D_AnimationData*>(
                            global->FindElement(NextToken(), QUARN3D_ELEMENT_ANIMATION_DATA))
                      : nullptr;
    };
    for (;;) {
        if (!NextLine()) {
            Quarn3D_LogError("%s: decal material '%s' ends with the file before \"@end\"", GetFileName(),
                             name);
            return false;
        }
        const char* key = NextToken();
        if (!*key) continue;
        if (Is(key, "@end")) break;
        if (Is(key, "textureaddress"))
            address = AddressMode(NextToken());
        else if (Is(key, "basetexture"))
            texture(m.baseTexture, "base textures");
        else if (Is(key, "firetexture1"))
            texture(m.fireTexture1, "fire1 textures");
        else if (Is(key, "firetexture2"))
            texture(m.fireTexture2, "fire2 textures");
        else if (Is(key, "sparkanimation"))
            animation(m.sparkAnimation, "spark animations");
        else if (Is(key, "fireanimation1"))
            animation(m.fireAnimation1, "fire1 animations");
        else if (Is(key, "fireanimation2"))
            animation(m.fireAnimation2, "fire2 animations");
        else
            LLOG(LogDefaultSource(), LOG_ERROR, "Error parsing decal material %s: unknown parameter %s\n",
                 name, key);
    }
    // The scene engine's decal materials make it (installed with the engine).
    if (s_decalMaker) s_decalMaker(name, m);
    return true;
}

// Reads one line: name, sprite, an animation or "const", size, colour and mode. The fields are
// positional, so they must be consumed in exactly this order.
bool Quarn3D_SpriteTableParser::ParseSpriteNode() {
    Quarn3D_Database* db = GetDatabase();
    char name[kTokenSize];
    std::snprintf(name, sizeof(name), "%s", NextToken());
    auto* data = new Quarn3D_SpriteNodeData(db, name);
    const char* spriteName = NextToken();
    // An unknown sprite leaves a null pointer without a message; Quarn3D_SpriteNode::Render then
    // returns before drawing or adding a light.
    data->m_sprite =
        db ? static_cast<Quarn3D_Sprite*>(db->FindElement(spriteName, QUARN3D_ELEMENT_SPRITE)) : nullptr;
    char anim[kTokenSize];
    std::snprintf(anim, sizeof(anim), "%s", NextToken());
    bool ok = true;
    if (!Is(anim, "const")) {
        auto* a =
            db ? static_cast<Quarn3D_AnimationData*>(db->FindElement(anim, QUARN3D_ELEMENT_ANIMATION_DATA))
               : nullptr;
        if (a) {
            data->AddAnimation(a);
        } else {
            Quarn3D_LogError("%s: Could not find animation '%s'", GetFileName(), anim);
            // Reading goes on after a missing animation, so the definition still gets its size,
            // colour and mode; only the result reports the failure.
            ok = false;
        }
    }
    const Vector2 size = NextVector2();
    const Quarn3D_Color color = NextColor();
    const char* mode = NextToken();
    // Any word other than "billboard" and "light", a missing one included, makes a flat quad.
    const int32_t m = Is(mode, "billboard") ? Quarn3D_SpriteNodeData::kModeBillboard
                      : Is(mode, "light")   ? Quarn3D_SpriteNodeData::kModeLight
                                            : Quarn3D_SpriteNodeData::kModeFlat;
    // Size and mode go in together because a flat quad derives its corners from the size; for a
    // light, size.x scales the intensity instead.
    data->SetSizeAndMode(size, m);
    data->SetColor(color);
    return ok;
}

// Gathers key and value lines into one settings record. Keys may come in any order, a repeated key
// overwrites the earlier value, and the emitter is made after the end marker.
bool Quarn3D_SpriteTableParser::ParseEmitter() {
    Quarn3D_Database* db = GetDatabase();
    char name[kTokenSize];
    std::snprintf(name, sizeof(name), "%s", NextToken());
    Quarn3D_EmitterSettings s;
    bool spriteMissing = false;
    for (;;) {
        if (!NextLine()) {
            Quarn3D_LogError("%s: emitter '%s' ends with the file before \"@end_emitter\"", GetFileName(),
                             name);
            return false;
        }
        const char* key = NextToken();
        if (!*key) continue;
        if (Is(key, "@end_emitter")) break;
        if (Is(key, "type")) {
            const char* t = NextToken();
            if (Is(t, "spray"))
                s.type = Quarn3D_EmitterSettings::kSpray;
            else if (Is(t, "cloud"))
                s.type = Quarn3D_EmitterSettings::kCloud;
            else if (Is(t, "beam"))
                s.type = Quarn3D_EmitterSettings::kBeam;
            else if (Is(t, "dust"))
                s.type = Quarn3D_EmitterSettings::kDust;
        } else if (Is(key, "sprite")) {
            const char* sprite = NextToken();
            // The word "sprite" names a sprite node definition here, not a plain sprite.
            s.sprite = db ? static_cast<Quarn3D_SpriteNodeData*>(
                                db->FindElement(sprite, QUARN3D_ELEMENT_SPRITE_NODE_DATA))
                          : nullptr;
            if (!s.sprite) {
                Quarn3D_LogError("%s: Couldn't find particle sprite node definition '%s'", GetFileName(),
                                 sprite);
                // The failure is only noted, so that the rest of the block is consumed; returning
                // here would leave its lines to be parsed as sprites.
                spriteMissing = true;
            }
        } else if (Is(key, "pixel")) {
            s.color = NextColor();
        } else if (Is(key, "expansion_rate")) {
            s.expansionRate = NextFloat();
        } else if (Is(key, "firing_period")) {
            s.firingPeriod = NextFloat();
        } else if (Is(key, "velocity")) {
            s.velocity = NextFloat();
        } else if (Is(key, "lifespan")) {
            s.lifespan = NextFloat();
        } else if (Is(key, "cloud_radius")) {
            s.cloudRadius = NextFloat();
        } else if (Is(key, "particle_count")) {
            s.particleCount = ParticleLimit(NextInt(), "particle_count");
        } else if (Is(key, "spread_angle")) {
            // The table gives degrees and the settings hold radians: 90 becomes about 1.5708.
            s.spreadAngle = NextFloat() * 6.2831855f / 360.0f;
        } else if (Is(key, "min_start_distance")) {
            // The value is read and dropped; listing the key keeps tables that use it from logging
            // an unknown parameter.
            NextFloat();
        } else if (Is(key, "max_start_distance")) {
            s.maxStartDistance = NextFloat();
        } else if (Is(key, "max_particles")) {
            s.maxParticles = ParticleLimit(NextInt(), "max_particles");
        } else {
            Quarn3D_LogError("%s: Unknown particle emitter parameter '%s'", GetFileName(), key);
        }
    }
    // A sprite that was named but not found fails the block, while a block that names none
    // succeeds without making an emitter.
    if (spriteMissing) return false;
    if (!s.sprite) return true;
    // Call site: the emitter of the type is made by the particle emitters
    // (they install the maker; not built yet).
    if (!s_emitterMaker) return true;
    Quarn3D_DatabaseElement* emitter = s_emitterMaker(db, name, s);
    // The maker may return null, and then nothing is added to the list of definitions.
    if (emitter) Quarn3D_EmitterDefinitionList::Add(emitter);
    return true;
}
