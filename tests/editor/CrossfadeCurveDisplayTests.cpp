#include "ComponentRendering.h"

#include "CrossfadeCurveDisplay.h"

using namespace ComponentRendering;

namespace
{
    // At the popup's 360 x 110 the inner box is (2, 2, 356, 106): gain 1 lies on
    // y 2 and gain 0 on y 108.
    const juce::Colour box { 0xff0d1015 };
    constexpr juce::uint32 grid = 0x15ffffff;
    constexpr juce::uint32 fadeOutShade = 0x15ffffff;
    constexpr juce::uint32 fadeInShade = 0x1500e0ff;
    constexpr juce::uint32 fadeOutStroke = 0xccffffff;
    constexpr juce::uint32 fadeInStroke = 0xcc00e0ff;

    struct Curves
    {
        int inCurve = 0, outCurve = 0;
        float inPercent = 10.0f, outPercent = 10.0f;
    };

    juce::Image renderCurves (const Curves& curves, int width = 360, int height = 110)
    {
        CrossfadeCurveDisplay display;
        display.setSize (width, height);
        display.fadeInCurve = curves.inCurve;
        display.fadeOutCurve = curves.outCurve;
        display.fadeInPercent = curves.inPercent;
        display.fadeOutPercent = curves.outPercent;
        return render (display);
    }

    bool isFadeOutStroke (juce::Colour c) { return c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 150; }
    bool isFadeInStroke (juce::Colour c) { return c.getRed() < 90 && c.getGreen() > 140 && c.getBlue() > 170; }
} // namespace

TEST (CrossfadeCurveDisplay, StartsAtTenPercentEqualPower)
{
    CrossfadeCurveDisplay display;
    EXPECT_EQ (display.fadeOutCurve, 0);
    EXPECT_EQ (display.fadeInCurve, 0);
    EXPECT_EQ (display.fadeOutPercent, 10.0f);
    EXPECT_EQ (display.fadeInPercent, 10.0f);
}

TEST (CrossfadeCurveDisplay, BoxGridShadesAndCurves)
{
    const auto image = renderCurves ({});
    save (image, "curves-default-360x110");

    // Outside the box: the backdrop; inside: the box.
    EXPECT_TRUE (pixelIs (image, 100, 0, backdrop));
    EXPECT_TRUE (pixelIs (image, 100, 109, backdrop));
    EXPECT_TRUE (pixelIs (image, 0, 60, backdrop));
    EXPECT_TRUE (pixelIs (image, 359, 60, backdrop));
    EXPECT_TRUE (pixelIs (image, 150, 60, box));

    // Grid: rows 28, 55 and 81, column 180.
    for (int y : { 28, 55, 81 })
    {
        EXPECT_TRUE (pixelIs (image, 150, y, over (box, { grid }))) << y;
        EXPECT_TRUE (pixelIs (image, 150, y - 1, box)) << y;
        EXPECT_TRUE (pixelIs (image, 150, y + 1, box)) << y;
    }

    EXPECT_TRUE (pixelIs (image, 180, 60, over (box, { grid })));
    EXPECT_TRUE (pixelIs (image, 179, 60, box));
    EXPECT_TRUE (pixelIs (image, 181, 60, box));
    EXPECT_TRUE (pixelIs (image, 180, 55, over (box, { grid, grid })));

    // Shaded bands: the first tenth (x 2 to 37.6) and the last tenth (x 322.4 to 358),
    // here below the curves.
    EXPECT_TRUE (pixelIs (image, 20, 60, over (box, { fadeInShade })));
    EXPECT_TRUE (pixelIs (image, 36, 90, over (box, { fadeInShade })));
    EXPECT_TRUE (pixelIs (image, 38, 90, box));
    EXPECT_TRUE (pixelIs (image, 321, 90, box));
    EXPECT_TRUE (pixelIs (image, 323, 90, over (box, { fadeOutShade })));
    EXPECT_TRUE (pixelIs (image, 340, 60, over (box, { fadeOutShade })));

    // Between the fades both curves run along the top edge, the fade-in on top.
    EXPECT_TRUE (isFadeInStroke (image.getPixelAt (150, 2)));
    EXPECT_TRUE (pixelIs (image, 150, 4, box));

    // Fade-in from the bottom edge at x 2, fade-out down to the bottom edge at x 358;
    // each end sits outside the box's rounded corner, in its shaded band.
    EXPECT_TRUE (pixelIs (image, 2, 107, over (backdrop, { fadeInStroke, fadeInShade }), 3));
    EXPECT_TRUE (pixelIs (image, 357, 107, over (backdrop, { fadeOutStroke, fadeOutShade }), 3));

    // Equal power half-way through each fade: gain sin (pi / 4) = 0.707, y 33.05.
    EXPECT_TRUE (isFadeInStroke (image.getPixelAt (19, 33)));
    EXPECT_TRUE (isFadeOutStroke (image.getPixelAt (340, 33)));
}

