/*
 * A two-float value type with component-wise arithmetic: multiplying or dividing two V2s pairs x
 * with x and y with y, and never forms a dot or cross product.
 */
#pragma once

// A plain pair of floats: grid coordinates, drag positions and deltas, radii.
struct V2 {
    float x = 0.f;
    float y = 0.f;

    constexpr V2() = default;
    constexpr V2(float x_, float y_) : x(x_), y(y_) {}

    constexpr V2 operator+(V2 o) const { return V2(x + o.x, y + o.y); }
    constexpr V2 operator-(V2 o) const { return V2(x - o.x, y - o.y); }
    constexpr V2 operator*(V2 o) const { return V2(x * o.x, y * o.y); }
    constexpr V2 operator/(V2 o) const { return V2(x / o.x, y / o.y); }
    constexpr V2 operator*(float f) const { return V2(x * f, y * f); }
    constexpr V2& operator+=(V2 o) { x += o.x; y += o.y; return *this; }
    constexpr V2& operator-=(V2 o) { x -= o.x; y -= o.y; return *this; }
    // Exact member-wise comparison with no tolerance, so values reached by different arithmetic
    // may compare unequal.
    constexpr bool operator==(const V2&) const = default;
};
