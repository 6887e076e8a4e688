/*
 * Tests the system helpers by their visible effects: URL encoding into a bounded buffer, modifier
 * key checks on a key state array, reading a setting from a file, and opening links. Tests that
 * depend on the surroundings point environment variables at temporary directories through
 * ScopedEnv, which puts the old values back. The environment belongs to the whole process, so
 * these tests must not run on parallel threads. Links go to a script that writes down its
 * arguments, and the fixture then waits for that file to appear.
 */
#include "core/LSystemUtils.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "core/LStringComposer.h"
#include "platform/PlatShell.h"

namespace {

// Returns whatever was stored, even when the encoder reports that the text did not fit; the flag
// goes out through fitted if the caller wants it.
std::string Encoded(const char* text, int bufferSize = 256, bool* fitted = nullptr) {
    std::string buffer(static_cast<size_t>(bufferSize), '\0');
    LStringComposer composer(buffer.data(), bufferSize);
    const bool ok = LUrlEncodeAppend(text, composer);
    if (fitted) *fitted = ok;
    // The composer's text lies in the local buffer, so it has to be copied into the returned
    // string before the buffer goes away.
    return composer.GetText();
}

// Keeps an environment variable for the test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        const char* old = getenv(name);
        m_had = old != nullptr;
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // that getenv returned.
        if (old) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was not set is removed again rather than set to an empty string, which
    // programs can tell apart.
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

}  // namespace

TEST(LUrlEncode, EscapesEverythingButTheSafeSet) {
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"a b\nc", "a%20b%0D%0Ac"},
        {"AZaz09$-_.+!*'(),", "AZaz09$-_.+!*'(),"},
        {"@/:?&=#%\"<>", "%40%2F%3A%3F%26%3D%23%25%22%3C%3E"},
        {"\r\t", "%0D%09"},
        {"\x7f\x80\xff", "%7F%80%FF"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Encoded(c.text), c.encoded) << c.text;
    // Starts as false so that the true below can only come from the call. A null text adds nothing
    // and counts as fitting.
    bool fitted = false;
    EXPECT_EQ(Encoded(nullptr, 16, &fitted), "");
    EXPECT_TRUE(fitted);
}

// Nothing is written in part, and nothing after the failing character is tried. For "abcdefg h"
// seven characters are stored and two places are left, too few for "%20", so the "h" is dropped
// too although it would fit.
TEST(LUrlEncode, StopsAtTheFirstCharacterThatDoesNotFit) {
    // A 10-byte buffer holds 9 characters.
    struct Case {
        const char* text;
        const char* kept;
        bool fits;
    } cases[] = {
        {"abcdefghij", "abcdefghi", false},  // a plain byte needs 1
        {"abcdefg h", "abcdefg", false},     // an escape needs 3
        {"abcd\nxyz", "abcd", false},        // a line feed needs 6
        {"abc\n", "abc%0D%0A", true},        // exactly fits
        {"abcdefghi", "abcdefghi", true},
    };
    for (const Case& c : cases) {
        // Set to the opposite of the expected result, so a call that leaves the flag untouched
        // fails.
        bool fitted = !c.fits;
        EXPECT_EQ(Encoded(c.text, 10, &fitted), c.kept) << c.text;
        EXPECT_EQ(fitted, c.fits) << c.text;
    }
}

TEST(LModifierKeys, LeftOrRightKeyOfThePair) {
    struct Case {
        uint8_t key;
        bool ctrl, shift, alt;
    } cases[] = {
        {0x1D, true, false, false},  {0x9D, true, false, false}, {0x2A, false, true, false},
        {0x36, false, true, false},  {0x38, false, false, true}, {0xB8, false, false, true},
        {0x1E, false, false, false},
    };
    for (const Case& c : cases) {
        // Cleared for every case, so exactly one key is down each time. The last row is a key that
        // belongs to none of the pairs.
        uint8_t keys[256] = {};
        keys[c.key] = 0x80;
        // The cast prints the code as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(IsCtrlDown(keys), c.ctrl) << int(c.key);
        EXPECT_EQ(IsShiftDown(keys), c.shift) << int(c.key);
        EXPECT_EQ(IsAltDown(keys), c.alt) << int(c.key);
    }
    EXPECT_FALSE(IsCtrlDown(nullptr));
}

TEST(LReadRegistryString, ReadsTheSettingsStore) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char pattern[] = "/tmp/lsysregXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string tmp = pattern;
    // Must be in place before the read, so that the lookup uses the temporary directory and not
    // the user's own settings.
    ScopedEnv xdg("XDG_CONFIG_HOME", tmp);
    ASSERT_EQ(mkdir((tmp + "/palisade").c_str(), 0700), 0);
    std::ofstream(tmp + "/palisade/registry.cfg") << "[Settings]\nProductLanguage=de\nbad line\n";

    LStr value("old");
    EXPECT_TRUE(LReadRegistryString("Settings", "ProductLanguage", value));
    EXPECT_STREQ(value.c_str(), "de");
    // A failed read leaves the caller's value alone, so callers can fill in a default beforehand.
    LStr untouched("keep");
    EXPECT_FALSE(LReadRegistryString("Settings", "Missing", untouched));
    EXPECT_STREQ(untouched.c_str(), "keep");
    system(("rm -rf " + tmp).c_str());
}