TEST (CrossfadeCurveDisplay, ShapesOfTheCurves)
{
    // 50 % fades meet in the middle: t = 0.125 is a quarter into the fade-in (x 46.5)
    // and t = 0.875 a quarter from the end of the fade-out (x 313.5).
    struct Case
    {
        int code;
        float gainAtQuarter; // fade-in gain a quarter of the way in
    };

    for (auto [code, gain] : { Case { 1, 0.25f }, Case { 2, 0.15625f }, Case { 0, 0.38268343f } })
    {
        const auto image = renderCurves ({ code, code, 50.0f, 50.0f });
        save (image, "curves-50-code" + juce::String (code) + "-360x110");

        const auto y = (int) (108.0f - 106.0f * gain);
        EXPECT_TRUE (isFadeInStroke (image.getPixelAt (46, y))) << code;
        EXPECT_TRUE (isFadeOutStroke (image.getPixelAt (313, y))) << code;

        // Well off the curve: only the box and the band.
        EXPECT_TRUE (pixelIs (image, 46, y + 10, over (box, { fadeInShade }))) << code;
        EXPECT_TRUE (pixelIs (image, 313, y + 10, over (box, { fadeOutShade }))) << code;

        // The ends lie on the bottom edge for every shape.
        EXPECT_TRUE (pixelIs (image, 2, 107, over (backdrop, { fadeInStroke, fadeInShade }), 3)) << code;
        EXPECT_TRUE (pixelIs (image, 357, 107, over (backdrop, { fadeOutStroke, fadeOutShade }), 3)) << code;
    }
}

TEST (CrossfadeCurveDisplay, UnknownCodesDrawEqualPower)
{
    const auto equalPower = renderCurves ({ 0, 0, 30.0f, 20.0f });
    EXPECT_FALSE (sameImage (renderCurves ({ 1, 1, 30.0f, 20.0f }), equalPower));

    for (int code : { 3, 7, -1 })
        EXPECT_TRUE (sameImage (renderCurves ({ code, code, 30.0f, 20.0f }), equalPower)) << code;
}

TEST (CrossfadeCurveDisplay, ZeroLengthFadesAreFlat)
{
    for (float percent : { 0.0f, -5.0f })
    {
        const auto image = renderCurves ({ 0, 0, percent, percent });

        // No bands, and no curve leaves the top edge.
        for (int x : { 5, 20, 340, 355 })
        {
            EXPECT_TRUE (pixelIs (image, x, 60, box)) << x;
            EXPECT_TRUE (pixelIs (image, x, 100, box)) << x;
        }

        EXPECT_TRUE (isFadeInStroke (image.getPixelAt (20, 2)));
        EXPECT_TRUE (isFadeInStroke (image.getPixelAt (340, 2)));

        // Only the other fade changes when one of them has a length.
        const auto fadeOutOnly = renderCurves ({ 0, 0, percent, 10.0f });
        EXPECT_TRUE (pixelIs (fadeOutOnly, 20, 60, box));
        EXPECT_TRUE (pixelIs (fadeOutOnly, 340, 60, over (box, { fadeOutShade })));
        EXPECT_TRUE (isFadeOutStroke (fadeOutOnly.getPixelAt (357, 107)));
    }
}

TEST (CrossfadeCurveDisplay, CaptionsSitAtTheTopCorners)
{
    // With flat curves the captions' rows hold only text over the box.
    const auto image = renderCurves ({ 0, 0, 0.0f, 0.0f });
    save (image, "curves-flat-360x110");

    const auto countText = [&image] (int left, int right, auto isText)
    {
        int count = 0;

        for (int y = 5; y < 14; ++y)
            for (int x = left; x < right; ++x)
                count += isText (image.getPixelAt (x, y)) ? 1 : 0;

        return count;
    };

    const auto cyanText = [] (juce::Colour c) { return c.getBlue() > 60 && c.getRed() < c.getBlue() / 2; };
    const auto whiteText = [] (juce::Colour c) { return c.getRed() > 60 && c.getBlue() > 60 && std::abs ((int) c.getRed() - (int) c.getBlue()) < 20; };

    EXPECT_GT (countText (2, 62, cyanText), 10);
    EXPECT_EQ (countText (2, 62, whiteText), 0);
    EXPECT_GT (countText (290, 358, whiteText), 10);
    EXPECT_EQ (countText (290, 358, cyanText), 0);
    EXPECT_EQ (countText (100, 250, cyanText) + countText (100, 250, whiteText), 0);
}

TEST (CrossfadeCurveDisplay, TinySizesDrawWithoutCurves)
{
    // Inner widths of 0 (and negative sizes clamped to 0) leave a single point per path.
    for (auto [width, height] : { std::pair { 4, 4 }, { 3, 2 }, { 4, 110 }, { 1, 1 }, { 5, 5 } })
    {
        const auto image = renderCurves ({}, width, height);
        EXPECT_EQ (image.getWidth(), width);
    }
}
