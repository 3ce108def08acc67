#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/**
    Mixes one track's loop into an audio block and measures the loop samples that the
    block played, for the track's level meter.

    Output channel c plays loop channel min (c, C - 1), with C the loop's channel count:
    a mono loop feeds every output channel, and a stereo loop feeds its right channel to
    every output channel after the first. The two meter channels measure loop channels
    min (0, C - 1) and min (1, C - 1), whatever the output holds.

    The loop wraps inside the block as often as the block needs. Each stretch between two
    wraps is mixed and measured as one contiguous run with the framework's vector
    operations, which give exactly the samples and peaks of mixing one sample at a time.

    Everything here is real-time safe: nothing allocates, locks or waits.
*/
class LoopMixer final
{
public:
    /** The decay of a level meter per audio block, whatever the block's length. */
    static constexpr float meterDecay = 0.85f;

    /** The largest sample magnitude of the loop on meter channels 0 and 1. */
    using Peaks = std::array<float, 2>;

    /** Adds gain * loop[min (c, C - 1)][(start + i) mod L] to output sample i of every output
        channel c, for the whole block, and returns the largest magnitude of the loop samples
        played on each meter channel, before the gain (0 for a block of no samples).

        The loop must hold at least one channel and one sample, and start must lie from 0 to
        the loop's length - 1.
    */
    static Peaks mix (const juce::AudioBuffer<float>& loop,
                      int start,
                      float gain,
                      juce::AudioBuffer<float>& output) noexcept;

    /** Multiplies numSamples samples by gain and returns the largest magnitude of the results
        (0 when there are none). */
    static float applyGainAndMeasure (float* samples, float gain, int numSamples) noexcept;

    /** The largest magnitude among numSamples samples; 0 when there are none. */
    static float peak (const float* samples, int numSamples) noexcept;

    /** A decaying peak meter's next value: the block's peak when that exceeds the decayed
        previous value, else the decayed previous value. */
    static float nextLevel (float previous, float blockPeak) noexcept
    {
        const auto decayed = meterDecay * previous;
        return blockPeak > decayed ? blockPeak : decayed;
    }

    LoopMixer() = delete;
};
