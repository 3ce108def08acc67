/*
 * Tests the audio callback of TolvaneProcessor against ReferencePlayer, a plain sample-by-sample
 * mixer, and against small hand-worked cases. ReferencePlayer keeps its own copy of each track's
 * built loop, play flag, position, gain and meters. The randomized test applies the same play,
 * stop and gain change to both before every block, then requires identical bits in the output, the
 * play positions and every meter. The remaining tests each pin down one rule: rewinding on play,
 * wrapping, channel mapping, meter coverage and decay, empty blocks, a held lock, rebuilds,
 * channel-less loops and denormals.
 */
#include <gtest/gtest.h>

#include "PlaybackFixtures.h"

#include <cfenv>
#include <cmath>
#include <limits>

using namespace PlaybackFixtures;

namespace
{
    /** The audio callback written out one sample at a time with an integer remainder per
        sample, exactly as the mix is defined. processBlock must produce the same bits. */
    struct ReferencePlayer
    {
        // Filled from the processor's loopBuffers after rebuildTrackBuffers, so both sides read
        // the same built samples rather than the raw sources.
        std::array<juce::AudioBuffer<float>, numTracks> loops;
        std::array<bool, numTracks> playing {};
        std::array<int, numTracks> positions {};
        // One unity gain per track, matching the processor's starting track volume.
        std::array<float, numTracks> gains { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        // Two meters per track, fed by loop channels 0 and 1 before any gain is applied.
        std::array<std::array<float, 2>, numTracks> trackLevels {};
        std::array<float, 2> masterLevels {};
        float masterGain = 1.0f;

        // A meter jumps up to a louder peak but otherwise falls to 85% of its last value per
        // block. For example, previous 1.0 and peak 0.5 gives 0.85, while previous 0.4 and peak
        // 0.5 gives 0.5.
        static float decayed (float previous, float peak)
        {
            return peak > 0.85f * previous ? peak : 0.85f * previous;
        }

        // Mixes in a fixed order: clear, add every playing track at its gain, scale the sum by the
        // master gain, then meter. The processor must round identically, so that order is part of
        // the definition.
        void process (juce::AudioBuffer<float>& out)
        {
            const auto numCh = out.getNumChannels();
            const auto n = out.getNumSamples();

            // Starting from zero means the garbage runBlock writes into the buffer can never reach
            // the result.
            for (int c = 0; c < numCh; ++c)
                for (int i = 0; i < n; ++i)
                    out.setSample (c, i, 0.0f);

            for (size_t t = 0; t < (size_t) numTracks; ++t)
            {
                const auto& loop = loops[t];
                const auto L = loop.getNumSamples();

                // A stopped or empty track adds nothing and keeps both its position and its
                // meters, which are not decayed.
                if (! playing[t] || L == 0)
                    continue;

                const auto C = loop.getNumChannels();
                const auto pos = positions[t];
                const auto g = gains[t];

                for (int i = 0; i < n; ++i)
                {
                    // Every sample wraps on its own. For example, pos 1, L 3 and n 8 read indices
                    // 1,2,0,1,2,0,1,2.
                    const auto idx = (pos + i) % L;

                    // Output channels past the loop's last channel repeat that last channel. With
                    // C = 2 and three outputs, the outputs read 0, 1, 1.
                    for (int c = 0; c < numCh; ++c)
                        out.getWritePointer (c)[i] = out.getSample (c, i) + g * loop.getSample (std::min (c, C - 1), idx);
                }

                // Meters read the loop itself, over exactly the indices just played, so a track at
                // gain 0 still shows its level. A mono loop feeds both meters from channel 0.
                for (int m = 0; m < 2; ++m)
                {
                    const auto src = std::min (m, C - 1);
                    // With n = 0 the peak stays 0, so the meter only decays by 0.85.
                    auto peak = 0.0f;

                    for (int o = 0; o < n; ++o)
                    {
                        const auto magnitude = std::abs (loop.getSample (src, (pos + o) % L));

                        if (magnitude > peak)
                            peak = magnitude;
                    }

                    trackLevels[t][(size_t) m] = decayed (trackLevels[t][(size_t) m], peak);
                }

                // The position advances by n modulo L, so a zero-length block leaves it unchanged.
                positions[t] = (pos + n) % L;
            }

            // The master gain scales the finished sum, never a single track.
            for (int c = 0; c < numCh; ++c)
                for (int i = 0; i < n; ++i)
                    out.getWritePointer (c)[i] = out.getSample (c, i) * masterGain;

            // Only the first two output channels are metered. With mono output, masterLevels[1] is
            // never written.
            for (int c = 0; c < std::min (numCh, 2); ++c)
            {
                auto peak = 0.0f;

                for (int i = 0; i < n; ++i)
                    if (std::abs (out.getSample (c, i)) > peak)
                        peak = std::abs (out.getSample (c, i));

                masterLevels[(size_t) c] = decayed (masterLevels[(size_t) c], peak);
            }
        }
    };

