#include "LoopMixer.h"

#include <algorithm>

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

    auto* const* out = output.getArrayOfWritePointers();
    const auto* left = loop.getReadPointer (0);
    const auto* right = loop.getReadPointer (std::min (1, lastLoopChannel));
    const auto meterChannelsDiffer = lastLoopChannel > 0;

    Peaks peaks { 0.0f, 0.0f };
    auto index = start;

    for (int done = 0; done < numSamples;)
    {
        const auto run = std::min (numSamples - done, length - index);

        for (int channel = 0; channel < numOutputChannels; ++channel)
            juce::FloatVectorOperations::addWithMultiply (out[channel] + done,
                                                          loop.getReadPointer (std::min (channel, lastLoopChannel), index),
                                                          gain,
                                                          run);

        peaks[0] = std::max (peaks[0], peak (left + index, run));

        if (meterChannelsDiffer)
            peaks[1] = std::max (peaks[1], peak (right + index, run));

        done += run;
        index += run;

        if (index == length)
            index = 0;
    }

    if (! meterChannelsDiffer)
        peaks[1] = peaks[0];

    return peaks;
}

float LoopMixer::peak (const float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return 0.0f;

    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);

    // Taking the larger of 0 and the two extremes keeps a peak of silence at +0.
    auto result = 0.0f;

    for (const auto candidate : { -range.getStart(), range.getEnd() })
        if (candidate > result)
            result = candidate;

    return result;
}
