/*
 * Turns a fade's position x into a gain for each curve code, with each fade-out mirroring the
 * fade-in of the same curve.
 */
#include "FadeCurve.h"

#include <cmath>

namespace
{
    // The single-precision value nearest pi / 2.
    constexpr float halfPi = 1.5707964f;

    float sCurveRise (float x) noexcept
    {
        // This is 3x² − 2x³, flat at both ends: x = 0.5 gives (3 − 1) × 0.25 = 0.5.
        return (3.0f - (x + x)) * (x * x);
    }
} // namespace

float FadeCurve::fadeInGain (int curve, float x) noexcept
{
    switch (curve)
    {
        case equalPower:
            return std::sin (x * halfPi);
        case sCurve:
            return sCurveRise (x);
        default:
            return x;
    }
}

float FadeCurve::fadeOutGain (int curve, float x) noexcept
{
    switch (curve)
    {
        case equalPower:
            return std::cos (x * halfPi);
        case sCurve:
            return 1.0f - sCurveRise (x);
        default:
            return 1.0f - x;
    }
}
