/*
 * Builds WAV and RF64 files whose chunk headers may declare more bytes than the file holds. The
 * tests check that WavChunkCheck::hasOverlongMetadata flags only overlong sampler, cue and list
 * chunks that a chunk walk can reach. They also check that loadTrackFile refuses such a file,
 * leaving the track loaded before it in place. wavFile writes an optional ds64 chunk, a fixed mono
 * 16-bit format chunk and then the listed chunks, each with only its present bytes.
 */
#include <gtest/gtest.h>

#include "AudioFileFixtures.h"
#include "TolvaneProcessor.h"
#include "WavChunkCheck.h"

#include <vector>

namespace
{
    /** One chunk of a hand-made WAV file: its id, the length its header declares, and how
        many bytes of it the file really holds. */
    struct Chunk
    {
        const char* id;
        juce::uint32 declaredLength;
        juce::uint32 presentBytes;
        // Copied into the chunk body at byte 28 in host byte order, the offset of a sampler
        // chunk's loop count.
        juce::uint32 sampleLoops = 0; /**< for a "smpl" chunk: the loop count it declares */
    };

    // The RF64 marker meaning the real length is in the ds64 chunk.
    constexpr juce::uint32 unknownLength = 0xffffffff;

    /** A WAV file of 16-bit mono PCM at 44.1 kHz: its format chunk, then the given chunks.
        An RF64 file declares its data length in its "ds64" chunk. */
    juce::MemoryBlock wavFile (const std::vector<Chunk>& chunks, bool rf64 = false, juce::int64 rf64DataLength = 0)
    {
        juce::MemoryOutputStream body;
        body.write ("WAVE", 4);

        if (rf64)
        {
            body.write ("ds64", 4);
            // The ds64 body is 28 bytes: RIFF size, data length, sample count (2 bytes per mono
            // 16-bit frame, hence half the length) and a table count of 0.
            body.writeInt (28);
            body.writeInt64 (1 << 20);        // RIFF size
            body.writeInt64 (rf64DataLength);
            body.writeInt64 (rf64DataLength / 2);
            body.writeInt (0);
        }

        body.write ("fmt ", 4);
        body.writeInt (16);
        body.writeShort (1);
        body.writeShort (1);
        body.writeInt (44100);
        body.writeInt (88200);
        body.writeShort (2);
        body.writeShort (16);

        for (const auto& chunk : chunks)
        {
            body.write (chunk.id, 4);
            body.writeInt ((int) chunk.declaredLength);

            // Zero-filled and padded to an even size, since RIFF chunks are word-aligned.
            juce::MemoryBlock content (chunk.presentBytes + (chunk.presentBytes & 1), true);

            // The loop count is only written when the body reaches byte 32, so the 4 bytes at 28
            // fit.
            if (chunk.sampleLoops > 0 && content.getSize() >= 32)
                content.copyFrom (&chunk.sampleLoops, 28, sizeof (chunk.sampleLoops));

            body << content;
        }

        juce::MemoryOutputStream file;
        file.write (rf64 ? "RF64" : "RIFF", 4);
        // RF64 declares 0xFFFFFFFF as its RIFF size, leaving the real size to ds64.
        file.writeInt (rf64 ? -1 : (int) body.getDataSize());
        file << body.getMemoryBlock();
        return file.getMemoryBlock();
    }
} // namespace

TEST (WavChunkCheck, FindsMetadataChunksThatRunPastTheEndOfTheFile)
{
    const AudioFileFixtures::TemporaryFolder folder;

    struct Case
    {
        const char* what;
        juce::MemoryBlock content;
        bool overlong;
    };

    // JUNK is not flagged, and neither is a chunk behind an overlong data chunk, since the walk
    // cannot reach it; RF64 takes the data length from ds64, so the sampler chunk after it is
    // reached.
    const Case cases[] = {
        { "whole sampler, cue and list chunks after the data",
          wavFile ({ { "data", 200, 200 }, { "smpl", 60, 60 }, { "cue ", 28, 28 }, { "LIST", 12, 12 } }), false },
        { "a sampler chunk declaring 2 GB", wavFile ({ { "data", 200, 200 }, { "smpl", 0x7ffffff0, 36 } }), true },
        { "a cue chunk one byte too long", wavFile ({ { "cue ", 29, 28 } }), true },
        { "a list chunk declaring 4 GB", wavFile ({ { "LIST", 0xfffffff0, 4 }, { "data", 20, 20 } }), true },
        { "an overlong chunk the reader skips", wavFile ({ { "data", 20, 20 }, { "JUNK", 0x7ffffff0, 8 } }), false },
        { "a data chunk running past the end hides what follows",
          wavFile ({ { "data", 100000, 200 }, { "smpl", 0x7ffffff0, 36 } }), false },
        { "RF64: the data length comes from ds64",
          wavFile ({ { "data", unknownLength, 200 }, { "smpl", 0x7ffffff0, 36 } }, true, 200), true },
        { "RF64: whole chunks", wavFile ({ { "data", unknownLength, 200 }, { "smpl", 60, 60 } }, true, 200), false },
    };

    for (const auto& c : cases)
    {
        // One file name is overwritten by each case in turn.
        const auto file = folder["check.wav"];
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize()));
        EXPECT_EQ (WavChunkCheck::hasOverlongMetadata (file), c.overlong) << c.what;
    }

    // Text that starts with RIFF and a file that does not exist both count as not overlong.
    ASSERT_TRUE (folder["text.wav"].replaceWithText ("RIFF, but not really"));
    EXPECT_FALSE (WavChunkCheck::hasOverlongMetadata (folder["text.wav"]));
    EXPECT_FALSE (WavChunkCheck::hasOverlongMetadata (folder["missing.wav"]));
}

TEST (WavChunkCheck, LoadingRefusesOverlongMetadataAndTakesWholeMetadata)
{
    const AudioFileFixtures::TemporaryFolder folder;
    TolvaneProcessor processor;
    int loads = 0;
    processor.onTrackLoaded = [&loads] (int) { ++loads; };

    const auto whole = wavFile ({ { "data", 200, 200 }, { "smpl", 60, 60 }, { "LIST", 12, 12 } });
    ASSERT_TRUE (folder["whole.wav"].replaceWithData (whole.getData(), whole.getSize()));
    // 200 bytes of 16-bit mono make 100 frames.
    processor.loadTrackFile (0, folder["whole.wav"]);
    EXPECT_EQ (processor.sourceBuffers[0].getNumSamples(), 100);
    EXPECT_EQ (loads, 1);

    // Without the check, JUCE's reader would spend minutes and gigabytes on this 300-byte
    // file, listing the sampler loops of 2 GB of zeros.
    const auto overlong = wavFile ({ { "data", 200, 200 }, { "smpl", 0x7ffffff0, 36, 0x7fffffff } });
    ASSERT_TRUE (folder["overlong.wav"].replaceWithData (overlong.getData(), overlong.getSize()));
    processor.loadTrackFile (0, folder["overlong.wav"]);
    // The refused load leaves the earlier file on track 0 and fires no callback.
    EXPECT_EQ (processor.trackFiles[0], folder["whole.wav"]);
    EXPECT_EQ (loads, 1);
}
