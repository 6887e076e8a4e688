// Sprite tables read from a fixture in CR LF and its LF twin: scopes of
// "@tmaterial" and the reference size, includes, joined keys, animations
// read and generated, sprite-node and emitter definitions, "@skip", the
// refusals of bad blocks, and sprite nodes made from a model's parameters.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "ShaderFixture.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_PointLightManager.h"
#include "render/Quarn3D_SpriteNode.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_TextSequence.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_ZSort.h"
#include "scene/Quarn3D_EmitterDefinitionList.h"
#include "scene/Quarn3D_Stream.h"
#include "support/ImageFiles.h"

namespace {

// Records every line handed to the line handler.
class RecordingParser : public Quarn3D_SpriteTableParser {
public:
    std::vector<std::string> m_lines;

protected:
    // Passes the line on after recording it, so the table is still built and one parse can be
    // checked both by its elements and by its lines.
    bool ParseLine(char* line) override {
        // Copied before the base class runs, because it gets a writable buffer and may change it.
        m_lines.push_back(line);
        return Quarn3D_SpriteTableParser::ParseLine(line);
    }
};

// What MakeEmitter was called with. The settings are a copy, but the sprite pointer inside still
// refers to a definition in the parsed database, so it is good only while that database lives.
struct MadeEmitter {
    std::string name;
    Quarn3D_EmitterSettings settings;
};
std::vector<MadeEmitter> s_emitters;
// The elements handed back to the parser. The test owns them and deletes them in TearDown.
std::vector<Quarn3D_DatabaseElement*> s_emitterElements;

class EmitterElement : public Quarn3D_DatabaseElement {
public:
    explicit EmitterElement(const char* name) : Quarn3D_DatabaseElement(name) {}
    int32_t GetType() const override { return QUARN3D_ELEMENT_NODE; }
};

// Stands in for the engine's emitter maker: it notes the name and settings and returns a bare
// element, so a test can check what the parser read without a real emitter.
Quarn3D_DatabaseElement* MakeEmitter(Quarn3D_Database*, const char* name, const Quarn3D_EmitterSettings& s) {
    s_emitters.push_back({name, s});
    auto* e = new EmitterElement(name);
    s_emitterElements.push_back(e);
    return e;
}

std::vector<std::string> s_decals;
// Sums a decal up as its name plus one word for each setting that is not null, so a single string
// comparison also shows which settings are missing: "scorch base" has a base texture but neither
// fire nor spark.
void MakeDecal(const char* name, const Quarn3D_DecalMaterialSettings& s) {
    s_decals.push_back(std::string(name) + (s.baseTexture ? " base" : "") + (s.fireTexture1 ? " fire1" : "") +
                       (s.sparkAnimation ? " spark" : ""));
}

// The order matters, since each "@tmaterial" and "@reference" line applies to the sprites after
// it. "first" stands before them and shows the defaults, "third" is read at 512 x 512 and "fourth"
// at 1024 x 512. The animations come before the sprites, nodes and decals that name them.
const char* const kTable[] = {
    "# a table of every kind of line",
    "sprite_table",
    "@include inc.spr",
    "first tex 0 0 64 32",
    "@tmaterial additive",
    "second tex 128 0 64 64",
    "@reference 512",
    "third tex 128 0 64 64",
    "@referenceWidth 1024",
    "fourth tex 128 128 64 64",
    "joined=tex 0 0 16 16 @snap_to_pixel @overbright",
    "nameonly",
    "@skip (0.5,0.5,0.5)",
    "@skip off",
    "@skip (2,0,0)",
    "@reference 256",
    "@animation uvs",
    "offset 10 1.0 linear",
    "@auto square",
    "@keyframes",
    "@animation one",
    "offset 1 1.0 step",
    "@animation glow",
    "intensity 3 2.0 linear",
    "@keyframes",
    "0 0",
    "0.5 1",
    "0.5 + 0.25",
    "animated tex 0 0 32 32 @anim uvs @anim nosuch",
    "@sprite_node blink first glow (2,3) (1,0.5,0) light",
    "@emitter dust",
    "type dust",
    "sprite blink",
    "spread_angle=90",
    "max_particles 40",
    "wobble 3",
    "@end_emitter",
    "@emitter nosprite",
    "type spray",
    "@end_emitter",
    "@emitter badsprite",
    "sprite nosuchnode",
    "@end_emitter",
    "@decalmaterial scorch",
    "basetexture tex",
    "basetexture tex",
    "sparkanimation glow",
    "@end",
    "# the last line is a comment",
};

// Puts the line end after each entry, the last one too, so the two files differ in nothing but
// their line ends.
std::string Join(const char* eol) {
    std::string s;
    for (const char* line : kTable) s += std::string(line) + eol;
    return s;
}

class SpriteTableFixture : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        // One pixel is enough here: the expected coordinates come from the reference size, not
        // from the size of the texture.
        m_tree.Write("textures/tex.tga", imagefiles::Tga(1, 1, {0xFFFFFFFFu}));
        m_tree.Write(
            "inc.spr",
            "sprite_table\r\n@tmaterial translucent\r\n@reference 128\r\ninc_sprite tex 0 0 64 64\r\n");
        Quarn3D_SetEmitterMaker(&MakeEmitter);
        Quarn3D_SetDecalMaterialMaker(&MakeDecal);
        Quarn3D_EmitterDefinitionList::Create();
    }
    // The engine installs the real emitter and decal makers; the recorders
    // go back in.
    void Start(int width = 64, int height = 48) {
        ShaderFixture::Start(width, height);
        Quarn3D_SetEmitterMaker(&MakeEmitter);
        Quarn3D_SetDecalMaterialMaker(&MakeDecal);
    }
    // The makers are taken out and the definition list destroyed before the recorded elements are
    // deleted, so the list is gone before the elements it was given.
    void TearDown() override {
        Quarn3D_SetEmitterMaker(nullptr);
        Quarn3D_SetDecalMaterialMaker(nullptr);
        Quarn3D_EmitterDefinitionList::Destroy();
        for (Quarn3D_DatabaseElement* e : s_emitterElements) delete e;
        s_emitterElements.clear();
        s_emitters.clear();
        s_decals.clear();
        // Drops the one reference taken in NewDatabase. Tests that make no database leave the
        // pointer null.
        if (m_db) m_db->Release();
        ShaderFixture::TearDown();
    }
    // A 32 x 32 camera at the origin looking along +z, with depth sorting
    // off so each sprite draws at once, inside a begun scene.
    void BeginCameraScene(Quarn3D_Camera& camera) {
        camera.SetViewport(Rect2f(0, 0, 32, 32));
        camera.UpdateProjection();
        m_engine->SetCamera(&camera);
        Quarn3D_ZSort* zsort = m_engine->m_device->m_zSort;
        // Keeps the earlier state of depth sorting for EndCameraScene, which puts it back.
        m_sorting = zsort && zsort->IsEnabled();
        if (zsort) zsort->SetEnabled(false);
        // A failed ASSERT returns from this helper only, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
    }
    void EndCameraScene() {
        Dev()->EndScene();
        if (Quarn3D_ZSort* zsort = m_engine->m_device->m_zSort) zsort->SetEnabled(m_sorting);
        // The camera is a local of the test, so the engine must let go of it before the test
        // returns.
        m_engine->SetCamera(nullptr);
    }
    // Overwrites m_db without releasing what it held, so a test that makes a second database must
    // release the first one itself. The new one is held by a single reference, which TearDown
    // drops.
    Quarn3D_Database* NewDatabase(const char* name) {
        m_db = new Quarn3D_Database(name, 1.0f);
        m_db->AddRef();
        return m_db;
    }
    // The type in the lookup makes the cast valid. An unknown name gives null, so check the result
    // before using it.
    Quarn3D_Sprite* Sprite(const char* name) {
        return static_cast<Quarn3D_Sprite*>(m_db->FindElement(name, QUARN3D_ELEMENT_SPRITE));
    }
    // Looks for part of a message in the errors recorded since the last HookRecorder::Clear. Clear
    // between cases, or an earlier case's error can satisfy a later check.
    bool Errored(const std::string& part) {
        for (const std::string& e : HookRecorder::Errors())
            if (e.find(part) != std::string::npos) return true;
        return false;
    }

    Quarn3D_Database* m_db = nullptr;
    bool m_sorting = false;
};

}  // namespace

