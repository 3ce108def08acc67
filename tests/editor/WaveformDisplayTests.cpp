#include "ComponentRendering.h"

#include "WaveformDisplay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

using namespace ComponentRendering;

namespace
{
    const juce::Colour background { 0xff0d1015 };
    const juce::Colour cyan { 0xff5bc0de };
    constexpr juce::uint32 sliceLine = 0x0fffffff;
    constexpr juce::uint32 mutedOverlay = 0x28ff5252;
    constexpr juce::uint32 centreLine = 0x665bc0de;

    /** A mono or stereo buffer whose channel 0 holds the given function of the sample index. */
    template <typename Fn>
    juce::AudioBuffer<float> makeBuffer (int numSamples, Fn&& sampleAt, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();

        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (0, i, sampleAt (i));

        return buffer;
    }

    juce::AudioBuffer<float> silence (int numSamples) { return makeBuffer (numSamples, [] (int) { return 0.0f; }); }

    /** A full-scale sine of 20 samples per cycle: peak 1, RMS about 0.707 in every column. */
    juce::AudioBuffer<float> sine (int numSamples, float amplitude = 1.0f)
    {
        return makeBuffer (numSamples, [amplitude] (int i)
                           { return amplitude * std::sin ((float) i * juce::MathConstants<float>::twoPi / 20.0f + 0.3f); });
    }

    /** Something that looks like a drum loop: decaying bursts of noise on every beat. */
    juce::AudioBuffer<float> drumLoop (int numSamples)
    {
        juce::Random random (42);
        return makeBuffer (numSamples, [&random] (int i)
                           {
                               const auto beat = i % 11025;
                               const auto accent = (i / 11025) % 4 == 0 ? 1.0f : 0.6f;
                               return accent * std::exp (-(float) beat / 2500.0f) * (random.nextFloat() * 2.0f - 1.0f);
                           });
    }

    /** A 1028 x 50 display, the editor's size. */
    struct Display
    {
        Display() { display.setSize (1028, 50); }

        WaveformDisplay display;
        std::array<juce::uint8, 128> flags {};
    };

    std::vector<int> clicksAt (WaveformDisplay& display, std::initializer_list<int> xs)
    {
        std::vector<int> reported;
        display.onSliceClicked = [&reported] (int slice) { reported.push_back (slice); };

        for (auto x : xs)
            display.mouseDown (pressAt (display, x));

        display.onSliceClicked = nullptr;
        return reported;
    }
} // namespace

TEST (WaveformDisplay, StartsEmptyAndTakesItsOwnClicks)
{
    WaveformDisplay display;
    EXPECT_EQ (display.buffer, nullptr);
    EXPECT_EQ (display.numSlices, 1);
    EXPECT_EQ (display.sliceFlags, nullptr);
    EXPECT_EQ (display.playheadPosition, -1.0f);
    EXPECT_FALSE (display.onSliceClicked);

    bool self = false, children = true;
    display.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);
}

TEST (WaveformDisplay, NothingLoadedShowsOnlyTheMessage)
{
    Display d;
    d.display.numSlices = 16;
    d.display.sliceFlags = d.flags.data();
    d.flags[1] = 1;
    d.display.playheadPosition = 0.5f;

    const auto empty = render (d.display);
    save (empty, "waveform-empty-1028x50");

    // Background, rounded at the corners; no grid, overlay, centre line or playhead.
    EXPECT_TRUE (pixelIs (empty, 100, 10, background));
    EXPECT_TRUE (pixelIs (empty, 64, 10, background));
    EXPECT_TRUE (pixelIs (empty, 96, 10, background));
    EXPECT_TRUE (pixelIs (empty, 100, 25, background));
    EXPECT_TRUE (pixelIs (empty, 514, 45, background));

    // The grey text sits in the middle.
    int textPixels = 0;

    for (int y = 15; y < 35; ++y)
        for (int x = 464; x < 564; ++x)
            if (empty.getPixelAt (x, y).getRed() > background.getRed() + 20)
                ++textPixels;

    EXPECT_GT (textPixels, 20);

    // A buffer without samples, or with samples but no channel, looks the same.
    juce::AudioBuffer<float> noSamples (2, 0);
    d.display.buffer = &noSamples;
    EXPECT_TRUE (sameImage (render (d.display), empty));

    juce::AudioBuffer<float> noChannels (0, 100);
    d.display.buffer = &noChannels;
    EXPECT_TRUE (sameImage (render (d.display), empty));
}