// OpenURL runs "xdg-open" from PATH; a stand-in script records its arguments
// so the test sees exactly what the desktop would be handed.
class LOpenURLTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lopenurlXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_tmp = pattern;
        const std::string script = m_tmp + "/xdg-open";
        // The script writes to a temporary name and then renames it, so the polling reader never
        // sees a half-written file. The argument count shows whether the link arrived in one
        // piece.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "printf '%s\\n' \"$#\" \"$1\" > \"$LOPENURL_OUT.tmp\"\n"
                                 "mv \"$LOPENURL_OUT.tmp\" \"$LOPENURL_OUT\"\n";
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        const char* path = getenv("PATH");
        // The temporary directory comes first, so the script is found before an installed
        // xdg-open. The old path stays behind it because the script needs mv.
        m_path = std::make_unique<ScopedEnv>("PATH", m_tmp + ":" + (path ? path : "/usr/bin:/bin"));
        m_out = std::make_unique<ScopedEnv>("LOPENURL_OUT", m_tmp + "/out");
    }
    void TearDown() override {
        m_out.reset();
        m_path.reset();
        system(("rm -rf " + m_tmp).c_str());
    }
    // "<argument count>\n<first argument>" as the stand-in received them.
    std::string Opened(const char* text, bool mail = false, const char* subject = nullptr,
                       const char* body = nullptr) {
        const std::string out = m_tmp + "/out";
        // Removes the result of the previous call, which would otherwise be read as the answer to
        // this one.
        std::remove(out.c_str());
        if (mail)
            LSystemUtils::OpenMailLink(text, subject, body);
        else
            LSystemUtils::OpenURL(text);
        // The script may finish after the call returns, so this polls for up to 500 times 10 ms,
        // about five seconds.
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(out);
            if (in) {
                std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (!s.empty() && s.back() == '\n') s.pop_back();
                return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "<not opened>";
    }

    std::string m_tmp;
    std::unique_ptr<ScopedEnv> m_path, m_out;
};

TEST_F(LOpenURLTest, OnlyWebAndMailSchemesPassAsTheyAre) {
    struct Case {
        const char* text;
        const char* opened;
    } cases[] = {
        {"www.example.com/page", "1\nhttp://www.example.com/page"},  // no ':' opens as HTTP
        {"HTTPS://example.com/a b", "1\nHTTPS://example.com/a b"},
        {"http://example.com", "1\nhttp://example.com"},
        {"mailto:someone@example.com", "1\nmailto:someone@example.com"},
        {"file:///etc/passwd", "1\nhttp://file:///etc/passwd"},  // not a web scheme
        {"-version", "1\nhttp://-version"},                      // never an option
        // Shell syntax reaches the launcher as one plain argument.
        {"http://x/?a=1;touch /tmp/lopenurl_pwned `id` $(id) | cat",
         "1\nhttp://x/?a=1;touch /tmp/lopenurl_pwned `id` $(id) | cat"},
    };
    for (const Case& c : cases) EXPECT_EQ(Opened(c.text), c.opened) << c.text;
    // The touch in the last case would have created this file if a shell had interpreted the link.
    EXPECT_NE(access("/tmp/lopenurl_pwned", F_OK), 0);
}

TEST_F(LOpenURLTest, MailLinkIsEncodedAndCutWhereItStopsFitting) {
    EXPECT_EQ(Opened("me@example.org", true, "Hi there", "line 1\nline 2"),
              "1\nmailto:me%40example.org?subject=Hi%20there&body=line%201%0D%0Aline%202");

    // A subject that does not fit ends the link inside the subject; the body
    // is left out and the link still opens.
    const std::string subject(3000, 's');
    const std::string opened = Opened("me@example.org", true, subject.c_str(), "body");
    const std::string prefix = "1\nmailto:me%40example.org?subject=";
    ASSERT_EQ(opened.compare(0, prefix.size(), prefix), 0) << opened;
    // The 2 is the leading "1\n". The link up to "subject=" takes 32 characters, so 1967 of the
    // 3000 letters are kept.
    EXPECT_EQ(opened.size() - 2, 1999u);  // the whole 2000-byte buffer
    EXPECT_EQ(opened.find("&body="), std::string::npos);
}

TEST(LOpenURL, LauncherFailuresAreReported) {
    int error = 0;
    {
        // No launcher can be found on this path. The inner block restores PATH before the checks
        // that follow it.
        ScopedEnv path("PATH", "/nonexistent");
        EXPECT_FALSE(plat::OpenLink("http://example.com", &error));
        EXPECT_EQ(error, ENOENT);
        LSystemUtils::OpenURL("http://example.com");  // logs the failure and returns
    }
    EXPECT_FALSE(plat::OpenLink("--help", &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(plat::OpenLink("", &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(plat::OpenLink(nullptr));
}