// Both files hold the same lines and must give the same results. Each pass gets a new database and
// cleared records, so the LF pass cannot succeed on what the CR LF pass left behind.
TEST_F(SpriteTableFixture, EveryLineKindInCrLfAndLf) {
    m_tree.Write("table_crlf.spr", Join("\r\n"));
    m_tree.Write("table_lf.spr", Join("\n"));
    Start(32, 32);
    for (const char* file : {"table_crlf.spr", "table_lf.spr"}) {
        SCOPED_TRACE(file);
        HookRecorder::Clear();
        s_emitters.clear();
        if (m_db) m_db->Release();
        NewDatabase(file);
        RecordingParser parser;
        ASSERT_EQ(parser.Parse(m_db, file), 0);

        // Materials: an include starts from "default" and 256 x 256 and
        // leaves the including file's settings alone.
        Quarn3D_Sprite* inc = Sprite("inc_sprite");
        ASSERT_NE(inc, nullptr);
        EXPECT_EQ(inc->GetTextureMaterial()->m_name, "translucent");
        // The included file sets its own reference of 128, so 64 / 128 = 0.5.
        EXPECT_FLOAT_EQ(inc->m_uExtent, 0.5f);
        Quarn3D_Sprite* first = Sprite("first");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetTextureMaterial()->m_name, "default");
        // The default reference of 256 applies: 64 / 256 = 0.25 across and 32 / 256 = 0.125 down.
        // The include ran just before this sprite, so its 128 and its "translucent" must not have
        // leaked out.
        EXPECT_FLOAT_EQ(first->m_uExtent, 0.25f);
        EXPECT_FLOAT_EQ(first->m_vExtent, 0.125f);
        EXPECT_EQ(first->m_pixelWidth, 256);
        EXPECT_EQ(Sprite("second")->GetTextureMaterial()->m_name, "additive");
        // "@reference 512" halves the coordinates; "@referenceWidth" only u.
        Quarn3D_Sprite* third = Sprite("third");
        // 128 / 512 = 0.25 for the position and 64 / 512 = 0.125 for the extent.
        EXPECT_FLOAT_EQ(third->m_u, 0.25f);
        EXPECT_FLOAT_EQ(third->m_uExtent, 0.125f);
        EXPECT_FLOAT_EQ(third->m_vExtent, 0.125f);
        Quarn3D_Sprite* fourth = Sprite("fourth");
        // Here the two axes differ: u is 128 / 1024 = 0.125 while v is still 128 / 512 = 0.25.
        EXPECT_FLOAT_EQ(fourth->m_u, 0.125f);
        EXPECT_FLOAT_EQ(fourth->m_v, 0.25f);
        EXPECT_EQ(fourth->m_pixelWidth, 1024);
        EXPECT_EQ(fourth->m_pixelHeight, 512);
        // "=" joins like a blank.
        Quarn3D_Sprite* joined = Sprite("joined");
        ASSERT_NE(joined, nullptr);
        EXPECT_NE(joined->GetTexture(), nullptr);
        // The two options on the line land in different fields: "@snap_to_pixel" in the sprite's
        // flags and "@overbright" in its draw flags, where it must be the only one set.
        EXPECT_TRUE(joined->m_flags & Quarn3D_Sprite::kSnapToPixel);
        EXPECT_EQ(joined->m_drawFlags, Quarn3D_Sprite::kDrawOverbright);
        // A name alone makes a sprite without a texture.
        ASSERT_NE(Sprite("nameonly"), nullptr);
        EXPECT_EQ(Sprite("nameonly")->GetTexture(), nullptr);
        // "@skip" changes nothing; an out-of-range colour is reported.
        EXPECT_EQ(Sprite("@skip"), nullptr);
        // Comes from "@skip (2,0,0)", whose red is above 1. The message carries the file name, so
        // it must belong to this pass.
        EXPECT_TRUE(Errored(std::string(file) + ": Invalid color"));

        // "@auto square" of 10 keys: a 3 x 3 grid, the tenth key the last.
        auto* uvs =
            static_cast<AnimationData<Vector2>*>(m_db->FindElement("uvs", QUARN3D_ELEMENT_ANIMATION_DATA));
        ASSERT_NE(uvs, nullptr);
        const std::vector<Vector2>& k = uvs->GetValues();
        // The grid side is the whole part of the square root of 10, so 3, and each step is 1/3.
        // Key 1 is one cell to the right, key 3 starts the second row and key 8 is the last cell
        // at (2/3, 2/3). Key 9 has no cell of its own and repeats key 8.
        ASSERT_EQ(k.size(), 10u);
        EXPECT_FLOAT_EQ(k[1].x, 1.0f / 3.0f);
        EXPECT_FLOAT_EQ(k[3].y, 1.0f / 3.0f);
        EXPECT_FLOAT_EQ(k[8].x, 2.0f / 3.0f);
        EXPECT_FLOAT_EQ(k[8].y, 2.0f / 3.0f);
        EXPECT_FLOAT_EQ(k[9].x, k[8].x);
        EXPECT_FLOAT_EQ(k[9].y, k[8].y);
        EXPECT_EQ(uvs->m_targetCode, 2);
        EXPECT_EQ(uvs->m_kind, Quarn3D_AnimationData::KIND_LINEAR);
        // A count of 1 is refused before anything is made.
        EXPECT_EQ(m_db->FindElement("one", QUARN3D_ELEMENT_ANIMATION_DATA), nullptr);
        EXPECT_TRUE(Errored("Invalid animation 'one' - must have at least two keyframes."));
        // Read keys: intensities as they stand, "+" relative times.
        auto* glow =
            static_cast<AnimationData<float>*>(m_db->FindElement("glow", QUARN3D_ELEMENT_ANIMATION_DATA));
        ASSERT_NE(glow, nullptr);
        EXPECT_EQ(glow->GetValues(), (std::vector<float>{0.0f, 1.0f, 0.25f}));
        // The third key reads "0.5 + 0.25": its time is added to the previous one, 0.5 + 0.5 =
        // 1.0, and its value is 0.25.
        ASSERT_EQ(glow->GetTimes().size(), 3u);
        EXPECT_FLOAT_EQ(glow->GetTimes()[2], 1.0f);
        // The duration is the 2.0 of the "intensity" line, not the time of the last key, which is
        // 1.0.
        EXPECT_FLOAT_EQ(glow->m_duration, 2.0f);
        // "@anim" binds what it finds and reports what it does not.
        ASSERT_NE(Sprite("animated"), nullptr);
        // The line asks for two animations but "nosuch" is not found, so only "uvs" takes up a
        // channel. The sprite itself is still made.
        EXPECT_EQ(Sprite("animated")->GetAnimationChannelCount(), 1);
        EXPECT_TRUE(Errored("Sprite 'animated' could not find animation 'nosuch'"));

        // The sprite-node definition.
        auto* blink = static_cast<Quarn3D_SpriteNodeData*>(
            m_db->FindElement("blink", QUARN3D_ELEMENT_SPRITE_NODE_DATA));
        ASSERT_NE(blink, nullptr);
        // Compares the pointers, so the definition must refer to the sprite of this pass's
        // database and not to a copy.
        EXPECT_EQ(blink->m_sprite, first);
        EXPECT_EQ(blink->m_mode, Quarn3D_SpriteNodeData::kModeLight);
        EXPECT_FLOAT_EQ(blink->m_size.x, 2.0f);
        EXPECT_FLOAT_EQ(blink->m_size.y, 3.0f);
        EXPECT_FLOAT_EQ(blink->m_color.g, 0.5f);
        EXPECT_EQ(blink->m_channels.size(), 1u);

        // Emitters: only the one with a sprite-node definition is made.
        ASSERT_EQ(s_emitters.size(), 1u);
        EXPECT_EQ(s_emitters[0].name, "dust");
        EXPECT_EQ(s_emitters[0].settings.type, Quarn3D_EmitterSettings::kDust);
        EXPECT_EQ(s_emitters[0].settings.sprite, blink);
        // The table gives 90 degrees and the settings hold radians, so pi / 2 is expected. The
        // line is written "spread_angle=90", which also shows that "=" separates words inside a
        // block.
        EXPECT_NEAR(s_emitters[0].settings.spreadAngle, 3.14159265f / 2.0f, 1e-6);
        EXPECT_EQ(s_emitters[0].settings.maxParticles, 40);
        // An unknown parameter is reported and passed over; "dust" is still made with its other
        // settings.
        EXPECT_TRUE(Errored("Unknown particle emitter parameter 'wobble'"));
        EXPECT_TRUE(Errored("Couldn't find particle sprite node definition 'nosuchnode'"));
        EXPECT_NE(Quarn3D_EmitterDefinitionList::Find("dust"), nullptr);

        // Decal animations are looked up in the "Global" database only.
        EXPECT_EQ(s_decals.back(), "scorch base");

        // Comments, the last line among them, never reach the handler;
        // the header line does not either.
        for (const std::string& line : parser.m_lines) EXPECT_NE(line[0], '#') << line;
        // The "@include" line comes earlier in the table, so it is dealt with before the handler,
        // and the included file's lines are not recorded by this parser either.
        EXPECT_EQ(parser.m_lines.front(), "first tex 0 0 64 32");
        EXPECT_EQ(parser.m_lines.back(), "@decalmaterial scorch") << "a block reads its own lines";
    }
}

