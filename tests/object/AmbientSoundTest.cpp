// The ambient sound of a kind of object: one sound per file for all its
// emitters, placed at the nearest, loudened by how many are near.
#include <cmath>
#include <fstream>
#include <sstream>

#include "ObjectFixture.h"
#include "audio/AudioManager.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "object/ObjectAudio.h"
#include "services/OdfId.h"
#include "support/LogCapture.h"

namespace {

std::string SourceFile(const char* name) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR "/data/") + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AmbientSoundTest : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* h : {"DbSoundDefs.h", "DbMusicDefs.h", "DbSoundGroupDefs.h"})
            files.push_back({h, SourceFile(h)});
        files.push_back({"dbsound.csv",
                         "hum_amb, \"hum_amb.wav\", 0.5, true, 4, 20.0, 500.0, Effects, 1.0\n"
                         "gone_amb, \"gone_amb.wav\", 0.5, true, 4, 20.0, 500.0, Effects, 1.0\nENDTABLE\n"});
        files.push_back({"dbmusic.csv", "ENDTABLE\n"});
        files.push_back({"dbsoundgroups.csv", "ENDTABLE\n"});
        files.push_back({"sounds/effects/hum_amb.wav", "RIFF"});  // listed; never loaded here
        files.push_back({"odf/ships/hummer.odf", "classLabel = \"testobj\"\nambientSound = \"hum_amb\"\n"});
        files.push_back({"odf/ships/unlisted.odf", "classLabel = \"testobj\"\nambientSound = \"no_amb\"\n"});
        files.push_back(
            {"odf/ships/fileless.odf", "classLabel = \"testobj\"\nambientSound = \"gone_amb\"\n"});
        return files;
    }
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        RegisterDataTypes();
        ObjectWorld::SetUp();
        DbDefHeaders::ReadAllHeaders();
        SoundTablesCreate();
        SoundTablesLoad();
        GetGameObjectServices().showAll = [] { return true; };
        ASSERT_TRUE(AudioManager_Win32::Create(nullptr));
    }
    void TearDown() override {
        DeleteAll3DSounds();
        AudioManagerDestroy();
        SoundTablesDestroy();
        ObjectWorld::TearDown();
    }
};

// A class whose ambient sound is not in the table, or whose file is not
// there, keeps none and says so.
TEST_F(AmbientSoundTest, AMissingAmbientSoundIsLoggedAndDropped) {
    for (const char* file : {"unlisted", "fileless"}) {
        SCOPED_TRACE(file);
        LogCapture log;
        const GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        const std::string text = log.Finish();
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->m_ambientSound, "");
        EXPECT_NE(text.find("Ambient Sound"), std::string::npos) << text;
        EXPECT_NE(text.find("missing."), std::string::npos) << text;
    }
    const GameObjectClass* hummer = GameObjectClass::BuildRuntimeClassByName("hummer");
    ASSERT_NE(hummer, nullptr);
    EXPECT_STREQ(hummer->m_ambientSound, "hum_amb");
}

TEST_F(AmbientSoundTest, ThreeNearEmittersMakeOneSoundAtTheNearest) {
    TestObject* a = Make("hummer.odf", "a", 1, Vector3(10, 0, 0));
    TestObject* b = Make("hummer.odf", "b", 1, Vector3(0, 0, 12));
    TestObject* c = Make("hummer.odf", "c", 1, Vector3(-14, 0, 0));
    ASSERT_TRUE(a && b && c);
    for (GameObject* o :
         {static_cast<GameObject*>(a), static_cast<GameObject*>(b), static_cast<GameObject*>(c)})
        AudioRegisterAmbientEmitter(*o);
    AudioRegisterAmbientEmitter(*a);  // a team change registers again: still one emitter
    AudioSound3DAmbient* sound = FindAmbientSound("hum_amb.wav");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(Audio3DSoundCount(), 1);
    EXPECT_EQ(sound->GetEmitterCount(), 3);
    sound->UpdatePriority(0.0f);
    ASSERT_TRUE(sound->Found());
    EXPECT_FLOAT_EQ(sound->GetPosition().x, 10.0f);
    // S = 3 inside the reach of 20: min(10 sqrt 3, maximum) x volume / 10.
    EXPECT_NEAR(sound->GetPriority(),
                std::min(10.0f * std::sqrt(3.0f), sound->GetMaxDistance()) * 0.5f / 10.0f, 1e-5f);
    // A listener on an emitter gives a number, not NaN.
    GetAudioManager()->m_listenerPosition = Vector3(10, 0, 0);
    sound->UpdatePriority(0.0f);
    EXPECT_FALSE(std::isnan(sound->GetPriority()));
    EXPECT_GT(sound->GetPriority(), 0.0f);
}

}  // namespace