TEST (WaveformDisplay, SliceLinesAndMutedOverlays)
{
    // 16 slices over 1028 px: 64.25 px each, lines at the truncated k * 64.25.
    Display d;
    const auto buffer = silence (44100);
    d.display.buffer = &buffer;
    d.display.numSlices = 16;
    d.display.sliceFlags = d.flags.data();
    d.flags[4] = 1;
    d.flags[15] = 1;

    const auto image = render (d.display);

    for (int x : { 64, 128, 192, 385, 449, 514, 899 })
        EXPECT_TRUE (pixelIs (image, x, 10, over (background, { sliceLine }))) << x;

    for (int x : { 63, 65, 127, 129, 191, 193, 384, 386 })
        EXPECT_TRUE (pixelIs (image, x, 10, background)) << x;

    // Slice 4 (x 257 to 321.25) and slice 15 (x 963.75 to 1028) are muted; the line
    // at 257 lies over the overlay.
    EXPECT_TRUE (pixelIs (image, 256, 10, background));
    EXPECT_TRUE (pixelIs (image, 257, 10, over (background, { mutedOverlay, sliceLine })));
    EXPECT_TRUE (pixelIs (image, 258, 10, over (background, { mutedOverlay })));
    EXPECT_TRUE (pixelIs (image, 300, 45, over (background, { mutedOverlay })));
    EXPECT_TRUE (pixelIs (image, 320, 10, over (background, { mutedOverlay })));
    EXPECT_TRUE (pixelIs (image, 322, 10, background));
    EXPECT_TRUE (pixelIs (image, 962, 10, background));
    EXPECT_TRUE (pixelIs (image, 964, 10, over (background, { mutedOverlay })));
    EXPECT_TRUE (pixelIs (image, 1010, 10, over (background, { mutedOverlay })));

    // The centre line at y 25 crosses the whole width, over the overlays.
    EXPECT_TRUE (pixelIs (image, 10, 25, over (background, { centreLine })));
    EXPECT_TRUE (pixelIs (image, 300, 25, over (background, { mutedOverlay, centreLine })));
    EXPECT_TRUE (pixelIs (image, 1027, 25, over (background, { mutedOverlay, centreLine })));
    EXPECT_TRUE (pixelIs (image, 10, 24, background));
    EXPECT_TRUE (pixelIs (image, 10, 26, background));

    // Flags past numSlices are not read, and without flags nothing is muted.
    d.flags[4] = 0;
    d.flags[15] = 0;
    d.flags[16] = 1;
    const auto unmuted = render (d.display);
    EXPECT_TRUE (pixelIs (unmuted, 300, 10, background));
    EXPECT_TRUE (pixelIs (unmuted, 1010, 10, background));

    d.display.sliceFlags = nullptr;
    d.flags[4] = 1;
    EXPECT_TRUE (sameImage (render (d.display), unmuted));
}

TEST (WaveformDisplay, OneSliceHasNoGridAndNoOverlay)
{
    Display d;
    const auto buffer = silence (1000);
    d.display.buffer = &buffer;
    d.display.numSlices = 1;
    d.display.sliceFlags = d.flags.data();
    d.flags[0] = 1;

    const auto image = render (d.display);

    for (int x : { 10, 64, 514, 1000 })
        EXPECT_TRUE (pixelIs (image, x, 10, background)) << x;
}

