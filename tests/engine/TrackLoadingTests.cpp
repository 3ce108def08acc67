/*
 * Tests TolvaneProcessor::loadTrackFile. It checks that every basic format is read with all its
 * channels, that the loop is trimmed to whole bars of the detected tempo, and that the track is
 * named after its file. It also checks what a load resets and what it keeps, and that any file
 * that cannot be taken whole leaves the track exactly as it was without firing onTrackLoaded.
 * FakeFormat and FakeReader, registered with formatManager, let a file claim any channel count,
 * length, sample rate or bit depth, or throw std::bad_alloc. TrackState snapshots one track so
 * expectUnchanged can compare it after a load. The TrackLoading fixture owns a temporary folder
 * and the processor, and records every onTrackLoaded call.
 */
#include <gtest/gtest.h>

#include "AudioFileFixtures.h"
#include "TolvaneProcessor.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

using namespace AudioFileFixtures;

#if defined (__has_feature)
 #if __has_feature (address_sanitizer)
  // Clang reports sanitizers through __has_feature; GCC defines __SANITIZE_ADDRESS__ and
  // __SANITIZE_THREAD__ instead, which the checks below also test.
  #define TOLVANE_TESTS_USE_ASAN 1
 #endif
 #if __has_feature (thread_sanitizer)
  #define TOLVANE_TESTS_USE_TSAN 1
 #endif
#endif

// The loading tests ask for more memory than exists and expect std::bad_alloc, which the
// sanitizers' allocators only give when told to.
#if defined (__SANITIZE_ADDRESS__) || defined (TOLVANE_TESTS_USE_ASAN)
extern "C" const char* __asan_default_options();
// AddressSanitizer reads this hook at start-up. With allocator_may_return_null, an oversized
// allocation fails as it would in a plain build, so operator new throws std::bad_alloc instead of
// the process aborting.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

