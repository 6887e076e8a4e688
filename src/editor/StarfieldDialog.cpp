/*
 * Edits the star field's transform, definition name, brightness and colour through a dialog of
 * text fields. One origin is shown in two forms, as a direction and as right ascension with
 * declination, both scaled by one distance field. Apply, or the pick of a known location, reads
 * the fields into a working copy of the settings and shows them all again from it, so that the two
 * forms agree. The star field itself changes when OK hands its settings to SetStarfieldSettings;
 * Cancel drops the copy.
 */
#include "editor/StarfieldDialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "editor/EditorFields.h"
#include "net/MPMapDescriptor.h"
#include "platform/PlatEditorDialog.h"
#include "world/Starfield.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;
constexpr size_t kLineChars = 1023;
constexpr size_t kNameChars = 31;
constexpr size_t kNumberChars = 15;

// Returns the next word and leaves pos just past it, so calls in a row walk the line. At the end
// of the line the word is empty, which ParseLine takes as a missing part.
std::string NextWord(const std::string& line, size_t& pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    return line.substr(start, pos - start);
}

// One line into a record; false when a part is missing.
bool ParseLine(const std::string& line, KnownLocation& out) {
    const size_t open = line.find('"');
    if (open == std::string::npos) return false;
    const size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return false;
    // The closing quote was found in the whole line, so cutting a long name does not shift where
    // the numbers are read.
    out.name = line.substr(open + 1, close - open - 1).substr(0, kNameChars);
    size_t pos = close + 1;
    std::string* numbers[] = {&out.raHours, &out.raMinutes, &out.decDegrees, &out.decMinutes, &out.distance};
    for (std::string* n : numbers) {
        *n = NextWord(line, pos).substr(0, kNumberChars);
        if (n->empty()) return false;
    }
    return true;
}

Vector3 LocationOrigin(const KnownLocation& l) {
    return OriginFromRaDec(ReadFieldNumber(l.raHours), ReadFieldNumber(l.raMinutes),
                           ReadFieldNumber(l.decDegrees), ReadFieldNumber(l.decMinutes),
                           ReadFieldNumber(l.distance));
}

void PutLocation(plat::EditorDialog& d, const KnownLocation& l) {
    d.SetText(kSfRaHours, l.raHours);
    d.SetText(kSfRaMinutes, l.raMinutes);
    d.SetText(kSfDecDegrees, l.decDegrees);
    d.SetText(kSfDecMinutes, l.decMinutes);
    d.SetText(kSfLightYears, l.distance);
}

}  // namespace

// Over-long lines and lines that begin with a slash are passed over, while a line that does not
// parse, an empty one included, ends the list with what was read so far.
std::vector<KnownLocation> ParseKnownLocations(const std::string& text) {
    std::vector<KnownLocation> out;
    size_t pos = 0;
    while (pos < text.size() && out.size() < kMaxKnownLocations) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // Moved on before the checks, so that a continue cannot meet the same line again. For a
        // last line without a newline, pos goes beyond text.size() and the loop ends.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kLineChars) {
            LLOG(LOG_SYSTEM, LOG_WARN, "knownlocations.txt: a line over %zu characters is skipped\n",
                 kLineChars);
            continue;
        }
        if (!line.empty() && line[0] == '/') continue;
        KnownLocation l;
        if (!ParseLine(line, l)) break;
        out.push_back(std::move(l));
    }
    return out;
}

std::vector<KnownLocation> ReadKnownLocations() {
    if (!g_pDataFileSystem) return {};
    LFileSystem::File* f = g_pDataFileSystem->FindFileByPath("misc\\knownlocations.txt");
    if (!f) return {};
    uint8_t* bytes = g_pDataFileSystem->LoadFile(f, nullptr, 0);
    if (!bytes) return {};
    // The length comes from the file entry, so no terminating zero is needed; the string has its
    // own copy before the buffer is freed.
    std::string text(reinterpret_cast<const char*>(bytes), f->m_size);
    delete[] bytes;
    return ParseKnownLocations(text);
}

// Y is the vertical axis and yaw turns from X towards Z. With distance 10, yaw 0 and pitch 0 give
// (10, 0, 0), yaw 90 gives about (0, 0, 10), and pitch 90 about (0, 10, 0).
Vector3 OriginFromDirection(double yawDegrees, double pitchDegrees, double distance) {
    const double a = yawDegrees * kDegToRad;
    const double dec = pitchDegrees * kDegToRad;
    return Vector3(static_cast<float>(distance * std::cos(dec) * std::cos(a)),
                   static_cast<float>(distance * std::sin(dec)),
                   static_cast<float>(distance * std::cos(dec) * std::sin(a)));
}

