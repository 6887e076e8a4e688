/*
 * Converts numbers to dialog text and back: the Get routines go through ReadFieldNumber, which
 * gives 0 for unusable text, and FieldIsNumber lets a caller tell that 0 from a typed one.
 */
#include "editor/EditorFields.h"

#include <cmath>
#include <cstdio>

#include "platform/PlatEditorDialog.h"
#include "platform/PlatLocale.h"

namespace {

constexpr size_t kFieldChars = 64;

}  // namespace

// Keeps at most six significant digits: 1234567 gives "1.23457e+06", so a value shown and read
// back can differ.
std::string FormatG(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

void SetFieldFloat(plat::EditorDialog& dialog, int id, float value) { dialog.SetText(id, FormatG(value)); }

void SetFieldInt(plat::EditorDialog& dialog, int id, int32_t value) {
    dialog.SetText(id, std::to_string(value));
}

double ReadFieldNumber(const std::string& text) {
    const double v = plat::ParseDouble(text.substr(0, kFieldChars).c_str());
    return std::isfinite(v) ? v : 0.0;
}

bool FieldIsNumber(const std::string& text) {
    const std::string cut = text.substr(0, kFieldChars);
    const char* end = nullptr;
    const double v = plat::ParseDouble(cut.c_str(), &end);
    return end && end != cut.c_str() && std::isfinite(v);
}

float GetFieldFloat(const plat::EditorDialog& dialog, int id) {
    return static_cast<float>(ReadFieldNumber(dialog.GetText(id)));
}

int32_t GetFieldInt(const plat::EditorDialog& dialog, int id) {
    const double v = ReadFieldNumber(dialog.GetText(id));
    // Casting an out-of-range double to int32_t is undefined, so 1e12 is held at 2147483647 first;
    // in range the fraction is dropped, 3.9 to 3 and -3.9 to -3.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// With count 3, "1 ,2,x" returns 2 and leaves out[2] untouched, so a caller that needs every
// number checks the result.
int32_t ReadNumberList(const std::string& text, float* out, int32_t count) {
    const char* p = text.c_str();
    int32_t read = 0;
    while (read < count) {
        const char* end = nullptr;
        const double v = plat::ParseDouble(p, &end);
        if (!end || end == p || !std::isfinite(v)) break;
        out[read++] = static_cast<float>(v);
        p = end;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != ',') break;
        ++p;
    }
    return read;
}
