// Writes every sound file the sound and music tables name, plus the blank
// file of the sound table's default record: short synthesised tones, the
// pitch taken from the file name. Waves are 22,050 Hz mono 16-bit PCM.
// Music is Ogg Vorbis, 44.1 kHz stereo, a 40 s tune of its own per row (a
// steady drone under a melody, both drawn from the name, so a tune never
// falls silent and spans several stream halves), with a serial taken from
// the name. Deterministic: byte-identical on every run.
// The captains' voice sets of "voicesets.txt" become rows of the build's
// own "dbvoices.csv" and "dbvoicegroups.csv", each with a short tone.
//   make_sounds <data source folder> <output data folder>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr int kMusicRate = 44100;
constexpr double kMusicSeconds = 40.0;
constexpr double kPi = 3.14159265358979323846;

uint32_t NameHash(const std::string& s) {
    uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ uint8_t(std::tolower(uint8_t(c)))) * 16777619u;
    return h;
}

std::vector<int16_t> Tone(const std::string& name, double seconds) {
    const double hz = 220.0 + double(NameHash(name) % 660);
    const int n = int(seconds * kRate);
    std::vector<int16_t> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        // Short ramps so the ends do not click.
        const double env = std::fmin(1.0, std::fmin(t, seconds - t) / 0.01);
        out[size_t(i)] = int16_t(std::lround(9000.0 * env * std::sin(2.0 * kPi * hz * t)));
    }
    return out;
}

// Interleaved stereo: a drone and a melody of half-second notes on a
// pentatonic scale, each row its own.
std::vector<int16_t> Tune(const std::string& name) {
    uint32_t h = NameHash(name);
    auto next = [&h] {
        h = h * 1664525u + 1013904223u;
        return h >> 8;
    };
    const double drone = 110.0 + double(next() % 110);
    static const double kScale[] = {1.0, 9.0 / 8.0, 5.0 / 4.0, 3.0 / 2.0, 5.0 / 3.0, 2.0};
    const double noteSeconds = 0.5;
    const int notes = int(kMusicSeconds / noteSeconds);
    std::vector<double> pitch(static_cast<size_t>(notes), 0.0);
    for (double& p : pitch) p = drone * 2.0 * kScale[next() % 6];
    const int n = int(kMusicSeconds * kMusicRate);
    std::vector<int16_t> out(size_t(n) * 2);
    double phaseMelody = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kMusicRate;
        const int note = std::min(notes - 1, int(t / noteSeconds));
        const double inNote = t - note * noteSeconds;
        // Raised cosine per note, never below half: the melody breathes but
        // the tune never stops.
        const double env = 0.75 - 0.25 * std::cos(2.0 * kPi * inNote / noteSeconds);
        phaseMelody += 2.0 * kPi * pitch[size_t(note)] / kMusicRate;
        const double edge = std::fmin(1.0, std::fmin(t, kMusicSeconds - t) / 0.02);
        const double d = 0.2 * std::sin(2.0 * kPi * drone * t);
        const double m = 0.12 * env * std::sin(phaseMelody);
        out[size_t(i) * 2] = int16_t(std::lround(32767.0 * edge * (d + m * 1.2)));
        out[size_t(i) * 2 + 1] = int16_t(std::lround(32767.0 * edge * (d + m * 0.8)));
    }
    return out;
}

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}
void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v));
    s.push_back(char(v >> 8));
}

bool WriteWave(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
    std::string b = "RIFF";
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    Put32(b, 36 + dataBytes);
    b += "WAVEfmt ";
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, kRate);
    Put32(b, kRate * 2);
    Put16(b, 2);
    Put16(b, 16);
    b += "data";
    Put32(b, dataBytes);
    for (int16_t v : samples) Put16(b, uint16_t(v));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(b.data(), std::streamsize(b.size()));
    return bool(out);
}

// Interleaved stereo samples at the music rate.
bool WriteOgg(const std::filesystem::path& path, const std::string& name,
              const std::vector<int16_t>& samples) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, kMusicRate, 0.1f) != 0) return false;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, int(NameHash(name) & 0x7fffffff));
    std::string bytes;
    auto flush = [&](bool all) {
        ogg_page og;
        while (all ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            bytes.append(reinterpret_cast<const char*>(og.header), size_t(og.header_len));
            bytes.append(reinterpret_cast<const char*>(og.body), size_t(og.body_len));
        }
    };
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    flush(true);
    size_t pos = 0;
    const size_t frames = samples.size() / 2;
    for (;;) {
        const size_t chunk = std::min<size_t>(1024, frames - pos);
        if (chunk) {
            float** buf = vorbis_analysis_buffer(&vd, int(chunk));
            for (size_t i = 0; i < chunk; ++i) {
                buf[0][i] = float(samples[(pos + i) * 2]) / 32768.0f;
                buf[1][i] = float(samples[(pos + i) * 2 + 1]) / 32768.0f;
            }
            vorbis_analysis_wrote(&vd, int(chunk));
            pos += chunk;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                flush(false);
            }
        }
        if (!chunk) break;
    }
    flush(true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// Voice lines whose length a mission's timing rests on; every other
// non-looping sound is 0.3 s long.
double ToneSeconds(const std::string& file, bool looping) {
    if (file == "state_voice.wav") return 2.0;
    return looping ? 1.0 : 0.3;
}

struct Row {
    std::string file;
    bool looping = false;
    bool voice = false;
};

// The rows of a table: the quoted file name (second column), the looping
// column and whether the volume type is Voice.
std::vector<Row> ReadRows(const std::filesystem::path& csv, int loopColumn) {
    std::vector<Row> rows;
    std::ifstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line.rfind("//", 0) == 0 || line == "ENDTABLE") continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, ',')) cols.push_back(Trim(col));
        if (cols.size() < 2) continue;
        Row r;
        r.file = cols[1];
        if (r.file.size() >= 2 && r.file.front() == '"') r.file = r.file.substr(1, r.file.size() - 2);
        if (int(cols.size()) > loopColumn) r.looping = cols[size_t(loopColumn)] == "true";
        for (const std::string& c : cols) r.voice = r.voice || c == "Voice";
        rows.push_back(r);
    }
    return rows;
}

