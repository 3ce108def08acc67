// libFuzzer target: every input becomes an audio file that is loaded into a track.
//
// The first byte chooses the file's extension (byte % 4: .wav, .aiff, .flac, .ogg), and
// with it the format that reads it, and the track (byte / 4 % 6); the rest is the file.
//
//   tolvane_load_fuzzer --write-seeds=DIR   writes a small seed corpus of generated WAV,
//                                           AIFF, FLAC and Ogg files to DIR and exits
//   tolvane_load_fuzzer [libFuzzer flags] CORPUS...
//
// scripts/fuzz.sh builds and runs it.

#include "../tests/engine/AudioFileFixtures.h"
#include "TolvaneProcessor.h"
#include "AudioFileScreen.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
    const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg" };
    constexpr int numExtensions = 4;

    // Files may claim any length in their headers. Loading reads them whole, so claims
    // beyond these are skipped to keep every run within the fuzzer's memory and time.
    constexpr juce::int64 maxSamplesPerChannel = 1 << 18;
    constexpr juce::int64 maxSamples = 1 << 20;

    const AudioFileFixtures::TemporaryFolder& workFolder()
    {
        static const AudioFileFixtures::TemporaryFolder folder;
        return folder;
    }

    //==============================================================================
    struct Seed
    {
        int extension;
        int numChannels;
        double sampleRate;
        int bitsPerSample;
        int numSamples;
        double bpm;
    };

    // Short files at low rates keep the seeds small: 4000 samples at 8 kHz are half a second,
    // which the whole-beat fit takes; 7000 samples at 100 Hz are 70 seconds, which only the
    // envelope autocorrelation can time.
    const Seed seeds[] = {
        { 0, 1, 8000.0, 16, 4000, 120.0 },
        { 0, 2, 22050.0, 24, 300, 120.0 },
        { 0, 1, 100.0, 8, 7000, 100.0 },
        { 0, 4, 8000.0, 32, 500, 90.0 },
        { 1, 2, 8000.0, 16, 4000, 120.0 },
        { 1, 1, 100.0, 24, 7000, 100.0 },
        { 2, 1, 8000.0, 16, 4000, 120.0 },
        { 2, 2, 11025.0, 24, 2000, 90.0 },
        { 3, 1, 8000.0, 16, 4000, 120.0 },
        { 3, 2, 22050.0, 16, 2000, 100.0 },
    };

    juce::AudioFormat* formatFor (juce::AudioFormatManager& formats, int extension)
    {
        return formats.findFormatForFileExtension (extensions[extension]);
    }

    bool writeSeeds (const juce::File& folder)
    {
        if (! folder.createDirectory())
            return false;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        int index = 0;

        for (const auto& seed : seeds)
        {
            const auto audio = AudioFileFixtures::clickTrack (seed.numChannels, seed.numSamples, seed.sampleRate, seed.bpm);
            const auto file = workFolder()[juce::String ("seed") + extensions[seed.extension]];
            auto* format = formatFor (formats, seed.extension);

            if (format == nullptr || ! AudioFileFixtures::write (*format, file, audio, seed.sampleRate, seed.bitsPerSample))
            {
                std::fprintf (stderr, "cannot write seed %d (%s)\n", index, extensions[seed.extension]);
                return false;
            }

            juce::MemoryBlock content;
            const auto selector = (std::uint8_t) (seed.extension + numExtensions * (index % numTracks));
            content.append (&selector, 1);

            if (! file.loadFileAsData (content) || ! folder.getChildFile ("seed-" + juce::String (index)).replaceWithData (content.getData(), content.getSize()))
                return false;

            ++index;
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

    TolvaneProcessor processor;

    // The probe below makes a reader of its own, so it must skip what loading refuses first.
    if (AudioFileScreen::check (file).failed())
        return 0;

    if (const std::unique_ptr<juce::AudioFormatReader> reader (processor.formatManager.createReaderFor (file)); reader != nullptr)
        if (reader->lengthInSamples > maxSamplesPerChannel || reader->lengthInSamples * (juce::int64) reader->numChannels > maxSamples)
            return 0;

    processor.loadTrackFile (selector / numExtensions % numTracks, file);
    return 0;
}
