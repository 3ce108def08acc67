/*
 * Checks rebuildTrackBuffers, which derives each track's loop buffer from its source buffer. The
 * loop takes the first loopLength samples, silences muted slices on the division grid, and fades
 * where sounding audio meets a muted slice or the loop's ends while crossfading is enabled. The
 * LoopRebuild fixture fills track 1 with a constant per channel, so each loop sample reads
 * directly as the gain applied there. Tests set division codes, slice mutes and crossfade settings
 * on the processor, rebuild, then inspect loopBuffers through loop().
 */
#include <gtest/gtest.h>

#include "TolvaneProcessor.h"

#include <cmath>

namespace
{
    /** A processor whose track holds a constant source, so every loop sample shows
        the gain applied to it. */
    class LoopRebuild : public testing::Test
    {
    protected:
        // Every test in this fixture works on this one track.
        static constexpr size_t track = 1;

        // Channel c is filled with value * (c + 1), so a stereo load with the default value gives
        // 1 on channel 0 and 2 on channel 1; calling load again resizes and refills the buffer.
        void load (int numSamples, int numChannels = 2, float value = 1.0f)
        {
            auto& source = processor.sourceBuffers[track];
            source.setSize (numChannels, numSamples);

            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::fill (source.getWritePointer (c), value * (float) (c + 1), numSamples);
        }

        // Enables crossfading with the same curve on both sides. The percentages are of a slice's
        // length, as the fade-length cases show: 10 % of a 1000-sample slice gives 100 samples.
        void setUpCrossfade (int curve, float percentIn = 10.0f, float percentOut = 10.0f)
        {
            auto& crossfade = processor.crossfadeSettings[track];
            crossfade.enabled = true;
            crossfade.fadeInPercent = percentIn;
            crossfade.fadeOutPercent = percentOut;
            crossfade.fadeInCurve = curve;
            crossfade.fadeOutCurve = curve;
        }

        // The loop must hold at least sample + 1 samples and channel + 1 channels.
        float loop (int sample, int channel = 0) const
        {
            return processor.loopBuffers[track].getSample (channel, sample);
        }

        TolvaneProcessor processor;
    };
} // namespace

// A track with no source gets a loop of zero channels and zero samples, even when slices, mutes
// and fades are set.
TEST_F (LoopRebuild, EmptyTrackHasAnEmptyLoopWhateverItsSettings)
{
    processor.divisionCodes[track] = 3;
    processor.sliceMuted[track][2] = true;
    setUpCrossfade (1);
    // Pre-sizing the loop checks that the rebuild empties stale contents rather than leaving them
    // in place.
    processor.loopBuffers[track].setSize (2, 50);

    processor.rebuildTrackBuffers();

    EXPECT_EQ (processor.loopBuffers[track].getNumChannels(), 0);
    EXPECT_EQ (processor.loopBuffers[track].getNumSamples(), 0);
}

TEST_F (LoopRebuild, LoopLengthSelectsTheFirstSamples)
{
    struct Case
    {
        int loopLength, expected;
    };

    // Zero and negative lengths mean the whole source, and a length beyond the source is cut to
    // it: 5000 on a 1000-sample source gives 1000.
    for (auto [loopLength, expected] : { Case { 0, 1000 }, Case { -5, 1000 }, Case { 600, 600 }, Case { 5000, 1000 } })
    {
        // Three channels, so loop(expected - 1, 2) reads the value 3 written to channel 2 and
        // shows the last kept sample came through unchanged.
        load (1000, 3);
        processor.loopLengths[track] = loopLength;
        processor.rebuildTrackBuffers();

        EXPECT_EQ (processor.loopBuffers[track].getNumSamples(), expected) << loopLength;
        EXPECT_EQ (processor.loopBuffers[track].getNumChannels(), 3) << loopLength;
        EXPECT_EQ (loop (expected - 1, 2), 3.0f) << loopLength;
    }
}

