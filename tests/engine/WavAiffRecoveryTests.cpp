/*
 * Builds WAV, AIFF and AIFF-C files in memory, many with wrong size fields, cut short or named
 * with the wrong extension, and checks that TolvaneProcessor::loadTrackFile takes exactly the
 * whole frames each file holds, at the values they were made from. sampleValues makes interleaved
 * integers and containerBytes packs them into sample containers. wavFile, aiffFile and sowtFile
 * wrap those bytes in chunk files through the fixtures' ChunkFile. recoveryCases pairs each file
 * with its channel count, bit depth and expected frame count. The test writes each case to a
 * temporary folder and expectLoadsExactly compares every loaded sample with its source value.
 */
#include <gtest/gtest.h>

#include "AudioFileFixtures.h"
#include "TolvaneProcessor.h"

#include <vector>

using namespace AudioFileFixtures;

namespace
{
    //==============================================================================
    constexpr int numFrames = 301; // odd, so that halving the sample data splits a frame

    /** Interleaved sample values of validBits each, different on every channel: the lowest
        and highest values first, so that the top and bottom bits both show, then a
        pseudo-random run that never hits 0. */
    std::vector<int> sampleValues (int numChannels, int validBits)
    {
        // The most negative value of validBits, e.g. -32768 for 16 bits; it is written first so
        // the top bit shows.
        const auto lowest = -(1 << (validBits - 1));
        // Masking validBits of the state and adding lowest spans the whole signed range, e.g. for
        // 12 bits 0..4095 becomes -2048..2047.
        const auto mask = (1u << validBits) - 1u;
        auto state = 0x2545f491u + (juce::uint32) (validBits * numChannels);
        std::vector<int> values;

        for (int i = 0; i < numFrames * numChannels; ++i)
        {
            // A linear congruential step whose unsigned arithmetic wraps modulo 2^32.
            state = state * 1664525u + 1013904223u;
            // Takes the bits above the lowest eight of the state; for validBits up to 24 the mask
            // still fits in the 32-bit state.
            const auto value = (int) ((state >> 8) & mask) + lowest;
            // Zero becomes 1, so a sample read back as silence can never match by chance.
            values.push_back (value == 0 ? 1 : value);
        }

        // Frame 0 holds lowest, lowest + 1, ... and frame 1 holds the maximum, maximum - 1, ...,
        // e.g. 16-bit stereo gives -32768, -32767 then 32767, 32766; this needs numFrames of at
        // least 2.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            values[(size_t) ch] = lowest + ch;
            values[(size_t) (numChannels + ch)] = -lowest - 1 - ch;
        }

