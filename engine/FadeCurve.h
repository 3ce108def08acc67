#pragma once

#include "TolvaneTypes.h"

/**
    The gain curves of the loop crossfades, in single precision.

    x runs from 0 at the start of a fade towards 1 at its end. Curve codes other
    than equalPower and sCurve fade linearly.
*/
class FadeCurve final
{
public:
    static float fadeInGain (int curve, float x) noexcept;
    static float fadeOutGain (int curve, float x) noexcept;

    FadeCurve() = delete;
};