#if defined (__SANITIZE_THREAD__) || defined (TOLVANE_TESTS_USE_TSAN)
extern "C" const char* __tsan_default_options();
// The same option for ThreadSanitizer's allocator.
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace
{
    //==============================================================================
    /** What a fake reader claims about its file, and how it reads. */
    struct FakeFile
    {
        // The defaults describe a valid mono file of 1000 samples at 44.1 kHz and 32 bits, so each
        // refusal case changes only the field it is about.
        unsigned int numChannels = 1;
        juce::int64 lengthInSamples = 1000;
        double sampleRate = 44100.0;
        unsigned int bitsPerSample = 32;
        bool throwHalfWay = false;    /**< runs out of memory after delivering half the samples */
        int fileBytes = 1 << 18;      /**< the size of the file; at 8192 frames a byte it holds 2^31 */
        bool throwWhenOpened = false; /**< runs out of memory while the format makes the reader */
    };

    class FakeReader final : public juce::AudioFormatReader
    {
    public:
        // Copies the claims into the base-class fields the loader inspects. usesFloatingPointData
        // tells JUCE that the int destinations of readSamples hold floats.
        FakeReader (juce::InputStream* in, const FakeFile& fakeFile)
            : AudioFormatReader (in, "Fake"), claims (fakeFile)
        {
            numChannels = claims.numChannels;
            lengthInSamples = claims.lengthInSamples;
            sampleRate = claims.sampleRate;
            bitsPerSample = claims.bitsPerSample;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64, int numSamples) override
        {
            // When throwHalfWay is set, only the first half of each channel is written before the
            // throw, which leaves the destination partly filled.
            const auto toDeliver = claims.throwHalfWay ? numSamples / 2 : numSamples;

            for (int c = 0; c < numDestChannels; ++c)
                if (auto* dest = reinterpret_cast<float*> (destChannels[c]))
                    juce::FloatVectorOperations::fill (dest + startOffsetInDestBuffer, 0.25f, toDeliver);

            if (claims.throwHalfWay)
                throw std::bad_alloc();

            // The start position in the file is ignored: every sample delivered is 0.25.
            return true;
        }

    private:
        FakeFile claims;
    };

    /** Opens every file whose name ends in ".fake" with a FakeReader, and counts the files
        it opens. */
    class FakeFormat final : public juce::AudioFormat
    {
    public:
        FakeFormat (const FakeFile& fakeFile, int& openedCount)
            : AudioFormat ("Fake", ".fake"), claims (fakeFile), opened (openedCount) {}

        juce::Array<int> getPossibleSampleRates() override { return {}; }
        juce::Array<int> getPossibleBitDepths() override { return {}; }
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool) override
        {
            // Counted before any throw, so a load that reaches the format counts as one opening
            // even when making the reader fails.
            ++opened;

            if (claims.throwWhenOpened)
            {
                // No reader exists to take the stream, so the format deletes it before throwing.
                delete in;
                throw std::bad_alloc();
            }

            // The reader takes ownership of the stream through AudioFormatReader.
            return new FakeReader (in, claims);
        }

        using juce::AudioFormat::createWriterFor;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            // Writing is never used; no writer is made.
            return nullptr;
        }

    private:
        FakeFile claims;
        int& opened;
    };

    /** WAV content under any file name, extension or none. */
    class AnyNameWavFormat final : public juce::AudioFormat
    {
    public:
        AnyNameWavFormat() : AudioFormat ("Any-name WAV", ".wav") {}

        // Accepting every file lets the manager hand names without a .wav extension to the WAV
        // reader.
        bool canHandleFile (const juce::File&) override { return true; }
        juce::Array<int> getPossibleSampleRates() override { return wav.getPossibleSampleRates(); }
        juce::Array<int> getPossibleBitDepths() override { return wav.getPossibleBitDepths(); }
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
        {
            // Delegates to the real WAV reader and passes the ownership flag through.
            return wav.createReaderFor (in, deleteStreamIfOpeningFails);
        }

        using juce::AudioFormat::createWriterFor;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }

    private:
        juce::WavAudioFormat wav;
    };

    //==============================================================================
    bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // The shapes must match before the sample bytes are compared, channel by channel.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }

    /** Everything a load may write or must leave alone, for one track. */
    struct TrackState
    {
        // Copies every field of track t at construction, buffers included, so a later load cannot
        // change the snapshot.
        TrackState (const TolvaneProcessor& p, size_t t)
            : source (p.sourceBuffers[t]),
              loop (p.loopBuffers[t]),
              name (p.trackNames[t]),
              file (p.trackFiles[t]),
              sampleRate (p.trackSampleRates[t]),
              bpm (p.trackBpm[t]),
              loopLength (p.loopLengths[t]),
              playing (p.trackPlaying[t]),
              position (p.playPositions[t]),
              sourceLength (p.sourceLengths[t]),
              division (p.divisionCodes[t]),
              muted (p.sliceMuted[t]),
              crossfade (p.crossfadeSettings[t]),
              volume (p.trackVolumes[t])
        {
        }

        juce::AudioBuffer<float> source, loop;
        juce::String name;
        juce::File file;
        double sampleRate, bpm;
        int loopLength;
        bool playing;
        int position, sourceLength, division;
        std::array<bool, maxSlices> muted;
        CrossfadeSettings crossfade;
        float volume;
    };

    void expectUnchanged (const TrackState& before, const TolvaneProcessor& processor, size_t t)
    {
        // A second snapshot taken now is compared field by field with the earlier one; the
        // crossfade settings are compared member by member.
        const TrackState after (processor, t);
        EXPECT_TRUE (sameAudio (before.source, after.source));
        EXPECT_TRUE (sameAudio (before.loop, after.loop));
        EXPECT_EQ (before.name, after.name);
        EXPECT_EQ (before.file, after.file);
        EXPECT_EQ (before.sampleRate, after.sampleRate);
        EXPECT_EQ (before.bpm, after.bpm);
        EXPECT_EQ (before.loopLength, after.loopLength);
        EXPECT_EQ (before.playing, after.playing);
        EXPECT_EQ (before.position, after.position);
        EXPECT_EQ (before.sourceLength, after.sourceLength);
        EXPECT_EQ (before.division, after.division);
        EXPECT_EQ (before.muted, after.muted);
        EXPECT_EQ (before.crossfade.enabled, after.crossfade.enabled);
        EXPECT_EQ (before.crossfade.fadeInPercent, after.crossfade.fadeInPercent);
        EXPECT_EQ (before.crossfade.fadeOutPercent, after.crossfade.fadeOutPercent);
        EXPECT_EQ (before.crossfade.fadeInCurve, after.crossfade.fadeInCurve);
        EXPECT_EQ (before.crossfade.fadeOutCurve, after.crossfade.fadeOutCurve);
        EXPECT_EQ (before.volume, after.volume);
    }

    //==============================================================================
    class TrackLoading : public testing::Test
    {
    protected:
        TrackLoading()
        {
            // Tests may replace this callback, but each replacement keeps pushing to loaded.
            processor.onTrackLoaded = [this] (int track) { loaded.push_back (track); };
        }

        /** Track 2 holds a real file with a pattern, crossfades, a gain and a play position,
            the way a load that must change nothing finds it. */
        void prepareLoadedTrack()
        {
            // Two seconds of a stereo click track at 120 BPM, written as 24-bit WAV.
            const auto file = folder["earlier.wav"];
            juce::WavAudioFormat wav;
            ASSERT_TRUE (write (wav, file, clickTrack (2, 88200, 44100.0, 120.0), 44100.0, 24));

            processor.loadTrackFile (2, file);
            // An ASSERT here ends only this helper; the calling test goes on.
            ASSERT_EQ (processor.sourceBuffers[2].getNumSamples(), 88200);

            processor.setDivision (2, 4);
            processor.toggleSlice (2, 3);
            processor.setCrossfadeEnabled (2, true);
            processor.setFadeInLength (2, 25.0f);
            processor.setTrackVolume (2, 0.37f);
            processor.playTrack (2);
            // Set directly to an arbitrary value, so any load that resets the position shows up.
            processor.playPositions[2] = 4321;
            // Drops the report of the load above, so each test sees only its own loads.
            loaded.clear();
        }

        /** Loads a file that a FakeReader describes into the prepared track 2: it must leave
            the track as it was and fire nothing, and the next good file must load. */
        void expectRefused (const FakeFile& fake)
        {
            prepareLoadedTrack();
            const TrackState before (processor, 2);

            int opened = 0;
            // The manager takes ownership of the format, which then handles the .fake extension.
            // The format keeps a reference to the local counter.
            processor.formatManager.registerFormat (new FakeFormat (fake, opened), false);
            const auto file = folder["refused.fake"];
            // fileBytes zeroed bytes. Only their count matters, because the loader weighs the
            // claimed frames against the file's size.
            const juce::MemoryBlock content ((size_t) fake.fileBytes, true);
            ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));

            processor.loadTrackFile (2, file);

            // The loader must have tried the file exactly once before refusing it.
            EXPECT_EQ (opened, 1);
            expectUnchanged (before, processor, 2);
            EXPECT_TRUE (loaded.empty());

            // A good file loaded afterwards shows that the refusal left nothing behind that blocks
            // the next load.
            const auto good = folder["good.wav"];
            ASSERT_TRUE (writeSilentWav (good, 500, 44100.0));
            processor.loadTrackFile (2, good);
            EXPECT_EQ (processor.sourceBuffers[2].getNumSamples(), 500);
            EXPECT_EQ (loaded, std::vector<int> { 2 });

            // Removes the FakeFormat, whose counter reference points into this function, and
            // restores the basic formats.
            processor.formatManager.clearFormats();
            processor.formatManager.registerBasicFormats();
        }

        TemporaryFolder folder;
        TolvaneProcessor processor;
        std::vector<int> loaded;
    };
} // namespace

