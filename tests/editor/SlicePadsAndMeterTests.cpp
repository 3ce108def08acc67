#include "ComponentRendering.h"

#include "SlicePadsRow.h"
#include "StereoMeter.h"

#include <array>
#include <limits>

using namespace ComponentRendering;

namespace
{
    const juce::Colour padFill { 0xff1a1e25 };
    const juce::Colour mutedFill = over (backdrop, { 0x28ff5252 });

    const juce::Colour green { 0xff00c800 };
    const juce::Colour yellow { 0xffc8c800 };
    const juce::Colour red { 0xffff3232 };
    const juce::Colour unlit { 0xff0a0c10 };

    /** A pads row of the editor's size, 1028 x 16. */
    struct Pads
    {
        explicit Pads (int numPads)
        {
            row.setSize (1028, 16);
            row.numPads = numPads;
        }

        std::vector<int> clicksAt (std::initializer_list<int> xs)
        {
            std::vector<int> reported;
            row.onPadClicked = [&reported] (int pad) { reported.push_back (pad); };

            for (auto x : xs)
                row.mouseDown (pressAt (row, x));

            row.onPadClicked = nullptr;
            return reported;
        }

        SlicePadsRow row;
        std::array<juce::uint8, 128> flags {};
    };

    /** The column of a pixel that lies wholly inside the pad's fill, clear of its outline. */
    int insidePad (int pad, float step)
    {
        return (int) ((float) pad * step + 2.0f);
    }

    juce::Colour litColour (int segment)
    {
        return segment < 14 ? green : (segment < 18 ? yellow : red);
    }

    /** How many segments of the row through y are lit; fails the test when the lit
        ones are not the first ones or carry the wrong colour. */
    int litSegments (const juce::Image& image, int y)
    {
        const auto step = ((float) image.getWidth() - 19.0f) / 20.0f + 1.0f;
        int lit = 0;

        for (int i = 0; i < 20; ++i)
        {
            // The pixel that holds the segment's centre lies wholly inside it.
            const auto x = (int) ((float) i * step + (step - 1.0f) * 0.5f);
            const auto colour = image.getPixelAt (x, y);

            if (colour == unlit)
                continue;

            EXPECT_EQ (i, lit) << "segment " << i << " is lit after an unlit one";
            EXPECT_EQ (colour, litColour (i)) << "segment " << i;
            ++lit;
        }

        return lit;
    }
} // namespace

//==============================================================================
TEST (SlicePadsRow, StartsWithSixteenPadsAndTakesItsOwnClicks)
{
    SlicePadsRow row;
    EXPECT_EQ (row.numPads, 16);
    EXPECT_EQ (row.padFlags, nullptr);
    EXPECT_FALSE (row.onPadClicked);

    bool self = false, children = true;
    row.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);
}

TEST (SlicePadsRow, SixteenPadsFillTheRowWithTwoPixelGaps)
{
    // 62.375 px pads at a step of 64.375.
    Pads pads (16);
    pads.row.padFlags = pads.flags.data();
    pads.flags[1] = 1;
    pads.flags[15] = 1;

    const auto image = render (pads.row);
    save (image, "pads-16-1028x16");

    for (int i = 0; i < 16; ++i)
    {
        const auto expected = (i == 1 || i == 15) ? mutedFill : padFill;
        const auto centre = (int) ((float) i * 64.375f + 31.1875f);
        EXPECT_TRUE (pixelIs (image, centre, 8, expected)) << i;
        EXPECT_TRUE (pixelIs (image, insidePad (i, 64.375f), 8, expected)) << i;
    }

    // The gap between pads 5 and 6 (x 384.25 to 386.25) shows what lies beneath,
    // apart from a trace of the faint outlines.
    EXPECT_TRUE (pixelIs (image, 385, 8, backdrop, 3));

    // Pad 15 ends at the row's right edge, half of its red outline inside the last column.
    EXPECT_TRUE (pixelIs (image, 1026, 8, mutedFill));
    EXPECT_GT (image.getPixelAt (1027, 8).getRed(), 0x80);

    // A muted pad's outline is red along its top edge; an unmuted pad's is faint.
    const auto outline = image.getPixelAt (96, 0);
    EXPECT_GT (outline.getRed(), 0x90);
    EXPECT_LT (outline.getGreen(), 0x60);
    EXPECT_LT (image.getPixelAt (30, 0).getRed(), 0x40);
}

TEST (SlicePadsRow, ManyOrOnePad)
{
    // 128 pads: 6.046875 px wide at a step of 8.046875.
    {
        Pads pads (128);
        pads.row.padFlags = pads.flags.data();

        for (int i = 0; i < 128; i += 3)
            pads.flags[(size_t) i] = 1;

        const auto image = render (pads.row);
        save (image, "pads-128-1028x16");

        for (int i = 0; i < 128; ++i)
            EXPECT_TRUE (pixelIs (image, insidePad (i, 8.046875f), 8, i % 3 == 0 ? mutedFill : padFill)) << i;
    }

    // One pad across the whole row; without flags nothing is muted.
    {
        Pads pads (1);
        pads.flags[0] = 1;
        const auto image = render (pads.row);

        for (int x : { 3, 514, 1024 })
            EXPECT_TRUE (pixelIs (image, x, 8, padFill)) << x;
    }

    // No pads: nothing is drawn.
    for (int n : { 0, -2 })
    {
        Pads pads (n);
        const auto image = render (pads.row);
        EXPECT_TRUE (pixelIs (image, 5, 8, backdrop)) << n;
        EXPECT_TRUE (pixelIs (image, 514, 8, backdrop)) << n;
    }
}

