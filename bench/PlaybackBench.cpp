// The audio callback against the least a six-track mixer has to do.
//
// Six stereo tracks play 10-second loops into a stereo block of 512 samples. The baseline
// only sums six contiguous stereo buffers with their gains; processBlock does that and also
// clears, wraps, meters every track and the master, and applies the master gain. Both are
// reported in nanoseconds per output frame, followed by their ratio.
//
// On a busy machine, interleave many short repetitions; the ratio uses their medians:
//   build/bench/PlaybackBench --benchmark_repetitions=20 --benchmark_min_time=0.1
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include "TolvaneProcessor.h"

#include <iostream>
#include <map>
#include <string>

namespace
{
    constexpr int blockSize = 512;
    constexpr int loopSeconds = 10;
    constexpr int sampleRate = 44100;
    constexpr int loopLength = loopSeconds * sampleRate;

    juce::AudioBuffer<float> makeNoiseLoop (juce::Random& random)
    {
        juce::AudioBuffer<float> loop (2, loopLength);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < loopLength; ++i)
                loop.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

        return loop;
    }

    const float trackGains[numTracks] = { 1.0f, 0.8f, 0.6f, 0.9f, 0.7f, 0.5f };

    void processBlock (benchmark::State& state)
    {
        TolvaneProcessor processor;
        juce::Random random (1);

        for (int t = 0; t < numTracks; ++t)
        {
            processor.sourceBuffers[(size_t) t] = makeNoiseLoop (random);
            processor.setTrackVolume (t, trackGains[t]);
        }

        processor.rebuildTrackBuffers();

        // Different starting points, so the tracks wrap in different blocks.
        for (int t = 0; t < numTracks; ++t)
        {
            processor.playTrack (t);
            processor.playPositions[(size_t) t] = t * 12345;
        }

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    void baselineSum (benchmark::State& state)
    {
        juce::Random random (1);
        std::vector<juce::AudioBuffer<float>> sources;

        for (int t = 0; t < numTracks; ++t)
            sources.push_back (makeNoiseLoop (random));

        std::vector<int> positions;

        for (int t = 0; t < numTracks; ++t)
            positions.push_back (t * 12345);

        juce::AudioBuffer<float> block (2, blockSize);

        for (auto _ : state)
        {
            for (int c = 0; c < 2; ++c)
            {
                auto* out = block.getWritePointer (c);

                for (int i = 0; i < blockSize; ++i)
                    out[i] = 0.0f;
            }

            for (size_t t = 0; t < (size_t) numTracks; ++t)
            {
                // Contiguous reads only: a block that would cross the end starts again at 0.
                if (positions[t] + blockSize > loopLength)
                    positions[t] = 0;

                for (int c = 0; c < 2; ++c)
                {
                    auto* out = block.getWritePointer (c);
                    const auto* in = sources[t].getReadPointer (c, positions[t]);
                    const auto gain = trackGains[t];

                    for (int i = 0; i < blockSize; ++i)
                        out[i] += gain * in[i];
                }

                positions[t] += blockSize;
            }

            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    /** Prints the usual table, then nanoseconds per frame and the ratio of the two. */
    class RatioReporter final : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                // Plain runs, or the median when repetitions are asked for.
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                    continue;

                const auto nanosecondsPerFrame = run.GetAdjustedRealTime() * nanosecondsPerUnit (run.time_unit) / blockSize;
                perFrame[run.run_name.function_name] = nanosecondsPerFrame;
            }
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();

            const auto mix = perFrame.find ("processBlock");
            const auto base = perFrame.find ("baselineSum");

            if (mix == perFrame.end() || base == perFrame.end())
                return;

            std::cout << "\nns per output frame: processBlock " << mix->second
                      << ", baseline " << base->second
                      << "\nratio processBlock / baseline: " << mix->second / base->second
                      << " (goal: at most 1.5)" << std::endl;
        }

    private:
        static double nanosecondsPerUnit (benchmark::TimeUnit unit)
        {
            switch (unit)
            {
                case benchmark::kNanosecond:
                    return 1.0;
                case benchmark::kMicrosecond:
                    return 1.0e3;
                case benchmark::kMillisecond:
                    return 1.0e6;
                case benchmark::kSecond:
                    return 1.0e9;
            }

            return 1.0;
        }

        std::map<std::string, double> perFrame;
    };
} // namespace

BENCHMARK (processBlock);
BENCHMARK (baselineSum);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