TEST (WaveformDisplay, EnvelopesOfPeakAndRms)
{
    // A full-scale sine: the peak envelope spans y 2.5 to 47.5, the RMS envelope
    // (0.707) about y 9.1 to 40.9; each is filled with a vertical gradient.
    Display d;
    const auto buffer = sine (102800);
    d.display.buffer = &buffer;

    const auto image = render (d.display);
    save (image, "waveform-sine-1028x50");

    const auto peakFill = [] (float y) { return juce::Colour (0x335bc0de).interpolatedWith (juce::Colour (0x085bc0de), y / 50.0f); };
    const auto rmsFill = [] (float y) { return juce::Colour (0x995bc0de).interpolatedWith (juce::Colour (0x225bc0de), (y - 13.75f) / 36.25f); };

    for (int x : { 20, 500, 1000 })
    {
        EXPECT_TRUE (pixelIs (image, x, 1, background)) << x;
        EXPECT_TRUE (pixelIs (image, x, 48, background)) << x;
        EXPECT_TRUE (pixelIs (image, x, 5, over (background, { peakFill (5.5f).getARGB() }), 3)) << x;
        EXPECT_TRUE (pixelIs (image, x, 44, over (background, { peakFill (44.5f).getARGB() }), 3)) << x;

        // Above its start the RMS gradient keeps its first colour.
        EXPECT_TRUE (pixelIs (image, x, 11, over (background, { peakFill (11.5f).getARGB(), 0x995bc0de }), 3)) << x;
        EXPECT_TRUE (pixelIs (image, x, 20, over (background, { peakFill (20.5f).getARGB(), rmsFill (20.5f).getARGB() }), 3)) << x;
        EXPECT_TRUE (pixelIs (image, x, 38, over (background, { peakFill (38.5f).getARGB(), rmsFill (38.5f).getARGB() }), 3)) << x;
        EXPECT_TRUE (pixelIs (image, x, 25, over (background, { peakFill (25.5f).getARGB(), rmsFill (25.5f).getARGB(), centreLine }), 3)) << x;
    }
}

TEST (WaveformDisplay, OutlineDotsMarkThePeakEdges)
{
    // A constant 4/9 gives a = 22.5 * 4/9 = 10: envelopes from y 15 to 35, with
    // 1-px dots on rows 15 and 34 over both envelopes.
    Display d;
    const auto buffer = makeBuffer (10280, [] (int) { return 4.0f / 9.0f; });
    d.display.buffer = &buffer;

    const auto image = render (d.display);

    const auto inside = [] (float y)
    {
        return over (background, { juce::Colour (0x335bc0de).interpolatedWith (juce::Colour (0x085bc0de), y / 50.0f).getARGB(),
                                   juce::Colour (0x995bc0de).interpolatedWith (juce::Colour (0x225bc0de), (y - 13.75f) / 36.25f).getARGB() });
    };

    EXPECT_TRUE (pixelIs (image, 500, 14, background));
    EXPECT_TRUE (pixelIs (image, 500, 15, inside (15.5f).overlaidWith (juce::Colour (0x805bc0de)), 3));
    EXPECT_TRUE (pixelIs (image, 500, 16, inside (16.5f), 3));
    EXPECT_TRUE (pixelIs (image, 500, 33, inside (33.5f), 3));
    EXPECT_TRUE (pixelIs (image, 500, 34, inside (34.5f).overlaidWith (juce::Colour (0x805bc0de)), 3));
    EXPECT_TRUE (pixelIs (image, 500, 35, background));

    // Dots appear only where a exceeds 0.5: around a = 0.5 the envelopes hardly
    // change, so the dots alone make the difference.
    const auto renderConstant = [&d] (float value)
    {
        // Each buffer may take the place of the one before, so the display is told.
        const auto constant = makeBuffer (10280, [value] (int) { return value; });
        d.display.buffer = &constant;
        d.display.bufferContentChanged();
        auto picture = render (d.display);
        d.display.buffer = nullptr;
        return picture;
    };

    const auto greenAt = [] (const juce::Image& picture) { return (int) picture.getPixelAt (500, 24).getGreen(); };
    const auto below = renderConstant (0.4972f / 22.5f);
    const auto atThreshold = renderConstant (0.4995f / 22.5f);
    const auto above = renderConstant (0.5018f / 22.5f);

    EXPECT_LE (std::abs (greenAt (atThreshold) - greenAt (below)), 3);
    EXPECT_GT (greenAt (above) - greenAt (atThreshold), 20);
}