//==============================================================================
TEST_F (TrackLoading, ReadsEveryBasicFormatWithAllItsChannels)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        juce::AudioFormat* format;
        const char* fileName;
        int numChannels;
        double sampleRate;
        int bitsPerSample;
        float tolerance; // largest difference from the written samples
    };

    // Each tolerance is one step of the written bit depth (2^-15 for 16 bits, 2^-23 for 24).
    // 32-bit WAV is exact, and lossy Vorbis gets a loose 0.1.
    const Case cases[] = {
        { &wav, "mono.wav", 1, 44100.0, 16, 1.0f / 32768.0f },
        { &wav, "stereo.wav", 2, 48000.0, 24, 1.0f / 8388608.0f },
        { &wav, "quad.wav", 4, 44100.0, 32, 0.0f },
        { &aiff, "mono.aiff", 1, 48000.0, 16, 1.0f / 32768.0f },
        { &aiff, "stereo.aif", 2, 44100.0, 24, 1.0f / 8388608.0f },
        { &aiff, "quad.aiff", 4, 48000.0, 16, 1.0f / 32768.0f },
        { &flac, "mono.flac", 1, 44100.0, 16, 1.0f / 32768.0f },
        { &flac, "stereo.flac", 2, 48000.0, 24, 1.0f / 8388608.0f },
        { &flac, "quad.flac", 4, 44100.0, 16, 1.0f / 32768.0f },
        { &ogg, "mono.ogg", 1, 44100.0, 16, 0.1f },
        { &ogg, "stereo.ogg", 2, 48000.0, 16, 0.1f },
        { &ogg, "quad.ogg", 4, 44100.0, 16, 0.1f },
    };

    int loopSamplesAtCallback = -1;
    processor.onTrackLoaded = [&] (int track)
    {
        loaded.push_back (track);
        // Records the loop size at the moment of the callback, which shows whether the rebuild
        // came first.
        loopSamplesAtCallback = processor.loopBuffers[(size_t) track].getNumSamples();
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);

        // Two seconds: two beats at 60 BPM, so one bar of four beats overruns the file and
        // the loop is the whole file.
        const auto length = (int) (2.0 * c.sampleRate);
        const auto audio = channelTones (c.numChannels, length, c.sampleRate);
        const auto file = folder[c.fileName];
        ASSERT_TRUE (write (*c.format, file, audio, c.sampleRate, c.bitsPerSample, 4));

        loaded.clear();
        loopSamplesAtCallback = -1;
        // Track 4 is loaded again in each case, so every load must fully replace the one before
        // it.
        processor.loadTrackFile (4, file);

        const auto& source = processor.sourceBuffers[4];
        ASSERT_EQ (source.getNumChannels(), c.numChannels);
        ASSERT_EQ (source.getNumSamples(), length);
        EXPECT_EQ (processor.trackNames[4], file.getFileNameWithoutExtension());
        EXPECT_EQ (processor.trackFiles[4], file);
        EXPECT_EQ (processor.trackSampleRates[4], c.sampleRate);
        EXPECT_EQ (processor.sourceLengths[4], length);
        EXPECT_EQ (processor.trackBpm[4], 60.0);
        EXPECT_EQ (processor.loopLengths[4], length);
        EXPECT_EQ (processor.loopBuffers[4].getNumChannels(), c.numChannels);
        EXPECT_EQ (processor.loopBuffers[4].getNumSamples(), length);
        EXPECT_EQ (loaded, std::vector<int> { 4 });
        EXPECT_EQ (loopSamplesAtCallback, length) << "the callback comes after the rebuild";

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            float largestDifference = 0.0f;

            // Vorbis, being lossy, is compared away from its start, where its tones settle.
            for (int i = length / 4; i < length; ++i)
                largestDifference = std::max (largestDifference, std::abs (source.getSample (ch, i) - audio.getSample (ch, i)));

            EXPECT_LE (largestDifference, c.tolerance) << "channel " << ch;
        }
    }
}

