// CSV tables: the rows of a typed database, one record a line, read with the
// hand parser: a row name, then one field per non-USER element of the data
// class. "# dbType = name" lines switch the database an object-index field
// looks in; ENDTABLE ends the table.
#pragma once

class LDataClass;
class LDataClassPacker;
class LDatabase;
class LHandParser;
class LTextFile;

namespace LHandParserDb {

// The size of the buffer each row is packed in.
constexpr int kCsvRowBuffer = 30000;

// Makes stream current (the parser owns it from now on) and reads its table
// into database. When the table ends before the stream does, the rest of the
// stream is dropped.
bool ReadCsvDatabase(LHandParser& parser, LTextFile* stream, const LDataClass* dataClass,
                     LDatabase& database);
// Reads rows until the table ends; true when it ended normally. endedEarly
// tells that it stopped before the end of its input.
bool ReadCsvTable(LHandParser& parser, const LDataClass* dataClass, LDatabase& database,
                  bool* endedEarly = nullptr);
// Reads the fields of the packer's current object, separated by commas.
bool ReadDataClassObjCsv(LHandParser& parser, LDataClassPacker& packer);

// The alias table of the parser: object-index fields for database word look
// in word + name.
void SetCsvAlias(LHandParser& parser, const char* word, const char* name);
// The alias name of word, or null.
const char* FindCsvAlias(const LHandParser& parser, const char* word);
void ClearCsvAliases(LHandParser& parser);

}  // namespace LHandParserDb
