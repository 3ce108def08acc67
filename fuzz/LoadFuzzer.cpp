// libFuzzer target: every input becomes an audio file that is loaded into a track.
//
// The first byte chooses the file's extension (byte % 4: .wav, .aiff, .flac, .ogg), and
// with it the format that reads it unless the file starts as a RIFF, RF64 or FORM
// container, and the track (byte / 4 % 6); the rest is the file.
//
//   tolvane_load_fuzzer --write-seeds=DIR   writes a seed corpus to DIR and exits: small
//                                           WAV, AIFF, FLAC and Ogg files, WAV and AIFF
//                                           files with every metadata chunk that JUCE's
//                                           readers parse, empty ones too, and RF64, FLAC,
//                                           chained Ogg and Ogg-in-WAV files that JUCE's
//                                           writers do not make
//   tolvane_load_fuzzer [libFuzzer flags] CORPUS...
//
// fuzz/load.dict holds the four formats' chunk names and field values; scripts/fuzz.sh
// builds the target and runs it with that dictionary.

#include "../tests/engine/AudioFileFixtures.h"
#include "TolvaneProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
    using namespace AudioFileFixtures;

    const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg" };
    constexpr int numExtensions = 4;
    enum Extension { wav, aiff, flac, ogg };

    // Files may claim any length in their headers, and loading reads them whole and times
    // them. Readers that claim more than this are turned away, so that runs spend their time
    // in the parsing of headers and containers rather than in decoding and tempo detection.
    constexpr juce::int64 maxSamplesPerChannel = 1 << 12;
    constexpr juce::int64 maxSamples = 1 << 14;

    /** One of the basic formats, whose readers are turned away when they claim more samples
        than the limits above: to loading they are files that no format opens. */
    class CappedFormat final : public juce::AudioFormat
    {
    public:
        explicit CappedFormat (juce::AudioFormat* formatToWrap)
            : AudioFormat (formatToWrap->getFormatName(), formatToWrap->getFileExtensions()), format (formatToWrap)
        {
        }

        bool canHandleFile (const juce::File& file) override  { return format->canHandleFile (file); }
        juce::Array<int> getPossibleSampleRates() override    { return format->getPossibleSampleRates(); }
        juce::Array<int> getPossibleBitDepths() override      { return format->getPossibleBitDepths(); }
        bool canDoStereo() override                           { return format->canDoStereo(); }
        bool canDoMono() override                             { return format->canDoMono(); }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
        {
            std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (in, deleteStreamIfOpeningFails));

            if (reader == nullptr)
                return nullptr;

            // Lengths of any sign and channel counts of up to 2^32 - 1: no product is taken.
            const auto length = reader->lengthInSamples;

            if (length <= maxSamplesPerChannel && (length <= 0 || (juce::int64) reader->numChannels <= maxSamples / length))
                return reader.release();

            if (! deleteStreamIfOpeningFails)
                reader->input = nullptr;

            return nullptr;
        }

        using juce::AudioFormat::createWriterFor;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }

    private:
        std::unique_ptr<juce::AudioFormat> format;
    };

    /** In the temporary folder (TMPDIR): libFuzzer ends its processes without running static
        destructors, so scripts/fuzz.sh points TMPDIR into its run folder, which it clears
        before every run. */
    const TemporaryFolder& workFolder()
    {
        static const TemporaryFolder folder;
        return folder;
    }

    //==============================================================================
    struct Seed
    {
        juce::String name;
        int extension;
        juce::MemoryBlock content;
    };

    /** A file that one of JUCE's writers makes, with the metadata given. */
    juce::MemoryBlock written (int extension, int numChannels, double sampleRate, int bitsPerSample, int numSamples,
                               const juce::StringPairArray& metadata = {})
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto* format = formats.findFormatForFileExtension (extensions[extension]);
        const auto file = workFolder()[juce::String ("seed") + extensions[extension]];
        juce::MemoryBlock content;

        if (format == nullptr
            || ! write (*format, file, clickTrack (numChannels, numSamples, sampleRate, 120.0), sampleRate, bitsPerSample, 0, metadata)
            || ! file.loadFileAsData (content))
            return {};

        return content;
    }

    std::vector<Seed> makeSeeds()
    {
        std::vector<Seed> seeds;
        const auto add = [&seeds] (const char* name, int extension, juce::MemoryBlock content)
        {
            seeds.push_back ({ name, extension, std::move (content) });
        };

        // Short files at low rates keep the seeds small: 2000 samples at 4 kHz are half a
        // second, which the whole-beat fit takes; 4000 samples at 50 Hz are 80 seconds,
        // which only the envelope autocorrelation can time.
        add ("wav-mono-16", wav, written (wav, 1, 4000.0, 16, 2000));
        add ("wav-stereo-24", wav, written (wav, 2, 22050.0, 24, 300));
        add ("wav-long-8", wav, written (wav, 1, 50.0, 8, 4000));
        add ("wav-quad-32", wav, written (wav, 4, 8000.0, 32, 500));
        add ("aiff-stereo-16", aiff, written (aiff, 2, 8000.0, 16, 1000));
        add ("aiff-long-24", aiff, written (aiff, 1, 50.0, 24, 4000));
        add ("flac-mono-16", flac, written (flac, 1, 4000.0, 16, 2000));
        add ("flac-stereo-24", flac, written (flac, 2, 11025.0, 24, 2000));
        add ("ogg-mono", ogg, written (ogg, 1, 8000.0, 16, 2000));
        add ("ogg-stereo", ogg, written (ogg, 2, 22050.0, 16, 2000));

        // Every metadata chunk that the readers parse, as JUCE's writers write them.
        add ("wav-metadata", wav, written (wav, 2, 8000.0, 16, 300, wavMetadataForEveryChunk()));
        add ("aiff-metadata", aiff, written (aiff, 2, 8000.0, 16, 300, aiffMetadataForEveryChunk()));

        // Every chunk the WAV reader knows, empty, then ones with contents of each kind.
        const char* const wavChunks[] = { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" };
        ChunkFile emptyWav;
        emptyWav.chunk ("fmt ", wavFormat (1, 8000, 16)).chunk ("data", sampleBytes (400));

        for (const auto* id : wavChunks)
            emptyWav.chunk (id, {});

        emptyWav.chunk ("smpl", Fields().zeros (28).u32 (1).zeros (28))
                .chunk ("cue ", Fields().u32 (1).zeros (24))
                .chunk ("LIST", Fields().text ("adtllabl").u32 (8).u32 (1).text ("cue").u8 (0)
                                        .text ("note").u32 (6).u32 (1).text ("n").u8 (0)
                                        .text ("ltxt").u32 (22).u32 (1).u32 (100).text ("rgn ").zeros (8).text ("r").u8 (0))
                .chunk ("LIST", Fields().text ("INFOINAM").u32 (5).text ("loop").u8 (0))
                .chunk ("iXML", Fields().text ("<?xml version=\"1.0\"?><BWFXML><ASWG><project>t</project></ASWG></BWFXML>"))
                .chunk ("JUNK", {});
        add ("wav-empty-chunks", wav, emptyWav.wav());

        add ("wav-extensible", wav,
             ChunkFile().chunk ("fmt ", Fields().u16 (0xfffe).u16 (2).u32 (8000).u32 (32000).u16 (4).u16 (16).u16 (22).u16 (16).u32 (3)
                                                .u32 (1).u16 (0).u16 (0x10).u8 (0x80).u8 (0).u8 (0).u8 (0xaa).u8 (0).u8 (0x38).u8 (0x9b).u8 (0x71))
                        .chunk ("data", sampleBytes (800)).wav());
        add ("rf64", wav, ChunkFile().chunk ("fmt ", wavFormat (1, 8000, 16)).chunk ("data", sampleBytes (400), 0xffffffff).rf64 (400));

        // The chunks the AIFF reader knows, empty and with contents. An empty marker or
        // comment chunk takes its count from whatever follows: each comes last in a file.
        ChunkFile emptyAiff;
        emptyAiff.chunk ("FVER", Fields (true).u32 (0xa2805140)).chunk ("COMM", aiffCommon (1, 200, 16));

        for (const auto* id : { "INST", "basc", "APPL" })
            emptyAiff.chunk (id, {});

        emptyAiff.chunk ("MARK", Fields (true).u16 (1).u16 (1).u32 (0).u8 (3).text ("one"))
                 .chunk ("COMT", Fields (true).u16 (1).u32 (0).u16 (1).u16 (2).text ("hi"))
                 .chunk ("INST", Fields (true).zeros (20))
                 .chunk ("basc", Fields (true).zeros (84))
                 .chunk ("cate", Fields (true).u32 (1).text ("Drums").zeros (45))
                 .chunk ("SSND", aiffSoundData (400));
        add ("aiff-empty-marks", aiff, ChunkFile (emptyAiff).chunk ("MARK", {}).aiff());
        add ("aiff-empty-comments", aiff, emptyAiff.chunk ("COMT", {}).aiff());

        // A chained Ogg file, and a WAV file that hands its Ogg stream to the Ogg reader.
        const auto oggMono = written (ogg, 1, 8000.0, 16, 500), oggStereo = written (ogg, 2, 8000.0, 16, 500);
        juce::MemoryBlock chain (oggMono);
        chain.append (oggStereo.getData(), oggStereo.getSize());
        add ("ogg-chained", ogg, chain);
        add ("wav-ogg", wav, ChunkFile().chunk ("fmt ", Fields().u16 (0x674f).u16 (1).u32 (8000).u32 (2000).u16 (2).u16 (16))
                                        .chunk ("data", oggMono).wav());

        // FLAC of sample sizes that JUCE's writer does not write.
        std::vector<int> values;

        for (int i = 0; i < 600; ++i)
            values.push_back (i % 16 - 8);

        add ("flac-mono-4", flac, verbatimFlac (1, 4, 8000, values));
        add ("flac-stereo-4", flac, verbatimFlac (2, 4, 8000, values));
        return seeds;
    }

    bool writeSeeds (const juce::File& folder)
    {
        if (! folder.createDirectory())
            return false;

        int index = 0;

        for (const auto& seed : makeSeeds())
        {
            if (seed.content.isEmpty())
            {
                std::fprintf (stderr, "cannot make seed %s\n", seed.name.toRawUTF8());
                return false;
            }

            juce::MemoryBlock content;
            const auto selector = (std::uint8_t) (seed.extension + numExtensions * (index++ % numTracks));
            content.append (&selector, 1);
            content.append (seed.content.getData(), seed.content.getSize());

            if (! folder.getChildFile (seed.name).replaceWithData (content.getData(), content.getSize()))
                return false;
        }

        return true;
    }
} // namespace

//==============================================================================
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
    {
        const juce::String argument ((*argv)[i]);

        if (argument.startsWith ("--write-seeds="))
            std::exit (writeSeeds (juce::File (argument.fromFirstOccurrenceOf ("=", false, false))) ? EXIT_SUCCESS : EXIT_FAILURE);
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    const auto selector = data[0];
    const auto file = workFolder()[juce::String ("input") + extensions[selector % numExtensions]];

    if (! file.replaceWithData (data + 1, size - 1))
        return 0;

    // The basic formats of Linux, as registerBasicFormats() registers them, capped.
    TolvaneProcessor processor;
    processor.formatManager.clearFormats();
    processor.formatManager.registerFormat (new CappedFormat (new juce::WavAudioFormat()), true);
    processor.formatManager.registerFormat (new CappedFormat (new juce::AiffAudioFormat()), false);
    processor.formatManager.registerFormat (new CappedFormat (new juce::FlacAudioFormat()), false);
    processor.formatManager.registerFormat (new CappedFormat (new juce::OggVorbisAudioFormat()), false);

    processor.loadTrackFile (selector / numExtensions % numTracks, file);
    return 0;
}
