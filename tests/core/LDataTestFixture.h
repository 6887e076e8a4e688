// A hand parser over small header and CSV texts written to a scratch folder,
// opened on disk (no data file system) so each test carries its own files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "core/LCsvTable.h"
#include "core/LDataClass.h"
#include "core/LDataTypes.h"
#include "core/LDatabase.h"
#include "core/LDefHeader.h"
#include "core/LFileSystem.h"
#include "core/LHandParser.h"
#include "core/LLog.h"
#include "core/LSymbolTable.h"
#include "core/LTextFile.h"
#include "support/LogCapture.h"

class DataParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDataTypes();
        m_savedFs = g_pDataFileSystem;
        g_pDataFileSystem = nullptr;
        m_dir = std::filesystem::temp_directory_path() /
                ("palisade_data_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        NewParser();
    }
    void TearDown() override {
        m_parser.reset();
        g_pDataFileSystem = m_savedFs;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    void NewParser() {
        m_parser = std::make_unique<LHandParser>();
        m_parser->SetDefinitionTable(&m_defs);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const auto path = m_dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Reads a header text; its result.
    bool Header(const std::string& text) {
        const std::string path = Write("h" + std::to_string(++m_files) + ".h", text);
        return LHandParserDb::ReadHeaderFile(*m_parser, path.c_str());
    }
    // Reads a header text the first time the program asks for it: its
    // classes stay registered, so a second read would declare them again.
    bool HeaderOnce(const std::string& text) {
        static std::set<std::string> s_read;
        if (s_read.count(text)) return true;
        if (!Header(text)) return false;
        s_read.insert(text);
        return true;
    }
    // Reads a CSV text into db against cls.
    bool Csv(const std::string& text, const LDataClass* cls, LDatabase& db) {
        m_csv.push_back(std::make_unique<std::string>(text));
        auto* stream = new LTextFile;
        EXPECT_EQ(stream->OpenBuffer(m_csv.back()->data(), uint32_t(m_csv.back()->size())), 0);
        return LHandParserDb::ReadCsvDatabase(*m_parser, stream, cls, db);
    }
    // Every parse-error report that fn produces, as text.
    static std::string Reports(const std::function<void()>& fn) {
        LogSource* source = LogCapture::FindSource("HandParserErr");
        if (!source) return "";
        LogCapture capture({source});
        fn();
        return capture.Finish();
    }
    int Errors() const { return m_parser->GetTotalErrorCount(); }
    std::string Last() const { return m_parser->GetMostSignificantReport().c_str(); }
    bool LastHas(const std::string& text) const { return Last().find(text) != std::string::npos; }

    LSymbolTableUVal m_defs{101, 0};
    std::unique_ptr<LHandParser> m_parser;
    std::filesystem::path m_dir;
    std::vector<std::unique_ptr<std::string>> m_csv;
    LFileSystem* m_savedFs = nullptr;
    int m_files = 0;
};
