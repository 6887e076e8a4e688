// The engine's float-control calls, its log routing and its projection
// matrix builder.
//
// The float-control calls keep a per-thread x87-style control word for their
// results: the simulation is SSE2, so the word itself steers nothing. Asking
// for 0x300 (64-bit precision, round to nearest) pins the SSE state through
// plat::SetFloatControl; no other SSE state is changed, so callers that want
// another rounding round explicitly.
#pragma once

#include <cstdint>

#include "core/Matrix44.h"

// The default x87 control word: every exception masked, 64-bit precision,
// round to nearest.
constexpr uint32_t kQuarn3D_DefaultFPUWord = 0x037F;

uint32_t Quarn3D_SetFPUMode(uint32_t mode);
uint32_t Quarn3D_GetFPUMode();
uint32_t Quarn3D_SetFPURounding(uint32_t mode);
// The whole per-thread word (tests).
uint32_t Quarn3D_GetFPUControlWord();

void Quarn3D_SetLogLocation(const char* file, int line);
const char* Quarn3D_GetLogFile();
int Quarn3D_GetLogLine();
// Formatted into 256 characters and handed to the engine's hook with the
// current engine location; nothing without an engine.
void Quarn3D_LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Quarn3D_LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Quarn3D_LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The default hooks the engine installs.
void Quarn3D_DefaultErrorHook(const char* file, int line, const char* text);
void Quarn3D_DefaultWarningHook(const char* file, int line, const char* text);
void Quarn3D_DefaultInfoHook(const char* file, int line, const char* text);

Matrix44 Quarn3D_BuildProjectionMatrix(bool orthographic, float width, float height, float nearZ, float farZ);
// Left-handed projections with depth 0 to 1, row-vector convention.
Matrix44 Quarn3D_MatrixPerspectiveFovLH(float fovY, float aspect, float nearZ, float farZ);
Matrix44 Quarn3D_MatrixOrthoLH(float width, float height, float nearZ, float farZ);
// Left-handed view looking from eye at at, row-vector convention (the first
// three columns are the view's x, y and z axes). An up along the line of
// sight leaves no side axis: x serves as up then.
Matrix44 Quarn3D_MatrixLookAtLH(const Vector3& eye, const Vector3& at, Vector3 up);
