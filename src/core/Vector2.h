// Two-component float vector (screen points, texture coordinates).
#pragma once

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
};
static_assert(sizeof(Vector2) == 8, "Vector2 is two floats in files and buffers");
