/*
 * Builds a turned and scaled copy of a pointer image and hands it to the device as a sprite.
 * GetCursorSprite drives the work: it drops what a new database generation or screen size has
 * outdated, has LoadPointer read the source into a square pixel buffer, has Compose resample that
 * into m_image, and writes the result to the texture. SetPlacement only clears m_composed, so
 * several changes between two requests cost one composition.
 */
#include "command/Cursor3D.h"

#include <cmath>
#include <cstring>

#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"

Cursor3D::Cursor3D(const char* pointerName) : m_pointer(pointerName) {}

Cursor3D::~Cursor3D() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // The device holds a bare pointer to its cursor source, so it must let go of this object
    // before the object is gone.
    if (engine && engine->m_device && engine->m_device->m_cursorSource == this)
        engine->m_device->SetCursor(nullptr, true);
    Release();
}

// The device keeps the cursor it asks: only the image goes. The engine
// deletes every texture of its own when it shuts down: a texture of an
// engine or interface database gone before is only forgotten.
void Cursor3D::Release() {
    if (Quarn3D_GraphicsEngine::Get() && m_databaseGeneration == GetInterfaceSpriteDatabaseGeneration())
        delete m_texture;
    m_texture = nullptr;
    // The sprite belongs to the interface sprite database.
    m_sprite = nullptr;
    m_pointerPixels.clear();
    m_image.clear();
    m_size = 0;
    m_composed = false;
}

void Cursor3D::SetPlacement(float scale, float heading, float spare) {
    if (scale == m_placement[0] && heading == m_placement[1] && spare == m_placement[2]) return;
    m_placement[0] = scale;
    m_placement[1] = heading;
    m_placement[2] = spare;
    m_composed = false;
}

// Works backwards: for each target pixel it finds the source pixel, which leaves no holes. With
// size 4, scale 0.5 and no turn, target columns 1 and 2 take source columns 1 and 3, while 0 and 3
// fall outside and stay transparent.
void Cursor3D::Compose(const std::vector<uint32_t>& pointer, int size, float scale, float heading,
                       std::vector<uint32_t>& out) {
    out.assign(size_t(size) * size_t(size), 0u);
    // The output is already transparent here. The negated test also turns away a scale that is not
    // a number.
    if (size <= 0 || pointer.size() < out.size() || !(scale > 0.0f)) return;
    const double c = size * 0.5;
    // The inverse of the placement: turned by minus the heading and divided by the scale.
    const double cs = std::cos(-heading) / scale, sn = std::sin(-heading) / scale;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Measured from pixel centres, so the image turns about its true middle for even and
            // odd sizes alike.
            const double u = x + 0.5 - c, v = y + 0.5 - c;
            // Floor and not a plain cast: -0.5 must become -1 and be rejected, where a cast would
            // give 0 and smear the edge.
            const int sx = int(std::floor(u * cs - v * sn + c));
            const int sy = int(std::floor(u * sn + v * cs + c));
            if (sx < 0 || sy < 0 || sx >= size || sy >= size) continue;
            out[size_t(y) * size + x] = pointer[size_t(sy) * size + sx];
        }
}

bool Cursor3D::LoadPointer(int width, int height) {
    Quarn3D_Texture* source = m_pointer.GetTexture(&m_referenceWidth, &m_referenceHeight, width, height);
    if (!source || source->EnsureLoaded() != 0 || !source->m_deviceTexture) return false;
    const int w = source->m_width, h = source->m_height;
    if (w <= 0 || h <= 0) return false;
    // The square takes the longer side, with the image at its top left. A 32 x 24 pointer gives 32
    // x 32 with the last 8 rows transparent.
    m_size = w > h ? w : h;
    m_pointerPixels.assign(size_t(m_size) * size_t(m_size), 0u);
    int pitch = 0;
    auto* bits = static_cast<const uint8_t*>(source->Lock(&pitch, 0, 0));
    if (!bits) return false;
    const int format = source->m_deviceTexture->m_format;
    const int bytes = Quarn3D_BytesPerPixel(format);
    // A format outside one to four bytes per pixel is not read and leaves the buffer transparent.
    if (bytes > 0 && bytes <= 4)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v = 0;
                // Rows are stepped by the pitch, which can be wider than the pixels in use. The
                // bytes v does not receive stay zero.
                std::memcpy(&v, bits + size_t(y) * pitch + size_t(x) * bytes, size_t(bytes));
                m_pointerPixels[size_t(y) * m_size + x] = Quarn3D_TranslatePixel(v, format, kQ3DFmt_A8R8G8B8);
            }
    source->Unlock();
    m_texture = new Quarn3D_Texture(nullptr, nullptr, "3dCursor", m_size, m_size,
                                    Quarn3D_Texture::kFixedA8R8G8B8 | Quarn3D_Texture::kNeedsAlpha, 1);
    m_texture->m_addressU = m_texture->m_addressV = 3;
    m_texture->EnsureLoaded();
    return true;
}

Quarn3D_Sprite* Cursor3D::GetCursorSprite(int deviceWidth, int deviceHeight, int* referenceWidth,
                                          int* referenceHeight) {
    const int32_t generation = GetInterfaceSpriteDatabaseGeneration();
    // The pointers are cleared before the generation is taken over. Release deletes the texture
    // when the generations agree, so in the other order it would delete one that has already gone.
    if (generation != m_databaseGeneration) {
        // The sprite went with its database, the texture with its engine.
        m_sprite = nullptr;
        m_texture = nullptr;
        m_databaseGeneration = generation;
        m_composed = false;
    }
    // A missing texture also leads here, so a pointer that failed to load is tried again at the
    // next request.
    if (deviceWidth != m_screenWidth || deviceHeight != m_screenHeight || !m_texture) {
        Release();
        m_screenWidth = deviceWidth;
        m_screenHeight = deviceHeight;
        if (!LoadPointer(deviceWidth, deviceHeight)) return nullptr;
    }
    if (!m_sprite) {
        m_sprite = new Quarn3D_Sprite(GetInterfaceSpriteDatabase(), "3dCursor");
        m_sprite->SetTexture(m_texture);
        m_sprite->SetTextureMaterial("alphathreshold");
        // The pointer marks the world point with its centre.
        m_sprite->m_origin = Vector2(float(m_size) * 0.5f, float(m_size) * 0.5f);
    }
    if (referenceWidth) *referenceWidth = m_referenceWidth;
    if (referenceHeight) *referenceHeight = m_referenceHeight;
    // With the placement unchanged, the texture already holds the right image.
    if (m_composed) return m_sprite;
    Compose(m_pointerPixels, m_size, m_placement[0], m_placement[1], m_image);
    Quarn3D_TextureWriter writer;
    if (writer.Bind(m_texture)) {
        // Bounded by both sizes, since the bound surface need not measure exactly m_size.
        for (int y = 0; y < m_size && y < writer.Height(); ++y)
            for (int x = 0; x < m_size && x < writer.Width(); ++x)
                writer.PutTranslatedPixel(m_image[size_t(y) * m_size + x], kQ3DFmt_A8R8G8B8, x, y);
        writer.Release();
    }
    m_composed = true;
    return m_sprite;
}
