/*
 * Rebuilds a track's loop by copying the first n source samples and silencing each muted slice.
 * With crossfades on, it then fades each sounding slice at any edge next to a muted slice or a
 * loop end. Slice bounds come from sliceStart and sliceEnd, and every fade's length comes from
 * fadeLength.
 */
#include "LoopBuilder.h"

#include "FadeCurve.h"

#include <algorithm>

int LoopBuilder::fadeLength (int sliceLength, float percent) noexcept
{
    const auto half = sliceLength / 2;
    // A slice of 1000 samples at 5% gives 50. At 0% it still gives 1, at 80% it is capped at 500,
    // and a 1-sample slice's half of 0 gives 0.
    const auto requested = static_cast<int> ((static_cast<float> (sliceLength) * percent) * 0.01f);
    return std::min (half, std::max (1, requested));
}

void LoopBuilder::build (const juce::AudioBuffer<float>& source,
                         int loopLength,
                         int numSlices,
                         const bool* mutedFlags,
                         const CrossfadeSettings& crossfade,
                         juce::AudioBuffer<float>& loop)
{
    const auto available = source.getNumSamples();

    if (available == 0)
    {
        loop = juce::AudioBuffer<float>();
        return;
    }

    // A loop length of 0 or less takes the whole source, and a longer one is cut to the source's
    // length.
    const auto n = std::min (loopLength > 0 ? loopLength : available, available);
    const auto numChannels = source.getNumChannels();

    // A buffer whose setSize() fails keeps a pointer to the storage it has just released,
    // so a new size is allocated aside and only swapped in once it exists.
    if (loop.getNumChannels() != numChannels || loop.getNumSamples() != n)
        loop = juce::AudioBuffer<float> (numChannels, n);

    for (int channel = 0; channel < numChannels; ++channel)
        loop.copyFrom (channel, 0, source, channel, 0, n);

    // numSlices must be at least 1 and mutedFlags must hold that many flags; 10 samples over 3
    // slices gives slices of 3, 3 and 4.
    const auto sliceLength = n / numSlices;

    for (int slice = 0; slice < numSlices; ++slice)
    {
        if (mutedFlags[slice])
        {
            const auto start = sliceStart (slice, sliceLength);
            loop.clear (start, sliceEnd (slice, numSlices, sliceLength, n) - start);
        }
    }

    if (crossfade.enabled && numSlices > 1)
        applyFades (loop, numSlices, sliceLength, mutedFlags, crossfade);
}

void LoopBuilder::applyFades (juce::AudioBuffer<float>& loop, int numSlices, int sliceLength,
                              const bool* mutedFlags, const CrossfadeSettings& crossfade) noexcept
{
    const auto n = loop.getNumSamples();
    const auto fadeIn = fadeLength (sliceLength, crossfade.fadeInPercent);
    const auto fadeOut = fadeLength (sliceLength, crossfade.fadeOutPercent);

    for (int slice = 0; slice < numSlices; ++slice)
    {
        if (mutedFlags[slice])
            continue;

        const auto start = sliceStart (slice, sliceLength);
        const auto end = sliceEnd (slice, numSlices, sliceLength, n);

        // The loop's two ends always count as bordering a muted slice.
        const auto previousMuted = slice == 0 || mutedFlags[slice - 1];
        const auto nextMuted = slice == numSlices - 1 || mutedFlags[slice + 1];

        if (const auto k = std::min (end - start, fadeIn); previousMuted && k > 0)
        {
            for (int channel = 0; channel < loop.getNumChannels(); ++channel)
            {
                auto* samples = loop.getWritePointer (channel, start);

                // x is j / k, so the gain never reaches the end of its curve: k = 4 takes x at 0,
                // 0.25, 0.5 and 0.75.
                for (int j = 0; j < k; ++j)
                    samples[j] *= FadeCurve::fadeInGain (crossfade.fadeInCurve, static_cast<float> (j) / static_cast<float> (k));
            }
        }

        if (const auto k = std::min (end - start, fadeOut); nextMuted && k > 0)
        {
            for (int channel = 0; channel < loop.getNumChannels(); ++channel)
            {
                auto* samples = loop.getWritePointer (channel, end - k);

                // Here too x starts at 0, so a linear fade-out leaves its last sample at a gain of
                // 1 / k rather than 0.
                for (int j = 0; j < k; ++j)
                    samples[j] *= FadeCurve::fadeOutGain (crossfade.fadeOutCurve, static_cast<float> (j) / static_cast<float> (k));
            }
        }
    }
}
