/*
 * Draws a track's waveform from channel 0 of a borrowed buffer and turns presses into slice
 * indices. paint() runs three caches in order: updateColumns() reduces the samples to one peak and
 * RMS value per pixel column and bumps columnsVersion, updateEnvelopes() builds closed paths from
 * those values, and updatePicture() renders everything but the playhead into an image. Each stage
 * compares the inputs it recorded last time before doing any work, and each later stage reads what
 * the earlier one produced, so the calls must keep this order. The playhead is drawn on top at
 * every paint.
 */
#include "WaveformDisplay.h"

#include <algorithm>
#include <cmath>

namespace
{
    const juce::Colour backgroundColour { 0xff0d1015 };

    /** The background's corner size, and the side of the square at each corner that
        holds every pixel its rounding leaves partly transparent. */
    constexpr float cornerSize = 3.0f;
    // Must cover every pixel that cornerSize rounds off; if cornerSize grows, this must grow with
    // it, or the copied picture would overwrite corner pixels that should let the parent show
    // through.
    constexpr int cornerPixels = 3;
} // namespace

WaveformDisplay::WaveformDisplay()
{
    // Takes presses itself so that mouseDown() can map them to slices; clicks are not offered to
    // child components.
    setInterceptsMouseClicks (true, false);
}

WaveformDisplay::~WaveformDisplay() = default;

//==============================================================================
void WaveformDisplay::mouseDown (const juce::MouseEvent& event)
{
    const auto n = numSlices;

    // Besides skipping presses when nothing is loaded, the n check keeps the division below from
    // using zero.
    if (n <= 0 || buffer == nullptr || buffer->getNumSamples() <= 0)
        return;

    const auto cell = (float) getWidth() / (float) n;
    // With a width of 400 and 8 slices, each cell is 50 wide and x = 130 gives 2.6, so slice 2. A
    // drag reported at x = 400 gives 8, which is clamped to 7; x = -10 gives -0.2, which truncates
    // to 0.
    const auto index = juce::jlimit (0, n - 1, (int) ((float) event.x / cell));

    if (onSliceClicked)
        onSliceClicked (index);
}

void WaveformDisplay::bufferContentChanged() noexcept
{
    // Clearing the flag is enough: updateColumns() then recomputes even when all its recorded
    // inputs still match.
    columnsValid = false;
}

//==============================================================================
void WaveformDisplay::updateColumns (int numSamples)
{
    // The read pointer is part of the cache key, so a buffer that reallocates its samples at the
    // same address is still caught. paint() calls this only once it has checked that there is at
    // least one channel.
    const auto* samples = buffer->getReadPointer (0);
    const auto numColumns = getWidth();

    if (columnsValid && analysedBuffer == buffer && analysedSamples == samples
        && analysedNumSamples == numSamples && analysedWidth == numColumns)
        return;

    columnsValid = false;
    // A new version tells updateEnvelopes() and updatePicture() to rebuild.
    ++columnsVersion;
    columnPeaks.assign ((size_t) numColumns, 0.0f);
    columnRms.assign ((size_t) numColumns, 0.0f);

    const auto w = (float) numColumns;
    const auto n = (float) numSamples;

    for (int i = 0; i < numColumns; ++i)
    {
        // Every column takes at least one sample, so a short file repeats samples.
        const auto start = (int) (((float) i / w) * n);
        // With 48000 samples over 480 columns, column 5 covers samples 500 to 599. With 2 samples
        // over 4 columns, the columns cover samples 0, 0, 1 and 1.
        auto end = juce::jmin ((int) (((float) (i + 1) / w) * n), numSamples);

        if (end <= start)
            end = start + 1;

        // Keeps the widened range from running past the last sample.
        end = juce::jmin (end, numSamples);

        // Skipped only when start has reached numSamples; such a column stays at zero.
        if (start >= end)
            continue;

        auto peak = 0.0f;
        auto sum = 0.0f;

        for (int s = start; s < end; ++s)
        {
            const auto sample = samples[s];
            peak = juce::jmax (peak, std::abs (sample));
            sum += sample * sample;
        }

        columnPeaks[(size_t) i] = peak;
        // end - start is at least 1 here, so the division is never by zero.
        columnRms[(size_t) i] = std::sqrt (sum / (float) (end - start));
    }

    analysedBuffer = buffer;
    analysedSamples = samples;
    analysedNumSamples = numSamples;
    analysedWidth = numColumns;
    columnsValid = true;
}

