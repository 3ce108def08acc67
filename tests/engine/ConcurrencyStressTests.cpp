// An audio thread calls processBlock without pause while the test's thread, in the role
// of the message thread, works the processor's operations. Each test runs for a bounded
// time. Built under ThreadSanitizer (scripts/test.sh), these also show that everything
// the two threads share is shared safely.

#include <gtest/gtest.h>

#include "PlaybackFixtures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>

using namespace PlaybackFixtures;

namespace
{
    using Clock = std::chrono::steady_clock;
    constexpr auto testDuration = std::chrono::milliseconds (1000);

    /** Runs body (blockNumber) over and over on its own thread until stopped. Block numbers
        count from 1; started() and finished() tell how far it has got. */
    class AudioThread final
    {
    public:
        explicit AudioThread (std::function<void (std::uint32_t)> bodyToRun)
            : body (std::move (bodyToRun)),
              thread ([this]
              {
                  for (std::uint32_t block = 1; ! stopRequested.load(); ++block)
                  {
                      blocksStarted.store (block);
                      body (block);
                      blocksFinished.store (block);
                  }
              })
        {
        }

        ~AudioThread() { stop(); }

        void stop()
        {
            stopRequested = true;

            if (thread.joinable())
                thread.join();
        }

        std::uint32_t started() const { return blocksStarted.load(); }
        std::uint32_t finished() const { return blocksFinished.load(); }

    private:
        std::function<void (std::uint32_t)> body;
        std::atomic<bool> stopRequested { false };
        std::atomic<std::uint32_t> blocksStarted { 0 }, blocksFinished { 0 };
        std::thread thread;

        JUCE_DECLARE_NON_COPYABLE (AudioThread)
    };

    /** What each block played of a loop whose samples tell their own index: the first index
        (or silent), and the number of the last operation the block knew of when it began. The
        block number tags each entry, so that a reader can tell an entry since overwritten. */
    class BlockLog final
    {
    public:
        static constexpr std::uint32_t silent = 1023;

        struct Entry
        {
            std::uint32_t operation, start;
        };

        void write (std::uint32_t block, std::uint32_t operation, std::uint32_t start) noexcept
        {
            jassert (operation < (1u << 22) && start <= silent);
            entries[block % size].store ((std::uint64_t) block << 32 | (std::uint64_t) operation << 10 | start);
        }

        /** The entry of a block, or false when it is gone or not written yet. */
        bool read (std::uint32_t block, Entry& entry) const noexcept
        {
            const auto bits = entries[block % size].load();

            if ((std::uint32_t) (bits >> 32) != block)
                return false;

            entry = { (std::uint32_t) (bits >> 10) & ((1u << 22) - 1), (std::uint32_t) bits & 1023u };
            return true;
        }

    private:
        static constexpr std::uint32_t size = 1u << 16;
        std::unique_ptr<std::atomic<std::uint64_t>[]> entries { new std::atomic<std::uint64_t>[size]() };
    };

    bool isFiniteAndWithin (const juce::AudioBuffer<float>& block, float limit)
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                if (! std::isfinite (block.getSample (c, i)) || std::abs (block.getSample (c, i)) > limit)
                    return false;

        return true;
    }
} // namespace

