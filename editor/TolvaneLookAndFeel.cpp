/*
 * Sets the dark palette for sliders, combo boxes and popup menus, and draws every slider as a thin
 * track with a cyan gradient fill up to a white circular thumb. The constructor sets the colours,
 * and drawLinearSlider paints using fixed values.
 */
#include "TolvaneLookAndFeel.h"

TolvaneLookAndFeel::TolvaneLookAndFeel()
{
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xff12151c));
    setColour (juce::Slider::trackColourId, juce::Colour (0xff5bc0de));
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff12151c));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x1affffff));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffcccccc));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff888888));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff1e2228));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffcccccc));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff5bc0de));
}

void TolvaneLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float /*minSliderPos*/, float /*maxSliderPos*/,
                                           juce::Slider::SliderStyle /*style*/, juce::Slider& /*slider*/)
{
    const auto left = (float) x;
    // The vertical centre of the area: a 24-px slider at y = 0 centres at 12, so the 3-px track
    // spans 10.5 to 13.5.
    const auto cy = (float) height * 0.5f + (float) y;

    g.setColour (juce::Colour (0xff12151c));
    g.fillRoundedRectangle (left, cy - 1.5f, (float) width, 3.0f, 2.0f);

    // The gradient runs from the left edge to the thumb, so its end colour always lies under the
    // thumb.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5bc0de), left, cy,
                                             juce::Colour (0xff4fa8c5), sliderPos, cy, false));
    // The fill is sliderPos - left wide: a thumb at x = 60 on a slider starting at x = 10 fills 50
    // px.
    g.fillRoundedRectangle (left, cy - 1.5f, sliderPos - left, 3.0f, 2.0f);

    // A 14-px thumb centred on sliderPos and on the track's centre line.
    const juce::Rectangle<float> thumb (sliderPos - 7.0f, cy - 7.0f, 14.0f, 14.0f);

    g.setColour (juce::Colours::white);
    g.fillEllipse (thumb);

    g.setColour (juce::Colour (0x4d000000));
    g.drawEllipse (thumb, 0.5f);
}
