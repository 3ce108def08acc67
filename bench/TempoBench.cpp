// Tempo detection and track loading on a 70-second loop at 44.1 kHz: longer than 64 beats
// at 60 BPM, so the tempo comes from the envelope autocorrelation. Each kernel runs over the
// same audio; "direct" is the plain one-lag-at-a-time loop, the baseline of the others.
//
//   build/bench/TempoBench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include "../tests/engine/AudioFileFixtures.h"
#include "TempoDetector.h"
#include "TolvaneProcessor.h"

#include <random>
#include <vector>

namespace
{
    using Kernel = TempoDetector::Kernel;

    constexpr double sampleRate = 44100.0;
    constexpr int numSamples = 70 * 44100;

    /** Clicks at 100 BPM over a little noise, on both channels. */
    const juce::AudioBuffer<float>& loop()
    {
        static const auto audio = []
        {
            auto clicks = AudioFileFixtures::clickTrack (2, numSamples, sampleRate, 100.0);
            std::mt19937 random (1);
            std::uniform_real_distribution<float> noise (-0.005f, 0.005f);

            for (int c = 0; c < clicks.getNumChannels(); ++c)
                for (int i = 0; i < numSamples; ++i)
                    clicks.addSample (c, i, noise (random));

            return clicks;
        }();

        return audio;
    }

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

    void applyKernels (benchmark::internal::Benchmark* b)
    {
        for (auto kernel : { Kernel::direct, Kernel::portable, Kernel::sse2, Kernel::avx2 })
            b->Arg ((int) kernel);
    }

    //==============================================================================
    /** The whole detection: length fit, envelope and autocorrelation. */
    void detectTempo (benchmark::State& state)
    {
        const auto kernel = (Kernel) state.range (0);
        state.SetLabel (nameOf (kernel));

        if (! TempoDetector::isSupported (kernel))
        {
            state.SkipWithError ("not supported on this machine");
            return;
        }

        const auto& audio = loop();

        for (auto _ : state)
            benchmark::DoNotOptimize (TempoDetector::detect (audio, sampleRate, kernel));
    }

    /** The lag search alone, over the envelope of the same loop. */
    void findBestLag (benchmark::State& state)
    {
        const auto kernel = (Kernel) state.range (0);
        state.SetLabel (nameOf (kernel));

        if (! TempoDetector::isSupported (kernel))
        {
            state.SkipWithError ("not supported on this machine");
            return;
        }

        // Hop 11, lags 1202 to 4009 at 44.1 kHz.
        constexpr int hop = 11;
        std::vector<float> envelope ((size_t) (numSamples / hop));
        const auto* samples = loop().getReadPointer (0);

        for (size_t i = 0; i < envelope.size(); ++i)
        {
            auto sum = 0.0f;

            for (int j = 0; j < hop; ++j)
                sum += std::abs (samples[i * hop + (size_t) j]);

            envelope[i] = sum / (float) hop;
        }

        const auto numFrames = (int) envelope.size();

        for (auto _ : state)
            benchmark::DoNotOptimize (TempoDetector::findBestLag (envelope.data(), numFrames, 1202, 4009, kernel));

        state.counters["lag steps/s"] = benchmark::Counter ((double) (numFrames / 2) * (4009 - 1202 + 1),
                                                            benchmark::Counter::kIsIterationInvariantRate);
    }

    /** A whole load of a 70-second stereo 16-bit WAV file: decoding, tempo, rebuild. */
    void loadTrackFile (benchmark::State& state)
    {
        static const AudioFileFixtures::TemporaryFolder folder;
        const auto file = folder["loop.wav"];

        if (! file.existsAsFile())
        {
            juce::WavAudioFormat wav;

            if (! AudioFileFixtures::write (wav, file, loop(), sampleRate, 16))
            {
                state.SkipWithError ("cannot write the test file");
                return;
            }
        }

        TolvaneProcessor processor;

        for (auto _ : state)
            processor.loadTrackFile (0, file);

        if (! juce::exactlyEqual (processor.trackBpm[0], 100.0) || processor.sourceBuffers[0].getNumSamples() != numSamples)
            state.SkipWithError ("the load went wrong");
    }
} // namespace

BENCHMARK (detectTempo)->Apply (applyKernels)->Unit (benchmark::kMillisecond);
BENCHMARK (findBestLag)->Apply (applyKernels)->Unit (benchmark::kMillisecond);
BENCHMARK (loadTrackFile)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
