#include <gtest/gtest.h>

#include "AudioFileFixtures.h"
#include "TempoDetector.h"
#include "TolvaneProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    using Kernel = TempoDetector::Kernel;

    const char* nameOf (Kernel kernel)
    {
        switch (kernel)
        {
            case Kernel::direct:   return "direct";
            case Kernel::portable: return "portable";
            case Kernel::sse2:     return "sse2";
            case Kernel::avx2:     return "avx2";
            case Kernel::fastest:  return "fastest";
        }

        return "?";
    }

    /** Every kernel besides the direct loops that runs on this machine. */
    std::vector<Kernel> blockedKernels()
    {
        std::vector<Kernel> kernels;

        for (auto kernel : { Kernel::portable, Kernel::sse2, Kernel::avx2, Kernel::fastest })
            if (TempoDetector::isSupported (kernel))
                kernels.push_back (kernel);

        return kernels;
    }

    std::uint64_t bitsOf (double value)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    /** The amplitude envelope of a channel, one mean absolute value per hop samples. */
    std::vector<float> envelopeOf (const juce::AudioBuffer<float>& audio, int hop)
    {
        std::vector<float> envelope ((size_t) (audio.getNumSamples() / hop));

        for (size_t i = 0; i < envelope.size(); ++i)
        {
            auto sum = 0.0f;

            for (int j = 0; j < hop; ++j)
                sum += std::abs (audio.getSample (0, (int) i * hop + j));

            envelope[i] = sum / (float) hop;
        }

        return envelope;
    }

    struct Envelope
    {
        const char* what;
        std::vector<float> values;
    };

    std::vector<Envelope> testEnvelopes()
    {
        std::mt19937 random (20240611);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        std::uniform_real_distribution<double> exponent (-30.0, 10.0);

        std::vector<float> uniform (8000), wideRange (8000), nonFinite (6000);

        for (auto& v : uniform)
            v = unit (random);

        for (auto& v : wideRange)
            v = (float) std::exp (exponent (random));

        for (auto& v : nonFinite)
            v = unit (random);

        nonFinite[4000] = std::numeric_limits<float>::quiet_NaN();
        nonFinite[5000] = std::numeric_limits<float>::infinity();

        // A click track with a little noise, shaped like a real loop's envelope: 20 s at 44.1 kHz,
        // enough for every lag of that rate over several passes of the blocked kernels.
        auto clicks = AudioFileFixtures::clickTrack (1, 882000, 44100.0, 100.0);

        for (int i = 0; i < clicks.getNumSamples(); ++i)
            clicks.addSample (0, i, 0.01f * (unit (random) - 0.5f));

        return {
            { "uniform noise", uniform },
            { "values from 1e-13 to 2e4", wideRange },
            { "a NaN and an infinity", nonFinite },
            { "silence", std::vector<float> (5000, 0.0f) },
            { "a constant", std::vector<float> (3000, 0.5f) },
            { "a click track", envelopeOf (clicks, 11) },
        };
    }
} // namespace

//==============================================================================
TEST (TempoDetector, BlockedKernelsMatchTheDirectLoopsBitForBit)
{
    for (const auto& envelope : testEnvelopes())
    {
        const auto numFrames = (int) envelope.values.size();
        const auto half = numFrames / 2;

        // The lag range of 44.1 kHz, the widest possible one, a single lag, a range that
        // fills no block evenly, and the last lags before the window runs out.
        const std::pair<int, int> ranges[] = {
            { 1202, std::min (4009, half) },
            { 1, half },
            { 7, 7 },
            { 100, 100 + 16 * 5 + 2 },
            { half - 5, half },
        };

        for (const auto& [minLag, maxLag] : ranges)
        {
            // Every lag of a long envelope would take the direct loops a while.
            if (maxLag - minLag > 4000)
                continue;

            SCOPED_TRACE (testing::Message() << envelope.what << ", lags " << minLag << " to " << maxLag);

            const auto expected = TempoDetector::findBestLag (envelope.values.data(), numFrames, minLag, maxLag, Kernel::direct);

            for (auto kernel : blockedKernels())
            {
                const auto match = TempoDetector::findBestLag (envelope.values.data(), numFrames, minLag, maxLag, kernel);
                EXPECT_EQ (match.lag, expected.lag) << nameOf (kernel);
                EXPECT_EQ (bitsOf (match.correlation), bitsOf (expected.correlation)) << nameOf (kernel);
            }
        }
    }
}

TEST (TempoDetector, EveryKernelFindsTheSameTempo)
{
    struct Case
    {
        const char* what;
        double sampleRate;
        double bpm;
        float noise;
        double expected; // -1 where only the kernels' agreement counts
    };

    // Low sample rates keep the direct loops short: below 4 kHz every sample is an
    // envelope value and the lags are few.
    const Case cases[] = {
        { "clicks at 100 BPM, 1 kHz", 1000.0, 100.0, 0.0f, 100.0 },
        { "clicks at 90 BPM in noise, 2 kHz", 2000.0, 90.0, 0.2f, 90.0 },
        { "noise alone, 1.5 kHz", 1500.0, 0.0, 0.5f, -1.0 },
    };

    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (-0.5f, 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // 70 seconds: longer than 64 beats at 60 BPM, so only the autocorrelation can tell.
        const auto numSamples = (int) (70.0 * c.sampleRate);
        auto audio = c.bpm > 0.0 ? AudioFileFixtures::clickTrack (1, numSamples, c.sampleRate, c.bpm)
                                 : juce::AudioBuffer<float> (1, numSamples);

        if (c.bpm <= 0.0)
            audio.clear();

        for (int i = 0; i < numSamples; ++i)
            audio.addSample (0, i, c.noise * unit (random));

        const auto direct = TempoDetector::detect (audio, c.sampleRate, Kernel::direct);

        if (c.expected >= 0.0)
        {
            EXPECT_EQ (direct, c.expected);
        }

        EXPECT_EQ (TolvaneProcessor::detectTempo (audio, c.sampleRate), direct);

        for (auto kernel : blockedKernels())
            EXPECT_EQ (bitsOf (TempoDetector::detect (audio, c.sampleRate, kernel)), bitsOf (direct)) << nameOf (kernel);
    }
}

TEST (TempoDetector, UnusableRatesAndBuffersGiveNoTempo)
{
    juce::AudioBuffer<float> constant (1, 1000);
    juce::FloatVectorOperations::fill (constant.getWritePointer (0), 0.5f, 1000);

    struct Case
    {
        const char* what;
        double sampleRate;
        double expected;
    };

    const Case cases[] = {
        { "rate 0", 0.0, 0.0 },
        { "a negative rate", -44100.0, 0.0 },
        { "rate NaN", std::numeric_limits<double>::quiet_NaN(), 0.0 },
        { "an infinite rate", std::numeric_limits<double>::infinity(), 0.0 },
        { "a hop beyond an int", 1e13, 0.0 },
        { "3 Hz: the shortest lag would be 0", 3.0, 0.0 },
        { "3.4 Hz: lags 1 to 3, all alike, the first wins", 3.4, 204.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TempoDetector::detect (constant, c.sampleRate), c.expected) << c.what;

    // Without channels there is no envelope, but the length alone still fits whole beats.
    EXPECT_EQ (TempoDetector::detect (juce::AudioBuffer<float> (0, 176400), 44100.0), 60.0);
    EXPECT_EQ (TempoDetector::detect (juce::AudioBuffer<float> (0, 3087000), 44100.0), 0.0);
    EXPECT_EQ (TempoDetector::detect (juce::AudioBuffer<float> (2, 0), 44100.0), 0.0);
}
