/*
 * Tests the per-track controls of TolvaneProcessor: gain clamping, meter queries, index checks,
 * play and stop, slice muting, divisions, randomizing and crossfade settings. Each test drives a
 * fresh processor through its public methods and then reads back its shared fields. RebuildProbe
 * shows whether a call rebuilt the loop buffers, and PatternCalls records the tracks passed to
 * onPatternChanged. Both are built after any setup that itself rebuilds or reports, so they see
 * only the call under test.
 */
#include <gtest/gtest.h>

#include "PlaybackFixtures.h"

#include <limits>

using namespace PlaybackFixtures;

namespace
{
    // Inputs that a setter must ignore (NaN) or clamp (the infinities).
    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    /** Tells whether an operation rebuilt the loops: the probe track's source changes behind
        the rebuild's back, so only a rebuild brings the new samples into its loop. */
    class RebuildProbe final
    {
    public:
        // Loads a constant 1.0 loop of 8 samples into the probe track, then doubles only its
        // source to 2.0. Loop sample 0 therefore reads 1.0 until a rebuild copies the doubled
        // source. Track 5 is the default because it is the highest index the tests treat as valid.
        explicit RebuildProbe (TolvaneProcessor& p, int probeTrack = 5)
            : processor (p), track ((size_t) probeTrack)
        {
            loadLoop (processor, probeTrack, makeBuffer (1, 8, [] (int, int) { return 1.0f; }));
            processor.sourceBuffers[track].applyGain (2.0f);
        }

        // 1.5 lies between the stale 1.0 and the rebuilt 2.0.
        bool rebuilt() const { return processor.loopBuffers[track].getSample (0, 0) > 1.5f; }

    private:
        TolvaneProcessor& processor;
        size_t track;
    };

    /** Records every onPatternChanged call. */
    struct PatternCalls
    {
        explicit PatternCalls (TolvaneProcessor& processor)
        {
            // Replaces any earlier onPatternChanged. The lambda captures this, so the object must
            // outlive every call that can fire the callback; each test keeps it to the end of its
            // scope.
            processor.onPatternChanged = [this] (int track) { tracks.push_back (track); };
        }

        std::vector<int> tracks;
    };

    // True only when every channel's peak over [start, start + numSamples) is exactly 0.
    bool isSilent (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            if (buffer.getMagnitude (c, start, numSamples) > 0.0f)
                return false;

        return true;
    }
} // namespace

//==============================================================================
TEST (TrackControls, GainsAreClampedToZeroToOne)
{
    // Pairs of input and stored value. Values above 1 and +infinity clamp to 1, values below 0 and
    // -infinity clamp to 0, and in-range values are stored exactly.
    const std::pair<float, float> cases[] = {
        { 1.5f, 1.0f }, { -0.2f, 0.0f }, { 0.37f, 0.37f }, { 0.0f, 0.0f }, { 1.0f, 1.0f }, { infinity, 1.0f }, { -infinity, 0.0f }
    };

    for (auto [value, stored] : cases)
    {
        // A fresh processor for each case, because the setters write the same fields.
        TolvaneProcessor processor;
        processor.setMasterVolume (value);
        processor.setTrackVolume (2, value);

        EXPECT_EQ (processor.getMasterVolume(), stored) << value;
        // Both the getter and the atomic field are checked, so the getter must return what the
        // setter stored.
        EXPECT_EQ (processor.masterVolume.load(), stored) << value;
        EXPECT_EQ (processor.getTrackVolume (2), stored) << value;
        EXPECT_EQ (processor.trackVolumes[2].load(), stored) << value;
    }
}

TEST (TrackControls, NaNGainsAreIgnored)
{
    TolvaneProcessor processor;
    // Non-default values are set first, so that ignoring NaN can be told apart from clamping it to
    // 0 or 1.
    processor.setMasterVolume (0.25f);
    processor.setTrackVolume (1, 0.5f);

    processor.setMasterVolume (notANumber);
    processor.setTrackVolume (1, notANumber);

    EXPECT_EQ (processor.getMasterVolume(), 0.25f);
    EXPECT_EQ (processor.getTrackVolume (1), 0.5f);
}

