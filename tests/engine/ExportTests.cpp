/*
 * Checks how TolvaneProcessor's exportMixToWav renders loaded tracks into one WAV file: which
 * tracks count, the file's format, rate and length, how source channels reach left and right, how
 * muted slices fall silent, clipping, and that a failed export leaves the disk as it was. The load
 * helper fills source buffers with position-dependent values from sourceValue, so each test can
 * recompute the expected mix sample by sample. readWav reads every written file back through
 * JUCE's WAV reader and also walks its raw RIFF chunks. The Export fixture gives each test a fresh
 * temporary folder and processor. Tests whose exports must fail compare snapshot results taken
 * before and after, while FileSizeLimit and a forked child with a capped address space stand in
 * for a full disk and exhausted memory.
 */
#include <gtest/gtest.h>

#include "TolvaneProcessor.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
    /** One step of a 24-bit sample read back as float; written samples may be off by one. */
    constexpr float quantum = 1.0f / 8388608.0f;
    // Two steps of slack, so the one-step rounding that writing may introduce never fails a
    // comparison.
    constexpr float tolerance = 2.0f * quantum;

    /** A source sample that differs between tracks, channels and neighbouring positions
        and is never 0, so a sample that goes missing or lands in the wrong place shows. */
    float sourceValue (int track, int channel, int sample)
    {
        // The index term cycles through 31 values, giving magnitudes from 0.05 to 0.35. For
        // example, track 0, channel 1, sample 2 gives (14 + 3) % 31 = 17 and a magnitude of 0.22.
        const auto magnitude = 0.05f + 0.01f * (float) ((sample * 7 + channel * 3 + track * 5) % 31);
        // The sign alternates with the sample index, so neighbouring samples differ by at least
        // 0.1 and a shift of one sample always shows.
        return sample % 2 == 0 ? magnitude : -magnitude;
    }

    // Replaces the track's source buffer with sourceValue data and sets its sample rate; these are
    // the two per-track fields the tests set to load a track.
    void load (TolvaneProcessor& processor, int track, int numChannels, int numSamples, double sampleRate)
    {
        const auto t = (size_t) track;
        juce::AudioBuffer<float> source (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int j = 0; j < numSamples; ++j)
                source.setSample (c, j, sourceValue (track, c, j));

        processor.sourceBuffers[t] = std::move (source);
        processor.trackSampleRates[t] = sampleRate;
    }

    /** What a written file holds, as JUCE's WAV reader sees it. */
    struct WavContents
    {
        int bitsPerSample = 0;
        bool floatingPoint = false;
        int numChannels = 0;
        double sampleRate = 0.0;
        juce::int64 length = 0;
        juce::AudioBuffer<float> samples;
        std::vector<std::string> chunks; /**< the ids of the chunks inside RIFF WAVE */
    };

    // Returns the ids of the top-level chunks in file order, or an empty list when the header is
    // not RIFF WAVE.
    std::vector<std::string> riffWaveChunks (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        const auto* bytes = static_cast<const char*> (data.getData());
        const auto size = data.getSize();

        // The first twelve bytes hold the RIFF id, the size field and the WAVE form type.
        if (size < 12 || std::string (bytes, 4) != "RIFF" || std::string (bytes + 8, 4) != "WAVE")
            return {};

        std::vector<std::string> ids;

        // The loop stops as soon as a full eight-byte chunk header no longer fits.
        for (size_t pos = 12; pos + 8 <= size;)
        {
            ids.emplace_back (bytes + pos, 4);
            // Each chunk header is a four-byte id followed by the body's length as a little-endian
            // four-byte integer.
            const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + pos + 4);
            // Bodies of odd length are followed by one pad byte, so a 3-byte body advances pos by
            // 8 + 3 + 1 = 12.
            pos += 8 + length + (length & 1);
        }

        return ids;
    }

    std::optional<WavContents> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // On success the reader owns the released stream; the true argument has the stream deleted
        // if opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        // Null when the file is missing or not a WAV JUCE can parse; callers treat this as no
        // export written.
        if (reader == nullptr)
            return std::nullopt;

        WavContents contents;
        contents.bitsPerSample = (int) reader->bitsPerSample;
        contents.floatingPoint = reader->usesFloatingPointData;
        contents.numChannels = (int) reader->numChannels;
        contents.sampleRate = reader->sampleRate;
        contents.length = reader->lengthInSamples;
        contents.samples.setSize (contents.numChannels, (int) contents.length);
        // Reads the whole file into samples; the two trues request both the left and right
        // channels.
        reader->read (&contents.samples, 0, (int) contents.length, 0, true, true);
        // Chunk ids come from a second, raw read of the same file.
        contents.chunks = riffWaveChunks (file);
        return contents;
    }

    /** Compares every sample of both channels with expected (channel, sample) and
        reports the first difference beyond 24-bit quantisation. */
    void expectSamples (const WavContents& wav, const std::function<float (int, int)>& expected)
    {
        // An ASSERT inside a void helper returns from the helper only, so the calling test carries
        // on after this failure.
        ASSERT_EQ (wav.numChannels, 2);

        for (int c = 0; c < 2; ++c)
        {
            for (int j = 0; j < wav.samples.getNumSamples(); ++j)
            {
                const auto want = expected (c, j);
                const auto got = wav.samples.getSample (c, j);

                // Stopping at the first mismatch keeps one misaligned export from flooding the log
                // with thousands of failures.
                if (std::abs (got - want) > tolerance)
                {
                    ADD_FAILURE() << "channel " << c << ", sample " << j << ": got " << got << ", expected " << want;
                    return;
                }
            }
        }
    }

    /** Every file and folder below a folder, hidden ones included, with each file's bytes. */
    std::map<std::string, std::string> snapshot (const juce::File& folder)
    {
        std::map<std::string, std::string> entries;

        // The keys go into an ordered map, so iteration order does not matter, and comparing two
        // snapshots compares paths, folder markers and contents all at once.
        for (const auto& entry : std::filesystem::recursive_directory_iterator (folder.getFullPathName().toStdString()))
        {
            const auto path = entry.path().string();
            // Folders map to a marker, so an empty folder still appears, and a file replaced by a
            // folder (or the reverse) changes the snapshot.
            entries[path] = entry.is_directory() ? "<folder>" : juce::File (path).loadFileAsString().toStdString();
        }

        return entries;
    }

    /** Caps the size of any file this process writes, as a full disk would, for its lifetime. */
    class FileSizeLimit
    {
    public:
        // Lowers only the soft limit and keeps the hard limit as found, so the destructor can
        // restore both.
        explicit FileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &previous);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN); // fail the write instead of ending the process

            auto limit = previous;
            limit.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &limit);
        }

        ~FileSizeLimit()
        {
            // The limit is lifted before the default handler returns, so no later write can exceed
            // it while SIGXFSZ would end the process.
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        // The limits in force at construction, which the destructor restores.
        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };

    // Fixture giving each test an empty temporary folder and a default-constructed processor;
    // TearDown removes the folder along with everything the test wrote.
    class Export : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Named after the test and the process: ctest runs tests side by side.
            const auto* test = testing::UnitTest::GetInstance()->current_test_info();
            // getNonexistentChildFile changes the name if it is already taken, so createDirectory
            // below always works on a fresh path.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("tolvane-export-" + juce::String (test->name()) + "-"
                                                       + juce::String ((int) getpid()),
                                                   {},
                                                   false);
            // A fatal failure in SetUp skips the test body.
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        // Each call returns the same path, so a test can export, read back and compare it
        // repeatedly.
        juce::File target() const { return folder.getChildFile ("Tolvane_export.wav"); }

        /** Exports to the default target and reads the file back. */
        WavContents exportAndRead()
        {
            processor.exportMixToWav (target());
            auto wav = readWav (target());

            // Returning an empty WavContents makes the caller's length and channel checks fail
            // too, instead of reading data that is not there.
            if (! wav.has_value())
            {
                ADD_FAILURE() << "no readable WAV file written";
                return {};
            }

            return std::move (*wav);
        }

        // Created in SetUp and removed in TearDown.
        juce::File folder;
        TolvaneProcessor processor;
    };
} // namespace