// A file is refused as a whole, with result 1, when it has no proper header. A bad block or a bad
// include is only reported, and the parse still returns 0.
TEST_F(SpriteTableFixture, RefusalsOfBadFilesAndBlocks) {
    struct Case {
        const char* name;
        std::string text;
        int result;
        const char* error;  // part of an error line, or null for none
    } cases[] = {
        {"comments.spr", "# only\r\n# comments\r\n", 1, nullptr},
        {"header.spr", "sprite_tabel\r\nx tex 0 0 1 1\r\n", 1, "header.spr: Invalid text file."},
        {"self.spr", "sprite_table\r\n@include self.spr\r\nonce tex 0 0 1 1\r\n", 0, "already being read"},
        {"escape.spr", "sprite_table\r\n@include ../outside.spr\r\n", 0, "not a data file name"},
        {"cutanim.spr", "sprite_table\r\n@animation cut\r\noffset 4 1 linear\r\n@origin (1,1)\r\n", 0,
         "ends with the file"},
        {"cutkeys.spr", "sprite_table\r\n@animation short\r\nintensity 4 1 linear\r\n@keyframes\r\n0 1\r\n",
         0, "has 1 of its 4 keyframes"},
        {"cutemitter.spr", "sprite_table\r\n@emitter open\r\ntype cloud\r\n", 0, "ends with the file"},
        {"frames.spr", "sprite_table\r\n@animation many\r\ntexture 101 1 step\r\n@keyframes\r\n", 0,
         "at most 100 are named"},
        {"badinterp.spr", "sprite_table\r\n@animation odd\r\ncolor 2 1 wobbly\r\n", 0,
         "Invalid animation interpolation method."},
        {"baddest.spr", "sprite_table\r\n@animation odd\r\nsideways 2 1 linear\r\n", 0,
         "Invalid animation destination."},
    };
    for (const Case& c : cases) m_tree.Write(c.name, c.text);
    Start(32, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookRecorder::Clear();
        if (m_db) m_db->Release();
        NewDatabase(c.name);
        Quarn3D_SpriteTableParser parser;
        EXPECT_EQ(parser.Parse(m_db, c.name), c.result);
        // A null error demands that nothing at all was reported: a file of comments alone is
        // refused silently.
        if (c.error)
            EXPECT_TRUE(Errored(c.error));
        else
            EXPECT_TRUE(HookRecorder::Errors().empty());
    }
    // The recursive include was read once; the cut blocks made nothing.
    m_db->Release();
    EXPECT_EQ(Quarn3D_SpriteTableParser().Parse(NewDatabase("again"), "self.spr"), 0);
    // The sprite stands after the refused include, so finding it shows that reading goes on with
    // the next line.
    EXPECT_NE(Sprite("once"), nullptr);
    m_db->Release();
    // The three cut files are parsed into this one database. That works because each names a
    // different animation, and none of them may be found afterwards.
    NewDatabase("cut");
    Quarn3D_SpriteTableParser().Parse(m_db, "cutanim.spr");
    EXPECT_EQ(m_db->FindElement("cut", QUARN3D_ELEMENT_ANIMATION_DATA), nullptr);
    Quarn3D_SpriteTableParser().Parse(m_db, "frames.spr");
    EXPECT_EQ(m_db->FindElement("many", QUARN3D_ELEMENT_ANIMATION_DATA), nullptr);
    Quarn3D_SpriteTableParser().Parse(m_db, "cutkeys.spr");
    EXPECT_EQ(m_db->FindElement("short", QUARN3D_ELEMENT_ANIMATION_DATA), nullptr)
        << "keyframes the file ends inside make no animation";
}

