#include "ComponentRendering.h"

#include "TolvaneLookAndFeel.h"

using namespace ComponentRendering;

namespace
{
    const juce::Colour trackColour { 0xff12151c };
    const juce::Colour white { 0xffffffff };

    /** Calls drawLinearSlider directly into an image of the given size over the backdrop. */
    juce::Image drawSlider (TolvaneLookAndFeel& lookAndFeel, int imageWidth, int imageHeight,
                            int x, int y, int width, int height, float sliderPos,
                            juce::Slider::SliderStyle style = juce::Slider::LinearHorizontal)
    {
        juce::Slider slider (style, juce::Slider::NoTextBox);
        juce::Image image (juce::Image::ARGB, imageWidth, imageHeight, true);
        juce::Graphics g (image);
        g.fillAll (backdrop);
        lookAndFeel.drawLinearSlider (g, x, y, width, height, sliderPos, (float) x, (float) (x + width), style, slider);
        return image;
    }

    /** A gain slider as the editor builds it: linear horizontal, no text box, 0 to 1. */
    struct GainSlider
    {
        GainSlider (TolvaneLookAndFeel& lookAndFeel, double value)
        {
            slider.setLookAndFeel (&lookAndFeel);
            slider.setRange (0.0, 1.0);
            slider.setValue (value, juce::dontSendNotification);
            slider.setSize (150, 24);
        }

        ~GainSlider() { slider.setLookAndFeel (nullptr); }

        juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    };
} // namespace

TEST (TolvaneLookAndFeel, SetsTheTenColoursOfThePalette)
{
    TolvaneLookAndFeel lookAndFeel;

    const std::pair<int, juce::uint32> expected[] = {
        { juce::Slider::backgroundColourId, 0xff12151c },
        { juce::Slider::trackColourId, 0xff5bc0de },
        { juce::Slider::thumbColourId, 0xffffffff },
        { juce::ComboBox::backgroundColourId, 0xff12151c },
        { juce::ComboBox::outlineColourId, 0x1affffff },
        { juce::ComboBox::textColourId, 0xffcccccc },
        { juce::ComboBox::arrowColourId, 0xff888888 },
        { juce::PopupMenu::backgroundColourId, 0xff1e2228 },
        { juce::PopupMenu::textColourId, 0xffcccccc },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff5bc0de },
    };

    for (auto [id, argb] : expected)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << juce::String::toHexString (id);

    // Everything else keeps the framework's dark scheme.
    juce::LookAndFeel_V4 base;
    EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::buttonColourId), base.findColour (juce::TextButton::buttonColourId));
    EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), base.findColour (juce::Label::textColourId));
}

TEST (TolvaneLookAndFeel, GainSliderHasTrackGradientAndThumb)
{
    // At 150 x 24 the framework indents the track by the thumb radius (12 px) on each
    // side: the track area is x 12 to 138, so the value 0.5 puts the thumb at x 75.
    TolvaneLookAndFeel lookAndFeel;
    GainSlider gain (lookAndFeel, 0.5);

    const auto image = render (gain.slider);
    save (image, "slider-150x24");

    // Track: y 10.5 to 13.5 around the centre at 12, unfilled right of the thumb.
    EXPECT_TRUE (pixelIs (image, 100, 11, trackColour));
    EXPECT_TRUE (pixelIs (image, 100, 12, trackColour));
    EXPECT_TRUE (pixelIs (image, 100, 9, backdrop));
    EXPECT_TRUE (pixelIs (image, 100, 14, backdrop));

    // Filled part: light cyan at the track's left end, darker towards the thumb.
    const auto gradientAt = [] (float x)
    {
        return juce::Colour (0xff5bc0de).interpolatedWith (juce::Colour (0xff4fa8c5), (x - 12.0f) / 63.0f);
    };
    EXPECT_TRUE (pixelIs (image, 16, 12, gradientAt (16.5f), 3));
    EXPECT_TRUE (pixelIs (image, 40, 11, gradientAt (40.5f), 3));
    EXPECT_TRUE (pixelIs (image, 66, 12, gradientAt (66.5f), 3));

    // Thumb: a white disc of diameter 14 centred on (75, 12): y 5 to 19, x 68 to 82.
    for (auto [x, y] : { std::pair { 75, 12 }, { 75, 6 }, { 75, 17 }, { 69, 12 }, { 80, 12 } })
        EXPECT_TRUE (pixelIs (image, x, y, white)) << x << ", " << y;

    EXPECT_TRUE (pixelIs (image, 75, 3, backdrop));
    EXPECT_TRUE (pixelIs (image, 75, 20, backdrop));
    EXPECT_TRUE (pixelIs (image, 66, 6, backdrop));

    // The thin dark outline darkens the disc's edge a little.
    const auto edge = image.getPixelAt (75, 5);
    EXPECT_LT (edge.getRed(), 0xff);
    EXPECT_GT (edge.getRed(), backdrop.getRed());
}