// Slice 0 starts the loop, so it rises over its first 100 samples; it falls over its last 100
// before the muted slice, and slice 1 is all zero.
TEST_F (LoopRebuild, LinearFadesAroundAMutedSlice)
{
    // Two slices of 1000 samples, slice 1 muted, 10 % linear fades.
    load (2000);
    processor.divisionCodes[track] = 1;
    processor.sliceMuted[track][1] = true;
    setUpCrossfade (linear);

    processor.rebuildTrackBuffers();

    for (int channel : { 0, 1 })
    {
        const auto level = (float) (channel + 1);

        for (int j = 0; j < 100; ++j)
        {
            // Fade-in gain is j / 100 and reaches only 0.99 at j = 99; fade-out gain at 900 + j is
            // 1 - j / 100, so sample 999 keeps 0.01.
            EXPECT_FLOAT_EQ (loop (j, channel), level * (float) j / 100.0f) << j;
            EXPECT_FLOAT_EQ (loop (900 + j, channel), level * (1.0f - (float) j / 100.0f)) << 900 + j;
        }

        // Samples between the two fades keep the source value exactly.
        EXPECT_EQ (loop (100, channel), level);
        EXPECT_EQ (loop (899, channel), level);

        for (int j = 1000; j < 2000; ++j)
            ASSERT_EQ (loop (j, channel), 0.0f) << j;
    }

    EXPECT_EQ (loop (0), 0.0f);
    EXPECT_FLOAT_EQ (loop (99), 0.99f);
    EXPECT_EQ (loop (900), 1.0f);
    EXPECT_NEAR (loop (999), 0.01f, 1.0e-6f);
}

// All four slices sound, so the boundaries at 1000, 2000 and 3000 get no fade; only the loop's
// start and end fade, as samples 0 and 3999 show.
TEST_F (LoopRebuild, InnerBoundariesBetweenSoundingSlicesStayUntouched)
{
    load (4000, 1);
    processor.divisionCodes[track] = 2;
    setUpCrossfade (linear);

    processor.rebuildTrackBuffers();

    EXPECT_EQ (loop (0), 0.0f);
    EXPECT_NEAR (loop (3999), 0.01f, 1.0e-6f);

    for (int boundary : { 1000, 2000, 3000 })
        for (int j = boundary - 150; j < boundary + 150; ++j)
            ASSERT_EQ (loop (j), 1.0f) << j;
}

TEST_F (LoopRebuild, CurveShapes)
{
    // One faded edge each way: slice 0 of 2 sounds, slice 1 muted, fades of 100 samples.
    struct Case
    {
        int curve;
        float (*fadeIn) (float);
        float (*fadeOut) (float);
    };

    // Each expected curve uses the same float expressions on x = j / 100, so ASSERT_EQ demands
    // exact equality; curve codes 5 and -1 are expected to behave as linear.
    const Case cases[] = {
        { equalPower, [] (float x) { return std::sin (x * 1.5707964f); }, [] (float x) { return std::cos (x * 1.5707964f); } },
        { linear, [] (float x) { return x; }, [] (float x) { return 1.0f - x; } },
        { sCurve, [] (float x) { return (3.0f - (x + x)) * (x * x); }, [] (float x) { return 1.0f - (3.0f - (x + x)) * (x * x); } },
        { 5, [] (float x) { return x; }, [] (float x) { return 1.0f - x; } },
        { -1, [] (float x) { return x; }, [] (float x) { return 1.0f - x; } },
    };

    for (const auto& c : cases)
    {
        load (2000, 1);
        processor.divisionCodes[track] = 1;
        processor.sliceMuted[track][1] = true;
        setUpCrossfade (c.curve);
        processor.rebuildTrackBuffers();

        for (int j = 0; j < 100; ++j)
        {
            const auto x = (float) j / 100.0f;
            ASSERT_EQ (loop (j), c.fadeIn (x)) << "curve " << c.curve << " sample " << j;
            ASSERT_EQ (loop (900 + j), c.fadeOut (x)) << "curve " << c.curve << " sample " << 900 + j;
        }

        EXPECT_EQ (loop (0), 0.0f) << c.curve;
        EXPECT_EQ (loop (900), 1.0f) << c.curve;
        // Sample 999 is the last step of the fade-out, at x = 0.99, and must stay above zero for
        // every curve.
        EXPECT_GT (loop (999), 0.0f) << c.curve;
    }
}

// Fade length is the percentage of the slice length, with a minimum of one sample. For example,
// 0.05 % of 1000 is 0.5 and gives 1, and 10 % of a 10-sample slice also gives 1.
TEST_F (LoopRebuild, FadeLengths)
{
    struct Case
    {
        int numSamples;
        int division;
        float percent;
        int expectedFade;
    };

    const Case cases[] = {
        { 2000, 1, 10.0f, 100 },
        { 2000, 1, 25.0f, 250 },
        { 2000, 1, 50.0f, 500 },
        { 2000, 1, 0.05f, 1 },
        { 20, 1, 10.0f, 1 },
        { 4, 1, 50.0f, 1 },
    };

    for (const auto& c : cases)
    {
        load (c.numSamples, 1);
        processor.divisionCodes[track] = c.division;
        processor.sliceMuted[track][1] = true;
        setUpCrossfade (linear, c.percent, c.percent);
        processor.rebuildTrackBuffers();

        const auto len = c.numSamples / 2;
        int fadedIn = 0;
        // Counts the samples below full level from the start; with a linear fade-in of N samples,
        // sample N is the first at gain 1, so the count equals N.
        while (fadedIn < len && loop (fadedIn) < 1.0f)
            ++fadedIn;

        EXPECT_EQ (fadedIn, c.expectedFade) << c.numSamples << " samples at " << c.percent << " %";
        // The fade-out covers the last expectedFade samples, so the sample just before it is still
        // at full level.
        EXPECT_EQ (loop (len - c.expectedFade), 1.0f) << c.numSamples << " samples at " << c.percent << " %";

        // A one-sample fade-out has gain 1 - 0 = 1 at its only sample, so the last sample stays at
        // 1, unlike longer fades.
        if (c.expectedFade > 1)
            EXPECT_LT (loop (len - 1), 1.0f);
        else
            EXPECT_EQ (loop (len - 1), 1.0f) << "a one-sample fade-out keeps its sample";
    }
}