// Covers both ends of the range 0 to 100000: values below it, values above it, and the two limits
// themselves, which must be kept without a warning.
TEST_F(SpriteTableFixture, EmitterParticleCountsAreHeldToTheirRange) {
    m_tree.Write("counts.spr",
                 "sprite_table\r\nsrc tex 0 0 1 1\r\n@sprite_node look src const (1,1) (1,1,1) billboard\r\n"
                 "@emitter low\r\ntype dust\r\nsprite look\r\nmax_particles -5\r\nparticle_count -1\r\n"
                 "@end_emitter\r\n@emitter high\r\ntype cloud\r\nsprite look\r\nmax_particles 250000\r\n"
                 "particle_count 100001\r\n@end_emitter\r\n@emitter edge\r\ntype cloud\r\nsprite look\r\n"
                 "max_particles 100000\r\nparticle_count 0\r\n@end_emitter\r\n");
    Start(32, 32);
    s_emitters.clear();
    HookRecorder::Clear();
    NewDatabase("counts");
    EXPECT_EQ(Quarn3D_SpriteTableParser().Parse(m_db, "counts.spr"), 0);
    ASSERT_EQ(s_emitters.size(), 3u);
    // Pairs of maximum and starting count. "low" asks for -5 and -1 and gets 0 and 0, "high" asks
    // for 250000 and 100001 and gets the limit twice, and "edge" keeps its 100000 and 0.
    const int expected[3][2] = {{0, 0}, {100000, 100000}, {100000, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(s_emitters[size_t(i)].name);
        EXPECT_EQ(s_emitters[size_t(i)].settings.maxParticles, expected[i][0]);
        EXPECT_EQ(s_emitters[size_t(i)].settings.particleCount, expected[i][1]);
    }
    EXPECT_TRUE(HookRecorder::WarnedWith("max_particles 250000 is outside 0..100000"));
    EXPECT_TRUE(HookRecorder::WarnedWith("particle_count -1 is outside 0..100000"));
    // The warning for "high" ends in 100000 too, but has 250000 straight after the parameter's
    // name, so this text could only come from a warning about "edge".
    EXPECT_FALSE(HookRecorder::WarnedWith("max_particles 100000"));
}

TEST_F(SpriteTableFixture, SpriteNodesFromModelParameters) {
    m_tree.Write(
        "nodes.spr",
        "sprite_table\r\nlight tex 0 0 8 8\r\n@sprite_node light light const (5,5) (1,1,1) billboard\r\n"
        "@sprite_node lamp light const (2,3) (1,0.5,0) light\r\n");
    Start(32, 32);
    // With no database given, the definitions go into the global one. The model's database stays
    // empty, so the nodes below are resolved from the global table.
    ASSERT_EQ(Quarn3D_SpriteTableParser().Parse(nullptr, "nodes.spr"), 0);
    Quarn3D_Database* model = NewDatabase("model");

    // One node name and parameter string, with what its definition should then hold. The strength
    // is read from the size, and "own" says whether the node has a definition of its own in place
    // of the shared one.
    struct Case {
        const char* node;
        const char* parameters;
        Quarn3D_Color color;
        float strength;
        bool own;
    } cases[] = {
        {"light_3", "", {1, 1, 1}, 5.0f, false},
        {"light_4", "lcolor_255_128_0", {1.0f, 128.0f / 255.0f, 0.0f}, 1.0f, true},
        {"light_5", "lcolor_255_128_0;lintensity_2", {1.0f, 128.0f / 255.0f, 0.0f}, 2.0f, true},
        {"light_6", "lcolor_0_0_255_3;unknown_1", {0.0f, 0.0f, 1.0f}, 3.0f, true},
    };
    // The number after the last underscore is dropped, so "light_3" to "light_6" all find "light".
    // Without parameters the node shares that definition and its size of 5. With them it owns one,
    // whose size is 1 unless an intensity is given: "lintensity_2" makes it 2, and the fourth
    // number of "lcolor_0_0_255_3" makes it 3. "unknown_1" changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        Quarn3D_MemoryStream stream;
        stream.WriteString(c.parameters);
        // Read starts at the stream's current position, so it has to go back to the beginning
        // after the write.
        stream.Rewind();
        Quarn3D_SpriteNode node(model, nullptr, c.node);
        ASSERT_EQ(node.Read(stream), 0);
        ASSERT_NE(node.m_definition, nullptr);
        EXPECT_STREQ(node.m_definition->GetName(), "light");
        EXPECT_EQ(node.m_ownsDefinition, c.own);
        EXPECT_NEAR(node.m_definition->m_color.r, c.color.r, 1e-6);
        EXPECT_NEAR(node.m_definition->m_color.g, c.color.g, 1e-6);
        EXPECT_NEAR(node.m_definition->m_color.b, c.color.b, 1e-6);
        EXPECT_FLOAT_EQ(node.m_definition->m_size.x, c.strength);
    }

    // A blinking pattern: keys 0, 0.5, 1.0 valued 0, 1, 0 over 1 s.
    Quarn3D_SpriteNode blinking(model, nullptr, "light_7");
    blinking.Resolve("lpattern_2_0_0.5_0.5", "model.q3d");
    ASSERT_TRUE(blinking.m_ownsDefinition);
    ASSERT_EQ(blinking.m_definition->m_channels.size(), 1u);
    auto* pattern = static_cast<AnimationData<float>*>(blinking.m_definition->m_channels[0].m_data);
    // The times are the running sums of the last three numbers, 0, 0.5 and 0.5, which give 0, 0.5
    // and 1.0. The last sum is also the duration checked below.
    EXPECT_EQ(pattern->GetTimes(), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(pattern->GetValues(), (std::vector<float>{0.0f, 1.0f, 0.0f}));
    EXPECT_FLOAT_EQ(pattern->m_duration, 1.0f);
    EXPECT_EQ(pattern->m_kind, Quarn3D_AnimationData::KIND_EXPONENTIAL);
    EXPECT_FLOAT_EQ(pattern->m_timeConstant, 2.0f);
    EXPECT_TRUE(pattern->m_playFlags & Quarn3D_AnimationData::PLAY_REAL_TIME);
    EXPECT_EQ(pattern->m_targetCode, 8);
    EXPECT_EQ(pattern->GetDatabase(), nullptr) << "outside any database";

    // A light node queues a glow with the point lights, unless they are off.
    Quarn3D_SpriteNode lamp(model, nullptr, "lamp_1");
    lamp.Resolve("", "model.q3d");
    auto* lights = static_cast<Quarn3D_PointLightManagerImp*>(m_engine->m_pointLightManager);
    ASSERT_NE(lights, nullptr);
    // Counts are compared with this starting value, so lights queued earlier do not matter.
    const int queued = lights->QueuedCount();
    lamp.Render();
    EXPECT_EQ(lights->QueuedCount(), queued + 1);
    // Switched off, the manager must take nothing more, so the count stays at one above the start.
    // It is switched on again afterwards because it belongs to the engine and not to this test.
    lights->SetEnabled(false);
    lamp.Render();
    EXPECT_EQ(lights->QueuedCount(), queued + 1);
    lights->SetEnabled(true);

    // A name without a definition is reported.
    Quarn3D_SpriteNode lost(model, nullptr, "missing_1");
    lost.Resolve("", "model.q3d");
    // The definition stays null after the failed lookup, and Render has to cope with that.
    EXPECT_EQ(lost.m_definition, nullptr);
    EXPECT_TRUE(Errored("Unresolved sprite node 'missing' in q3d 'model.q3d'."));
    lost.Render();  // draws nothing, without a crash

    // Instances at different addresses blink out of step.
    int a = 0, b = 0;
    EXPECT_NE(Quarn3D_SpriteNodePhase(&a), Quarn3D_SpriteNodePhase(&b));
    // The highest 32-bit address checks the upper bound of the phase. The pointer is only a number
    // here and is not read through.
    EXPECT_LT(Quarn3D_SpriteNodePhase(reinterpret_cast<void*>(0xFFFFFFFFu)), 20.0f);
}

// Flat nodes hold their corners in the node's own space; the node's
// position decides the frustum test, so a quad smaller than the near
// distance still draws.
TEST_F(SpriteTableFixture, FlatSpriteNodesDrawWhateverTheirSize) {
    m_tree.Write("flat.spr",
                 "sprite_table\nlight tex 0 0 8 8\n@sprite_node small light const (0.5,0.5) (1,1,1) flat\n"
                 "@sprite_node large light const (2,2) (1,1,1) flat\n");
    Start(32, 32);
    ASSERT_EQ(Quarn3D_SpriteTableParser().Parse(nullptr, "flat.spr"), 0);
    Quarn3D_Database* model = NewDatabase("model");
    Quarn3D_Camera camera(nullptr, nullptr, "flatcam");
    ASSERT_NO_FATAL_FAILURE(BeginCameraScene(camera));
    struct Case {
        const char* node;
        float z;
        int draws;
    } cases[] = {
        {"small_1", 20.0f, 1}, {"large_1", 20.0f, 1}, {"small_2", -20.0f, 0}, {"large_2", -20.0f, 0}};
    // Each size is tried 20 units in front of the camera and 20 behind it. Both must draw in front
    // and neither behind, so the result depends on the position and not on the size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        Quarn3D_SpriteNode node(model, nullptr, c.node);
        node.Resolve("", "model.q3d");
        ASSERT_NE(node.m_definition, nullptr);
        ASSERT_EQ(node.m_definition->m_mode, Quarn3D_SpriteNodeData::kModeFlat);
        Quarn3D_Scene().currentWorld = Matrix34Identity;
        // Row 3 of the matrix is the translation. Render takes the node's place from the scene's
        // current world matrix, so it must be set before each call.
        Quarn3D_Scene().currentWorld.SetRow(3, Vector3(0.0f, 0.0f, c.z));
        // The device's counter keeps running, so each case looks only at the difference its own
        // Render makes.
        const uint64_t before = Dev()->GetDrawCount();
        node.Render();
        EXPECT_EQ(Dev()->GetDrawCount(), before + uint64_t(c.draws));
    }
    EndCameraScene();
    // The scene is shared, so the last case's position behind the camera must not stay in it.
    Quarn3D_Scene().currentWorld = Matrix34Identity;
}

