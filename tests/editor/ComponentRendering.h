#pragma once

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

/** Helpers for the editor tests: render a component headless into an image, probe
    its pixels and write the picture out for a reviewer. */
namespace ComponentRendering
{
    /** An opaque colour under every render, so that translucent drawing has a known
        colour to blend with and unpainted areas are recognisable. */
    inline const juce::Colour backdrop { 0xff20262e };

    /** Paints the component (with its children) at its current size over the backdrop. */
    inline juce::Image render (juce::Component& component, juce::Colour background = backdrop)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
        juce::Graphics g (image);
        g.fillAll (background);
        component.paintEntireComponent (g, true);
        return image;
    }

    /** What an opaque colour looks like under the given translucent layers, in order. */
    inline juce::Colour over (juce::Colour base, std::initializer_list<juce::uint32> layers)
    {
        for (auto layer : layers)
            base = base.overlaidWith (juce::Colour (layer));

        return base;
    }

    /** Checks one pixel against a colour, each channel within a tolerance. */
    inline testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
    {
        const auto actual = image.getPixelAt (x, y);
        const auto close = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= tolerance; };

        if (close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed())
            && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue()))
            return testing::AssertionSuccess();

        return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                           << ", expected " << expected.toDisplayString (true);
    }

    /** True when both images have the same size and exactly the same pixels. */
    inline bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    return false;

        return true;
    }

    /** Stacks several renders vertically, 4 px apart, into one picture. */
    inline juce::Image stack (const juce::Array<juce::Image>& images)
    {
        int width = 1, height = 0;

        for (auto& image : images)
        {
            width = juce::jmax (width, image.getWidth());
            height += image.getHeight() + 4;
        }

        juce::Image sheet (juce::Image::ARGB, width, juce::jmax (1, height), true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::black);

        int y = 0;

        for (auto& image : images)
        {
            g.drawImageAt (image, 0, y);
            y += image.getHeight() + 4;
        }

        return sheet;
    }

    /** Writes a render as <name>.png into the test output folder. */
    inline void save (const juce::Image& image, const juce::String& name)
    {
        const juce::File folder (TOLVANE_TEST_OUTPUT_DIR);
        ASSERT_TRUE (folder.createDirectory());

        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();

        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }

    /** A press of the left button at (x, y) in the component's own coordinates. */
    inline juce::MouseEvent pressAt (juce::Component& component, int x, int y = 5)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> position ((float) x, (float) y);

        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, position, now, 1, false);
    }
} // namespace ComponentRendering
