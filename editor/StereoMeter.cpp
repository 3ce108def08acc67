/*
 * Paints a stereo level meter as two segmented rows, the left level in the top half and the right
 * level in the bottom half, with a 1-px gap between them.
 */
#include "StereoMeter.h"

void StereoMeter::paint (juce::Graphics& g)
{
    auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) getHeight());

    // On a 20-px meter the top row gets (20 - 1) / 2 = 9.5 px, the gap 1 px and the bottom row the
    // remaining 9.5 px.
    const auto topRow = area.removeFromTop ((area.getHeight() - 1.0f) * 0.5f);
    area.removeFromTop (1.0f);

    drawSegmentedBar (g, topRow, levelLeft);
    drawSegmentedBar (g, area, levelRight);
}

void StereoMeter::drawSegmentedBar (juce::Graphics& g, juce::Rectangle<float> area, float level)
{
    constexpr int numSegments = 20;

    // Nineteen 1-px gaps come out of the width first: an 80-px row gives (80 - 19) / 20 = 3.05-px
    // segments.
    const auto segmentWidth = (area.getWidth() - (float) (numSegments - 1)) / (float) numSegments;
    const auto step = segmentWidth + 1.0f;

    for (int i = 0; i < numSegments; ++i)
    {
        // Unlit segments keep this dark fill; lit segments 0-13 are green, 14-17 yellow and 18-19
        // red, so a level of 0.75 lights segments 0 to 15.
        auto colour = juce::Colour (0xff0a0c10);

        // Written so that a NaN level lights nothing.
        if (level >= (float) i / (float) numSegments)
            colour = juce::Colour (i < 14 ? 0xff00c800u : (i < 18 ? 0xffc8c800u : 0xffff3232u));

        g.setColour (colour);
        g.fillRoundedRectangle (juce::Rectangle<float> (area.getX() + (float) i * step, area.getY(), segmentWidth, area.getHeight()), 1.0f);
    }
}