//==============================================================================
void WaveformDisplay::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto numSamples = buffer != nullptr ? buffer->getNumSamples() : 0;

    // A buffer with samples but no channel has nothing to draw either.
    if (numSamples <= 0 || buffer->getNumChannels() <= 0)
    {
        g.setColour (backgroundColour);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerSize);

        g.setColour (juce::Colour (0xff444444));
        g.setFont (juce::Font (juce::FontOptions (10.0f)));
        g.drawText ("No audio loaded", juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, true);
        return;
    }

    updateColumns (numSamples);
    updateEnvelopes();

    // The kept picture is copied pixel for pixel, which reproduces direct drawing only
    // on an unscaled pixel grid; anything else is drawn directly.
    const auto keepPicture = juce::exactlyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f)
                             && getWidth() >= 2 * cornerPixels && getHeight() >= 2 * cornerPixels;

    if (keepPicture)
    {
        updatePicture();

        // Drawing leaves a few pixels partly transparent, so that what lies beneath
        // shows through: those in the rounded corners, and the last column, which the
        // background covers only to 255/256. These are drawn directly; everywhere else
        // the background is opaque and a copy of the picture gives exactly the pixels
        // that drawing would.
        const auto width = getWidth();
        const auto height = getHeight();
        const auto right = width - cornerPixels;
        const auto bottom = height - cornerPixels;

        juce::RectangleList<int> topCorners, bottomCorners;
        topCorners.add ({ 0, 0, cornerPixels, cornerPixels });
        topCorners.add ({ right, 0, cornerPixels, cornerPixels });
        bottomCorners.add ({ 0, bottom, cornerPixels, cornerPixels });
        bottomCorners.add ({ right, bottom, cornerPixels, cornerPixels });
        // Runs only between the corner squares, so it never overlaps them.
        const juce::Rectangle<int> lastColumn (width - 1, cornerPixels, 1, height - 2 * cornerPixels);

        {
            // The excluded clip regions are dropped again when this scope ends.
            juce::Graphics::ScopedSaveState state (g);

            for (auto& corner : topCorners)
                g.excludeClipRegion (corner);

            for (auto& corner : bottomCorners)
                g.excludeClipRegion (corner);

            g.excludeClipRegion (lastColumn);
            g.drawImageAt (picture, 0, 0);
        }

        // The two corners at the top are drawn together, and the two at the bottom: a
        // clip that spans the whole width lets the paths fill exactly as unclipped.
        for (auto* corners : { &topCorners, &bottomCorners })
        {
            if (g.clipRegionIntersects (corners->getBounds()))
            {
                juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (*corners);
                paintBelowPlayhead (g, *corners);
            }
        }

        // The envelopes end at x = width - 1 and never reach into the last column.
        if (g.clipRegionIntersects (lastColumn))
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (lastColumn);
            // Passes false, so only the background, overlays, marks and lines are drawn there.
            paintBelowPlayhead (g, lastColumn, false);
        }
    }
    else
    {
        paintBelowPlayhead (g, getLocalBounds());
    }

    if (playheadPosition >= 0.0f && playheadPosition <= 1.0f)
    {
        // With a width of 400 and a position of 0.25, the line is at x = 100 and the marker spans
        // 97 to 103 along the top edge, with its tip at y = 5.
        const auto px = w * playheadPosition;

        g.setColour (juce::Colour (0xff5bc0de));
        g.drawVerticalLine ((int) px, 0.0f, h);

        juce::Path marker;
        marker.addTriangle (px - 3.0f, 0.0f, px + 3.0f, 0.0f, px, 5.0f);
        g.fillPath (marker);
    }
}