//==============================================================================
// Play must always be heard from the loop's first sample and stop must leave the track at
// position 0, whatever the audio thread is doing when they come.
TEST (ConcurrencyStress, RewindsAreNeverOverwrittenByTheAudioThread)
{
    constexpr int loopLength = 256;
    constexpr int blockSize = 64; // four blocks per loop: many blocks start at index 0
    constexpr float scale = 1024.0f;

    TolvaneProcessor processor;
    loadLoop (processor, 0, makeBuffer (1, loopLength, [] (int, int i) { return (float) (i + 1) / scale; }));

    // The number of the last play or stop that has returned. A block that reads it at its
    // start is certain to see everything that operation stored.
    std::atomic<std::uint32_t> operationsDone { 0 };

    BlockLog log;
    std::atomic<int> tornBlocks { 0 };

    AudioThread audio ([&, block = juce::AudioBuffer<float> (1, blockSize), midi = juce::MidiBuffer()] (std::uint32_t number) mutable
    {
        const auto operation = operationsDone.load();
        processor.processBlock (block, midi);

        const auto firstSample = block.getSample (0, 0);
        auto start = BlockLog::silent;

        if (firstSample > 0.0f)
        {
            start = (std::uint32_t) std::lround (firstSample * scale) - 1;

            for (int i = 0; i < blockSize; ++i)
                if (bitsOf (block.getSample (0, i)) != bitsOf ((float) ((int) (start + (std::uint32_t) i) % loopLength + 1) / scale))
                    ++tornBlocks;
        }
        else if (block.getMagnitude (0, blockSize) > 0.0f)
        {
            ++tornBlocks;
        }

        log.write (number, operation, start);
    });

    juce::Random random (11);
    int playsChecked = 0, playsAbsorbed = 0, stopsChecked = 0, entriesLost = 0;

    // Operations that rebuild the loops without changing what track 0 plays (one slice:
    // no mute, no fade), so that blocks also meet a busy lock.
    const auto rebuildSomething = [&]
    {
        switch (random.nextInt (4))
        {
            case 0:  processor.setCrossfadeEnabled (0, random.nextBool()); break;
            case 1:  processor.setDivision (3, random.nextInt (8)); break;
            case 2:  processor.randomizeSlices(); break;
            default: processor.setFadeInLength (0, random.nextFloat() * 50.0f); break;
        }
    };

    const auto next = [] (std::uint32_t start) { return (start + (std::uint32_t) blockSize) % (std::uint32_t) loopLength; };
    const auto deadline = Clock::now() + testDuration;

    for (std::uint32_t operation = 1; Clock::now() < deadline; ++operation)
    {
        for (int i = random.nextInt (3); i > 0; --i)
            rebuildSomething();

        const auto isPlay = random.nextBool();
        const auto before = std::max (1u, audio.started()); // the block in flight, or the last one begun

        if (isPlay)
            processor.playTrack (0);
        else
            processor.stopTrack (0);

        operationsDone.store (operation);

        // Every block begun from here on knows of the operation; wait for four of them.
        const auto last = audio.started() + 4;

        while (audio.finished() < last && Clock::now() < deadline + std::chrono::seconds (5))
            std::this_thread::yield();

        std::vector<BlockLog::Entry> entries;

        for (auto b = before; b <= last; ++b)
        {
            BlockLog::Entry entry {};

            if (! log.read (b, entry))
                break;

            entries.push_back (entry);
        }

        // The first block that knew of the operation, and the blocks that overlapped it.
        const auto firstAfter = std::find_if (entries.begin(), entries.end(), [operation] (auto& e) { return e.operation >= operation; });

        if (entries.size() != (size_t) (last - before + 1) || entries.end() - firstAfter < 4)
        {
            ++entriesLost;
            continue;
        }

        if (isPlay)
        {
            // A block that was already playing from index 0 when play came is the loop heard
            // from its start, and the blocks after it go on from there; otherwise the first
            // block that knew of the play starts at 0.
            bool fromStart = false;
            auto previous = BlockLog::silent;

            for (auto overlap = entries.begin(); overlap != firstAfter; ++overlap)
            {
                if (overlap->start == BlockLog::silent)
                    continue; // stopped, or the lock was busy: no position moved

                fromStart = overlap->start == 0 || (fromStart && overlap->start == next (previous));
                previous = overlap->start;
            }

            const auto start = firstAfter->start;
            const auto absorbed = start != 0 && fromStart && start == next (previous);
            ASSERT_TRUE (start == 0 || absorbed) << "play " << playsChecked << ": the next block started at " << start;
            playsAbsorbed += absorbed ? 1 : 0;

            for (auto b = firstAfter + 1; b != firstAfter + 4; ++b)
                ASSERT_EQ (b->start, next ((b - 1)->start)) << "play " << playsChecked;

            ++playsChecked;
        }
        else
        {
            for (auto b = firstAfter; b != firstAfter + 4; ++b)
                ASSERT_EQ (b->start, BlockLog::silent) << "stop " << stopsChecked;

            ASSERT_EQ (processor.playPositions[0].load(), 0) << "stop " << stopsChecked << " was overwritten";
            ++stopsChecked;
        }
    }

    audio.stop();

    EXPECT_EQ (tornBlocks.load(), 0);
    EXPECT_GT (playsChecked, 20);
    EXPECT_GT (stopsChecked, 20);
    EXPECT_LE (entriesLost, (playsChecked + stopsChecked) / 10);
    std::cout << "[          ] " << playsChecked << " plays (" << playsAbsorbed << " taken up by a block already at index 0), "
              << stopsChecked << " stops, " << entriesLost << " not checked, " << audio.finished() << " blocks\n";
}

