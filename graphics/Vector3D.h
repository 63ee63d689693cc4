#pragma once

// Three floats that either make a plain vector (for the triangle test) or one
// animated value of the scene: x is drawn now, y is the goal and z the rate,
// the fraction of the remaining distance closed per second.

class Vector3D {
public:
    Vector3D(float xValue, float yValue, float zValue) { set(xValue, yValue, zValue); }
    Vector3D(const Vector3D& other) = default;
    Vector3D& operator=(const Vector3D& other) = default;
    ~Vector3D() = default;

    void set(float xValue, float yValue, float zValue);
    // New goal; the value keeps gliding from where it is.
    void update(float goal) { y = goal; }
    // One easing step, x <- x + (z * (y - x)) * dt in single precision. No
    // clamp and no snap: z * dt above 1 overshoots, above 2 diverges.
    void interp(float dt);

    Vector3D& operator-=(const Vector3D& other);
    Vector3D operator-(const Vector3D& other) const;
    // The dot product over all three components.
    float operator*(const Vector3D& other) const;

    float x;
    float y;
    float z;
};