Vector3 OriginFromRaDec(double hours, double minutes, double degrees, double decMinutes, double distance) {
    // An hour is 15 degrees: 6 h 30 min gives 6.5 * 15 = 97.5.
    const double ra = (hours + minutes / 60.0) * 15.0;
    // Negative degrees take the minutes away: -5 and 30 give -5.5, not -4.5.
    const double dec = degrees + (degrees < 0.0 ? -decMinutes : decMinutes) / 60.0;
    return OriginFromDirection(ra, dec, distance);
}

void ReadStarfieldFields(const plat::EditorDialog& d, bool fromRaDec, StarfieldSettings& s) {
    Matrix34 m = s.transform;
    Matrix34SetRotationEuler(m, static_cast<float>(GetFieldFloat(d, kSfPitch) * kDegToRad),
                             static_cast<float>(GetFieldFloat(d, kSfYaw) * kDegToRad),
                             static_cast<float>(GetFieldFloat(d, kSfRoll) * kDegToRad));
    const double distance = ReadFieldNumber(d.GetText(kSfLightYears));
    const Vector3 origin = fromRaDec ? OriginFromRaDec(ReadFieldNumber(d.GetText(kSfRaHours)),
                                                       ReadFieldNumber(d.GetText(kSfRaMinutes)),
                                                       ReadFieldNumber(d.GetText(kSfDecDegrees)),
                                                       ReadFieldNumber(d.GetText(kSfDecMinutes)), distance)
                                     : OriginFromDirection(ReadFieldNumber(d.GetText(kSfDirYaw)),
                                                           ReadFieldNumber(d.GetText(kSfDirPitch)), distance);
    // Set last, so the origin stands whatever the rotation step left in this row.
    m.SetRow(3, origin);
    s.transform = m;
}

void ShowStarfieldFields(plat::EditorDialog& d, const StarfieldSettings& s) {
    const Vector3 o = s.transform.GetRow(3);
    const double x = o.x, y = o.y, z = o.z;
    const double dist = std::sqrt(x * x + y * y + z * z);
    d.SetText(kSfLightYears, FormatG(dist));
    // atan2 gives -pi to pi, while right ascension runs from 0 up to a full turn, so negative
    // angles gain one turn.
    double a = std::atan2(z, x);
    if (a < 0.0) a += 2.0 * kPi;
    // A tiny negative angle plus a full turn can round to exactly a full turn, which would show as
    // 24 hours.
    if (a >= 2.0 * kPi) a -= 2.0 * kPi;
    double dec = 0.0;
    // Near distance 0 there is no direction to work out, and the declination stays 0. The clamp
    // stops a quotient that rounding pushed past 1 from making asin give NaN.
    if (dist > 0.00001) dec = std::asin(std::fmax(-1.0, std::fmin(1.0, y / dist)));
    d.SetText(kSfDirYaw, FormatG(a / kDegToRad));
    d.SetText(kSfDirPitch, FormatG(dec / kDegToRad));
    const double h = a * 12.0 / kPi;
    const double hFloor = std::floor(h);
    d.SetText(kSfRaHours, std::to_string(static_cast<int>(hFloor)));
    d.SetText(kSfRaMinutes, FormatG((h - hFloor) * 60.0));
    const int sign = dec < 0.0 ? -1 : 1;
    // Split by magnitude, since floor rounds a negative angle away from zero: -5.5 degrees gives
    // 5.5, shown as -5 and 30, which OriginFromRaDec reads back as -5.5.
    const double g = std::fabs(dec) / kDegToRad;
    const double gFloor = std::floor(g);
    d.SetText(kSfDecDegrees, std::to_string(sign * static_cast<int>(gFloor)));
    d.SetText(kSfDecMinutes, FormatG((g - gFloor) * 60.0));
    float px = 0.0f, py = 0.0f, pz = 0.0f;
    // The angles come back as pitch, yaw and roll, the order in which ReadStarfieldFields passes
    // them.
    Matrix34GetEulerAngles(s.transform, px, py, pz);
    d.SetText(kSfYaw, FormatG(py / kDegToRad));
    d.SetText(kSfPitch, FormatG(px / kDegToRad));
    d.SetText(kSfRoll, FormatG(pz / kDegToRad));
}