TEST (WaveformDisplay, ShortFileRepeatsSamplesAcrossColumns)
{
    // Four samples over 1028 columns: columns 0 to 256 show sample 0, 257 to 513
    // sample 1, and so on.
    Display d;
    const auto buffer = makeBuffer (4, [] (int i) { return i == 0 || i == 2 ? 1.0f : 0.0f; });
    d.display.buffer = &buffer;

    const auto image = render (d.display);
    const auto fullScale = image.getPixelAt (100, 5);
    EXPECT_FALSE (pixelIs (image, 100, 5, background, 10));

    for (int x : { 255, 515, 769 })
        EXPECT_TRUE (pixelIs (image, x, 5, fullScale, 0)) << x;

    for (int x : { 257, 258, 400, 512, 771, 772, 1020 })
        EXPECT_TRUE (pixelIs (image, x, 5, background)) << x;
}

TEST (WaveformDisplay, PlayheadOnlyBetweenZeroAndOne)
{
    Display d;
    const auto buffer = silence (1000);
    d.display.buffer = &buffer;
    const auto stopped = render (d.display);

    struct Case
    {
        float position;
        std::optional<int> lineX; // the column of the line, when inside the display
        std::optional<int> markerX;
    };

    const Case cases[] = {
        { -1.0f, {}, {} },
        { 0.0f, 0, 1 },         // line at x 0, marker x -3 to 3
        { 0.5f, 514, 513 },
        { 1.0f, {}, 1026 },     // line at x 1028, just outside; marker centred on the edge
        { 1.01f, {}, {} },
        { std::numeric_limits<float>::quiet_NaN(), {}, {} },
    };

    for (const auto& c : cases)
    {
        d.display.playheadPosition = c.position;
        const auto image = render (d.display);

        if (! c.lineX && ! c.markerX)
        {
            EXPECT_TRUE (sameImage (image, stopped)) << c.position;
            continue;
        }

        if (c.lineX)
        {
            EXPECT_TRUE (pixelIs (image, *c.lineX, 30, cyan)) << c.position;
            EXPECT_TRUE (pixelIs (image, *c.lineX, 49, cyan)) << c.position;
            EXPECT_TRUE (pixelIs (image, *c.lineX + 1, 30, background)) << c.position;
        }
        else
        {
            EXPECT_TRUE (pixelIs (image, 1027, 30, background)) << c.position;
        }

        // The marker is 6 px wide at the top edge, centred on the playhead.
        EXPECT_TRUE (pixelIs (image, *c.markerX, 0, cyan)) << c.position;
    }

    // Half-way: marker from x 511 to 517 at the top, narrowing to a point at y 5;
    // only the line below.
    d.display.playheadPosition = 0.5f;
    const auto half = render (d.display);
    EXPECT_TRUE (pixelIs (half, 512, 0, cyan));
    EXPECT_TRUE (pixelIs (half, 515, 0, cyan));
    EXPECT_TRUE (pixelIs (half, 513, 2, cyan));
    EXPECT_TRUE (pixelIs (half, 510, 0, background));
    EXPECT_TRUE (pixelIs (half, 518, 0, background));
    EXPECT_TRUE (pixelIs (half, 512, 8, background));
    EXPECT_TRUE (pixelIs (half, 516, 8, background));
    save (half, "waveform-playhead-half-1028x50");
}

TEST (WaveformDisplay, PressReportsTheSliceUnderThePointer)
{
    Display d;
    const auto buffer = silence (1000);
    d.display.buffer = &buffer;
    d.display.numSlices = 16;

    // Cells of 64.25 px; x at the width and beyond clamp to 15, negative x to 0.
    EXPECT_EQ (clicksAt (d.display, { 0, 64, 65, 500, 1027, 1028, 5000, -1, -300 }),
               (std::vector<int> { 0, 0, 1, 7, 15, 15, 15, 0, 0 }));

    d.display.numSlices = 1;
    EXPECT_EQ (clicksAt (d.display, { 0, 700, 1028, -5 }), (std::vector<int> { 0, 0, 0, 0 }));

    d.display.numSlices = 128;
    EXPECT_EQ (clicksAt (d.display, { 8, 9, 1027 }), (std::vector<int> { 0, 1, 127 }));

    // Without a callback a press does nothing.
    d.display.mouseDown (pressAt (d.display, 10));
}