// An instance's centred sprite is drawn at its bounding sphere's centre
// moved towards the camera: a centre just behind the camera, moved 5 units,
// lies in front of it and draws.
TEST_F(SpriteTableFixture, ACentredSpriteIsDrawnAtTheSphereCentreMovedTowardsTheCamera) {
    m_tree.Write("centre.spr",
                 "sprite_table\nlight tex 0 0 8 8\n@sprite_node glow light const (1,1) (1,1,1) billboard\n");
    Start(32, 32);
    ASSERT_EQ(Quarn3D_SpriteTableParser().Parse(nullptr, "centre.spr"), 0);
    Quarn3D_Database* model = NewDatabase("model");
    Quarn3D_SpriteNode node(model, nullptr, "glow_1");
    node.Resolve("", "model.q3d");
    ASSERT_NE(node.m_definition, nullptr);
    ASSERT_EQ(node.m_definition->m_mode, Quarn3D_SpriteNodeData::kModeBillboard);
    Quarn3D_Camera camera(nullptr, nullptr, "centrecam");
    ASSERT_NO_FATAL_FAILURE(BeginCameraScene(camera));
    // The first number is the depth of the sphere's centre and the second the distance moved. A
    // centre at -2 moved by 5 ends at 3, in front of the camera, and draws; without the move it
    // stays at -2 and does not.
    const struct {
        float z, distance;
        int draws;
    } cases[] = {{20.0f, 0.0f, 1}, {-20.0f, 0.0f, 0}, {-2.0f, 5.0f, 1}, {-2.0f, 0.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "z " << c.z << " distance " << c.distance);
        Quarn3D_Instance instance;
        instance.m_localSphere = Sphere{Vector3(0.0f, 0.0f, 1.0f), 0.5f};
        // The sphere's centre is 1 unit along z in the instance's own space, so the instance is
        // put at z - 1 and the centre lands at z: for 20, 19 + 1.
        instance.m_transform.SetRow(3, Vector3(0.0f, 0.0f, c.z - 1.0f));
        const uint64_t before = Dev()->GetDrawCount();
        instance.DrawSpriteAtCentre(&node, 1.0f, c.distance);
        EXPECT_EQ(Dev()->GetDrawCount(), before + uint64_t(c.draws));
    }
    EndCameraScene();
}