TEST (TolvaneLookAndFeel, SliderColoursAndStyleDoNotChangeTheDrawing)
{
    TolvaneLookAndFeel lookAndFeel;
    GainSlider plain (lookAndFeel, 0.3);
    const auto reference = render (plain.slider);

    GainSlider coloured (lookAndFeel, 0.3);
    coloured.slider.setColour (juce::Slider::trackColourId, juce::Colours::red);
    coloured.slider.setColour (juce::Slider::thumbColourId, juce::Colours::green);
    coloured.slider.setColour (juce::Slider::backgroundColourId, juce::Colours::blue);
    EXPECT_TRUE (sameImage (render (coloured.slider), reference));

    TolvaneLookAndFeel recoloured;
    recoloured.setColour (juce::Slider::trackColourId, juce::Colours::red);
    recoloured.setColour (juce::Slider::thumbColourId, juce::Colours::green);
    GainSlider other (recoloured, 0.3);
    EXPECT_TRUE (sameImage (render (other.slider), reference));

    // Whatever style is passed in, the same horizontal track and single thumb.
    const auto horizontal = drawSlider (lookAndFeel, 150, 40, 10, 4, 130, 30, 60.0f);

    for (auto style : { juce::Slider::LinearVertical, juce::Slider::LinearBar, juce::Slider::LinearBarVertical,
                        juce::Slider::TwoValueHorizontal, juce::Slider::ThreeValueVertical })
        EXPECT_TRUE (sameImage (drawSlider (lookAndFeel, 150, 40, 10, 4, 130, 30, 60.0f, style), horizontal)) << (int) style;
}

TEST (TolvaneLookAndFeel, TrackIsCentredInTheArea)
{
    TolvaneLookAndFeel lookAndFeel;

    // Height 20 at y 0: centre 10, track y 8.5 to 11.5, thumb y 3 to 17.
    {
        const auto image = drawSlider (lookAndFeel, 120, 24, 10, 0, 100, 20, 30.0f);
        EXPECT_TRUE (pixelIs (image, 80, 9, trackColour));
        EXPECT_TRUE (pixelIs (image, 80, 10, trackColour));
        EXPECT_TRUE (pixelIs (image, 80, 7, backdrop));
        EXPECT_TRUE (pixelIs (image, 80, 12, backdrop));
        EXPECT_TRUE (pixelIs (image, 30, 4, white));
        EXPECT_TRUE (pixelIs (image, 30, 15, white));
        EXPECT_TRUE (pixelIs (image, 30, 1, backdrop));
        EXPECT_TRUE (pixelIs (image, 30, 18, backdrop));
    }

    // Odd height 13 at y 0: centre 6.5, track y 5 to 8.
    {
        const auto image = drawSlider (lookAndFeel, 120, 24, 10, 0, 100, 13, 30.0f);

        for (int y = 5; y < 8; ++y)
            EXPECT_TRUE (pixelIs (image, 80, y, trackColour)) << y;

        EXPECT_TRUE (pixelIs (image, 80, 4, backdrop));
        EXPECT_TRUE (pixelIs (image, 80, 8, backdrop));
    }

    // The area's y offset moves the centre: y 6, height 24 gives centre 18.
    {
        const auto image = drawSlider (lookAndFeel, 120, 40, 10, 6, 100, 24, 30.0f);
        EXPECT_TRUE (pixelIs (image, 80, 17, trackColour));
        EXPECT_TRUE (pixelIs (image, 80, 18, trackColour));
        EXPECT_TRUE (pixelIs (image, 80, 15, backdrop));
        EXPECT_TRUE (pixelIs (image, 30, 18, white));
    }
}

TEST (TolvaneLookAndFeel, ThumbSitsOnTheTrackEnds)
{
    TolvaneLookAndFeel lookAndFeel;

    // At the left end the fill is empty and half of the thumb hangs left of x.
    {
        const auto image = drawSlider (lookAndFeel, 140, 24, 20, 0, 100, 24, 20.0f);
        EXPECT_TRUE (pixelIs (image, 15, 12, white));
        EXPECT_TRUE (pixelIs (image, 24, 12, white));
        EXPECT_TRUE (pixelIs (image, 40, 12, trackColour));
        EXPECT_TRUE (pixelIs (image, 11, 12, backdrop));
    }

    // At the right end the thumb is centred on x + width, the track filled up to it.
    {
        const auto image = drawSlider (lookAndFeel, 140, 24, 20, 0, 100, 24, 120.0f);
        EXPECT_TRUE (pixelIs (image, 124, 12, white));
        EXPECT_TRUE (pixelIs (image, 115, 12, white));
        EXPECT_TRUE (pixelIs (image, 100, 12, juce::Colour (0xff5bc0de).interpolatedWith (juce::Colour (0xff4fa8c5), 80.5f / 100.0f), 3));
        EXPECT_TRUE (pixelIs (image, 129, 12, backdrop));
    }
}