        return values;
    }

    /** The values as sample bytes, each shifted to the top of a container of
        containerBytes, the way files store samples narrower than their container. */
    juce::MemoryBlock containerBytes (const std::vector<int>& values, int validBits, int bytesPerSample, bool bigEndian)
    {
        juce::MemoryOutputStream out;

        for (auto value : values)
        {
            // Casting to unsigned keeps the two's-complement bits, and the shift left-justifies
            // the value, e.g. 12 bits in 2 bytes shift by 4, so -2048 becomes 0x8000 in the low 16
            // bits; only those low bytes are written.
            const auto container = (juce::uint32) value << (8 * bytesPerSample - validBits);

            for (int i = 0; i < bytesPerSample; ++i)
            {
                // Big-endian writes the most significant of the low bytesPerSample bytes first.
                const auto byte = bigEndian ? bytesPerSample - 1 - i : i;
                out.writeByte ((char) ((container >> (8 * byte)) & 0xff));
            }
        }

        return out.getMemoryBlock();
    }

    /** A PCM "fmt " body whose samples of validBits sit in containers of bytesPerSample. */
    juce::MemoryBlock containerFormat (int numChannels, int validBits, int bytesPerSample)
    {
        const auto blockAlign = numChannels * bytesPerSample;
        // Bits per sample is validBits, not the container width; the container size shows only
        // through the block align.
        return Fields().u16 (1).u16 (numChannels).u32 (44100).u32 (44100 * blockAlign).u16 (blockAlign).u16 (validBits);
    }

    juce::MemoryBlock wavFile (const juce::MemoryBlock& format, const juce::MemoryBlock& samples, juce::uint32 declaredDataSize)
    {
        // declaredDataSize lets the data chunk's header disagree with the bytes really written.
        return ChunkFile().chunk ("fmt ", format).chunk ("data", samples, declaredDataSize).wav();
    }

    juce::MemoryBlock aiffFile (const juce::MemoryBlock& common, const juce::MemoryBlock& samples)
    {
        // The SSND body starts with an offset and a block size, both 0, before the samples.
        return ChunkFile().chunk ("COMM", common).chunk ("SSND", Fields (true).u32 (0).u32 (0).bytes (samples)).aiff();
    }

    /** An AIFF-C file of little-endian ("sowt") samples at 44.1 kHz. */
    juce::MemoryBlock sowtFile (int numChannels, int validBits, const juce::MemoryBlock& samples)
    {
        // AIFF-C's COMM extends the plain one with the compression type and a name, here empty: a
        // zero count byte and a pad byte.
        const juce::MemoryBlock common = Fields (true).bytes (aiffCommon (numChannels, numFrames, validBits)).text ("sowt").u8 (0).u8 (0);
        auto file = ChunkFile().chunk ("FVER", Fields (true).u32 (0xa2805140)).chunk ("COMM", common)
                               .chunk ("SSND", Fields (true).u32 (0).u32 (0).bytes (samples)).aiff();
        // The form type at byte 8 is changed from AIFF to AIFC after the chunks are laid out.
        file.copyFrom ("AIFC", 8, 4);
        return file;
    }

    juce::MemoryBlock withRiffSize (juce::MemoryBlock file, juce::uint32 size)
    {
        // RIFF sizes are stored little-endian at byte 4, whatever the host's order.
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (size);
        file.copyFrom (&littleEndian, 4, 4);
        return file;
    }

    juce::MemoryBlock cutTo (juce::MemoryBlock file, size_t size)
    {
        file.setSize (size);
        return file;
    }

    // 12 bytes of RIFF header, 8 + 16 for the "fmt " chunk and 8 for the "data" header.
    constexpr size_t wavHeaderSize = 44; // RIFF header, a 16-byte "fmt " chunk and the "data" chunk's header

    struct Case
    {
        juce::String what;
        const char* extension;
        juce::MemoryBlock content;
        int numChannels;
        int validBits;
        std::vector<int> values; /**< every value the file was made from, interleaved */
        int expectedFrames;      /**< the whole frames the file holds, from the first */
    };

    std::vector<Case> recoveryCases()
    {
        const auto stereo = sampleValues (2, 16);
        const auto stereoLE = containerBytes (stereo, 16, 2, false);
        const auto stereoBE = containerBytes (stereo, 16, 2, true);
        // 301 frames of two 2-byte samples give 1204 bytes.
        const auto dataSize = (juce::uint32) stereoLE.getSize();
        const auto format16 = wavFormat (2, 44100, 16);
        const auto wellFormed = wavFile (format16, stereoLE, dataSize);

        std::vector<Case> cases;
        const auto add = [&cases] (const juce::String& what, const char* extension, juce::MemoryBlock content,
                                   int numChannels, int validBits, std::vector<int> values, int expectedFrames)
        {
            cases.push_back ({ what, extension, std::move (content), numChannels, validBits, std::move (values), expectedFrames });
        };

        add ("a well-formed 16-bit stereo file", ".wav", wellFormed, 2, 16, stereo, numFrames);
        add ("pipe output: RIFF and data sizes both 0xFFFFFFFF", ".wav",
             withRiffSize (wavFile (format16, stereoLE, 0xffffffff), 0xffffffff), 2, 16, stereo, numFrames);
        add ("a data size of 0xFFFFFFFF with a correct RIFF size", ".wav", wavFile (format16, stereoLE, 0xffffffff), 2, 16, stereo, numFrames);
        add ("a RIFF size of 0 with a correct data size", ".wav", withRiffSize (wellFormed, 0), 2, 16, stereo, numFrames);
        add ("a RIFF size that ends before the samples, with a correct data size", ".wav", withRiffSize (wellFormed, 4), 2, 16, stereo, numFrames);
        add ("an unfinished recording: RIFF and data sizes both 0, the samples following", ".wav",
             withRiffSize (wavFile (format16, stereoLE, 0), 0), 2, 16, stereo, numFrames);
        // Dropping 5 bytes leaves 1199 bytes of samples, and 1199 / 4 is 299 whole frames.
        add ("a file cut short by 5 bytes, ending inside a frame", ".wav",
             cutTo (wellFormed, wellFormed.getSize() - 5), 2, 16, stereo, (int) (dataSize - 5) / 4);
        // Half of 1204 is 602 bytes, and 602 / 4 gives 150 whole frames, the half frame dropped.
        add ("a file cut to half its sample data, with a frame split", ".wav",
             cutTo (wellFormed, wavHeaderSize + dataSize / 2), 2, 16, stereo, (int) (dataSize / 2) / 4);
        // A mono file with no samples, expected to load with zero frames rather than fail.
        add ("a consistent file whose data size is 0", ".wav", wavFile (wavFormat (1, 44100, 16), {}, 0), 1, 16, {}, 0);

        // Narrow samples in wider containers: 12 bits in 2 bytes, 20 bits in 3.
        for (const auto& [validBits, bytesPerSample] : { std::pair (12, 2), std::pair (20, 3) })
        {
            for (int numChannels : { 1, 2 })
            {
                const auto values = sampleValues (numChannels, validBits);
                const auto samples = containerBytes (values, validBits, bytesPerSample, false);
                add (juce::String (validBits) + "-bit PCM in " + juce::String (8 * bytesPerSample) + "-bit containers, "
                         + (numChannels == 1 ? "mono" : "stereo"),
                     ".wav",
                     wavFile (containerFormat (numChannels, validBits, bytesPerSample), samples, (juce::uint32) samples.getSize()),
                     numChannels, validBits, values, numFrames);
            }
        }

        // The next three cases expect the loader to go by the file's header, not by its extension.
        add ("an AIFF file named .wav", ".wav", aiffFile (aiffCommon (2, numFrames, 16), stereoBE), 2, 16, stereo, numFrames);
        add ("a WAV file named .aif", ".aif", wellFormed, 2, 16, stereo, numFrames);
        add ("a WAV file without an extension", "", wellFormed, 2, 16, stereo, numFrames);

        const auto mono12 = sampleValues (1, 12);
        add ("12-bit AIFF mono in 16-bit big-endian containers", ".aif",
             aiffFile (aiffCommon (1, numFrames, 12), containerBytes (mono12, 12, 2, true)), 1, 12, mono12, numFrames);

        const auto stereo12 = sampleValues (2, 12);
        // A 'sowt' file stores little-endian samples inside a big-endian AIFF-C container.
        add ("12-bit AIFF-C 'sowt' stereo in 16-bit little-endian containers", ".aif",
             sowtFile (2, 12, containerBytes (stereo12, 12, 2, false)), 2, 12, stereo12, numFrames);
        return cases;
    }

    /** Loads the case's file into a fresh processor and compares every sample. Stops at
        the first wrong count, so that the next case still runs. */
    void expectLoadsExactly (const Case& c, const juce::File& file)
    {
        constexpr int track = 4;
        TolvaneProcessor processor;
        std::vector<int> loaded;
        // Each load callback records its track; the check below expects exactly one call, for this
        // track.
        processor.onTrackLoaded = [&loaded] (int t) { loaded.push_back (t); };

        processor.loadTrackFile (track, file);

        const auto& source = processor.sourceBuffers[track];
        // ASSERT stops here on a failed load, and the size checks come before the loop because it
        // reads expectedFrames frames on each channel.
        ASSERT_EQ (loaded, std::vector<int> { track });
        EXPECT_EQ (processor.trackFiles[track], file);
        EXPECT_EQ (processor.trackSampleRates[track], 44100.0);
        ASSERT_EQ (source.getNumChannels(), c.numChannels);
        ASSERT_EQ (source.getNumSamples(), c.expectedFrames);

        // A container value v of N bytes reads as v / 2^(8N - 1), which for a sample of
        // validBits shifted to the top of its container is value / 2^(validBits - 1).
        const auto scale = 1.0f / (float) (1 << (c.validBits - 1));
        // Scaling by a power of two is exact in float for these values of at most 20 bits, so the
        // samples can be compared with exactlyEqual.
        int mismatches = 0;
        juce::String firstMismatch;

        for (int i = 0; i < c.expectedFrames; ++i)
        {
            for (int ch = 0; ch < c.numChannels; ++ch)
            {
                const auto expected = (float) c.values[(size_t) (i * c.numChannels + ch)] * scale;
                const auto actual = source.getSample (ch, i);

                // Every mismatch is counted, but only the first is described.
                if (! juce::exactlyEqual (actual, expected) && mismatches++ == 0)
                    firstMismatch << "channel " << ch << ", frame " << i << ": " << actual << " instead of " << expected;
            }
        }

        EXPECT_EQ (mismatches, 0) << "first at " << firstMismatch;
    }
} // namespace

//==============================================================================
TEST (WavAiffRecovery, LoadsTheWholeFramesThatAreThereAtTheirTrueValues)
{
    TemporaryFolder folder;

    for (const auto& c : recoveryCases())
    {
        // Labels any failure inside the loop with the case's description.
        SCOPED_TRACE (c.what.toStdString());

        // Each case reuses the same stem, so the previous case's file is overwritten unless the
        // extension differs.
        const auto file = folder[juce::String ("loop") + c.extension];
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize()));
        expectLoadsExactly (c, file);
    }
}