plat::EditorDialog MakeStarfieldDialog() {
    using K = plat::EditorControlKind;
    plat::EditorDialog d(kStarfieldDialogResource, "Starfield Dialog");
    d.Add(kSfOdf, K::Edit, "", 260.0f).caption = "Starfield Odf";
    d.Add(0, K::Group, "Orientation");
    d.Add(kSfYaw, K::Edit, "", 80.0f).caption = "Yaw";
    d.Add(kSfPitch, K::Edit, "", 80.0f).caption = "Pitch";
    d.Add(kSfRoll, K::Edit, "", 80.0f).caption = "Roll";
    d.Add(0, K::Group, "Origin");
    d.Add(kSfLightYears, K::Edit, "", 120.0f).caption = "Light Years";
    d.Add(kSfDirYaw, K::Edit, "", 80.0f).caption = "Yaw";
    d.Add(kSfDirPitch, K::Edit, "", 80.0f).caption = "Pitch";
    d.Add(kSfApplyDirection, K::Button, "Apply");
    d.Add(kSfRaHours, K::Edit, "", 60.0f).caption = "Right Ascension h";
    d.Add(kSfRaMinutes, K::Edit, "", 60.0f).caption = "min";
    d.Add(kSfDecDegrees, K::Edit, "", 60.0f).caption = "Declination deg";
    d.Add(kSfDecMinutes, K::Edit, "", 60.0f).caption = "min";
    d.Add(kSfApplyRaDec, K::Button, "Apply").caption = "";
    d.Add(kSfBrightness, K::Edit, "", 80.0f).caption = "Brightness";
    d.Add(kSfColor, K::Edit, "", 80.0f).caption = "Color";
    plat::EditorControl& known = d.Add(kSfKnownLocations, K::Combo, "", 260.0f);
    known.caption = "Known Locations";
    // The handler looks a location up by the chosen index, so typed text would have no meaning
    // here.
    known.editable = false;
    d.Add(plat::EditorDialog::kOk, K::Button, "OK", 90.0f);
    d.Add(plat::EditorDialog::kCancel, K::Button, "Cancel", 90.0f).sameLine = true;
    return d;
}

void OpenStarfieldDialog() {
    plat::EditorDialog d = MakeStarfieldDialog();
    StarfieldSettings settings = GetStarfieldSettings();
    d.SetText(kSfOdf, settings.odf);
    d.SetText(kSfBrightness, FormatG(settings.intensity));
    d.SetText(kSfColor, FormatG(settings.colour));
    const std::vector<KnownLocation> known = ReadKnownLocations();
    const Vector3 current = settings.transform.GetRow(3);
    for (size_t i = 0; i < known.size(); ++i) {
        d.AddItem(kSfKnownLocations, known[i].name, static_cast<int64_t>(i));
        PutLocation(d, known[i]);
        const Vector3 o = LocationOrigin(known[i]);
        const float dx = o.x - current.x, dy = o.y - current.y, dz = o.z - current.z;
        // The distance is squared, so this means within 0.1 of the present origin: 0.05 off on
        // each axis gives 0.0075 and matches, 0.06 gives 0.0108 and does not.
        if (dx * dx + dy * dy + dz * dz < 0.01f) d.ChooseItem(kSfKnownLocations, static_cast<int>(i));
    }
    // Must follow the loop, which leaves the last location in the fields; this puts the present
    // star field's values back.
    ShowStarfieldFields(d, settings);
    d.onCommand = [&](plat::EditorDialog& dlg, int id, plat::EditorEvent) {
        if (id == kSfKnownLocations) {
            const plat::EditorControl* c = dlg.Find(id);
            if (!c || c->current < 0 || c->current >= static_cast<int>(known.size())) return;
            // The location goes through the fields and is read back like a typed one, so the
            // orientation in the fields is taken along with it.
            PutLocation(dlg, known[static_cast<size_t>(c->current)]);
            ReadStarfieldFields(dlg, true, settings);
            ShowStarfieldFields(dlg, settings);
        } else if (id == kSfApplyRaDec || id == kSfApplyDirection) {
            ReadStarfieldFields(dlg, id == kSfApplyRaDec, settings);
            ShowStarfieldFields(dlg, settings);
        } else if (id == plat::EditorDialog::kOk) {
            StarfieldSettings out = settings;
            // A definition name, never a path.
            const std::string odf = dlg.GetText(kSfOdf);
            // The strict comparison leaves room for the terminating zero, so snprintf cuts nothing
            // off an accepted name.
            if (IsBareFileName(odf.c_str()) && odf.size() < sizeof(out.odf))
                std::snprintf(out.odf, sizeof(out.odf), "%s", odf.c_str());
            else
                LLOG(LOG_SYSTEM, LOG_WARN,
                     "Starfield Dialog: \"%s\" is not a bare definition name; kept \"%s\"\n", odf.c_str(),
                     out.odf);
            // OK takes the origin from the direction fields. Right ascension and declination count
            // once their Apply has converted them into those.
            ReadStarfieldFields(dlg, false, out);
            out.intensity = GetFieldFloat(dlg, kSfBrightness);
            out.colour = GetFieldFloat(dlg, kSfColor);
            SetStarfieldSettings(out);
            dlg.End(plat::EditorDialog::kOk);
        } else if (id == plat::EditorDialog::kCancel) {
            dlg.End(plat::EditorDialog::kCancel);
        }
    };
    plat::RunEditorDialog(d);
}