    /** Index of the first sample whose bits differ, or -1. */
    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
    {
        // Compares bit patterns, so +0 against -0 counts as a difference, which == would miss.
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (bitsOf (a.getSample (channel, i)) != bitsOf (b.getSample (channel, i)))
                return i;

        return -1;
    }

    /** Runs one block of the given size and channel count, its buffer filled with garbage first. */
    juce::AudioBuffer<float> runBlock (TolvaneProcessor& processor, int numChannels, int numSamples)
    {
        // Values of 99 and up show any sample that processBlock fails to overwrite.
        auto block = makeBuffer (numChannels, numSamples, [] (int c, int i) { return 99.0f + (float) (c + i); });
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        return block;
    }

    std::vector<float> channelOf (const juce::AudioBuffer<float>& buffer, int channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        return { samples, samples + buffer.getNumSamples() };
    }

    /** A loop whose sample i on channel c is (c + 1) * (i + 1) / 64: every value is exact and tells its index. */
    juce::AudioBuffer<float> rampLoop (int numChannels, int numSamples)
    {
        // Dividing by 64 keeps every value exact in float. For example, channel 1 sample 4 is 2 *
        // 5 / 64 = 10/64.
        return makeBuffer (numChannels, numSamples, [] (int c, int i) { return (float) ((c + 1) * (i + 1)) / 64.0f; });
    }
} // namespace

//==============================================================================
TEST (Playback, MatchesTheSampleBySampleDefinitionBitForBit)
{
    // 40 seeds times 24 blocks gives 960 compared blocks, each reproducible from its seed.
    constexpr int numRounds = 40;
    constexpr int blocksPerRound = 24;

    for (int seed = 1; seed <= numRounds; ++seed)
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);

        juce::Random random (seed);
        // A fresh processor and reference per seed keep rounds independent.
        TolvaneProcessor processor;
        ReferencePlayer reference;

        const int loopChannelChoices[] = { 1, 2, 4 };
        int longest = 1;

        for (int t = 0; t < numTracks; ++t)
        {
            // About one track in six gets no file, so empty loops take part.
            if (random.nextInt (6) == 0)
                continue; // no file

            // Half the loops are 1 to 8 samples, so one block wraps them many times. The rest run
            // up to 3000 samples.
            const auto length = random.nextBool() ? 1 + random.nextInt (8) : 1 + random.nextInt (3000);
            longest = std::max (longest, length);
            auto source = makeNoise (loopChannelChoices[random.nextInt (3)], length, random);

            // Zeros of both signs, now and then a loop of nothing else: meters and sums must
            // come out with the same sign of zero as well.
            const auto allZeros = random.nextInt (8) == 0;

            for (int c = 0; c < source.getNumChannels(); ++c)
                for (int i = 0; i < length; ++i)
                    if (allZeros || random.nextInt (16) == 0)
                        source.setSample (c, i, random.nextBool() ? -0.0f : 0.0f);

            setSource (processor, t, std::move (source));
        }

        // Builds loopBuffers from the sources; the reference copies them only after this step.
        processor.rebuildTrackBuffers();

