// Text sequences: pages of captions with colour, font, position and hold
// time, shown one after another with fades (the credits). A sequence file
// is read by its own text-file parser: "@color", "@cls", "@font", "@hold"
// and "@loc" lines set up the page being collected, every other line is
// its text.
// Threads: the main thread. State: presentation only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "render/Quarn3D_TextFileParser.h"
#include "scene/Quarn3D_Color.h"

class Quarn3D_Font;

struct Quarn3D_TextSequencePage {
    float m_hold = 2.0f;
    float m_x = 0.0f, m_y = 0.0f;
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
    // 1 "title", 2 "big", any other "default".
    int m_font = 2;
    std::string m_text;
};

class Quarn3D_TextSequence {
public:
    struct Item {
        const Quarn3D_TextSequencePage* page = nullptr;
        float start = 0.0f;
        float alpha = 1.0f;
    };

    Quarn3D_TextSequence() = default;
    ~Quarn3D_TextSequence();
    Quarn3D_TextSequence(const Quarn3D_TextSequence&) = delete;
    Quarn3D_TextSequence& operator=(const Quarn3D_TextSequence&) = delete;

    // 0 on success, 1 when the file is missing.
    int Load(const char* file);
    // The same over text in memory (tests and tools).
    int LoadText(const char* text, size_t length, const char* name);
    void Restart();
    // The pages showing go at once and the next page starts now.
    void Skip();
    // Advances and draws; called every frame by the owner.
    void Update();
    void AddPage(const Quarn3D_TextSequencePage& page);
    // Every page's position times (sx, sy): a file written for one screen
    // size placed on another.
    void ScalePositions(float sx, float sy);

    int GetPageCount() const { return int(m_pages.size()); }
    const Quarn3D_TextSequencePage& GetPage(int i) const { return *m_pages[size_t(i)]; }
    const std::list<Item>& GetItems() const { return m_items; }
    float GetNextStart() const { return m_nextStart; }

    uint8_t m_pause = 0;

private:
    void Loaded();

    std::list<Item> m_items;
    std::vector<Quarn3D_TextSequencePage*> m_pages;
    int m_current = 0;
    float m_nextStart = -1.0f;
};

class Quarn3D_TextSequence_Parser : public Quarn3D_TextFileParser {
public:
    static constexpr size_t kMaxPageText = 2000;

    explicit Quarn3D_TextSequence_Parser(Quarn3D_TextSequence* sequence) : m_sequence(sequence) {}

protected:
    bool ParseLine(char* line) override;
    void OnEndOfFile() override { AddPage(); }
    Quarn3D_TextFileParser* CreateChild() override { return new Quarn3D_TextSequence_Parser(m_sequence); }

private:
    void AddPage();

    Quarn3D_TextSequence* m_sequence;
    Quarn3D_TextSequencePage m_page;
};

// The program's named font for a page's font index (null when not loaded).
Quarn3D_Font* Quarn3D_TextSequenceFont(int index);