//==============================================================================
TEST (ConcurrencyStress, EveryOperationWhileTheAudioThreadPlays)
{
    constexpr int maxBlock = 600;
    constexpr int maxLoop = 20000;

    TolvaneProcessor processor;
    juce::Random random (23);

    const auto newSource = [&random] { return makeNoise (1 + random.nextInt (2), 100 + random.nextInt (maxLoop - 100), random); };

    for (int t = 0; t < numTracks; ++t)
        setSource (processor, t, newSource());

    processor.rebuildTrackBuffers();

    for (int t = 0; t < numTracks; ++t)
        processor.playTrack (t);

    std::atomic<int> badBlocks { 0 }, soundingBlocks { 0 };

    AudioThread audio ([&, generator = juce::Random (5), buffer = juce::AudioBuffer<float> (3, maxBlock), midi = juce::MidiBuffer()] (std::uint32_t) mutable
    {
        const auto numChannels = 1 + generator.nextInt (3);
        const auto numSamples = generator.nextInt (maxBlock + 1);
        buffer.setSize (numChannels, numSamples, false, false, true);

        processor.processBlock (buffer, midi);

        // Six loops within -1..1, gains and fades at most 1.
        if (! isFiniteAndWithin (buffer, 6.0001f))
            ++badBlocks;

        if (numSamples > 0 && buffer.getMagnitude (0, numSamples) > 0.0f)
            ++soundingBlocks;
    });

    const auto deadline = Clock::now() + testDuration;
    int operations = 0;

    while (Clock::now() < deadline)
    {
        const auto t = random.nextInt (numTracks);

        switch (random.nextInt (13))
        {
            case 0:  processor.toggleSlice (t, random.nextInt (maxSlices)); break;
            case 1:  processor.setDivision (t, random.nextInt (10) - 1); break;
            case 2:  processor.randomizeSlices(); break;
            case 3:  processor.setFadeInLength (t, random.nextFloat() * 70.0f - 10.0f); break;
            case 4:  processor.setFadeOutLength (t, random.nextFloat() * 70.0f - 10.0f); break;
            case 5:  processor.setFadeInCurve (t, random.nextInt (5) - 1); break;
            case 6:  processor.setFadeOutCurve (t, random.nextInt (5) - 1); break;
            case 7:  processor.setCrossfadeEnabled (t, random.nextBool()); break;
            case 8:  processor.playTrack (t); break;
            case 9:  processor.stopTrack (t); break;
            case 10: processor.setTrackVolume (t, random.nextFloat()); break;
            case 11: processor.setMasterVolume (random.nextFloat()); break;
            default:
                // What loading a file does to the shared state: a new source, a rewind and a
                // rebuild that installs a loop of another length.
                processor.sourceBuffers[(size_t) t] = newSource();
                processor.divisionCodes[(size_t) t] = 0;
                processor.sliceMuted[(size_t) t].fill (false);
                processor.rewindTrack (t);
                processor.rebuildTrackBuffers();
                break;
        }

        ++operations;

        const auto progress = processor.getPlayheadProgress (t);
        ASSERT_TRUE (juce::exactlyEqual (progress, -1.0f) || (progress >= 0.0f && progress < 1.0f)) << progress;

        const auto position = processor.playPositions[(size_t) t].load();
        ASSERT_TRUE (position >= 0 && position < maxLoop) << position;

        for (int channel = 0; channel < 2; ++channel)
        {
            ASSERT_TRUE (processor.getTrackLevel (t, channel) >= 0.0f && processor.getTrackLevel (t, channel) <= 1.0f);
            ASSERT_TRUE (processor.getMasterLevel (channel) >= 0.0f && processor.getMasterLevel (channel) <= 6.0001f);
        }
    }

    audio.stop();

    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_GT (soundingBlocks.load(), 100);
    EXPECT_GT (operations, 100);
}