void WaveformDisplay::paintBelowPlayhead (juce::Graphics& g, const juce::RectangleList<int>& area, bool withEnvelopes) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // True when the 1-pixel column at x touches the area; drawing is skipped in columns that do
    // not.
    const auto column = [&] (int x) { return area.intersectsRectangle ({ x, 0, 1, getHeight() }); };

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerSize);

    // The same condition as in currentMutedSlices(), so the flags recorded for the picture are
    // exactly the ones drawn here.
    if (numSlices > 1 && sliceFlags != nullptr)
    {
        const auto sliceWidth = w / (float) numSlices;
        g.setColour (juce::Colour (0x28ff5252));

        for (int i = 0; i < numSlices; ++i)
        {
            const juce::Rectangle<float> slice ((float) i * sliceWidth, 0.0f, sliceWidth, h);

            if (sliceFlags[i] != 0 && area.intersectsRectangle (slice.getSmallestIntegerContainer()))
                g.fillRect (slice);
        }
    }

    const auto centre = h * 0.5f;
    // These match updateEnvelopes(), so the marks fall on the envelope edges. With h = 100 the
    // centre is 50, and a peak of 1.0 reaches from 5 to 95.
    const auto scale = h * 0.45f;

    if (withEnvelopes)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x335bc0de), 0.0f, 0.0f,
                                                 juce::Colour (0x085bc0de), 0.0f, h, false));
        g.fillPath (peakEnvelope);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0x995bc0de), 0.0f, centre - scale * 0.5f,
                                                 juce::Colour (0x225bc0de), 0.0f, h, false));
        g.fillPath (rmsEnvelope);
    }

    // A 1-px mark on the upper and lower edge of the peak envelope.
    g.setColour (juce::Colour (0x805bc0de));

    for (int i = 0; i < (int) columnPeaks.size(); ++i)
    {
        const auto a = scale * columnPeaks[(size_t) i];

        // Leaves out peaks of half a pixel or less, which would land on the centre line.
        if (a > 0.5f && column (i))
        {
            g.drawVerticalLine (i, centre - a, centre - a + 1.0f);
            g.drawVerticalLine (i, centre + a - 1.0f, centre + a);
        }
    }

    g.setColour (juce::Colour (0x665bc0de));
    g.drawHorizontalLine ((int) centre, 0.0f, w);

    if (numSlices > 1)
    {
        const auto sliceWidth = w / (float) numSlices;
        g.setColour (juce::Colour (0x0fffffff));

        for (int k = 1; k < numSlices; ++k)
        {
            // With a width of 400 and 3 slices, the lines are at x = 133 and x = 266.
            const auto x = (int) ((float) k * sliceWidth);

            if (column (x))
                g.drawVerticalLine (x, 0.0f, h);
        }
    }
}

void WaveformDisplay::updateEnvelopes()
{
    if (envelopesColumnsVersion == columnsVersion && envelopesHeight == getHeight())
        return;

    const auto numColumns = (int) columnPeaks.size();
    const auto h = (float) getHeight();
    const auto centre = h * 0.5f;
    const auto scale = h * 0.45f;

    // From the left end of the centre line along the upper edge, back along the lower one.
    auto build = [&] (juce::Path& path, const std::vector<float>& values)
    {
        path.clear();
        // Room for the start point, one point per column on each edge, and the close.
        path.preallocateSpace (3 * (2 * numColumns + 2));
        path.startNewSubPath (0.0f, centre);

        for (int i = 0; i < numColumns; ++i)
            path.lineTo ((float) i, centre - scale * values[(size_t) i]);

        // Walks from the last column back to column 0.
        for (int i = numColumns; --i >= 0;)
            path.lineTo ((float) i, centre + scale * values[(size_t) i]);

        path.closeSubPath();
    };

    build (peakEnvelope, columnPeaks);
    build (rmsEnvelope, columnRms);

    envelopesColumnsVersion = columnsVersion;
    envelopesHeight = getHeight();
}

//==============================================================================
std::vector<juce::uint8> WaveformDisplay::currentMutedSlices() const
{
    // Empty whenever paintBelowPlayhead() draws no overlay.
    if (numSlices <= 1 || sliceFlags == nullptr)
        return {};

    return { sliceFlags, sliceFlags + numSlices };
}

void WaveformDisplay::updatePicture()
{
    // With one slice or no flags, only the slice count matters; otherwise the recorded flags must
    // equal the current ones byte for byte.
    const auto sameSlices = pictureNumSlices == numSlices
                            && (numSlices <= 1 || sliceFlags == nullptr
                                    ? pictureMutedSlices.empty()
                                    : pictureMutedSlices.size() == (size_t) numSlices
                                          && std::equal (pictureMutedSlices.begin(), pictureMutedSlices.end(), sliceFlags));

    if (picture.isValid() && picture.getBounds() == getLocalBounds()
        && pictureColumnsVersion == columnsVersion && sameSlices)
        return;

    // The image is reused at the same size but cleared first: the background leaves its corners
    // transparent, so old pixels would otherwise remain there.
    if (picture.getBounds() == getLocalBounds())
        picture.clear (picture.getBounds());
    else
        picture = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);

    {
        // The Graphics is scoped so that it is gone before the picture is used.
        juce::Graphics pictureGraphics (picture);
        paintBelowPlayhead (pictureGraphics, getLocalBounds());
    }

    pictureColumnsVersion = columnsVersion;
    pictureNumSlices = numSlices;
    // Recorded so that the next call can tell whether the picture is still current.
    pictureMutedSlices = currentMutedSlices();
}