TEST (TrackControls, QueriesReadTheSharedFields)
{
    TolvaneProcessor processor;
    // The meter fields are written directly, because the queries only read them.
    processor.trackLevels[3][0] = 0.25f;
    processor.trackLevels[3][1] = 0.75f;
    processor.masterLevels[0] = 0.5f;
    processor.masterLevels[1] = 0.125f;

    EXPECT_EQ (processor.getTrackLevel (3, 0), 0.25f);
    EXPECT_EQ (processor.getTrackLevel (3, 1), 0.75f);
    EXPECT_EQ (processor.getMasterLevel (0), 0.5f);
    EXPECT_EQ (processor.getMasterLevel (1), 0.125f);

    // Channels other than 0 and 1 have no meter.
    for (int channel : { -1, 2, 1000 })
    {
        // Out-of-range channels read as 0.0 for both track and master meters.
        EXPECT_EQ (processor.getTrackLevel (3, channel), 0.0f) << channel;
        EXPECT_EQ (processor.getMasterLevel (channel), 0.0f) << channel;
    }
}

TEST (TrackControls, TrackIndicesOutsideTheRangeChangeNothing)
{
    // Indices just past the top (6, 7), a negative index, and both int limits.
    for (int track : { -1, 6, 7, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (track);

        TolvaneProcessor processor;
        const RebuildProbe probe (processor);
        const PatternCalls calls (processor);

        // Every track's meter is set to 0.5, so a 0 from an out-of-range query cannot come from a
        // neighbouring track's meter.
        for (auto& level : processor.trackLevels)
            level[0] = 0.5f;

        // Every per-track mutator is called with the bad index. None may change any track, rebuild
        // the loops or fire onPatternChanged.
        processor.setTrackVolume (track, 0.5f);
        processor.playTrack (track);
        processor.stopTrack (track);
        processor.rewindTrack (track);
        processor.toggleSlice (track, 0);
        processor.setDivision (track, 3);
        processor.setFadeInLength (track, 20.0f);
        processor.setFadeOutLength (track, 20.0f);
        processor.setFadeInCurve (track, 2);
        processor.setFadeOutCurve (track, 2);
        processor.setCrossfadeEnabled (track, true);

        EXPECT_EQ (processor.getTrackVolume (track), 1.0f);
        EXPECT_EQ (processor.getTrackLevel (track, 0), 0.0f);
        // -1 is the progress that a track with no valid playhead reports.
        EXPECT_EQ (processor.getPlayheadProgress (track), -1.0f);

        EXPECT_FALSE (probe.rebuilt());
        EXPECT_TRUE (calls.tracks.empty());

        // These are the constructor defaults: volume 1, not playing, division 0, no muted slice,
        // crossfade off with 10% fades and curve 0.
        for (size_t t = 0; t < (size_t) numTracks; ++t)
        {
            EXPECT_EQ (processor.trackVolumes[t].load(), 1.0f);
            EXPECT_FALSE (processor.trackPlaying[t].load());
            EXPECT_EQ (processor.divisionCodes[t], 0);
            EXPECT_FALSE (processor.sliceMuted[t][0]);
            EXPECT_FALSE (processor.crossfadeSettings[t].enabled);
            EXPECT_EQ (processor.crossfadeSettings[t].fadeInPercent, 10.0f);
            EXPECT_EQ (processor.crossfadeSettings[t].fadeOutPercent, 10.0f);
            EXPECT_EQ (processor.crossfadeSettings[t].fadeInCurve, 0);
            EXPECT_EQ (processor.crossfadeSettings[t].fadeOutCurve, 0);
        }
    }
}

//==============================================================================
TEST (TrackControls, PlayheadProgressFollowsPlayAndStop)
{
    TolvaneProcessor processor;
    // A 400-sample loop, so each 100-sample block advances progress by a quarter.
    loadLoop (processor, 1, makeBuffer (2, 400, [] (int, int) { return 0.5f; }));

    EXPECT_EQ (processor.getPlayheadProgress (1), -1.0f) << "stopped";

    processor.playTrack (1);
    // Play puts the position at 0, and progress reads 0 before any block is rendered.
    EXPECT_EQ (processor.getPlayheadProgress (1), 0.0f) << "right after play";

    juce::AudioBuffer<float> block (2, 100);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    // 100 samples played of 400 gives 100 / 400 = 0.25.
    EXPECT_EQ (processor.getPlayheadProgress (1), 0.25f);

    processor.playTrack (1);
    EXPECT_EQ (processor.playPositions[1].load(), 0) << "play restarts a playing track";
    EXPECT_TRUE (processor.trackPlaying[1].load());

    processor.processBlock (block, midi);
    // After a second block the position is 100; stop sets it back to 0 and progress back to -1.
    processor.stopTrack (1);
    EXPECT_FALSE (processor.trackPlaying[1].load());
    EXPECT_EQ (processor.playPositions[1].load(), 0);
    EXPECT_EQ (processor.getPlayheadProgress (1), -1.0f) << "stopped again";
}

TEST (TrackControls, PlayingATrackWithoutAFileStaysSilent)
{
    TolvaneProcessor processor;
    // Track 4 holds no file. Play still sets its flag, but the track has no loop to measure
    // progress against.
    processor.playTrack (4);

    EXPECT_TRUE (processor.trackPlaying[4].load());
    EXPECT_EQ (processor.getPlayheadProgress (4), -1.0f);

    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    EXPECT_TRUE (isSilent (block, 0, 64));
    // The block must stay silent, and the position must not advance past 0.
    EXPECT_EQ (processor.playPositions[4].load(), 0);
}

//==============================================================================
TEST (TrackControls, ToggleSliceChecksTheSliceAgainstTheDivision)
{
    struct Case
    {
        int division, slice;
        bool toggles;
    };

    // Division, slice and whether the toggle takes effect. Codes 0, 3 and 7 give 1, 8 and 128
    // slices, that is 2^code, while code 9 leaves only slice 0. A negative slice never toggles.
    const Case cases[] = {
        { 0, 0, true }, { 0, 1, false }, { 0, -1, false }, { 3, 7, true }, { 3, 8, false }, { 7, 127, true }, { 7, 128, false }, { 9, 0, true }, { 9, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "division " << c.division << ", slice " << c.slice);

        // Track 0 holds no file: its flags toggle all the same.
        TolvaneProcessor processor;
        // setDivision rebuilds and reports by itself, so the probe and the recorder are made after
        // it.
        processor.setDivision (0, c.division);
        const RebuildProbe probe (processor);
        const PatternCalls calls (processor);

        processor.toggleSlice (0, c.slice);

        // The bounds are checked before indexing, so a slice outside sliceMuted reads as not
        // flagged.
        const auto flagged = c.slice >= 0 && c.slice < maxSlices && processor.sliceMuted[0][(size_t) c.slice];
        EXPECT_EQ (flagged, c.toggles);
        EXPECT_EQ (probe.rebuilt(), c.toggles);
        // A toggle that takes effect reports its track exactly once; a refused toggle reports
        // nothing.
        EXPECT_EQ (calls.tracks, c.toggles ? std::vector<int> { 0 } : std::vector<int>());

        if (c.toggles)
        {
            processor.toggleSlice (0, c.slice);
            EXPECT_FALSE (processor.sliceMuted[0][(size_t) c.slice]) << "a second toggle unmutes";
        }
    }
}

TEST (TrackControls, PatternCallbackComesAfterTheRebuildWithTheLockFree)
{
    TolvaneProcessor processor;
    loadLoop (processor, 2, makeBuffer (1, 100, [] (int, int) { return 1.0f; }));
    // 100 samples at division 1 make two slices of 50. Muting slice 1 should silence samples 50 to
    // 99 and leave 0 to 49 sounding.
    processor.setDivision (2, 1);

    bool slice1Silent = false;
    bool lockWasFree = false;

    processor.onPatternChanged = [&] (int)
    {
        // Checked inside the callback, so the loop must already be rebuilt when the callback
        // fires.
        slice1Silent = isSilent (processor.loopBuffers[2], 50, 50) && ! isSilent (processor.loopBuffers[2], 0, 50);

        // The lock is re-entrant, so only another thread can tell whether it is still held.
        std::thread other ([&]
        {
            // tryEnter does not block. It fails only while toggleSlice still holds bufferLock on
            // the calling thread, so the join below cannot deadlock.
            lockWasFree = processor.bufferLock.tryEnter();

            if (lockWasFree)
                processor.bufferLock.exit();
        });
        other.join();
    };

    processor.toggleSlice (2, 1);

    EXPECT_TRUE (slice1Silent);
    EXPECT_TRUE (lockWasFree);
}

TEST (TrackControls, SetDivisionStoresTheCodeAndClearsTheTracksFlags)
{
    // In-range codes, 0, and out-of-range codes 8, 42 and -1. All of them are stored exactly as
    // given.
    for (int code : { 3, 0, 7, 8, 42, -1 })
    {
        SCOPED_TRACE (code);

        TolvaneProcessor processor;
        // Setup: track 2 at division 3 with slices 1 and 6 muted, and track 3 with slice 0 muted.
        processor.setDivision (2, 3);
        processor.toggleSlice (2, 1);
        processor.toggleSlice (2, 6);
        processor.toggleSlice (3, 0);

        const RebuildProbe probe (processor);
        const PatternCalls calls (processor);

        processor.setDivision (2, code);

        EXPECT_EQ (processor.divisionCodes[2], code);

        for (auto muted : processor.sliceMuted[2])
            EXPECT_FALSE (muted);

        // Only the track whose division changes has its flags cleared.
        EXPECT_TRUE (processor.sliceMuted[3][0]) << "other tracks keep their flags";
        EXPECT_TRUE (probe.rebuilt());
        EXPECT_EQ (calls.tracks, std::vector<int> { 2 });
    }
}

//==============================================================================
TEST (TrackControls, RandomizeWithNothingLoadedChangesNoFlagAndReportsEveryTrack)
{
    TolvaneProcessor processor;
    processor.setDivision (1, 2);
    // Track 1 has no file, so its muted slice 2 must survive randomizing unchanged.
    processor.toggleSlice (1, 2);

    // A stale loop on an empty track shows that the loops were rebuilt.
    processor.loopBuffers[0] = juce::AudioBuffer<float> (1, 16);
    const PatternCalls calls (processor);

    // No track holds a source, so no flag may change, yet every track is still rebuilt and
    // reported.
    processor.randomizeSlices();

    for (size_t t = 0; t < (size_t) numTracks; ++t)
        for (size_t s = 0; s < (size_t) maxSlices; ++s)
            EXPECT_EQ (processor.sliceMuted[t][s], t == 1 && s == 2) << t << "/" << s;

    // The rebuild leaves a track with no source with an empty loop.
    EXPECT_EQ (processor.loopBuffers[0].getNumSamples(), 0);
    // Every track is reported, in index order.
    EXPECT_EQ (calls.tracks, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
}

TEST (TrackControls, RandomizeDrawsOnlyLoadedTracksWithSeveralSlices)
{
    TolvaneProcessor processor;
    juce::Random random (7);

    // Track 0 gets 1280 constant samples; at division 7 these make 128 slices of 10 samples. Track
    // 1 has noise at division 0, which is a single slice.
    setSource (processor, 0, makeBuffer (1, 1280, [] (int, int) { return 1.0f; }));
    setSource (processor, 1, makeNoise (2, 500, random)); // one slice: skipped
    // Builds the loops from the two sources before the pattern is set.
    processor.rebuildTrackBuffers();

    processor.setDivision (0, 7);
    processor.setDivision (2, 3); // no file: skipped
    // The muted flags on track 1 (one slice) and track 2 (no file) must both survive randomizing.
    processor.toggleSlice (1, 0);
    processor.toggleSlice (2, 5);

    std::vector<int> tracks;
    bool loopMatchesPattern = true;

    processor.onPatternChanged = [&] (int track)
    {
        tracks.push_back (track);

        if (track == 0)
            for (int s = 0; s < maxSlices; ++s)
                loopMatchesPattern &= processor.sliceMuted[0][(size_t) s] == isSilent (processor.loopBuffers[0], s * 10, 10);
    };

    processor.randomizeSlices();

    // 128 separate draws: all equal would happen once in 2^127 runs.
    int numMuted = 0;

    for (auto muted : processor.sliceMuted[0])
        numMuted += muted ? 1 : 0;

    // At least one slice is muted and at least one is not, so the 128 draws are not all the same.
    EXPECT_GT (numMuted, 0);
    EXPECT_LT (numMuted, maxSlices);
    EXPECT_TRUE (loopMatchesPattern) << "the callback sees the rebuilt loop";

    EXPECT_TRUE (processor.sliceMuted[1][0]);
    EXPECT_TRUE (processor.sliceMuted[2][5]);

    for (size_t s = 0; s < (size_t) maxSlices; ++s)
    {
        EXPECT_EQ (processor.sliceMuted[1][s], s == 0);
        EXPECT_EQ (processor.sliceMuted[2][s], s == 5);
    }

    // Skipped tracks are still reported, in index order.
    EXPECT_EQ (tracks, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
}

//==============================================================================
TEST (TrackControls, CrossfadeSettersStoreRebuildAndReportNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (TolvaneProcessor&)> set;
        std::function<bool (const CrossfadeSettings&)> stored;
    };

    // Fade lengths clamp to the range 0 to 50 (75 becomes 50, -3 becomes 0). Curve codes, even 7
    // and -2, are stored unchecked.
    const Case cases[] = {
        { "fade-in 75", [] (auto& p) { p.setFadeInLength (1, 75.0f); }, [] (auto& s) { return juce::exactlyEqual (s.fadeInPercent, 50.0f); } },
        { "fade-in 25", [] (auto& p) { p.setFadeInLength (1, 25.0f); }, [] (auto& s) { return juce::exactlyEqual (s.fadeInPercent, 25.0f); } },
        { "fade-out -3", [] (auto& p) { p.setFadeOutLength (1, -3.0f); }, [] (auto& s) { return juce::exactlyEqual (s.fadeOutPercent, 0.0f); } },
        { "fade-out 50", [] (auto& p) { p.setFadeOutLength (1, 50.0f); }, [] (auto& s) { return juce::exactlyEqual (s.fadeOutPercent, 50.0f); } },
        { "fade-in curve 7", [] (auto& p) { p.setFadeInCurve (1, 7); }, [] (auto& s) { return s.fadeInCurve == 7; } },
        { "fade-out curve -2", [] (auto& p) { p.setFadeOutCurve (1, -2); }, [] (auto& s) { return s.fadeOutCurve == -2; } },
        { "enabled", [] (auto& p) { p.setCrossfadeEnabled (1, true); }, [] (auto& s) { return s.enabled; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        TolvaneProcessor processor;
        const RebuildProbe probe (processor);
        const PatternCalls calls (processor);

        // Each crossfade setter must rebuild the loops but must not fire onPatternChanged.
        c.set (processor);

        EXPECT_TRUE (c.stored (processor.crossfadeSettings[1]));
        EXPECT_TRUE (probe.rebuilt());
        EXPECT_TRUE (calls.tracks.empty());
    }
}

TEST (TrackControls, NaNFadeLengthsAreIgnored)
{
    TolvaneProcessor processor;
    const RebuildProbe probe (processor);

    // A NaN length leaves the default of 10% in place and causes no rebuild.
    processor.setFadeInLength (1, notANumber);
    processor.setFadeOutLength (1, notANumber);

    EXPECT_EQ (processor.crossfadeSettings[1].fadeInPercent, 10.0f);
    EXPECT_EQ (processor.crossfadeSettings[1].fadeOutPercent, 10.0f);
    EXPECT_FALSE (probe.rebuilt());
}
