#include "graphics/Vector3D.h"

void Vector3D::set(float xValue, float yValue, float zValue) {
    x = xValue;
    y = yValue;
    z = zValue;
}

void Vector3D::interp(float dt) {
    // The order of the operations is part of the behaviour: the library is
    // built with -ffp-contract=off so no fused multiply-add changes the result.
    const float distance = y - x;
    const float perSecond = z * distance;
    x = x + perSecond * dt;
}

Vector3D& Vector3D::operator-=(const Vector3D& other) {
    x -= other.x;
    y -= other.y;
    z -= other.z;
    return *this;
}

Vector3D Vector3D::operator-(const Vector3D& other) const {
    Vector3D difference(*this);
    difference -= other;
    return difference;
}

float Vector3D::operator*(const Vector3D& other) const {
    return x * other.x + y * other.y + z * other.z;
}
