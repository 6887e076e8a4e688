// "Starfield Dialog": places and turns the star field, from right ascension
// and declination, from an origin direction, or from a known location of
// "misc\knownlocations.txt"; its settings apply when it is confirmed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace plat {
class EditorDialog;
}
struct StarfieldSettings;

enum StarfieldControl : int {
    kSfOdf = 1477,
    kSfYaw = 1478,
    kSfPitch = 1479,
    kSfRoll = 1480,
    kSfLightYears = 1481,
    kSfDirYaw = 1482,
    kSfDirPitch = 1483,
    kSfApplyDirection = 4,
    kSfRaHours = 1485,
    kSfRaMinutes = 1486,
    kSfDecDegrees = 1488,
    kSfDecMinutes = 1487,
    kSfApplyRaDec = 3,
    kSfBrightness = 1489,
    kSfColor = 1490,
    kSfKnownLocations = 1484,
};
constexpr int kStarfieldDialogResource = 307;

struct KnownLocation {
    std::string name;                                                  // up to 31 characters
    std::string raHours, raMinutes, decDegrees, decMinutes, distance;  // up to 15 each
};
constexpr size_t kMaxKnownLocations = 1024;
// The lines of the file: "/" lines skipped, the name between the first pair
// of double quotes and five words after it; a line that lacks a part ends
// the list. A line longer than 1023 characters is skipped whole.
std::vector<KnownLocation> ParseKnownLocations(const std::string& text);
// "misc\knownlocations.txt" through the data file system; none when missing.
std::vector<KnownLocation> ReadKnownLocations();

// d x (cos dec cos ra, sin dec, cos dec sin ra) from the right-ascension
// and declination numbers (minutes count negative with negative degrees).
Vector3 OriginFromRaDec(double hours, double minutes, double degrees, double decMinutes, double distance);
// Direction yaw (right ascension) and pitch (declination) in degrees.
Vector3 OriginFromDirection(double yawDegrees, double pitchDegrees, double distance);

// The dialog on the settings (fields from the settings, settings from the
// fields).
plat::EditorDialog MakeStarfieldDialog();
void ShowStarfieldFields(plat::EditorDialog& dialog, const StarfieldSettings& settings);
// fromRaDec: the direction from the right-ascension and declination fields,
// else from the origin-direction fields.
void ReadStarfieldFields(const plat::EditorDialog& dialog, bool fromRaDec, StarfieldSettings& settings);
// Runs the dialog over the present star field; OK applies its settings.
void OpenStarfieldDialog();