// Four slices of 1000 with slice 1 muted. Even at 0 %, the fade-in's first sample gets gain 0,
// while the one-sample fade-out keeps gain 1. So only sample 0 and sample 2000, where slice 2
// follows the muted slice, are silent.
TEST_F (LoopRebuild, ZeroPercentSilencesOneSampleOnFadeInOnly)
{
    load (4000, 1);
    processor.divisionCodes[track] = 2;
    processor.sliceMuted[track][1] = true;
    setUpCrossfade (linear, 0.0f, 0.0f);

    processor.rebuildTrackBuffers();

    EXPECT_EQ (loop (0), 0.0f);
    EXPECT_EQ (loop (1), 1.0f);
    EXPECT_EQ (loop (999), 1.0f);
    EXPECT_EQ (loop (2000), 0.0f);
    EXPECT_EQ (loop (2001), 1.0f);
    EXPECT_EQ (loop (3999), 1.0f);
}

TEST_F (LoopRebuild, NoFadesWithOneSliceOrTinySlices)
{
    struct Case
    {
        int numSamples, division;
    };

    // One slice (codes 0, 9, -1); slices of 1 sample; fewer samples than slices.
    for (auto [numSamples, division] : { Case { 1000, 0 }, Case { 1000, 9 }, Case { 1000, -1 }, Case { 4, 2 }, Case { 5, 3 } })
    {
        load (numSamples, 1);
        processor.divisionCodes[track] = division;
        // 50 % fades would reach every sample, so any fade applied shows as a value below 1.
        setUpCrossfade (linear, 50.0f, 50.0f);
        processor.rebuildTrackBuffers();

        for (int j = 0; j < numSamples; ++j)
            ASSERT_EQ (loop (j), 1.0f) << numSamples << " samples, division " << division << ", sample " << j;
    }
}

// With 100 samples on the code 7 grid, all of them belong to the last slice, index 127: muting
// slices 0 to 126 silences nothing, and muting 127 silences everything.
TEST_F (LoopRebuild, FewerSamplesThanSlicesPutsEverythingInTheLastSlice)
{
    load (100, 1);
    processor.divisionCodes[track] = 7;

    for (size_t s = 0; s < 127; ++s)
        processor.sliceMuted[track][s] = true;

    processor.rebuildTrackBuffers();

    for (int j = 0; j < 100; ++j)
        ASSERT_EQ (loop (j), 1.0f) << j;

    processor.sliceMuted[track][127] = true;
    processor.rebuildTrackBuffers();
    // getMagnitude returns the largest absolute value in the range, so 0 means every sample is
    // silent.
    EXPECT_EQ (processor.loopBuffers[track].getMagnitude (0, 100), 0.0f);
}

TEST_F (LoopRebuild, MutedSlicesUseTheGridWithARemainderInTheLastSlice)
{
    load (1003, 1);
    processor.divisionCodes[track] = 2; // slices of 250, the last 253
    processor.sliceMuted[track][1] = true;
    processor.sliceMuted[track][3] = true;

    processor.rebuildTrackBuffers();

    for (int j = 0; j < 1003; ++j)
    {
        // Slice 3 is the last one and runs to the end at 1003, so samples 750 to 1002 are silent.
        const auto muted = (j >= 250 && j < 500) || j >= 750;
        ASSERT_EQ (loop (j), muted ? 0.0f : 1.0f) << j;
    }
}

// With every slice muted, the loop keeps its full length and is silent throughout, fade regions
// included.
TEST_F (LoopRebuild, AllSlicesMutedGivesSilence)
{
    load (1000);
    processor.divisionCodes[track] = 3;
    processor.sliceMuted[track].fill (true);
    setUpCrossfade (equalPower);

    processor.rebuildTrackBuffers();

    EXPECT_EQ (processor.loopBuffers[track].getNumSamples(), 1000);
    EXPECT_EQ (processor.loopBuffers[track].getMagnitude (0, 1000), 0.0f);
}