TEST (WaveformDisplay, PressDoesNothingWithoutAudioOrSlices)
{
    Display d;
    d.display.numSlices = 4;
    EXPECT_TRUE (clicksAt (d.display, { 10 }).empty());

    juce::AudioBuffer<float> empty (2, 0);
    d.display.buffer = &empty;
    EXPECT_TRUE (clicksAt (d.display, { 10 }).empty());

    const auto buffer = silence (100);
    d.display.buffer = &buffer;
    d.display.numSlices = 0;
    EXPECT_TRUE (clicksAt (d.display, { 10 }).empty());
    d.display.numSlices = -3;
    EXPECT_TRUE (clicksAt (d.display, { 10 }).empty());
}

//==============================================================================
namespace
{
    /** What a display shows: the members its owner writes, and its size. */
    struct Scene
    {
        const juce::AudioBuffer<float>* buffer = nullptr;
        int numSlices = 1;
        const juce::uint8* flags = nullptr;
        float playhead = -1.0f;
        int width = 1028, height = 50;
    };

    /** The display's drawing done plainly, step by step, with nothing kept: the column
        analysis runs at every call. */
    void paintDirectly (juce::Graphics& g, const Scene& scene)
    {
        const auto w = (float) scene.width;
        const auto h = (float) scene.height;

        g.setColour (juce::Colour (0xff0d1015));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

        const auto n = scene.buffer != nullptr ? scene.buffer->getNumSamples() : 0;

        if (n == 0)
        {
            g.setColour (juce::Colour (0xff444444));
            g.setFont (juce::Font (juce::FontOptions (10.0f)));
            g.drawText ("No audio loaded", juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, true);
            return;
        }

        if (scene.numSlices > 1 && scene.flags != nullptr)
        {
            const auto sliceWidth = w / (float) scene.numSlices;
            g.setColour (juce::Colour (0x28ff5252));

            for (int i = 0; i < scene.numSlices; ++i)
                if (scene.flags[i] != 0)
                    g.fillRect (juce::Rectangle<float> ((float) i * sliceWidth, 0.0f, sliceWidth, h));
        }

        std::vector<float> peak ((size_t) scene.width), rms ((size_t) scene.width);
        const auto* samples = scene.buffer->getReadPointer (0);

        for (int i = 0; i < scene.width; ++i)
        {
            const auto start = (int) (((float) i / w) * (float) n);
            auto end = std::min ((int) (((float) (i + 1) / w) * (float) n), n);

            if (end <= start)
                end = start + 1;

            float sum = 0.0f;
            int count = 0;

            for (int s = start; s < end && s < n; ++s, ++count)
            {
                peak[(size_t) i] = std::max (peak[(size_t) i], std::abs (samples[s]));
                sum += samples[s] * samples[s];
            }

            if (count > 0)
                rms[(size_t) i] = std::sqrt (sum / (float) count);
        }

        const auto centre = h * 0.5f;
        const auto scale = h * 0.45f;

        auto envelope = [&] (const std::vector<float>& values)
        {
            juce::Path path;
            path.startNewSubPath (0.0f, centre);

            for (int i = 0; i < scene.width; ++i)
                path.lineTo ((float) i, centre - scale * values[(size_t) i]);

            for (int i = scene.width - 1; i >= 0; --i)
                path.lineTo ((float) i, centre + scale * values[(size_t) i]);

            path.closeSubPath();
            return path;
        };

        g.setGradientFill (juce::ColourGradient (juce::Colour (0x335bc0de), 0.0f, 0.0f, juce::Colour (0x085bc0de), 0.0f, h, false));
        g.fillPath (envelope (peak));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x995bc0de), 0.0f, centre - scale * 0.5f, juce::Colour (0x225bc0de), 0.0f, h, false));
        g.fillPath (envelope (rms));

        g.setColour (juce::Colour (0x805bc0de));

        for (int i = 0; i < scene.width; ++i)
        {
            const auto a = scale * peak[(size_t) i];

            if (a > 0.5f)
            {
                g.drawVerticalLine (i, centre - a, centre - a + 1.0f);
                g.drawVerticalLine (i, centre + a - 1.0f, centre + a);
            }
        }

        g.setColour (juce::Colour (0x665bc0de));
        g.drawHorizontalLine ((int) centre, 0.0f, w);

        if (scene.numSlices > 1)
        {
            g.setColour (juce::Colour (0x0fffffff));

            for (int k = 1; k < scene.numSlices; ++k)
                g.drawVerticalLine ((int) ((float) k * (w / (float) scene.numSlices)), 0.0f, h);
        }

        if (scene.playhead >= 0.0f && scene.playhead <= 1.0f)
        {
            const auto px = w * scene.playhead;
            g.setColour (juce::Colour (0xff5bc0de));
            g.drawVerticalLine ((int) px, 0.0f, h);

            juce::Path marker;
            marker.startNewSubPath (px - 3.0f, 0.0f);
            marker.lineTo (px + 3.0f, 0.0f);
            marker.lineTo (px, 5.0f);
            marker.closeSubPath();
            g.fillPath (marker);
        }
    }

    /** Paints into an image over a backdrop that changes colour from pixel to pixel,
        so that whatever shows through the display's rounded corners is checked too. */
    juce::Image paintOverPattern (int width, int height, float scale, const std::function<void (juce::Graphics&)>& paint)
    {
        const auto imageWidth = (int) std::ceil ((float) width * scale);
        const auto imageHeight = (int) std::ceil ((float) height * scale);
        juce::Image image (juce::Image::ARGB, imageWidth, imageHeight, true);

        for (int y = 0; y < imageHeight; ++y)
            for (int x = 0; x < imageWidth; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 37), (juce::uint8) (y * 53), (juce::uint8) (x * y), (juce::uint8) 255));

        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        paint (g);
        return image;
    }

    void applyScene (WaveformDisplay& display, const Scene& scene)
    {
        display.setSize (scene.width, scene.height);
        display.buffer = scene.buffer;
        display.numSlices = scene.numSlices;
        display.sliceFlags = scene.flags;
        display.playheadPosition = scene.playhead;
    }

    testing::AssertionResult paintsLikeDirectDrawing (WaveformDisplay& display, const Scene& scene, float scale = 1.0f)
    {
        const auto kept = paintOverPattern (scene.width, scene.height, scale, [&] (juce::Graphics& g) { display.paintEntireComponent (g, true); });
        const auto direct = paintOverPattern (scene.width, scene.height, scale, [&] (juce::Graphics& g) { paintDirectly (g, scene); });

        if (sameImage (kept, direct))
            return testing::AssertionSuccess();

        for (int y = 0; y < kept.getHeight(); ++y)
            for (int x = 0; x < kept.getWidth(); ++x)
                if (kept.getPixelAt (x, y) != direct.getPixelAt (x, y))
                    return testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): "
                                                       << kept.getPixelAt (x, y).toDisplayString (true) << " instead of "
                                                       << direct.getPixelAt (x, y).toDisplayString (true);

        return testing::AssertionFailure() << "the images differ in size";
    }
} // namespace

