// Painting one track's waveform as the editor does it: a 1028 x 50 display over a
// 70-second stereo file at 44.1 kHz. "FirstPaint" analyses the file on every paint
// (as after a load); "Repaint" draws from the kept column values (every timer tick).
// The figure that matters is their ratio, printed at the end of the run for each
// kind of content:
//   0: a drum loop, decaying noise bursts four times a second (a jagged envelope);
//   1: a sustained sound, noise under a slow swell (a smooth envelope).

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "WaveformDisplay.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>

namespace
{
    constexpr int numContents = 2;

    struct PaintedTrack
    {
        explicit PaintedTrack (int content)
        {
            juce::Random random (7);

            for (int i = 0; i < source.getNumSamples(); ++i)
            {
                const auto envelope = content == 0 ? std::exp (-(float) (i % 11025) / 3000.0f)
                                                   : 0.5f + 0.4f * std::sin ((float) i * 2.0e-5f);
                const auto sample = envelope * (random.nextFloat() * 2.0f - 1.0f);
                source.setSample (0, i, sample);
                source.setSample (1, i, -sample);
            }

            flags[3] = flags[9] = 1;

            display.setSize (1028, 50);
            display.buffer = &source;
            display.numSlices = 16;
            display.sliceFlags = flags.data();
            display.playheadPosition = 0.4f;
        }

        void paint()
        {
            juce::Graphics g (image);
            display.paint (g);
        }

        juce::AudioBuffer<float> source { 2, 70 * 44100 };
        std::array<juce::uint8, 128> flags {};
        WaveformDisplay display;
        juce::Image image { juce::Image::ARGB, 1028, 50, true };
    };

    PaintedTrack& track (int64_t content)
    {
        static std::array<std::unique_ptr<PaintedTrack>, numContents> tracks;
        auto& t = tracks[(size_t) content];

        if (t == nullptr)
            t = std::make_unique<PaintedTrack> ((int) content);

        return *t;
    }

    void WaveformFirstPaint (benchmark::State& state)
    {
        auto& t = track (state.range (0));

        for (auto _ : state)
        {
            t.display.bufferContentChanged();
            t.paint();
            benchmark::DoNotOptimize (t.image.getPixelAt (500, 25));
        }
    }

    void WaveformRepaint (benchmark::State& state)
    {
        auto& t = track (state.range (0));
        t.display.bufferContentChanged();
        t.paint();

        for (auto _ : state)
        {
            t.paint();
            benchmark::DoNotOptimize (t.image.getPixelAt (500, 25));
        }
    }

    BENCHMARK (WaveformFirstPaint)->DenseRange (0, numContents - 1)->Unit (benchmark::kMicrosecond);
    BENCHMARK (WaveformRepaint)->DenseRange (0, numContents - 1)->Unit (benchmark::kMicrosecond);

    /** The console output, plus each content's repaint time over its first paint time. */
    class RatioReporter final : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
                if (run.run_type == Run::RT_Iteration)
                    times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();

            for (int content = 0; content < numContents; ++content)
            {
                const auto suffix = "/" + std::to_string (content);
                const auto first = times.find ("WaveformFirstPaint" + suffix);
                const auto repaint = times.find ("WaveformRepaint" + suffix);

                if (first != times.end() && repaint != times.end() && first->second > 0.0)
                    GetOutputStream() << "content " << content << ": repaint / first paint = "
                                      << repaint->second / first->second << " (goal: at most 0.05)\n";
            }
        }

    private:
        std::map<std::string, double> times;
    };
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
