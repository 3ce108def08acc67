#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    A left and right level display: two rows of 20 segments, green, yellow and red,
    the left level on top. Segment i is lit when the level reaches i / 20, so a silent
    meter shows one green segment per row; levels are not clamped.

    The owner writes the two levels and then calls repaint(). The meter paints its
    segments only: no background, frame or scale.
*/
class StereoMeter final : public juce::Component
{
public:
    StereoMeter() = default;

    void paint (juce::Graphics& g) override;

    float levelLeft = 0.0f;  /**< linear peak, 1 = full scale; may exceed 1 */
    float levelRight = 0.0f; /**< linear peak, 1 = full scale; may exceed 1 */

private:
    /** Draws one row of 20 segments, separated by 1-px gaps, across the area. */
    static void drawSegmentedBar (juce::Graphics& g, juce::Rectangle<float> area, float level);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoMeter)
};
