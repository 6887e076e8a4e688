// A byte stream over memory, stand-in textures and texture materials for the
// mesh services, and helpers that build small face groups.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_SimpleMesh.h"
#include "scene/Quarn3D_Stream.h"
#include "SceneFixture.h"

// Writes append to the end of the vector whatever the cursor is, while reads move only the cursor.
// One object can therefore be filled, rewound and read back without losing its bytes.
class MemoryStream : public Quarn3D_Stream {
public:
    explicit MemoryStream(float version = kCurrentVersion) {
        m_version = version;
        SetName("memory");
    }
    void Write(const void* data, int length) override {
        const auto* b = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), b, b + length);
    }
    // A read past the end copies what is left, marks the stream failed and returns the shorter
    // count. With 3 bytes left and a length of 4 it copies 3, returns 3 and leaves the fourth byte
    // of the buffer as it was.
    int Read(void* buffer, int length) override {
        const int left = int(bytes.size() - cursor);
        const int n = length < left ? length : left;
        if (n > 0) std::memcpy(buffer, bytes.data() + cursor, size_t(n));
        cursor += size_t(n);
        if (n < length) SetFailed();
        return n;
    }
    bool AtEnd() override { return cursor >= bytes.size(); }
    // Keeps the bytes but replaces the version, so the same record can be read again under another
    // layout. The failed flag has to be cleared here, or an earlier short read would still count
    // against the new pass.
    void Rewind(float version) {
        cursor = 0;
        m_version = version;
        m_failed = false;
    }
    // Little-endian writers for hand-made records.
    void U16(uint16_t v) { WriteU16(v); }
    void U32(uint32_t v) { WriteU32(v); }
    void F(float v) { WriteFloat(v); }
    void Str(const char* s) { WriteString(s); }

    std::vector<uint8_t> bytes;
    size_t cursor = 0;
};

// Textures and texture materials by name; the fixture owns them.
struct FakeTexture {
    std::string name;
    uint32_t flags = 0;
    int width = 256;
    bool ready = true;
    // Group numbers in the order requestTexture received them, with repeats kept.
    std::vector<int> requests;
};
struct FakeTextureMaterial {
    std::string name;
};

// Holding each texture through a unique_ptr keeps its address fixed while the list grows, which
// matters because the services hand out raw pointers to the elements.
inline std::vector<std::unique_ptr<FakeTexture>>& FakeTextures() {
    static std::vector<std::unique_ptr<FakeTexture>> list;
    return list;
}
inline std::vector<std::string>& FakeTextureFiles() {
    static std::vector<std::string> files;
    return files;
}
// Undoes the cast made by findOrCreateTexture. The pointer only carries the address of a
// FakeTexture, so nothing may use it as a real Quarn3D_Texture.
inline FakeTexture* AsFake(const Quarn3D_Texture* t) {
    return reinterpret_cast<FakeTexture*>(const_cast<Quarn3D_Texture*>(t));
}
// Creates the material on first use, so the result is never null. Unlike the textures, this list
// is not cleared in SetUp, and a name keeps the same pointer across tests. The name must not be
// null, since it is compared with and copied into a std::string.
inline FakeTextureMaterial* FakeMaterial(const char* name) {
    static std::vector<std::unique_ptr<FakeTextureMaterial>> list;
    for (auto& m : list)
        if (m->name == name) return m.get();
    list.push_back(std::make_unique<FakeTextureMaterial>(FakeTextureMaterial{name}));
    return list.back().get();
}

class MeshFixture : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The whole table is copied before any entry is replaced, because TearDown puts this copy
        // back.
        saved = Quarn3D_GetMeshServices();
        FakeTextures().clear();
        FakeTextureFiles().clear();
        Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
        // The first request for a name fixes the flags. A later request for that name returns the
        // same texture and ignores the flags it passes.
        s.findOrCreateTexture = [](Quarn3D_Database*, const char* name, uint32_t flags) -> Quarn3D_Texture* {
            for (auto& t : FakeTextures())
                if (t->name == name) return reinterpret_cast<Quarn3D_Texture*>(t.get());
            FakeTextures().push_back(std::make_unique<FakeTexture>());
            FakeTextures().back()->name = name;
            FakeTextures().back()->flags = flags;
            return reinterpret_cast<Quarn3D_Texture*>(FakeTextures().back().get());
        };
        // Answers true only for names a test has put into FakeTextureFiles, compared exactly. With
        // the list empty, as SetUp leaves it, no name counts as a file.
        s.isTextureFileName = [](const char* name) {
            for (const std::string& f : FakeTextureFiles())
                if (f == name) return true;
            return false;
        };
        s.textureName = [](const Quarn3D_Texture* t) { return AsFake(t)->name.c_str(); };
        s.textureLoadFlags = [](const Quarn3D_Texture* t) { return AsFake(t)->flags; };
        s.textureReady = [](const Quarn3D_Texture* t) { return AsFake(t)->ready; };
        s.textureWidth = [](const Quarn3D_Texture* t) { return AsFake(t)->width; };
        s.requestTexture = [](Quarn3D_Texture* t, int group) { AsFake(t)->requests.push_back(group); };
        s.findTextureMaterial = [](Quarn3D_Database*, const char* name) {
            return reinterpret_cast<Quarn3D_TextureMaterial*>(FakeMaterial(name));
        };
        s.textureMaterialName = [](const Quarn3D_TextureMaterial* m) {
            return reinterpret_cast<const FakeTextureMaterial*>(m)->name.c_str();
        };
        s.defaultTextureMaterial = reinterpret_cast<Quarn3D_TextureMaterial*>(FakeMaterial("default"));
    }
    void TearDown() override {
        Quarn3D_GetMeshServices() = saved;
        SceneFixture::TearDown();
    }

    Quarn3D_MeshServices saved;
};

// A mesh of separate triangles: each triangle its own three positions and
// identity corners, all in one face group.
inline void AddTriangle(Quarn3D_SimpleMesh& mesh, Quarn3D_FaceGroup& g, const Vector3& a, const Vector3& b,
                        const Vector3& c) {
    // Taken before the pushes, so it is the index of the first new position. With 6 positions
    // already present the triangle uses 6, 7 and 8.
    const int base = int(mesh.positions.size());
    mesh.positions.push_back(a);
    mesh.positions.push_back(b);
    mesh.positions.push_back(c);
    // One normal and one texture coordinate per position keep the three arrays the same length.
    // The normal is +z whatever plane the triangle lies in.
    for (int k = 0; k < 3; ++k) {
        mesh.normals.push_back(Vector3(0, 0, 1));
        mesh.texCoords.push_back(Vector2(0, 0));
    }
    // The empty face is appended first because SetFace fills a slot that must already exist.
    g.faces.push_back(Quarn3D_FaceGroup::Face{});
    g.SetFace(g.GetFaceCount() - 1, base, base + 1, base + 2);
}

// A square facing -x at x = c (normal (-1, 0, 0) side is the front).
inline void AddWallX(Quarn3D_SimpleMesh& mesh, Quarn3D_FaceGroup& g, float c, float lo, float hi) {
    // Both triangles wind the same way: for hi > lo, (b - a) x (c - a) points to +x, opposite to
    // the front side. The corners on the shared diagonal are duplicated, so a wall adds six
    // positions.
    AddTriangle(mesh, g, Vector3(c, lo, lo), Vector3(c, hi, lo), Vector3(c, lo, hi));
    AddTriangle(mesh, g, Vector3(c, hi, hi), Vector3(c, lo, hi), Vector3(c, hi, lo));
}