TEST_F(SpriteTableFixture, OnePageTextSequenceShowsFadesWaitsAndShowsAgain) {
    Start(32, 32);
    Quarn3D_TextSequence seq;
    const std::string text = "@hold 2\r\nFirst\r\nline\r\n\r\nnext\r\n";
    ASSERT_EQ(seq.LoadText(text.data(), text.size(), "one.txt"), 0);
    ASSERT_EQ(seq.GetPageCount(), 1);
    // A line end alone joins the lines with nothing between them, giving "Firstline", while the
    // empty line becomes one line break.
    EXPECT_EQ(seq.GetPage(0).m_text, "Firstline\nnext");
    EXPECT_FLOAT_EQ(seq.GetPage(0).m_hold, 2.0f);

    // Sets the engine's clock and runs a single update. The sequence moves on only in Update, so
    // each call is one frame at the given time.
    auto at = [&](float t) {
        m_engine->m_currentTime = t;
        seq.Update();
    };
    at(0.0f);
    ASSERT_EQ(seq.GetItems().size(), 1u) << "shown at once";
    at(0.5f);
    // The fade in lasts 1 s, the hold of 2 s follows until 3, and the fade out takes another
    // second. So 0.5 is halfway in, 2.5 is fully shown and 3.5 is halfway out.
    EXPECT_FLOAT_EQ(seq.GetItems().front().alpha, 0.5f) << "fading in";
    at(2.5f);
    EXPECT_FLOAT_EQ(seq.GetItems().front().alpha, 1.0f);
    at(3.5f);
    EXPECT_NEAR(seq.GetItems().front().alpha, 0.5f, 1e-5) << "fading out";
    at(6.0f);
    // Fully faded out, the item is still in the list with an alpha of 0. It is removed by a later
    // update, the one at 6.5.
    ASSERT_EQ(seq.GetItems().size(), 1u);
    EXPECT_FLOAT_EQ(seq.GetItems().front().alpha, 0.0f);
    at(6.5f);
    EXPECT_TRUE(seq.GetItems().empty()) << "gone";
    // The same time again on purpose: the update before removed the item, and this one finds the
    // list empty and sets the next start to 6.5 + 3 = 9.5.
    at(6.5f);
    EXPECT_FLOAT_EQ(seq.GetNextStart(), 9.5f) << "the next frame waits 3 s";
    at(9.0f);
    EXPECT_TRUE(seq.GetItems().empty());
    at(9.5f);
    EXPECT_EQ(seq.GetItems().size(), 1u) << "and shows again";
    EXPECT_EQ(m_engine->m_statWord, 3);

    // Paused, nothing moves.
    seq.m_pause = 1;
    // Far past the end of the page, so without the pause the update would have removed the item.
    at(100.0f);
    EXPECT_EQ(seq.GetItems().size(), 1u);
}

