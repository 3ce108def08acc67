#pragma once

#include "TolvaneProcessor.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

/** Helpers shared by the track-control, playback and concurrency tests. */
namespace PlaybackFixtures
{
    /** A buffer whose samples are produced by sampleValue (channel, index). */
    inline juce::AudioBuffer<float> makeBuffer (int numChannels, int numSamples,
                                                const std::function<float (int, int)>& sampleValue)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, sampleValue (c, i));

        return buffer;
    }

    /** Uniform noise from -1 to 1, reproducible from the generator's seed. */
    inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, juce::Random& random)
    {
        return makeBuffer (numChannels, numSamples, [&random] (int, int) { return random.nextFloat() * 2.0f - 1.0f; });
    }

    /** Puts a buffer into a track as its source, with the whole of it as the loop. The caller
        rebuilds the loops (one rebuild covers all tracks). */
    inline void setSource (TolvaneProcessor& processor, int track, juce::AudioBuffer<float> source)
    {
        processor.sourceLengths[(size_t) track] = source.getNumSamples();
        processor.sourceBuffers[(size_t) track] = std::move (source);
        processor.loopLengths[(size_t) track] = 0;
    }

    /** The same loop in one track, rebuilt at once. */
    inline void loadLoop (TolvaneProcessor& processor, int track, juce::AudioBuffer<float> source)
    {
        setSource (processor, track, std::move (source));
        processor.rebuildTrackBuffers();
    }

    /** The bit pattern of a float, so that comparisons tell -0 from +0. */
    inline std::uint32_t bitsOf (float value)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    /** Holds a critical section from another thread for as long as the object lives (a
        juce::CriticalSection is re-entrant, so holding it on the test's own thread would not
        keep that thread out). */
    class LockHolder final
    {
    public:
        explicit LockHolder (const juce::CriticalSection& lockToHold)
        {
            std::promise<void> held;
            auto isHeld = held.get_future();

            holder = std::thread ([&lockToHold, held = std::move (held), release = release.get_future()]() mutable
            {
                const juce::ScopedLock lock (lockToHold);
                held.set_value();
                release.wait();
            });

            isHeld.wait();
        }

        ~LockHolder()
        {
            release.set_value();
            holder.join();
        }

    private:
        std::promise<void> release;
        std::thread holder;

        JUCE_DECLARE_NON_COPYABLE (LockHolder)
    };
} // namespace PlaybackFixtures