//==============================================================================
TEST_F (Export, NothingLoadedNeitherCreatesNorDeletesTheTarget)
{
    // Rates, divisions and flags without samples do not make a track count.
    processor.trackSampleRates[2] = 48000.0;
    // Track 2 gets a rate, a division and a muted slice but no samples, so only the missing source
    // can keep it out of the mix.
    processor.divisionCodes[2] = 3;
    processor.sliceMuted[2][1] = true;

    // With no track loaded, the test expects no file at all, not an empty or header-only WAV.
    processor.exportMixToWav (target());
    EXPECT_FALSE (target().exists());

    // A target that already exists must keep its exact text when there is nothing to export.
    ASSERT_TRUE (target().replaceWithText ("an earlier export"));
    processor.exportMixToWav (target());
    EXPECT_EQ (target().loadFileAsString(), "an earlier export");
}

TEST_F (Export, FileIs24BitStereoWaveAsLongAsTheLongestSourceAtItsFirstTracksRate)
{
    // One track to load: its index, channel count, length in samples and rate.
    struct Loaded
    {
        int track, numChannels, numSamples;
        double sampleRate;
    };

    struct Case
    {
        const char* name;
        std::vector<Loaded> tracks;
        // Expected length of the written file in samples, and below it the expected rate.
        juce::int64 length;
        double sampleRate;
    };

    // The cases expect the length of the longest source. For the rate, tracks are scanned by
    // index: a strictly longer track takes over, but it sets the rate only if its own rate is
    // positive, and with no positive rate the file is at 44100. In the third case, track 2 (2000
    // samples, rate 0) keeps the 48000 from track 0, and track 4, being no longer, changes
    // nothing.
    const Case cases[] = {
        { "longest track sets the rate", { { 0, 2, 44100, 44100.0 }, { 3, 2, 96000, 48000.0 } }, 96000, 48000.0 },
        { "lower index wins among equal lengths",
          { { 0, 2, 5000, 96000.0 }, { 1, 2, 100000, 44100.0 }, { 2, 1, 100000, 48000.0 }, { 5, 2, 99999, 22050.0 } },
          100000,
          44100.0 },
        { "longest track of unknown rate keeps the rate found before",
          { { 0, 2, 1000, 48000.0 }, { 2, 2, 2000, 0.0 }, { 4, 2, 2000, 96000.0 } },
          2000,
          48000.0 },
        { "no known rate", { { 4, 1, 500, 0.0 }, { 5, 2, 300, -1.0 } }, 500, 44100.0 },
        { "mono file only", { { 5, 1, 10, 8000.0 } }, 10, 8000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh processor per case, so the tracks loaded for one case do not leak into the next.
        TolvaneProcessor fresh;

        for (const auto& t : c.tracks)
            load (fresh, t.track, t.numChannels, t.numSamples, t.sampleRate);

        // Every case overwrites the same target, so readWav sees only this case's file.
        fresh.exportMixToWav (target());
        const auto wav = readWav (target());
        ASSERT_TRUE (wav.has_value());

        EXPECT_EQ (wav->bitsPerSample, 24);
        EXPECT_FALSE (wav->floatingPoint);
        EXPECT_EQ (wav->numChannels, 2);
        EXPECT_EQ (wav->sampleRate, c.sampleRate);
        EXPECT_EQ (wav->length, c.length);

        // RIFF WAVE with a format chunk, the samples and at most padding: no metadata.
        EXPECT_EQ (std::count (wav->chunks.begin(), wav->chunks.end(), "fmt "), 1);
        EXPECT_EQ (std::count (wav->chunks.begin(), wav->chunks.end(), "data"), 1);

        // JUNK is accepted as padding a writer may put before the data; any other id fails and is
        // printed.
        for (const auto& id : wav->chunks)
            EXPECT_TRUE (id == "fmt " || id == "data" || id == "JUNK") << id;
    }
}

// The expected mix adds both sources at the same index j, so neither is resampled to the file's
// rate. Each part stays within 0.35, so their sum stays below the clipping level.
TEST_F (Export, ShorterTrackPlaysItsSamplesUnchangedAndThenFallsSilent)
{
    load (processor, 0, 2, 44100, 44100.0);
    load (processor, 3, 2, 96000, 48000.0);

    const auto wav = exportAndRead();
    ASSERT_EQ (wav.length, 96000);

    expectSamples (wav, [] (int c, int j)
                   { return (j < 44100 ? sourceValue (0, c, j) : 0.0f) + sourceValue (3, c, j); });
}

// A mono source must reach both sides. A source with more channels contributes only channels 0 and
// 1, and the 4-channel case checks that channels 2 and 3 are left out.
TEST_F (Export, FirstTwoSourceChannelsReachLeftAndRightAndMonoReachesBoth)
{
    struct Case
    {
        int numChannels;
        int leftSource, rightSource;
    };

    for (const auto& c : { Case { 1, 0, 0 }, Case { 2, 0, 1 }, Case { 4, 0, 1 } })
    {
        SCOPED_TRACE (c.numChannels);
        TolvaneProcessor fresh;
        load (fresh, 2, c.numChannels, 3000, 44100.0);

        fresh.exportMixToWav (target());
        const auto wav = readWav (target());
        ASSERT_TRUE (wav.has_value());

        expectSamples (*wav, [&c] (int channel, int j)
                       { return sourceValue (2, channel == 0 ? c.leftSource : c.rightSource, j); });
    }
}

TEST_F (Export, MutedSlicesFollowTheGridOverTheWholeSource)
{
    struct Range
    {
        int start, end; /**< silent source samples, end excluded */
    };

    struct Case
    {
        const char* name;
        int numSamples;
        int divisionCode;
        std::vector<int> muted;
        std::vector<Range> silent;
    };

    // The expected ranges follow this rule: slice length is numSamples divided by the slice count,
    // rounded down; slice s starts at s times that length; the last slice runs to the end. For
    // example, 103 samples at code 2 (4 slices) give slices of 25, so slice 3 covers 75 to 103.
    // 1600 samples at code 4 give slices of 100, so slices 4 and 5 cover 400 to 600. Muting a
    // slice past an unknown code's single slice silences nothing.
    const Case cases[] = {
        // The grid spans the whole 163,170 samples, not the 162,831-sample loop, whose
        // slice 1 would be 40,707 to 81,413.
        { "1/4 of 163,170 samples, slice 1", 163170, 2, { 1 }, { { 40792, 81584 } } },
        { "last slice takes the remainder", 103, 2, { 3 }, { { 75, 103 } } },
        { "two neighbouring slices", 1600, 4, { 4, 5 }, { { 400, 600 } } },
        { "1 Bar mutes everything", 1000, 0, { 0 }, { { 0, 1000 } } },
        { "unknown code is one slice", 1000, 9, { 1, 2 }, {} },
        { "unknown code, slice 0", 1000, -1, { 0 }, { { 0, 1000 } } },
        // Fewer samples than slices: sample j is slice j, later slices hold nothing.
        { "100 samples at 1/128", 100, 7, { 0, 50, 99, 100, 127 }, { { 0, 1 }, { 50, 51 }, { 99, 100 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TolvaneProcessor fresh;
        load (fresh, 4, 2, c.numSamples, 44100.0);
        // A loop length shorter than the source, showing that the export grid ignores it and
        // divides the whole source.
        fresh.loopLengths[4] = 162831;
        fresh.divisionCodes[4] = c.divisionCode;

        // Slices beyond the grid's count may be flagged as well; they must silence nothing.
        for (auto slice : c.muted)
            fresh.sliceMuted[4][(size_t) slice] = true;

        fresh.exportMixToWav (target());
        const auto wav = readWav (target());
        ASSERT_TRUE (wav.has_value());
        // Muting never shortens the file: its length stays the source length.
        ASSERT_EQ (wav->length, c.numSamples);

        expectSamples (*wav, [&c] (int channel, int j)
                       {
                           for (const auto& range : c.silent)
                               if (j >= range.start && j < range.end)
                                   return 0.0f;

                           return sourceValue (4, channel, j);
                       });
    }
}

// Over the first 500 samples the sums are +2 and -2, beyond full scale; after that they are
// exactly ±1, so both halves must come out at the same clipped values.
TEST_F (Export, SumsBeyondFullScaleAreClippedAtFullScale)
{
    // Track 0 at +1 left and -1 right throughout, track 1 the same over the first half.
    for (auto [track, numSamples] : { std::pair { 0, 1000 }, std::pair { 1, 500 } })
    {
        // Filled directly rather than through load, because the test needs exactly ±1.
        juce::AudioBuffer<float> source (2, numSamples);
        juce::FloatVectorOperations::fill (source.getWritePointer (0), 1.0f, numSamples);
        juce::FloatVectorOperations::fill (source.getWritePointer (1), -1.0f, numSamples);
        processor.sourceBuffers[(size_t) track] = std::move (source);
        processor.trackSampleRates[(size_t) track] = 44100.0;
    }

    const auto wav = exportAndRead();
    ASSERT_EQ (wav.length, 1000);

    // The largest positive 24-bit sample is one step short of 1.
    expectSamples (wav, [] (int c, int) { return c == 0 ? 1.0f - quantum : -1.0f; });
}

// Three exports made under different mixer, fade and transport states must produce byte-identical
// files.
TEST_F (Export, GainsCrossfadesAndTransportChangeNothing)
{
    load (processor, 0, 2, 20000, 44100.0);
    load (processor, 4, 1, 15000, 44100.0);
    processor.divisionCodes[0] = 2;
    processor.sliceMuted[0][1] = true;
    processor.divisionCodes[4] = 3;
    processor.sliceMuted[4][0] = true;
    processor.sliceMuted[4][5] = true;
    // A loop length and a rebuilt loop shape playback for track 0; building them before the first
    // export means any effect they had on export would already show in plain.
    processor.loopLengths[0] = 15000;
    processor.rebuildTrackBuffers();

    const auto plain = folder.getChildFile ("plain.wav");
    processor.exportMixToWav (plain);

    for (int t = 0; t < numTracks; ++t)
    {
        // Zero track and master volume would silence a mix that used them, and 50 % fades with an
        // S curve would change its samples.
        processor.setTrackVolume (t, 0.0f);
        processor.setFadeInLength (t, 50.0f);
        processor.setFadeOutLength (t, 50.0f);
        processor.setFadeInCurve (t, sCurve);
        processor.setCrossfadeEnabled (t, true);
        // Exporting while tracks play, and again after they stop, checks that playback state
        // leaves the file unchanged.
        processor.playTrack (t);
    }

    processor.setMasterVolume (0.0f);

    const auto changed = folder.getChildFile ("changed.wav");
    processor.exportMixToWav (changed);

    for (int t = 0; t < numTracks; ++t)
        processor.stopTrack (t);

    const auto stopped = folder.getChildFile ("stopped.wav");
    processor.exportMixToWav (stopped);

    // Checked first, so the comparisons below rest on a real file.
    ASSERT_TRUE (plain.existsAsFile());
    EXPECT_TRUE (plain.hasIdenticalContentTo (changed));
    EXPECT_TRUE (plain.hasIdenticalContentTo (stopped));
}

// Exporting over an existing file must leave exactly the reference bytes, whether the old file was
// shorter or much longer than the new one.
TEST_F (Export, ExistingFileIsReplacedByTheNewExportAlone)
{
    load (processor, 2, 2, 1000, 48000.0);

    const auto reference = folder.getChildFile ("reference.wav");
    processor.exportMixToWav (reference);
    ASSERT_TRUE (reference.existsAsFile());

    // A shorter and a longer old file: neither may leave bytes before or after the new one.
    for (const auto& old : { juce::String ("x"), juce::String::repeatedString ("an earlier export ", 100000) })
    {
        SCOPED_TRACE (old.length());
        // The long text is about 1.8 million characters, against a reference of 1000 stereo 24-bit
        // samples, which is 6000 sample bytes plus a header.
        ASSERT_TRUE (target().replaceWithText (old));

        processor.exportMixToWav (target());

        EXPECT_TRUE (target().hasIdenticalContentTo (reference));
        // The two entries are reference.wav and the target.
        EXPECT_EQ (snapshot (folder).size(), 2u); // no temporary file left beside them
    }
}

// Each case sets up a target the export cannot write, then checks that the case's folder, hidden
// entries included, is byte for byte unchanged afterwards.
TEST_F (Export, FailedExportLeavesEverythingAsItWas)
{
    struct Case
    {
        const char* name;
        std::function<juce::File (const juce::File& folder, TolvaneProcessor&)> prepare; /**< returns the target */
    };

    // In the rate case, only the sample rate stops the export, and an earlier file sits at the
    // target and must survive.
    const Case cases[] = {
        { "folder is a regular file",
          [] (const juce::File& f, TolvaneProcessor&)
          {
              f.getChildFile ("notes.txt").replaceWithText ("notes");
              return f.getChildFile ("notes.txt").getChildFile ("Tolvane_export.wav");
          } },
        { "folder is missing",
          [] (const juce::File& f, TolvaneProcessor&) { return f.getChildFile ("missing").getChildFile ("Tolvane_export.wav"); } },
        { "target is an empty folder",
          [] (const juce::File& f, TolvaneProcessor&)
          {
              f.getChildFile ("Tolvane_export.wav").createDirectory();
              return f.getChildFile ("Tolvane_export.wav");
          } },
        { "target is a folder with a file",
          [] (const juce::File& f, TolvaneProcessor&)
          {
              f.getChildFile ("Tolvane_export.wav").getChildFile ("inside.txt").create();
              return f.getChildFile ("Tolvane_export.wav");
          } },
        { "rate too high for a WAV header, existing file",
          [] (const juce::File& f, TolvaneProcessor& p)
          {
              p.trackSampleRates[0] = 4.0e9;
              f.getChildFile ("Tolvane_export.wav").replaceWithText ("an earlier export");
              return f.getChildFile ("Tolvane_export.wav");
          } },
        { "empty path", [] (const juce::File&, TolvaneProcessor&) { return juce::File(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TolvaneProcessor fresh;
        load (fresh, 0, 2, 2000, 44100.0);

        // Each case gets its own subfolder named after it, so snapshots cover only that case's
        // files.
        const auto caseFolder = folder.getChildFile (c.name);
        ASSERT_TRUE (caseFolder.createDirectory());
        // prepare may also change the processor, as the rate case does, before the snapshot is
        // taken.
        const auto chosen = c.prepare (caseFolder, fresh);
        // Taken after prepare, so the files it creates are part of the expected state.
        const auto before = snapshot (caseFolder);

        fresh.exportMixToWav (chosen);

        EXPECT_EQ (snapshot (caseFolder), before);
    }
}

// Exports once without a limit to learn the full size, then exports again under file size caps too
// small for the whole file, expecting the old target and the rest of the folder unchanged.
TEST_F (Export, FullDiskKeepsTheExistingFile)
{
    load (processor, 1, 2, 100000, 44100.0);

    const auto reference = folder.getChildFile ("reference.wav");
    processor.exportMixToWav (reference);
    // 100000 stereo samples of 3 bytes each make 600000 data bytes, so with the header the file is
    // larger than 600000.
    const auto fullSize = reference.getSize();
    ASSERT_GT (fullSize, 600000);
    // Deleted so that the reference plays no part in the snapshots below.
    ASSERT_TRUE (reference.deleteFile());

    // Room for the header only, and room for all but the last byte.
    for (auto limit : { (rlim_t) 4096, (rlim_t) fullSize - 1 })
    {
        SCOPED_TRACE (limit);
        // Rewritten each round, so both limits start from the same old file.
        ASSERT_TRUE (target().replaceWithText ("an earlier export"));
        const auto before = snapshot (folder);

        {
            // The inner braces lift the limit and restore the signal handler before the snapshot
            // and any later writes run.
            const FileSizeLimit diskFull (limit);
            processor.exportMixToWav (target());
        }

        EXPECT_EQ (snapshot (folder), before);
    }
}

#if defined(__linux__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #include <sys/wait.h>

// Runs the export in a forked child, so the address-space cap and any abnormal ending stay out of
// the test process.
TEST_F (Export, MixTooLargeForMemoryKeepsTheExistingFile)
{
    ASSERT_TRUE (target().replaceWithText ("an earlier export"));
    const auto before = snapshot (folder);

    // A 1 GiB source, never touched, whose 2 GiB mix cannot be allocated once the
    // address space is capped. The child reports whether the export returned.
    const auto pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        TolvaneProcessor child;
        // With clearExtraSpace false, the 2^28 floats (4 bytes each, 1 GiB) are left unwritten.
        child.sourceBuffers[0].setSize (1, 1 << 28, false, false, true);
        child.trackSampleRates[0] = 44100.0;

        rlimit limit {};
        getrlimit (RLIMIT_AS, &limit);
        // 1536 MiB of address space: the 1 GiB source already fits, but a stereo mix of the same
        // length, 2 GiB, does not.
        limit.rlim_cur = 1536ull << 20;
        setrlimit (RLIMIT_AS, &limit);

        // _exit skips static destructors and gtest's teardown in this forked copy of the test
        // process; reaching it shows that the export returned.
        child.exportMixToWav (target());
        _exit (0);
    }

    int status = 0;
    waitpid (pid, &status, 0);
    // A signal or abort during the failed allocation ends the child without WIFEXITED being true.
    ASSERT_TRUE (WIFEXITED (status)) << "the export did not return";
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_EQ (snapshot (folder), before);
}
#endif