TEST_F(SpriteTableFixture, TextSequencePagesAndLongLines) {
    Start(32, 32);
    Quarn3D_TextSequence seq;
    // More than two full pages of 2000 characters without a break: 4500 = 2000 + 2000 + 500. With
    // "red" before it and the page opened by the last "@cls" that makes five pages.
    const std::string longLine(4500, 'w');
    const std::string text = "@color (1,0,0)\r\n@font 1\r\n@loc (100,200)\r\nred\r\n@hold 5\r\n@cls\r\n" +
                             longLine + "\r\n@cls\r\n";
    ASSERT_EQ(seq.LoadText(text.data(), text.size(), "pages.txt"), 0);
    // red, then the long line over three pages, then the empty last page.
    ASSERT_EQ(seq.GetPageCount(), 5);
    EXPECT_EQ(seq.GetPage(0).m_text, "red");
    EXPECT_FLOAT_EQ(seq.GetPage(0).m_hold, 5.0f) << "a hold before @cls applies to the page";
    EXPECT_FLOAT_EQ(seq.GetPage(0).m_color.g, 0.0f);
    EXPECT_EQ(seq.GetPage(0).m_font, 1);
    EXPECT_FLOAT_EQ(seq.GetPage(0).m_y, 200.0f);
    EXPECT_EQ(seq.GetPage(1).m_text.size(), 2000u);
    EXPECT_EQ(seq.GetPage(2).m_text.size(), 2000u);
    EXPECT_EQ(seq.GetPage(3).m_text.size(), 500u);
    EXPECT_TRUE(seq.GetPage(4).m_text.empty());
    EXPECT_FLOAT_EQ(seq.GetPage(4).m_color.r, 1.0f) << "settings stay for the next page";
}