        for (size_t t = 0; t < (size_t) numTracks; ++t)
            reference.loops[t].makeCopyOf (processor.loopBuffers[t]);

        // Gains of exactly 0 and 1 each come up a quarter of the time. Otherwise the gain is a
        // random fraction.
        const auto randomGain = [&random]
        {
            switch (random.nextInt (4))
            {
                case 0:
                    return 0.0f;
                case 1:
                    return 1.0f;
                default:
                    return random.nextFloat();
            }
        };

        for (int b = 0; b < blocksPerRound; ++b)
        {
            SCOPED_TRACE (testing::Message() << "block " << b);

            // Change a little of the state between blocks, the same way in both.
            const auto t = random.nextInt (numTracks);

            switch (random.nextInt (4))
            {
                case 0:
                    // Play rewinds to 0, and stop also leaves the position at 0, so the reference
                    // resets it in both cases.
                    processor.playTrack (t);
                    reference.playing[(size_t) t] = true;
                    reference.positions[(size_t) t] = 0;
                    break;
                case 1:
                    processor.stopTrack (t);
                    reference.playing[(size_t) t] = false;
                    reference.positions[(size_t) t] = 0;
                    break;
                case 2:
                {
                    const auto gain = randomGain();
                    processor.setTrackVolume (t, gain);
                    reference.gains[(size_t) t] = gain;
                    break;
                }
                default:
                {
                    const auto gain = randomGain();
                    processor.setMasterVolume (gain);
                    reference.masterGain = gain;
                    break;
                }
            }

            // Length of a random track's loop, at least 1 so an empty track still yields a size.
            const auto someLength = std::max (1, processor.loopBuffers[(size_t) random.nextInt (numTracks)].getNumSamples());
            // Block sizes chosen: empty, a single sample, exactly one loop, longer than one loop,
            // or an ordinary host size of up to 1024.
            const int sizes[] = { 0, 1, someLength, someLength + 1 + random.nextInt (2 * longest), 1 + random.nextInt (1024) };
            const auto numSamples = sizes[random.nextInt (5)];
            // One to three outputs covers mono, stereo and a channel beyond the meters.
            const auto numChannels = 1 + random.nextInt (3);

            auto fast = runBlock (processor, numChannels, numSamples);
            juce::AudioBuffer<float> expected (numChannels, numSamples);
            // process overwrites every sample of expected, so its starting contents don't matter.
            reference.process (expected);

            // ASSERT ends the round at the first mismatch and reports the index of the first
            // differing sample.
            for (int c = 0; c < numChannels; ++c)
                ASSERT_EQ (firstDifference (fast, expected, c), -1) << "channel " << c << " of " << numChannels << ", " << numSamples << " samples";

            for (size_t track = 0; track < (size_t) numTracks; ++track)
            {
                // Stopped tracks are checked too, so holding their state is part of what must
                // match.
                ASSERT_EQ (processor.playPositions[track].load(), reference.positions[track]) << "track " << track;
                ASSERT_EQ (bitsOf (processor.trackLevels[track][0]), bitsOf (reference.trackLevels[track][0])) << "track " << track;
                ASSERT_EQ (bitsOf (processor.trackLevels[track][1]), bitsOf (reference.trackLevels[track][1])) << "track " << track;
            }

            ASSERT_EQ (bitsOf (processor.masterLevels[0]), bitsOf (reference.masterLevels[0]));
            ASSERT_EQ (bitsOf (processor.masterLevels[1]), bitsOf (reference.masterLevels[1]));
        }
    }
}

//==============================================================================
TEST (Playback, FirstBlockAfterPlayPlaysTheLoopFromItsStart)
{
    TolvaneProcessor processor;
    loadLoop (processor, 0, rampLoop (1, 100));
    // A left-over position must not survive playTrack.
    processor.playPositions[0] = 37; // left over: play rewinds
    processor.playTrack (0);

    const auto block = runBlock (processor, 1, 10);

    // Ten samples of the ramp give 1/64 to 10/64. A mono loop feeds both meters, so both read
    // 10/64, and the position stops at 10.
    EXPECT_EQ (channelOf (block, 0), channelOf (rampLoop (1, 10), 0));
    EXPECT_EQ (processor.trackLevels[0][0].load(), 10.0f / 64.0f);
    EXPECT_EQ (processor.trackLevels[0][1].load(), 10.0f / 64.0f);
    EXPECT_EQ (processor.playPositions[0].load(), 10);
}