TEST (WaveformDisplay, PaintsExactlyWhatDirectDrawingGives)
{
    const auto drums = drumLoop (88200);
    const auto loud = makeBuffer (3000, [] (int i) { return i % 2 == 0 ? 1.0f : -0.99f; });
    const auto tiny = makeBuffer (3, [] (int i) { return 0.5f * (float) i; }, 1);

    std::array<juce::uint8, 128> flags {};
    flags[0] = flags[2] = flags[5] = flags[15] = 1;

    std::array<juce::uint8, 128> alternate {};
    for (size_t i = 0; i < alternate.size(); i += 2)
        alternate[i] = 1;
    alternate[127] = 1;

    // The corner cases: overlays, envelopes, slice lines and the playhead all reach
    // into the rounded corners.
    const Scene scenes[] = {
        { &drums, 16, flags.data(), 0.3f },
        { &drums, 16, flags.data(), 0.0f },
        { &drums, 16, flags.data(), 1.0f },
        { &drums, 1, flags.data(), -1.0f },
        { &loud, 128, alternate.data(), 0.0f, 200, 50 },
        { &loud, 128, alternate.data(), 1.0f, 200, 12 },
        { &loud, 4, nullptr, 0.5f, 700, 50 },
        { &tiny, 2, alternate.data(), 0.5f, 1028, 50 },
        { &loud, 2, alternate.data(), 0.0f, 6, 6 },
        { &loud, 2, alternate.data(), 1.0f, 5, 5 },
        { &loud, 3, alternate.data(), 0.5f, 7, 40 },
        { nullptr, 16, flags.data(), 0.5f },
    };

    for (const auto& scene : scenes)
    {
        for (auto scale : { 1.0f, 2.0f, 1.5f })
        {
            WaveformDisplay display;
            applyScene (display, scene);

            // Once with the columns and the picture made afresh, once kept.
            EXPECT_TRUE (paintsLikeDirectDrawing (display, scene, scale)) << scene.width << " x " << scene.height << " at " << scale;
            EXPECT_TRUE (paintsLikeDirectDrawing (display, scene, scale)) << scene.width << " x " << scene.height << " at " << scale;
        }
    }
}

