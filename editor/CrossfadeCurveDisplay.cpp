/*
 * Draws a slice-wide box with a quarter grid, then the fade-out and fade-in gain curves, each
 * built by the same path builder from a gain function of the position t (0 at the left, 1 at the
 * right). The fade regions are then shaded over the curves, and the two captions are drawn last.
 * All four inputs are public members that paint reads each time it runs.
 */
#include "CrossfadeCurveDisplay.h"

#include "TolvaneTypes.h"

#include <cmath>

namespace
{
    /** The fade-in gain of a curve at x (0 to 1); unknown codes take the equal-power shape. */
    float curveShape (int code, float x) noexcept
    {
        switch (code)
        {
            case linear:
                return x;
            case sCurve:
                return x * x * (3.0f - 2.0f * x);
            default:
                return std::sin (x * juce::MathConstants<float>::halfPi);
        }
    }
} // namespace

void CrossfadeCurveDisplay::paint (juce::Graphics& g)
{
    // A 2-pixel margin on every side; jmax keeps the box at zero size, not negative, when the
    // component is under 4 pixels across.
    const auto W = juce::jmax (0.0f, (float) getWidth() - 4.0f);
    const auto H = juce::jmax (0.0f, (float) getHeight() - 4.0f);
    const auto bottom = 2.0f + H;

    g.setColour (juce::Colour (0xff0d1015));
    g.fillRoundedRectangle (juce::Rectangle<float> (2.0f, 2.0f, W, H), 6.0f);

    g.setColour (juce::Colour (0x15ffffff));

    for (int k = 1; k <= 3; ++k)
        g.drawHorizontalLine ((int) (2.0f + H * (float) k * 0.25f), 2.0f, 2.0f + W);

    g.drawVerticalLine ((int) (2.0f + W * 0.5f), 2.0f, bottom);

    const auto fo = fadeOutPercent / 100.0f;
    const auto fi = fadeInPercent / 100.0f;

    // One point per pixel column of the box. With less than one column there is a
    // single point, and a single point strokes nothing.
    const auto numSteps = (int) W;

    // Gain 0 maps to the box's bottom and gain 1 to its top, so a flat 1.0 runs along the top
    // edge.
    auto curve = [&] (auto gainAt)
    {
        juce::Path path;

        for (int i = 0; i <= numSteps; ++i)
        {
            // Only reached when numSteps is at least 1, so this never divides by zero.
            const auto t = (float) i / (float) numSteps;
            const juce::Point<float> point (2.0f + W * t, bottom - H * gainAt (t));

            if (i == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        return path;
    };

    if (numSteps >= 1)
    {
        const auto fadeOut = curve ([&] (float t)
                                    {
                                        // The fade-out covers the last fo of the width and plays
                                        // the shape backwards. With fo = 0.1 and t = 0.95: u =
                                        // 0.5, so the S-curve gives 0.5 and equal power gives
                                        // about 0.707.
                                        if (fo > 0.0f && t > 1.0f - fo)
                                        {
                                            const auto u = (t - (1.0f - fo)) / fo;
                                            return curveShape (fadeOutCurve, juce::jlimit (0.0f, 1.0f, 1.0f - u));
                                        }

                                        return 1.0f;
                                    });

        g.setColour (juce::Colour (0xccffffff));
        g.strokePath (fadeOut, juce::PathStrokeType (2.0f));

        const auto fadeIn = curve ([&] (float t)
                                   {
                                       // The fade-in rises from the left edge to full gain at t =
                                       // fi.
                                       if (fi > 0.0f && t < fi)
                                           return curveShape (fadeInCurve, juce::jlimit (0.0f, 1.0f, t / fi));

                                       return 1.0f;
                                   });

        g.setColour (juce::Colour (0xcc00e0ff));
        g.strokePath (fadeIn, juce::PathStrokeType (2.0f));
    }

    // Drawn after the curves, so the tint lies over them.
    if (fo > 0.0f)
    {
        g.setColour (juce::Colour (0x15ffffff));
        g.fillRect (juce::Rectangle<float> (2.0f + (1.0f - fo) * W, 2.0f, W * fo, H));
    }

    if (fi > 0.0f)
    {
        g.setColour (juce::Colour (0x1500e0ff));
        g.fillRect (juce::Rectangle<float> (2.0f, 2.0f, W * fi, H));
    }

    g.setFont (juce::Font (juce::FontOptions (10.0f)));

    g.setColour (juce::Colour (0x9900e0ff));
    g.drawText ("Fade In", juce::Rectangle<float> (2.0f, 2.0f, 60.0f, 14.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0x99ffffff));
    g.drawText ("Fade Out", juce::Rectangle<float> (2.0f, 2.0f, W, 14.0f), juce::Justification::centredRight, true);
}