TEST_F (TrackLoading, TrimsTheLoopToWholeBarsOfTheDetectedTempo)
{
    struct Case
    {
        const char* what;
        int numSamples;
        double sampleRate;
        double bpm; // 0 for a silent file; else the tempo of a click track
        double expectedBpm;
        int expectedLoop;
    };

    // The loop is trimmed to whole bars of four beats at the detected tempo, rounded to the
    // nearest sample. At 100 BPM and 44.1 kHz a beat is 26460 samples and a bar 105840, so 29 bars
    // fit in 3087000, giving 3069360. At 65 BPM one bar is 162830.8, which rounds to 162831. A
    // tempo of 0 keeps the whole file.
    const Case cases[] = {
        { "4.0 s: four beats with error 0", 176400, 44100.0, 0.0, 60.0, 176400 },
        { "2.02 s: four beats' halved error beats three beats", 89082, 44100.0, 0.0, 119.0, 88941 },
        { "3.7 s", 163170, 44100.0, 0.0, 65.0, 162831 },
        { "64 s: 64 beats", 2822400, 44100.0, 0.0, 60.0, 2822400 },
        { "0.25 s: too short for every lag", 11025, 44100.0, 0.0, 0.0, 11025 },
        { "70 s of silence", 3087000, 44100.0, 0.0, 0.0, 3087000 },
        { "70 s of clicks at 100 BPM, 44.1 kHz", 3087000, 44100.0, 100.0, 100.0, 3069360 },
        { "65 s of clicks at 90 BPM, 48 kHz", 3120000, 48000.0, 90.0, 90.0, 3072000 },
    };

    juce::WavAudioFormat wav;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        const auto file = folder["loop.wav"];
        // Cases with no tempo use a silent file; the others use a 16-bit click track at that
        // tempo.
        const auto audio = c.bpm > 0.0 ? clickTrack (1, c.numSamples, c.sampleRate, c.bpm)
                                       : juce::AudioBuffer<float> (1, c.numSamples);

        if (c.bpm > 0.0)
            ASSERT_TRUE (write (wav, file, audio, c.sampleRate, 16));
        else
            ASSERT_TRUE (writeSilentWav (file, c.numSamples, c.sampleRate));

        // Track 0 is loaded again in each case, so each result must replace the one before it.
        processor.loadTrackFile (0, file);

        EXPECT_EQ (processor.sourceLengths[0], c.numSamples);
        EXPECT_EQ (processor.trackBpm[0], c.expectedBpm);
        EXPECT_EQ (processor.loopLengths[0], c.expectedLoop);
        EXPECT_EQ (processor.loopBuffers[0].getNumSamples(), c.expectedLoop);
    }
}