TEST (SlicePadsRow, PressReportsThePadCell)
{
    // Press cells are plain 64.25 px cells, gaps included: x 63 lies in the gap after
    // pad 0 and reports pad 0.
    Pads pads (16);
    EXPECT_EQ (pads.clicksAt ({ 0, 63, 64, 65, 500, 1027, 1028, 4000, -1, -200 }),
               (std::vector<int> { 0, 0, 0, 1, 7, 15, 15, 15, 0, 0 }));

    Pads one (1);
    EXPECT_EQ (one.clicksAt ({ 0, 514, 1028, -7 }), (std::vector<int> { 0, 0, 0, 0 }));

    Pads none (0);
    EXPECT_TRUE (none.clicksAt ({ 0, 100 }).empty());

    // Without a callback nothing happens.
    pads.row.mouseDown (pressAt (pads.row, 100));
}

//==============================================================================
TEST (StereoMeter, LevelsLightSegmentsFromTheLeft)
{
    struct Case
    {
        float level;
        int lit;
    };

    const Case cases[] = {
        { 0.0f, 1 },
        { 0.049f, 1 },
        { 0.05f, 2 },
        { 0.65f, 14 },
        { 0.7f, 15 },
        { 0.85f, 18 },
        { 0.9f, 19 },
        { 0.95f, 20 },
        { 1.0f, 20 },
        { 1.5f, 20 },
        { -0.01f, 0 },
        { -1.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 20 },
    };

    // Track meter 80 x 12: rows y 0 to 5.5 and 6.5 to 12; master meter 80 x 20: rows
    // y 0 to 9.5 and 10.5 to 20. Segments are 3.05 px wide at a step of 4.05.
    for (auto [height, topY, bottomY] : { std::tuple { 12, 2, 9 }, std::tuple { 20, 4, 15 } })
    {
        juce::Array<juce::Image> sheet;

        for (const auto& c : cases)
        {
            StereoMeter meter;
            meter.setSize (80, height);
            meter.levelLeft = c.level;
            meter.levelRight = 0.7f;

            const auto image = render (meter);
            EXPECT_EQ (litSegments (image, topY), c.lit) << c.level << " at height " << height;
            EXPECT_EQ (litSegments (image, bottomY), 15) << c.level << " at height " << height;

            meter.levelLeft = 0.049f;
            meter.levelRight = c.level;
            const auto swapped = render (meter);
            EXPECT_EQ (litSegments (swapped, topY), 1) << c.level << " at height " << height;
            EXPECT_EQ (litSegments (swapped, bottomY), c.lit) << c.level << " at height " << height;

            sheet.add (image);
        }

        save (stack (sheet), "meter-80x" + juce::String (height));
    }
}

TEST (StereoMeter, RowsAndSegmentsFillTheArea)
{
    StereoMeter meter;
    meter.setSize (80, 12);
    meter.levelLeft = 1.0f;
    meter.levelRight = 1.0f;
    const auto image = render (meter);

    // Segment 0 spans x 0 to 3.05, segment 19 x 76.95 to 80; the rows end at 5.5 and
    // start at 6.5.
    for (auto [x, y, colour] : { std::tuple { 1, 2, green }, std::tuple { 78, 2, red }, std::tuple { 57, 9, yellow },
                                 std::tuple { 61, 9, yellow }, std::tuple { 73, 9, red }, std::tuple { 1, 4, green },
                                 std::tuple { 1, 7, green }, std::tuple { 1, 11, green } })
        EXPECT_TRUE (pixelIs (image, x, y, colour, 0)) << x << ", " << y;

    // Segment 13 (x 52.65 to 55.7) is the last green, 14 (56.7 to 59.75) the first yellow,
    // 17 (68.85 to 71.9) the last yellow, 18 (72.9 to 75.95) the first red.
    EXPECT_TRUE (pixelIs (image, 54, 2, green, 0));
    EXPECT_TRUE (pixelIs (image, 58, 2, yellow, 0));
    EXPECT_TRUE (pixelIs (image, 70, 2, yellow, 0));
    EXPECT_TRUE (pixelIs (image, 74, 2, red, 0));

    // The 1-px gaps between segments are not painted over: the gap after segment 0 runs
    // from x 3.05 to 4.05, leaving most of column 3 to the backdrop.
    EXPECT_TRUE (pixelIs (image, 3, 2, backdrop, 15));
    EXPECT_TRUE (pixelIs (image, 3, 9, backdrop, 15));
}