TEST_F(SpriteTableFixture, StarterSpriteTableParsesCleanly) {
    const std::string data = PALISADE_DATA_DIR;
    m_tree.Write("sprites.spr", ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/sprites.spr"));
    // The textures are copied next to the table under the same folder name, so that the sprites'
    // texture names can be found from the test's own tree.
    for (const auto& e : std::filesystem::directory_iterator(data + "/textures"))
        m_tree.Write("textures/" + e.path().filename().string(), ReadAll(e.path().string()));
    Start(32, 32);
    ASSERT_EQ(Quarn3D_SpriteTableParser().Parse(nullptr, "sprites.spr"), 0);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(HookRecorder::Errors().empty()) << HookRecorder::Errors().front();
    Quarn3D_Database* global = Quarn3D_Scene().globalDatabase;
    for (const char* sprite : {"pixel", "spacedust", "runlight", "flicker"}) {
        auto* s = static_cast<Quarn3D_Sprite*>(global->FindElement(sprite, QUARN3D_ELEMENT_SPRITE));
        ASSERT_NE(s, nullptr) << sprite;
        EXPECT_NE(s->GetTexture(), nullptr) << sprite;
    }
    // "spacedust" and "runlight" are sprites as well as nodes. The element type in the lookup
    // keeps the two apart.
    for (const char* node : {"spacedust", "runlight", "pointlight"})
        EXPECT_NE(global->FindElement(node, QUARN3D_ELEMENT_SPRITE_NODE_DATA), nullptr) << node;
    auto* flicker = static_cast<AnimationData<Quarn3D_Texture*>*>(
        global->FindElement("flicker", QUARN3D_ELEMENT_ANIMATION_DATA));
    ASSERT_NE(flicker, nullptr);
    // A missing frame would show up here as a null texture among the animation's values.
    for (Quarn3D_Texture* t : flicker->GetValues()) EXPECT_NE(t, nullptr) << "numbered frames";
    ASSERT_FALSE(s_emitters.empty());
    EXPECT_EQ(s_emitters[0].name, "spacedust");
    ASSERT_FALSE(s_decals.empty());
    EXPECT_EQ(s_decals[0], "burn base fire1 spark");
}

// Coordinates on a sprite line are texels of a texture of the reference size,
// so a starter table's reference must be its texture's real size: otherwise a
// sprite of a sheet draws some other part of it (or past its edge).
TEST_F(SpriteTableFixture, StarterSpritesDrawTheirOwnRegionOfTheirTexture) {
    const std::string data = PALISADE_DATA_DIR;
    for (const char* table : {"sprites.spr", "gui_global.spr"})
        m_tree.Write(table, ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/" + table));
    for (const auto& e : std::filesystem::directory_iterator(data + "/textures"))
        m_tree.Write("textures/" + e.path().filename().string(), ReadAll(e.path().string()));
    Start(32, 32);
    // The sprite table goes into the global database and the interface table into one of its own,
    // so that the loop below can go through each in turn.
    ASSERT_EQ(Quarn3D_SpriteTableParser().Parse(nullptr, "sprites.spr"), 0);
    Quarn3D_Database* interfaceTable = NewDatabase("interfaceTable");
    ASSERT_EQ(Quarn3D_SpriteTableParser().Parse(interfaceTable, "gui_global.spr"), 0);
    int checked = 0;
    for (Quarn3D_Database* db : {Quarn3D_Scene().globalDatabase, interfaceTable}) {
        for (Quarn3D_DatabaseElement* e = db->GetFirstElement(QUARN3D_ELEMENT_SPRITE); e;
             e = db->GetNextElement(e)) {
            auto* s = static_cast<Quarn3D_Sprite*>(e);
            const std::string name = s->GetName();
            Quarn3D_Texture* t = s->GetTexture();
            // "flicker" shows its numbered frames; its own texture is none.
            if (!t || t->EnsureLoaded() != 0 || t->m_width <= 0) {
                EXPECT_EQ(name, "flicker") << "a sprite without a texture that loads";
                continue;
            }
            // The sprite's pixel size is the reference size in force on its line, so this compares
            // the table's "@reference" with the real texture.
            EXPECT_EQ(s->GetPixelWidth(), t->m_width) << name << ": reference width";
            EXPECT_EQ(s->GetPixelHeight(), t->m_height) << name << ": reference height";
            // Allows for rounding in the divisions, so a sprite that ends exactly on the edge
            // passes.
            const float eps = 1e-6f;
            EXPECT_GE(s->m_u, -eps) << name;
            EXPECT_GE(s->m_v, -eps) << name;
            EXPECT_LE(s->m_u + s->m_uExtent, 1.0f + eps) << name << " runs past its texture's right edge";
            EXPECT_LE(s->m_v + s->m_vExtent, 1.0f + eps) << name << " runs past its texture's bottom edge";
            ++checked;
        }
    }
    // Keeps the test from succeeding with empty tables or with textures that were not loaded,
    // where the loop would have checked little or nothing.
    EXPECT_GT(checked, 60);
    // The sheets' sprites, each its own cell: the star row and the beam strip.
    for (const auto& [sprite, u, du, dv] : {std::tuple{"mstar.3", 128.0f / 288, 32.0f / 288, 1.0f},
                                            {"cstar.0", 256.0f / 288, 32.0f / 288, 1.0f},
                                            {"beam", 0.0f, 1.0f, 1.0f},
                                            {"bolt", 0.0f, 1.0f, 1.0f}}) {
        auto* s = static_cast<Quarn3D_Sprite*>(
            Quarn3D_Scene().globalDatabase->FindElement(sprite, QUARN3D_ELEMENT_SPRITE));
        ASSERT_NE(s, nullptr) << sprite;
        // The star sheet is 288 texels wide with cells of 32. "mstar.3" starts at 128, the fifth
        // cell, and "cstar.0" at 256, the ninth and last, since 256 + 32 = 288. The beam and the
        // bolt take the full width.
        EXPECT_FLOAT_EQ(s->m_u, u) << sprite;
        EXPECT_FLOAT_EQ(s->m_uExtent, du) << sprite;
        EXPECT_FLOAT_EQ(s->m_vExtent, dv) << sprite;
    }
}