TEST_F (TrackLoading, NamesTheTrackAfterTheFileWithoutItsExtension)
{
    // The basic formats pick a file by its extension; this one takes WAV content under any name.
    processor.formatManager.registerFormat (new AnyNameWavFormat(), false);

    struct Case
    {
        const char* fileName;
        const char* trackName;
    };

    // Only the last extension is dropped, a name without one stays whole, and a name that is only
    // a leading dot plus letters, such as ".wav", keeps its dot.
    const Case cases[] = {
        { "kick.loop.wav", "kick.loop" },
        { "kick", "kick" },
        { ".wav", ".wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = folder[c.fileName];
        ASSERT_TRUE (writeSilentWav (file, 4410, 44100.0));

        processor.loadTrackFile (1, file);

        EXPECT_EQ (processor.trackNames[1], c.trackName);
        EXPECT_EQ (processor.trackFiles[1], file);
    }
}

TEST_F (TrackLoading, ResetsDivisionAndPatternButKeepsCrossfadesGainAndPlayFlag)
{
    prepareLoadedTrack();

    const auto file = folder["next.wav"];
    ASSERT_TRUE (writeSilentWav (file, 176400, 44100.0));

    processor.loadTrackFile (2, file);

    // A load sets the division back to 0 and clears every muted slice.
    EXPECT_EQ (processor.divisionCodes[2], 0);

    for (auto muted : processor.sliceMuted[2])
        EXPECT_FALSE (muted);

    const auto& crossfade = processor.crossfadeSettings[2];
    EXPECT_TRUE (crossfade.enabled);
    EXPECT_EQ (crossfade.fadeInPercent, 25.0f);
    // Fade-out keeps its default of 10%, because prepareLoadedTrack changed only the fade-in.
    EXPECT_EQ (crossfade.fadeOutPercent, 10.0f);
    EXPECT_EQ (processor.trackVolumes[2].load(), 0.37f);

    // A playing track goes on playing, from the start of the new loop.
    EXPECT_TRUE (processor.trackPlaying[2].load());
    EXPECT_EQ (processor.playPositions[2].load(), 0);
    EXPECT_EQ (processor.loopBuffers[2].getNumSamples(), 176400);
    // The new file is silent, so any click left over from the earlier loop would show here.
    EXPECT_EQ (processor.loopBuffers[2].getMagnitude (0, 176400), 0.0f);
    EXPECT_EQ (loaded, std::vector<int> { 2 });
}

TEST_F (TrackLoading, LeavesOtherTracksAlone)
{
    prepareLoadedTrack();
    // Track 2 is snapshotted before track 3 is loaded.
    const TrackState before (processor, 2);

    const auto file = folder["other.wav"];
    ASSERT_TRUE (writeSilentWav (file, 1000, 48000.0));
    processor.loadTrackFile (3, file);

    expectUnchanged (before, processor, 2);
    EXPECT_EQ (processor.sourceBuffers[3].getNumSamples(), 1000);
}

TEST_F (TrackLoading, IgnoresTrackIndicesOutsideTheRange)
{
    int opened = 0;
    // A valid default FakeFile. An out-of-range index must return before the file is even opened,
    // so the counter stays 0.
    processor.formatManager.registerFormat (new FakeFormat ({}, opened), false);
    const auto file = folder["any.fake"];
    ASSERT_TRUE (file.replaceWithText ("fake"));

    for (int track : { 6, -1 })
    {
        processor.loadTrackFile (track, file);
        EXPECT_EQ (opened, 0) << track;
    }

    EXPECT_TRUE (loaded.empty());

    for (size_t t = 0; t < (size_t) numTracks; ++t)
        EXPECT_EQ (processor.sourceBuffers[t].getNumSamples(), 0);

    // Track 5, the last valid index, opens and reports as usual.
    processor.loadTrackFile (5, file);
    EXPECT_EQ (opened, 1);
    EXPECT_EQ (loaded, std::vector<int> { 5 });
}

TEST_F (TrackLoading, FileThatNoFormatTakesLeavesTheTrackAsItWas)
{
    prepareLoadedTrack();
    const TrackState before (processor, 2);

    juce::Random random (7);
    // The cases are random bytes under a .wav name, text under a .txt name, an empty .flac file
    // and a file never created.
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    ASSERT_TRUE (folder["noise.wav"].replaceWithData (noise.getData(), noise.getSize()));
    ASSERT_TRUE (folder["notes.txt"].replaceWithText ("not audio"));
    ASSERT_TRUE (folder["empty.flac"].create());

    for (const auto* name : { "noise.wav", "notes.txt", "empty.flac", "missing.wav" })
    {
        SCOPED_TRACE (name);
        processor.loadTrackFile (2, folder[name]);
        expectUnchanged (before, processor, 2);
        EXPECT_TRUE (loaded.empty());
    }
}

TEST_F (TrackLoading, FileThatCannotBeTakenWholeLeavesTheTrackAsItWas)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        FakeFile file;
    };

    // Each case breaks one FakeFile field. The fields are, in order: channels, length, sample
    // rate, bits, throwHalfWay, fileBytes, throwWhenOpened. The 100-byte case claims one frame
    // more than 8192 frames per byte allow.
    const Case cases[] = {
        { "no channels", { 0, 1000, 44100.0, 32, false } },
        { "more channels than any basic format carries", { 5761, 1000, 44100.0, 32, false } },
        { "samples wider than 32 bits", { 2, 1000, 44100.0, 33, false } },
        { "more samples than an int counts", { 1, (juce::int64) std::numeric_limits<int>::max() + 1, 44100.0, 32, false } },
        { "more sample frames than a file of 100 bytes can hold", { 1, 100 * 8192 + 1, 44100.0, 32, false, 100 } },
        { "a negative length", { 1, -1, 44100.0, 32, false } },
        { "sample rate 0", { 1, 1000, 0.0, 32, false } },
        { "a negative sample rate", { 2, 1000, -44100.0, 32, false } },
        { "sample rate NaN", { 1, 1000, nan, 32, false } },
        { "an infinite sample rate", { 1, 1000, infinity, 32, false } },
        { "no memory half-way through the read", { 1, 100000, 44100.0, 32, true } },
        { "no memory while the format makes the reader", { 1, 1000, 44100.0, 32, false, 1 << 18, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectRefused (c.file);
    }
}

TEST_F (TrackLoading, FileTooLargeForMemoryLeavesTheTrackAsItWas)
{
    // The memory size in megabytes, shifted into bytes.
    const auto memoryBytes = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() << 20;
    ASSERT_GT (memoryBytes, 0) << "the machine's memory size is unknown";

    // The source and its loop, at 4 bytes a sample, take 8 bytes a sample: one sample more
    // than fits in half of the memory. Each copy alone would still be granted.
    const auto samples = memoryBytes / 16 + 1;
    // ceil(samples / INT_MAX) channels, so each channel's length fits in an int. With 2^36 bytes,
    // samples is 2^32 + 1, which gives 3 channels of ceil((2^32 + 1) / 3) = 1431655766 samples.
    // channels × length never falls below samples.
    const auto numChannels = (samples + std::numeric_limits<int>::max() - 1) / std::numeric_limits<int>::max();
    const auto length = (samples + numChannels - 1) / numChannels;

    struct Case
    {
        const char* what;
        FakeFile file;
    };

    // 256 × (2^31 - 1) samples at 4 bytes each is refused on any machine.
    const Case cases[] = {
        { "256 channels of 2^31 - 1 samples: 2 TB", { 256, std::numeric_limits<int>::max(), 44100.0, 32, false } },
        { "just over half of the machine's memory", { (unsigned int) numChannels, length, 44100.0, 32, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectRefused (c.file);
    }
}

TEST_F (TrackLoading, FilesThatWouldStopJuceReadersAreRefused)
{
    prepareLoadedTrack();
    const TrackState before (processor, 2);

    // An AIFF file of 0-bit samples and no sound data chunk: its reader would divide by a
    // frame size of 0 bytes.
    juce::MemoryOutputStream aiff;
    aiff.write ("FORM", 4);
    // 30 bytes: the 4 of "AIFF", the 8 of the COMM chunk header and its 18 bytes of content.
    aiff.writeIntBigEndian (30);
    aiff.write ("AIFFCOMM", 8);
    // 18 bytes: channels (2), frames (4), bits (2) and the 10-byte sample-rate field.
    aiff.writeIntBigEndian (18);
    aiff.writeShortBigEndian (1);     // channels
    aiff.writeIntBigEndian (1000);    // frames
    aiff.writeShortBigEndian (0);     // bits per sample
    const std::uint8_t rate44100[] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    aiff.write (rate44100, sizeof (rate44100));

    // A WAV file of 2000 channels of 32 bits: 8000-byte frames, wider than its reader's
    // buffer, which would never finish reading them.
    juce::MemoryOutputStream wav;
    // Each frame is 2000 × 4 = 8000 bytes; the data holds two frames, 16000 bytes.
    constexpr int numChannels = 2000, frameBytes = numChannels * 4, dataBytes = 2 * frameBytes;
    wav.write ("RIFF", 4);
    // 36 covers "WAVE", the fmt chunk header and its 16 bytes, and the data chunk header.
    wav.writeInt (36 + dataBytes);
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (1);                // PCM
    wav.writeShort (numChannels);
    wav.writeInt (44100);
    // Byte rate is the sample rate times the frame size; the field after it is the frame size
    // itself.
    wav.writeInt (44100 * frameBytes);
    wav.writeShort (frameBytes);
    wav.writeShort (32);
    wav.write ("data", 4);
    wav.writeInt (dataBytes);
    wav.writeRepeatedByte (0, (size_t) dataBytes);

    ASSERT_TRUE (folder["zero-bits.aiff"].replaceWithData (aiff.getData(), aiff.getDataSize()));
    ASSERT_TRUE (folder["wide-frames.wav"].replaceWithData (wav.getData(), wav.getDataSize()));

    for (const auto* name : { "zero-bits.aiff", "wide-frames.wav" })
    {
        SCOPED_TRACE (name);

        // The basic formats do open both files.
        ASSERT_NE (std::unique_ptr<juce::AudioFormatReader> (processor.formatManager.createReaderFor (folder[name])), nullptr);

        processor.loadTrackFile (2, folder[name]);
        expectUnchanged (before, processor, 2);
        EXPECT_TRUE (loaded.empty());
    }
}

TEST_F (TrackLoading, FileWithoutSamplesStillCompletesTheLoad)
{
    prepareLoadedTrack();

    const auto file = folder["empty.wav"];
    ASSERT_TRUE (writeSilentWav (file, 0, 48000.0));

    processor.loadTrackFile (2, file);

    // A file with no samples still completes the load: one channel, zero samples, tempo 0, an
    // empty loop, and the callback fires.
    EXPECT_EQ (processor.sourceBuffers[2].getNumChannels(), 1);
    EXPECT_EQ (processor.sourceBuffers[2].getNumSamples(), 0);
    EXPECT_EQ (processor.trackNames[2], "empty");
    EXPECT_EQ (processor.trackFiles[2], file);
    EXPECT_EQ (processor.trackSampleRates[2], 48000.0);
    EXPECT_EQ (processor.sourceLengths[2], 0);
    EXPECT_EQ (processor.trackBpm[2], 0.0);
    EXPECT_EQ (processor.loopLengths[2], 0);
    EXPECT_EQ (processor.divisionCodes[2], 0);
    EXPECT_EQ (processor.loopBuffers[2].getNumSamples(), 0);
    EXPECT_EQ (loaded, std::vector<int> { 2 });
}

TEST_F (TrackLoading, ReadsFlacWithFramesNarrowerThanAByte)
{
    // JUCE's FLAC reader takes every sample size from 4 bits on, whatever the frame's width.
    struct Case
    {
        const char* what;
        int numChannels, bitsPerSample, numSamples;
        double expectedBpm;
    };

    const Case cases[] = {
        { "mono, 4 bits, 4 s at 44.1 kHz", 1, 4, 176400, 60.0 },
        { "mono, 7 bits", 1, 7, 8000, 0.0 },
        { "stereo, 4 bits", 2, 4, 8000, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Every value the sample size holds, in turn, different on each channel.
        const auto lowest = -(1 << (c.bitsPerSample - 1));
        const auto range = 1 << c.bitsPerSample;
        std::vector<int> values;

        for (int i = 0; i < c.numSamples; ++i)
            for (int ch = 0; ch < c.numChannels; ++ch)
                values.push_back (lowest + (i + 3 * ch) % range);

        const auto content = verbatimFlac (c.numChannels, c.bitsPerSample, 44100, values);
        const auto file = folder["narrow.flac"];
        ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));

        loaded.clear();
        processor.loadTrackFile (3, file);

        const auto& source = processor.sourceBuffers[3];
        ASSERT_EQ (loaded, std::vector<int> { 3 });
        ASSERT_EQ (source.getNumChannels(), c.numChannels);
        ASSERT_EQ (source.getNumSamples(), c.numSamples);
        EXPECT_EQ (processor.trackBpm[3], c.expectedBpm);
        EXPECT_EQ (processor.loopLengths[3], c.numSamples);

        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int i : { 0, 1, 2, 4095, 4096, c.numSamples - 1 })
                EXPECT_NEAR (source.getSample (ch, i), (float) values[(size_t) (i * c.numChannels + ch)] / (float) (range / 2), 1.0e-6f)
                    << "channel " << ch << ", sample " << i;
    }
}

TEST_F (TrackLoading, FlacClaimingMoreSamplesThanItsBytesCanHoldLeavesTheTrackAsItWas)
{
    prepareLoadedTrack();
    const TrackState before (processor, 2);

    // A FLAC file of 42 bytes, no frames, whose header claims 2^20 samples: a FLAC frame
    // packs 65536 samples into 12 bytes at best. (Claims of up to 2^31 - 1 samples in a file
    // this small would make the load allocate and scan gigabytes of silence.)
    constexpr int claimedSamples = 1 << 20;
    // A FLAC header with no sample values that claims claimedSamples samples.
    const auto claim = verbatimFlac (1, 16, 44100, {}, claimedSamples);
    const auto file = folder["claim.flac"];
    ASSERT_TRUE (file.replaceWithData (claim.getData(), claim.getSize()));

    {
        // The reader lives in its own scope so it closes before the load. It shows that JUCE
        // accepts the claim, so the loader must refuse the file by its own check.
        const std::unique_ptr<juce::AudioFormatReader> reader (processor.formatManager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, claimedSamples);
    }

    processor.loadTrackFile (2, file);
    expectUnchanged (before, processor, 2);
    EXPECT_TRUE (loaded.empty());
}

TEST_F (TrackLoading, ReadsFilesOfMoreThan256ChannelsUpToTheWidestFrameItsReaderReads)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    struct Case
    {
        juce::AudioFormat* format;
        const char* fileName;
        int numChannels, bitsPerSample;
    };

    // 5760-byte frames are the widest that JUCE's WAV and AIFF readers read.
    const Case cases[] = {
        { &wav, "300.wav", 300, 16 },
        { &wav, "2880.wav", 2880, 16 },
        { &aiff, "300.aiff", 300, 24 },
        { &aiff, "5760.aiff", 5760, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        constexpr int numSamples = 100;
        const auto audio = channelTones (c.numChannels, numSamples, 44100.0);
        const auto file = folder[c.fileName];

        {
            // writeFromAudioSampleBuffer() converts through a table of 256 channels; the
            // writers themselves take any number as whole-scale ints.
            std::vector<std::vector<int>> samples ((size_t) c.numChannels);
            std::vector<const int*> channels;

            for (int ch = 0; ch < c.numChannels; ++ch)
            {
                for (int i = 0; i < numSamples; ++i)
                    samples[(size_t) ch].push_back (juce::roundToInt (audio.getSample (ch, i) * (float) (1 << 30)) * 2);

                channels.push_back (samples[(size_t) ch].data());
            }

            // A null pointer ends the channel list that AudioFormatWriter::write takes.
            channels.push_back (nullptr);

            auto stream = file.createOutputStream();
            ASSERT_NE (stream, nullptr);
            const std::unique_ptr<juce::AudioFormatWriter> writer (c.format->createWriterFor (stream.get(), 44100.0, (unsigned int) c.numChannels,
                                                                                              c.bitsPerSample, {}, 0));
            ASSERT_NE (writer, nullptr);
            // The writer now owns the stream; releasing it keeps the stream from being deleted
            // twice.
            stream.release();
            ASSERT_TRUE (writer->write (channels.data(), numSamples));
        }

        processor.loadTrackFile (1, file);

        const auto& source = processor.sourceBuffers[1];
        ASSERT_EQ (source.getNumChannels(), c.numChannels);
        ASSERT_EQ (source.getNumSamples(), numSamples);

        // One step of the written bit depth; with 8 bits that is 1/128.
        const auto tolerance = 1.0f / (float) (1 << (c.bitsPerSample - 1));

        for (int ch : { 0, 1, c.numChannels / 2, c.numChannels - 1 })
            for (int i : { 0, 17, numSamples - 1 })
                EXPECT_NEAR (source.getSample (ch, i), audio.getSample (ch, i), tolerance) << "channel " << ch << ", sample " << i;
    }
}

#if defined(__linux__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__) \
    && ! defined(TOLVANE_TESTS_USE_ASAN) && ! defined(TOLVANE_TESTS_USE_TSAN)
 #include <sys/resource.h>
 #include <sys/wait.h>
 #include <unistd.h>

TEST_F (TrackLoading, MetadataChunkLargerThanTheMemoryLeftIsNeverRead)
{
    // A valid WAV file with a 16 MB "Trkn" chunk, which JUCE's WAV reader would read into
    // memory while it is made. The child caps its address space 4 MB above what it uses:
    // the load must take the samples without ever reading the chunk.
    prepareLoadedTrack();
    const auto file = folder["metadata.wav"];
    // Mono 16-bit at 44.1 kHz, so the 2000 data bytes hold 1000 samples, the sourceLength checked
    // below.
    const auto content = ChunkFile().chunk ("fmt ", wavFormat (1, 44100, 16)).chunk ("Trkn", juce::MemoryBlock (16 << 20, true))
                                    .chunk ("data", sampleBytes (2000)).wav();
    ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));

    // Forking confines the address-space cap to the child, and the test runner goes on in the
    // parent.
    const auto pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        const auto pageSize = (rlim_t) sysconf (_SC_PAGESIZE);
        // The first field of /proc/self/statm is the process's total size in pages.
        const auto pagesInUse = (rlim_t) juce::File ("/proc/self/statm").loadFileAsString().getLargeIntValue();

        rlimit limit {};
        getrlimit (RLIMIT_AS, &limit);
        // The cap allows 4 MB more than the process uses now, which is far less than the 16 MB
        // chunk.
        limit.rlim_cur = pagesInUse * pageSize + (4u << 20);
        setrlimit (RLIMIT_AS, &limit);

        try
        {
            processor.loadTrackFile (2, file);
        }
        catch (...)
        {
            // Exit codes: 2 means an exception escaped the load, 1 means a wrong result, and 0
            // means the file loaded. _exit skips the forked copy's exit handlers and static
            // destructors.
            _exit (2);
        }

        const TrackState after (processor, 2);
        _exit (after.file == file && after.sourceLength == 1000 && loaded == std::vector<int> { 2 } ? 0 : 1);
    }

    int status = 0;
    waitpid (pid, &status, 0);
    // A child killed by a signal, such as on a failed allocation outside any exception, does not
    // count as exited.
    ASSERT_TRUE (WIFEXITED (status)) << "the child crashed";
    EXPECT_NE (WEXITSTATUS (status), 2) << "an exception left the load";
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the file was not loaded";
}
#endif
