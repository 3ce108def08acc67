#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Draws a track's fade-in and fade-out gain curves across one slice: the display's
    width stands for the slice, so a fade of p percent covers p percent of the width.
    The fade regions are shaded over the curves.

    The owner (the crossfade popup) writes the four members and then calls repaint().
    Curve codes are CurveType values; any code other than linear or S-curve is drawn
    with the equal-power shape.
*/
class CrossfadeCurveDisplay final : public juce::Component
{
public:
    CrossfadeCurveDisplay() = default;

    void paint (juce::Graphics& g) override;

    int fadeOutCurve = 0;          /**< CurveType code of the fade-out */
    int fadeInCurve = 0;           /**< CurveType code of the fade-in */
    float fadeOutPercent = 10.0f;  /**< fade-out length in percent of the width */
    float fadeInPercent = 10.0f;   /**< fade-in length in percent of the width */

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossfadeCurveDisplay)
};
