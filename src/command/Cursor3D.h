// The 3D move cursor: a pointer image drawn smaller with depth and turned to
// the heading of the cursor plane, composed into a texture of its own
// whenever the placement changes.
//
// Main thread (the device-owning thread). Presentation only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/Quarn3D_Device.h"
#include "ui/InterfaceResources.h"

class Quarn3D_Sprite;
class Quarn3D_Texture;

class Cursor3D : public Quarn3D_Cursor {
public:
    explicit Cursor3D(const char* pointerName);
    ~Cursor3D() override;
    Cursor3D(const Cursor3D&) = delete;
    Cursor3D& operator=(const Cursor3D&) = delete;

    // scale 0..1 and heading in radians; a change asks for a new image.
    void SetPlacement(float scale, float heading, float spare);
    bool IsComposed() const { return m_composed; }
    float GetScale() const { return m_placement[0]; }
    float GetHeading() const { return m_placement[1]; }
    const std::string& GetPointerName() const { return m_pointer.GetBaseName(); }

    Quarn3D_Sprite* GetCursorSprite(int deviceWidth, int deviceHeight, int* referenceWidth,
                                    int* referenceHeight) override;
    // The last composed image, size x size 0xAARRGGBB pixels.
    const std::vector<uint32_t>& GetImage() const { return m_image; }
    int GetSize() const { return m_size; }

    // The pointer image (size x size) scaled about its centre and turned by
    // heading; transparent outside it.
    static void Compose(const std::vector<uint32_t>& pointer, int size, float scale, float heading,
                        std::vector<uint32_t>& out);

private:
    void Release();
    bool LoadPointer(int width, int height);

    CursorResSuffix m_pointer;
    float m_placement[3] = {1.0f, 0.0f, 0.0f};
    bool m_composed = false;
    int m_screenWidth = -1, m_screenHeight = -1;
    int m_referenceWidth = 0, m_referenceHeight = 0;
    int m_size = 0;
    int32_t m_databaseGeneration = -1;
    Quarn3D_Texture* m_texture = nullptr;
    Quarn3D_Sprite* m_sprite = nullptr;
    std::vector<uint32_t> m_pointerPixels;
    std::vector<uint32_t> m_image;
};
