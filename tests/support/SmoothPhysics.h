// The smooth flight model of a mid-sized hull, as an object definition's
// physics text: the flight and the movement tests fly the same ship.
#pragma once

inline const char kSmoothPhysics[] =
    "physics = \"smooth\"\nmaxShipSpeed = 50\nminShipSpeed = 10\nmaxForwardAccel = 10\nminForwardAccel = 10\n"
    "maxBackwardAccel = 10\nminBackwardAccel = 10\nmaxTurnOmega = 0.8\nminTurnOmega = 0.8\n"
    "maxPitchOmega = 0.5\nminPitchOmega = 0.5\nmaxBankOmega = 0.6\nminBankOmega = 0.6\n"
    "turnOmegaFractionAtRest = 0.5\nturnOmegaMaxSpeedFraction = 0.5\nturnAlpha = 1.5\n"
    "pitchOmegaFractionAtRest = 0.5\npitchOmegaMaxSpeedFraction = 0.5\npitchAlpha = 1.0\n"
    "maxDCBankAngleAtZeroSpeed = 10\nmaxDCBankAngleAtFullSpeed = 30\n"
    "bankOmegaFractionAtRest = 0.5\nbankOmegaMaxSpeedFraction = 0.5\nbankAlpha = 1.0\nmaxBankAngle = 30\n"
    "minSpeedFractionForBank = 0.2\nmaxSpeedFractionForBank = 0.8\npitchDefault = 0\npitchDefaultScale = 1\n"
    "turnControlAngle = 10\nforwardControlDistance = 50\nsideDragHalfLife = 2\nverticalDragHalfLife = 2\n"
    "levelOutTime = 1\nverticalSpeed = 20\nverticalAccel = 10\n";