TEST (WaveformDisplay, KeptPictureFollowsEveryChange)
{
    auto buffer = drumLoop (88200);
    std::array<juce::uint8, 128> flags {};
    flags[2] = flags[5] = flags[11] = 1;

    Scene scene { &buffer, 16, flags.data(), 0.3f };
    WaveformDisplay display;
    applyScene (display, scene);

    ASSERT_TRUE (paintsLikeDirectDrawing (display, scene));
    save (render (display), "waveform-1028x50");

    // The playhead, the slice flags (changed in place) and the slice count are read
    // at every paint.
    display.playheadPosition = scene.playhead = 0.8f;
    EXPECT_TRUE (paintsLikeDirectDrawing (display, scene));

    flags[3] = 1;
    flags[11] = 0;
    EXPECT_TRUE (paintsLikeDirectDrawing (display, scene));

    display.numSlices = scene.numSlices = 8;
    EXPECT_TRUE (paintsLikeDirectDrawing (display, scene));

    display.sliceFlags = scene.flags = nullptr;
    EXPECT_TRUE (paintsLikeDirectDrawing (display, scene));
    display.sliceFlags = scene.flags = flags.data();

    // New samples in the same buffer, at the same length: until the display is told,
    // it keeps showing the columns it has; afterwards it shows the new content.
    const auto before = render (display);
    const auto other = sine (88200, 0.3f);
    buffer.makeCopyOf (other, true);
    EXPECT_TRUE (sameImage (render (display), before));

    display.bufferContentChanged();
    EXPECT_FALSE (sameImage (render (display), before));
    EXPECT_TRUE (paintsLikeDirectDrawing (display, scene));

    // A new width, height or sample count, or another buffer, is picked up without
    // being told.
    scene.width = 700;
    applyScene (display, scene);
    EXPECT_TRUE (paintsLikeDirectDrawing (display, scene));

    scene.height = 40;
    applyScene (display, scene);
    EXPECT_TRUE (paintsLikeDirectDrawing (display, scene));

    buffer.setSize (2, 30000, true);
    EXPECT_TRUE (paintsLikeDirectDrawing (display, scene));

    const auto second = drumLoop (30000);
    display.buffer = scene.buffer = &second;
    EXPECT_TRUE (paintsLikeDirectDrawing (display, scene));

    // Unloading shows the message; loading again shows the file.
    display.buffer = scene.buffer = nullptr;
    EXPECT_TRUE (paintsLikeDirectDrawing (display, scene));
    display.buffer = scene.buffer = &second;
    EXPECT_TRUE (paintsLikeDirectDrawing (display, scene));
}