TEST (Playback, ABlockLongerThanTheLoopWrapsAndMetersTheSameSamples)
{
    TolvaneProcessor processor;
    loadLoop (processor, 3, makeBuffer (1, 3, [] (int, int i) { return i == 1 ? -0.5f : 0.25f; }));
    processor.playTrack (3);
    // After one sample the position is 1.
    runBlock (processor, 1, 1); // start the next block at index 1

    const auto block = runBlock (processor, 1, 8);

    // The loop reads 0.25, -0.5, 0.25, and starting at index 1 the block walks 1,2,0,... The meter
    // takes the magnitude 0.5, and the position ends at (1 + 8) mod 3 = 0.
    EXPECT_EQ (channelOf (block, 0), (std::vector<float> { -0.5f, 0.25f, 0.25f, -0.5f, 0.25f, 0.25f, -0.5f, 0.25f }));
    EXPECT_EQ (processor.trackLevels[3][0].load(), 0.5f);
    EXPECT_EQ (processor.playPositions[3].load(), 0);
}

TEST (Playback, LoopChannelsMapOntoTheOutputChannels)
{
    struct Case
    {
        int loopChannels, outputChannels;
        std::vector<int> loopChannelOfOutput;
    };

    const Case cases[] = {
        { 1, 2, { 0, 0 } },       // mono loop on both sides
        { 2, 1, { 0 } },          // stereo loop on mono output: left only
        { 2, 3, { 0, 1, 1 } },    // the right channel feeds further outputs
        { 4, 3, { 0, 1, 2 } },    // loop channels beyond the output are not heard
        { 4, 2, { 0, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.loopChannels << " loop channels on " << c.outputChannels << " outputs");

        TolvaneProcessor processor;
        const auto loop = rampLoop (c.loopChannels, 16);
        loadLoop (processor, 0, loop);
        processor.playTrack (0);

        const auto block = runBlock (processor, c.outputChannels, 16);

        for (int out = 0; out < c.outputChannels; ++out)
            EXPECT_EQ (channelOf (block, out), channelOf (loop, c.loopChannelOfOutput[(size_t) out])) << "output " << out;

        // The meter shows loop channels 0 and 1 whatever the output holds.
        EXPECT_EQ (processor.trackLevels[0][0].load(), loop.getMagnitude (0, 0, 16));
        // For a mono loop the second meter reads channel 0 again.
        EXPECT_EQ (processor.trackLevels[0][1].load(), loop.getMagnitude (std::min (1, c.loopChannels - 1), 0, 16));
    }
}

TEST (Playback, MasterMetersCoverTheFirstTwoOutputChannelsOnly)
{
    for (int outputChannels : { 1, 2, 3 })
    {
        SCOPED_TRACE (outputChannels);

        TolvaneProcessor processor;
        loadLoop (processor, 0, rampLoop (2, 32));
        // Both meters start at 7 so the first block shows decay. Any meter still at 7 afterwards
        // was not touched.
        processor.masterLevels[1] = 7.0f;
        processor.masterLevels[0] = 7.0f;
        processor.setMasterVolume (0.5f);
        processor.playTrack (0);

        runBlock (processor, outputChannels, 32);

        // Channel 0 decays from 7 (0.85 * 7 beats the block's peak of 0.25).
        EXPECT_EQ (processor.masterLevels[0].load(), 0.85f * 7.0f);
        EXPECT_EQ (processor.masterLevels[1].load(), outputChannels == 1 ? 7.0f : 0.85f * 7.0f);

        // From zero the meters show the block's peaks after master gain: 32/64 * 0.5 = 0.25 on
        // channel 0 and 64/64 * 0.5 = 0.5 on channel 1.
        processor.masterLevels[0] = 0.0f;
        processor.masterLevels[1] = 0.0f;
        runBlock (processor, outputChannels, 32);

        EXPECT_EQ (processor.masterLevels[0].load(), 0.25f);
        EXPECT_EQ (processor.masterLevels[1].load(), outputChannels == 1 ? 0.0f : 0.5f);
    }
}

TEST (Playback, GainsScaleTheOutputButNotTheTrackMeters)
{
    TolvaneProcessor processor;
    loadLoop (processor, 0, rampLoop (1, 64));
    loadLoop (processor, 1, makeBuffer (1, 64, [] (int, int) { return -0.75f; }));
    processor.playTrack (0);
    processor.playTrack (1);
    processor.setTrackVolume (0, 0.0f);
    processor.setTrackVolume (1, 0.5f);

    // The output holds only track 1's -0.75 * 0.5, whose magnitude is 0.375. Track meters ignore
    // gain: 64/64 = 1.0 for track 0 and 0.75 for track 1, whose mono loop also feeds meter 1.
    auto block = runBlock (processor, 2, 64);

    EXPECT_EQ (block.getMagnitude (0, 0, 64), 0.375f) << "track 0 is silent, track 1 at half gain";
    EXPECT_EQ (processor.trackLevels[0][0].load(), 1.0f) << "a silent track still meters its loop";
    EXPECT_EQ (processor.trackLevels[1][1].load(), 0.75f);

    // Master gain 0: silence, master meters fall by 0.85 per block, track meters carry on.
    processor.setMasterVolume (0.0f);
    processor.setTrackVolume (0, 1.0f);
    // Cleared so each block must refill the meter to 1.0 even though the master is silent.
    processor.trackLevels[0][0] = 0.0f;

    for (int b = 1; b <= 3; ++b)
    {
        block = runBlock (processor, 2, 64);
        EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
        EXPECT_EQ (processor.trackLevels[0][0].load(), 1.0f);
        // Near rather than exact, because multiplying by 0.85 once per block need not round like
        // pow.
        EXPECT_NEAR (processor.masterLevels[0].load(), 0.375f * std::pow (0.85f, (float) b), 1.0e-6f);
    }
}

TEST (Playback, ABlockOfNoSamplesOnlyDecaysTheMeters)
{
    TolvaneProcessor processor;
    loadLoop (processor, 0, rampLoop (2, 50));
    loadLoop (processor, 1, rampLoop (1, 50));
    processor.playTrack (0);
    runBlock (processor, 2, 20);

    const auto position = processor.playPositions[0].load();
    const auto level = processor.trackLevels[0][0].load();
    const auto master = processor.masterLevels[0].load();
    processor.trackLevels[1][0] = 0.5f; // stopped: not decayed

    // Zero samples: the position stays put, the playing track's meter and the master meters fall
    // by 0.85, and the stopped track's meter is left alone.
    runBlock (processor, 2, 0);

    EXPECT_EQ (processor.playPositions[0].load(), position);
    EXPECT_EQ (processor.trackLevels[0][0].load(), 0.85f * level);
    EXPECT_EQ (processor.masterLevels[0].load(), 0.85f * master);
    EXPECT_EQ (processor.trackLevels[1][0].load(), 0.5f);
}

TEST (Playback, ABusyLockSilencesTheBlockAndHoldsTheTracks)
{
    TolvaneProcessor processor;
    loadLoop (processor, 0, rampLoop (2, 100));
    processor.playTrack (0);
    runBlock (processor, 2, 30);

    const auto level = processor.trackLevels[0][1].load();
    const auto master = processor.masterLevels[0].load();

    {
        // While the lock is held, processBlock writes silence, freezes positions and track meters,
        // and the master meters decay toward the silent peak of 0.
        const LockHolder rebuilding (processor.bufferLock);
        const auto block = runBlock (processor, 2, 30);

        EXPECT_EQ (block.getMagnitude (0, 30), 0.0f);
        EXPECT_EQ (processor.playPositions[0].load(), 30);
        EXPECT_EQ (processor.trackLevels[0][1].load(), level);
        EXPECT_EQ (processor.masterLevels[0].load(), 0.85f * master);
    }

    const auto block = runBlock (processor, 2, 10);
    // The position held at 30, so the next sample is index 30, whose value is 31/64.
    EXPECT_EQ (block.getSample (0, 0), 31.0f / 64.0f) << "playing goes on where it stopped";
}

TEST (Playback, AStoppedTrackKeepsItsMeter)
{
    TolvaneProcessor processor;
    loadLoop (processor, 2, rampLoop (2, 40));
    processor.playTrack (2);
    runBlock (processor, 2, 40);
    processor.stopTrack (2);

    // Three further blocks would decay a playing track's meters, but a stopped one keeps 40/64 and
    // 80/64, the two channels' peaks over 40 samples.
    for (int b = 0; b < 3; ++b)
        runBlock (processor, 2, 40);

    EXPECT_EQ (processor.trackLevels[2][0].load(), 40.0f / 64.0f);
    EXPECT_EQ (processor.trackLevels[2][1].load(), 80.0f / 64.0f);
    EXPECT_EQ (processor.playPositions[2].load(), 0);
}

TEST (Playback, ARebuildKeepsThePositionModuloTheNewLoop)
{
    TolvaneProcessor processor;
    loadLoop (processor, 0, rampLoop (1, 100));
    processor.playTrack (0);
    runBlock (processor, 1, 70);

    // Division code 1 gives two slices of 50 samples.
    processor.setDivision (0, 1);
    processor.toggleSlice (0, 0); // mutes samples 0 to 49, not where we are
    EXPECT_EQ (processor.playPositions[0].load(), 70);
    EXPECT_EQ (runBlock (processor, 1, 1).getSample (0, 0), 71.0f / 64.0f);

    // A shorter loop: position 71 goes on at 71 mod 30.
    processor.loopLengths[0] = 30;
    processor.setDivision (0, 0);
    // Here setDivision makes the new length of 30 take effect. 71 mod 30 = 11, so the sample
    // played is index 11, worth 12/64, and the position moves on to 12.
    EXPECT_EQ (runBlock (processor, 1, 1).getSample (0, 0), 12.0f / 64.0f);
    EXPECT_EQ (processor.playPositions[0].load(), 12);
}

TEST (Playback, ALoopWithSamplesButNoChannelsIsNeverPlayed)
{
    TolvaneProcessor processor;
    loadLoop (processor, 0, juce::AudioBuffer<float> (0, 100));
    ASSERT_EQ (processor.loopBuffers[0].getNumSamples(), 100);
    ASSERT_EQ (processor.loopBuffers[0].getNumChannels(), 0);

    // The loop reports 100 samples but has no channels, so playing it adds nothing, moves nothing
    // and meters nothing, and the playhead reports -1.
    processor.playTrack (0);
    const auto block = runBlock (processor, 2, 50);

    EXPECT_EQ (block.getMagnitude (0, 50), 0.0f);
    EXPECT_EQ (processor.playPositions[0].load(), 0);
    EXPECT_EQ (processor.trackLevels[0][0].load(), 0.0f);
    EXPECT_EQ (processor.getPlayheadProgress (0), -1.0f);
}

TEST (Playback, LeavesMidiAloneAndFlushesDenormals)
{
    TolvaneProcessor processor;
    // 64 times the smallest denormal is still below the normal range.
    const auto tiny = std::numeric_limits<float>::denorm_min() * 64.0f;
    loadLoop (processor, 0, makeBuffer (1, 8, [tiny] (int, int) { return tiny; }));
    processor.playTrack (0);

    juce::AudioBuffer<float> block (1, 8);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    processor.processBlock (block, midi);

    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ (block.getMagnitude (0, 8), 0.0f) << "denormal samples play as zero";

    // The caller's floating-point mode comes back unchanged.
    volatile float small = tiny;
    // volatile keeps the product from being folded at compile time, so it is computed under the
    // mode left behind by processBlock; a nonzero result shows denormals are no longer flushed.
    EXPECT_GT (small * 0.5f, 0.0f);
}
