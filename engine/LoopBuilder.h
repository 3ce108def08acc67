#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "TolvaneTypes.h"

/**
    Builds one track's playback loop: the first loop-length samples of its source,
    with the muted slices silenced and, when crossfades are on, the edges of the
    sounding slices faded where they meet a muted slice or an end of the loop.

    Every build starts again from the source, so fades never compound.
*/
class LoopBuilder final
{
public:
    /** The first sample of slice i of S slices over n samples, each slice n / S long
        and the last one taking the remainder. */
    static int sliceStart (int slice, int sliceLength) noexcept { return slice * sliceLength; }
    static int sliceEnd (int slice, int numSlices, int sliceLength, int numSamples) noexcept
    {
        return slice == numSlices - 1 ? numSamples : (slice + 1) * sliceLength;
    }

    /** The length in samples of a fade of the given percentage of one slice: at least
        one sample, at most half a slice, and 0 when a slice is shorter than 2 samples. */
    static int fadeLength (int sliceLength, float percent) noexcept;

    /** Rebuilds loop from source. A source without samples gives an empty loop (0 channels,
        0 samples). The loop buffer keeps its storage when its size does not change.
        Resizing it may throw std::bad_alloc, which leaves the loop as it was. */
    static void build (const juce::AudioBuffer<float>& source,
                       int loopLength,
                       int numSlices,
                       const bool* mutedFlags,
                       const CrossfadeSettings& crossfade,
                       juce::AudioBuffer<float>& loop);

    LoopBuilder() = delete;

private:
    static void applyFades (juce::AudioBuffer<float>& loop, int numSlices, int sliceLength,
                            const bool* mutedFlags, const CrossfadeSettings& crossfade) noexcept;
};