// Rebuilding twice must give identical samples in the same storage, and must not touch the play
// position, the playing flag or the levels.
TEST_F (LoopRebuild, IsIdempotentAndLeavesPlaybackStateAlone)
{
    load (3000);
    processor.divisionCodes[track] = 2;
    processor.sliceMuted[track][2] = true;
    setUpCrossfade (sCurve, 20.0f, 30.0f);
    processor.playPositions[track] = 17;
    processor.trackPlaying[track] = true;
    processor.trackLevels[track][0] = 0.5f;

    processor.rebuildTrackBuffers();
    // Kept to check that the second rebuild reuses this allocation instead of allocating a new
    // one.
    const auto* storage = processor.loopBuffers[track].getReadPointer (0);
    // A copy of the first result, used for the sample-by-sample comparison.
    juce::AudioBuffer<float> first (processor.loopBuffers[track]);

    processor.rebuildTrackBuffers();

    EXPECT_EQ (processor.loopBuffers[track].getReadPointer (0), storage);

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 3000; ++j)
            ASSERT_EQ (loop (j, c), first.getSample (c, j)) << c << ", " << j;

    EXPECT_EQ (processor.playPositions[track].load(), 17);
    EXPECT_TRUE (processor.trackPlaying[track].load());
    EXPECT_EQ (processor.trackLevels[track][0].load(), 0.5f);
}

TEST_F (LoopRebuild, TheFirstSliceCountsAsFollowingAMutedSlice)
{
    // Slices 0 and 3 sound, 1 and 2 are muted: each sounding slice fades on both sides,
    // the first at the loop's start and the last at its end.
    load (4000, 1);
    processor.divisionCodes[track] = 2;
    processor.sliceMuted[track][1] = true;
    processor.sliceMuted[track][2] = true;
    setUpCrossfade (linear);

    processor.rebuildTrackBuffers();

    // Both sounding slices show the same 100-sample fades, which is 10 % of their 1000 samples.
    for (int start : { 0, 3000 })
    {
        EXPECT_EQ (loop (start), 0.0f) << start;
        EXPECT_EQ (loop (start + 100), 1.0f) << start;
        EXPECT_EQ (loop (start + 899), 1.0f) << start;
        EXPECT_NEAR (loop (start + 999), 0.01f, 1.0e-6f) << start;
    }
}

#if defined(__linux__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #include <sys/resource.h>
 #include <sys/wait.h>
 #include <unistd.h>

// The fork keeps the capped address space and any crash inside the child. Exit status 0 means
// track 0's loop was emptied, track 2's loop was built, and a block was processed.
TEST_F (LoopRebuild, AFailedLoopAllocationLeavesThatTrackEmptyAndTheRestPlayable)
{
    // A 1 GiB source, never touched, whose loop cannot be allocated once the address
    // space is capped. The child process reports what the rebuild left behind.
    const auto pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        TolvaneProcessor child;
        // The same unwritten 1 GiB source as in the export test; a loop copy of it would need
        // another 1 GiB, beyond the 1536 MiB cap.
        child.sourceBuffers[0].setSize (1, 1 << 28, false, false, true);
        // Track 2 is small, so its loop fits under the cap and must still be built.
        child.sourceBuffers[2].setSize (1, 1000);
        child.sourceBuffers[2].clear();
        // A loop left over from before, which the failed rebuild is expected to empty rather than
        // keep.
        child.loopBuffers[0].setSize (1, 10);

        rlimit limit {};
        getrlimit (RLIMIT_AS, &limit);
        limit.rlim_cur = 1536ull << 20;
        setrlimit (RLIMIT_AS, &limit);

        child.rebuildTrackBuffers();

        const auto emptied = child.loopBuffers[0].getNumSamples() == 0 && child.loopBuffers[0].getNumChannels() == 0;
        const auto othersBuilt = child.loopBuffers[2].getNumSamples() == 1000;

        // The emptied track must play as an empty loop.
        child.playTrack (0);
        juce::AudioBuffer<float> out (2, 64);
        juce::MidiBuffer midi;
        // Processing a block after playTrack on the emptied track must return; the parent sees
        // only whether the child exits normally.
        child.processBlock (out, midi);

        _exit (emptied && othersBuilt ? 0 : 1);
    }

    int status = 0;
    waitpid (pid, &status, 0);
    ASSERT_TRUE (WIFEXITED (status)) << "the child crashed";
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
#endif
