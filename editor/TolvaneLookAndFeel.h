#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Tolvane's dark palette on top of the framework's default (dark) LookAndFeel_V4,
    and a slim horizontal slider: a thin track, a cyan filled part up to the thumb
    and a white circular thumb.

    The editor installs one instance on itself, so every child component draws
    through it; colours that a component sets on itself take precedence.
*/
class TolvaneLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    TolvaneLookAndFeel();

    /** Draws every slider, whatever its style, as a horizontal track across the area
        with one thumb at sliderPos. Uses fixed colours: the slider's own colours, its
        style and its min/max positions are not consulted.
    */
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneLookAndFeel)
};
