// Deterministic transcendental functions for simulation code.
//
// The C library's sin, exp, pow and friends differ in their last bits between
// library versions, which would split a lockstep game. Everything here is
// plain IEEE double arithmetic (+, -, *, / and sqrt, which are exactly
// rounded) plus integer bit work, so the same argument gives the same bits on
// every x86-64 machine, whatever its C library. Errors are within a couple of
// ulps of the true result (see the tests for measured figures).
//
// The float forms compute in double and round once, so they are within about
// half an ulp of the float result. Special values (NaN, infinities, signed
// zeros, domain errors) follow the C99 Annex F conventions; errno is never
// touched.
//
// Threads: any; no state.
#pragma once

namespace LDetMath {

double Sin(double x);
double Cos(double x);
double Tan(double x);
double Asin(double x);
double Acos(double x);
double Atan(double x);
double Atan2(double y, double x);
double Exp(double x);
double Log(double x);
double Pow(double x, double y);
double Fmod(double x, double y);

float SinF(float x);
float CosF(float x);
float TanF(float x);
float AsinF(float x);
float AcosF(float x);
float AtanF(float x);
float Atan2F(float y, float x);
float ExpF(float x);
float LogF(float x);
float PowF(float x, float y);
float FmodF(float x, float y);

}  // namespace LDetMath
