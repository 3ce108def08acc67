#include "LoopMixer.h"

#include <algorithm>
#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

namespace
{
    /** Returns the larger of a peak so far and a magnitude; a NaN magnitude is passed over. */
    inline float largerMagnitude (float peakSoFar, float magnitude) noexcept
    {
        return magnitude > peakSoFar ? magnitude : peakSoFar;
    }

   #if JUCE_USE_SSE_INTRINSICS
    /** The largest of four lanes and +0, so that a peak of silence is +0 whatever the sign of
        the zeros that the vector minima and maxima kept. */
    inline float largestLane (__m128 peaks) noexcept
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, peaks);

        auto result = 0.0f;

        for (auto lane : lanes)
            result = largerMagnitude (result, lane);

        return result;
    }
   #endif

    /** dest[i] = dest[i] + gain * src[i], and the largest |src[i]|, in one pass. Each sample is
        one single-precision multiply and one add, so the sums are those of the plain loop. */
    float mixAndMeasure (float* dest, const float* src, float gain, int num) noexcept
    {
        auto peak = 0.0f;
        int i = 0;

       #if JUCE_USE_SSE_INTRINSICS
        const auto gains = _mm_set1_ps (gain);

        // Running minima and maxima, four of each, so that no iteration waits for the result
        // of the one before; the peak is the larger of the greatest and minus the least.
        __m128 lows[4], highs[4];

        for (int lane = 0; lane < 4; ++lane)
            lows[lane] = highs[lane] = _mm_setzero_ps();

        const auto step = [&] (int offset, int lane)
        {
            const auto x = _mm_loadu_ps (src + offset);
            _mm_storeu_ps (dest + offset, _mm_add_ps (_mm_loadu_ps (dest + offset), _mm_mul_ps (gains, x)));
            lows[lane] = _mm_min_ps (lows[lane], x);
            highs[lane] = _mm_max_ps (highs[lane], x);
        };

        for (; i + 16 <= num; i += 16)
            for (int lane = 0; lane < 4; ++lane)
                step (i + 4 * lane, lane);

        for (; i + 4 <= num; i += 4)
            step (i, 0);

        const auto low = _mm_min_ps (_mm_min_ps (lows[0], lows[1]), _mm_min_ps (lows[2], lows[3]));
        const auto high = _mm_max_ps (_mm_max_ps (highs[0], highs[1]), _mm_max_ps (highs[2], highs[3]));
        peak = largestLane (_mm_max_ps (_mm_sub_ps (_mm_setzero_ps(), low), high));
       #endif

        for (; i < num; ++i)
        {
            dest[i] = dest[i] + gain * src[i];
            peak = largerMagnitude (peak, std::abs (src[i]));
        }

        return peak;
    }

    /** samples[i] = gain * samples[i], and the largest magnitude of the results, in one pass. */
    float scaleAndMeasure (float* samples, float gain, int num) noexcept
    {
        auto peak = 0.0f;
        int i = 0;

       #if JUCE_USE_SSE_INTRINSICS
        const auto gains = _mm_set1_ps (gain);
        const auto signBits = _mm_set1_ps (-0.0f);
        __m128 peaks[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };

        const auto step = [&] (int offset, __m128& runningPeak)
        {
            const auto y = _mm_mul_ps (gains, _mm_loadu_ps (samples + offset));
            _mm_storeu_ps (samples + offset, y);
            runningPeak = _mm_max_ps (runningPeak, _mm_andnot_ps (signBits, y));
        };

        for (; i + 16 <= num; i += 16)
            for (int lane = 0; lane < 4; ++lane)
                step (i + 4 * lane, peaks[lane]);

        for (; i + 4 <= num; i += 4)
            step (i, peaks[0]);

        peak = largestLane (_mm_max_ps (_mm_max_ps (peaks[0], peaks[1]), _mm_max_ps (peaks[2], peaks[3])));
       #endif

        for (; i < num; ++i)
        {
            samples[i] = gain * samples[i];
            peak = largerMagnitude (peak, std::abs (samples[i]));
        }

        return peak;
    }
} // namespace

//==============================================================================
LoopMixer::Peaks LoopMixer::mix (const juce::AudioBuffer<float>& loop,
                                 int start,
                                 float gain,
                                 juce::AudioBuffer<float>& output) noexcept
{
    const auto length = loop.getNumSamples();
    const auto lastLoopChannel = loop.getNumChannels() - 1;
    const auto numOutputChannels = output.getNumChannels();
    const auto numSamples = output.getNumSamples();

    jassert (lastLoopChannel >= 0 && juce::isPositiveAndBelow (start, length));

    // The loop channels that the two meter channels measure.
    const int meterSources[2] = { 0, std::min (1, lastLoopChannel) };

    auto* const* out = output.getArrayOfWritePointers();
    Peaks peaks { 0.0f, 0.0f };
    auto index = start;

    for (int done = 0; done < numSamples;)
    {
        const auto run = std::min (numSamples - done, length - index);

        // A meter source that is also mixed is measured in the same pass; one that no output
        // channel plays (a stereo loop on a mono output) gets a pass of its own.
        bool measured[2] = { false, false };
        float runPeaks[2] = { 0.0f, 0.0f };

        for (int channel = 0; channel < numOutputChannels; ++channel)
        {
            const auto source = std::min (channel, lastLoopChannel);
            const auto* samples = loop.getReadPointer (source, index);

            if (source <= 1 && ! measured[source])
            {
                runPeaks[source] = mixAndMeasure (out[channel] + done, samples, gain, run);
                measured[source] = true;
            }
            else
            {
                juce::FloatVectorOperations::addWithMultiply (out[channel] + done, samples, gain, run);
            }
        }

        for (const auto source : meterSources)
        {
            if (! measured[source])
            {
                runPeaks[source] = peak (loop.getReadPointer (source, index), run);
                measured[source] = true;
            }
        }

        for (size_t m = 0; m < 2; ++m)
            peaks[m] = std::max (peaks[m], runPeaks[meterSources[m]]);

        done += run;
        index += run;

        if (index == length)
            index = 0;
    }

    return peaks;
}

float LoopMixer::applyGainAndMeasure (float* samples, float gain, int numSamples) noexcept
{
    return scaleAndMeasure (samples, gain, numSamples);
}

float LoopMixer::peak (const float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return 0.0f;

    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);

    // Taking the larger of 0 and the two extremes keeps a peak of silence at +0.
    return largerMagnitude (largerMagnitude (0.0f, -range.getStart()), range.getEnd());
}
