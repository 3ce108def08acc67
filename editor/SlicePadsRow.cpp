/*
 * Draws a row of equal pads separated by 2-px gaps, filling and outlining muted pads in red from
 * the byte flags, and turns a press into a pad index passed to onPadClicked; both methods return
 * at once when numPads is zero or negative.
 */
#include "SlicePadsRow.h"

SlicePadsRow::SlicePadsRow()
{
    setInterceptsMouseClicks (true, false);
}

SlicePadsRow::~SlicePadsRow() = default;

void SlicePadsRow::mouseDown (const juce::MouseEvent& event)
{
    const auto n = numPads;

    if (n <= 0)
        return;

    const auto cell = (float) getWidth() / (float) n;
    // On a 320-px row with 16 pads each cell is 20 px, so x = 45 gives 2.25 and pad 2; jlimit puts
    // a press at or past the right edge on the last pad.
    const auto index = juce::jlimit (0, n - 1, (int) ((float) event.x / cell));

    if (onPadClicked)
        onPadClicked (index);
}

void SlicePadsRow::paint (juce::Graphics& g)
{
    const auto n = numPads;

    if (n <= 0)
        return;

    // The width minus the n - 1 gaps, shared out: 16 pads on 318 px give (318 - 30) / 16 = 18-px
    // pads at a 20-px step.
    const auto padWidth = ((float) getWidth() - (float) (n - 1) * 2.0f) / (float) n;
    const auto step = padWidth + 2.0f;
    const auto height = (float) getHeight();

    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<float> pad ((float) i * step, 0.0f, padWidth, height);
        const auto muted = padFlags != nullptr && padFlags[i] != 0;

        g.setColour (juce::Colour (muted ? 0x28ff5252u : 0xff1a1e25u));
        g.fillRoundedRectangle (pad, 2.0f);

        g.setColour (juce::Colour (muted ? 0xffff5252u : 0x14ffffffu));
        g.drawRoundedRectangle (pad, 2.0f, 1.0f);
    }
}
