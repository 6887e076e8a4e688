// The scenario editor: the editor menu shown in editor mode, its modal
// dialogs (the object list, path options, wormhole links, the map and the
// star field) and the object edit display.
//
// Threads: main thread only.
// State: the editor changes the world directly, outside the rounds: it runs
// only in a game of this machine alone, and what it makes is shared only as
// the saved map file.
#pragma once

#include <cstdint>
#include <string>

namespace plat {
class EditorDialog;
}

// The number field routines of the dialogs: a float as "%g", an int as
// "%d"; a field of up to 64 characters read as a decimal number (0 when it
// does not start with one; locale-free), as float or truncated integer.
void SetFieldFloat(plat::EditorDialog& dialog, int id, float value);
void SetFieldInt(plat::EditorDialog& dialog, int id, int32_t value);
float GetFieldFloat(const plat::EditorDialog& dialog, int id);
int32_t GetFieldInt(const plat::EditorDialog& dialog, int id);
// The same on text.
double ReadFieldNumber(const std::string& text);
// The text starts with a number (blanks first allowed).
bool FieldIsNumber(const std::string& text);
std::string FormatG(double value);

// Up to count comma-separated numbers ("%f,%f,%f"): how many were read, in
// order, each only when the text still gives it.
int32_t ReadNumberList(const std::string& text, float* out, int32_t count);