// The voice rows of voicesets.txt: every race's numbered sets say their
// events (one sound in a group of its own), and each race its taunts.
bool WriteVoiceSets(const std::filesystem::path& spec, const std::filesystem::path& out,
                    const std::filesystem::path& voice) {
    std::ifstream in(spec);
    if (!in) return true;  // no voice sets to make
    struct RaceSets {
        char letter;
        int count;
    };
    std::vector<RaceSets> races;
    std::vector<std::pair<std::string, std::vector<std::string>>> events;
    std::vector<std::string> taunts;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        std::stringstream ss(line);
        std::string word;
        ss >> word;
        if (word == "race") {
            std::string letter;
            int count = 0;
            ss >> letter >> count;
            if (letter.size() == 1 && count > 0 && count < 100) races.push_back({letter[0], count});
        } else if (word == "event") {
            std::string name, speaker;
            ss >> name;
            std::vector<std::string> speakers;
            while (ss >> speaker) speakers.push_back(speaker);
            events.push_back({name, speakers});
        } else if (word == "taunt") {
            std::string name;
            ss >> name;
            taunts.push_back(name);
        }
    }
    std::ofstream sounds(out / "dbvoices.csv", std::ios::binary | std::ios::trunc);
    std::ofstream groups(out / "dbvoicegroups.csv", std::ios::binary | std::ios::trunc);
    sounds << "// Written by make_sounds from voicesets.txt.\n";
    groups << "// Written by make_sounds from voicesets.txt.\n";
    bool ok = true;
    auto row = [&](const std::string& group) {
        const std::string name = group + "_01";
        sounds << name << ", \"" << name << ".wav\", 1.0, false, 1, 1.0, 1.0, Voice, 0.5\n";
        groups << group << ", [" << name << "]\n";
        ok = WriteWave(voice / (name + ".wav"), Tone(name, 0.15)) && ok;
    };
    for (const RaceSets& r : races) {
        for (int n = 1; n <= r.count; ++n) {
            char number[8];
            std::snprintf(number, sizeof number, "%02d", n);
            for (const auto& [event, speakers] : events)
                for (const std::string& speaker : speakers)
                    row(std::string(1, r.letter) + "_" + speaker + number + "_" + event);
        }
        for (const std::string& taunt : taunts) row(std::string(1, r.letter) + "_" + taunt);
    }
    sounds << "ENDTABLE\n";
    groups << "ENDTABLE\n";
    return ok && bool(sounds) && bool(groups);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_sounds <data source folder> <output data folder>\n");
        return 2;
    }
    const std::filesystem::path src = argv[1], out = argv[2];
    const std::filesystem::path effects = out / "sounds" / "effects";
    const std::filesystem::path music = out / "sounds" / "music";
    const std::filesystem::path voice = out / "sounds" / "voiceover" / "ingame";
    for (const auto& d : {effects, music, voice}) std::filesystem::create_directories(d);

    bool ok = WriteWave(effects / "VX_Blankfile.wav", std::vector<int16_t>(kRate / 10, 0));
    // The blank file stays silent whatever row names it ("VX_NOSOUND").
    std::set<std::string> done{"VX_Blankfile.wav"};
    for (const Row& r : ReadRows(src / "dbsound.csv", 3)) {
        if (!done.insert(r.file).second) continue;
        ok = WriteWave((r.voice ? voice : effects) / r.file, Tone(r.file, ToneSeconds(r.file, r.looping))) &&
             ok;
    }
    ok = WriteVoiceSets(src / "voicesets.txt", out, voice) && ok;
    for (const Row& r : ReadRows(src / "dbmusic.csv", 3)) {
        if (!done.insert(r.file).second) continue;
        ok = WriteOgg(music / r.file, r.file, Tune(r.file)) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "make_sounds: could not write every file\n");
        return 1;
    }
    return 0;
}
