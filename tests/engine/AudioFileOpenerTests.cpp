/*
 * Tests that TolvaneProcessor::loadTrackFile loads the audio of hand-built WAV, AIFF, AIFF-C and
 * Ogg files whose chunk headers claim impossible sizes, counts or nesting, and that it refuses
 * formats it cannot read while keeping the track's earlier file. Helpers in the anonymous
 * namespace build chunk payloads with the fixtures' ChunkFile and Fields builders. wavCases,
 * aiffCases and oggCases return Case entries that pair file bytes with the sample count the load
 * must give, or -1 when the track must stay as it was. The first test loads each case after a
 * 100-sample silent WAV, times the load and checks onTrackLoaded, trackFiles and sourceBuffers.
 * The second test writes well-formed files with JUCE's writers and requires track 1 to match,
 * sample for sample, what JUCE's own reader reads from the whole file.
 */
#include <gtest/gtest.h>

#include "AudioFileFixtures.h"
#include "TolvaneProcessor.h"

#include <chrono>
#include <vector>

using namespace AudioFileFixtures;

namespace
{
    //==============================================================================
    // Pieces of hand-made WAV and AIFF files.

    /** A WAV file's format chunk and 1000 frames of 16-bit mono at 44.1 kHz. */
    ChunkFile monoWav()
    {
        ChunkFile file;
        // 2000 bytes at 2 bytes per 16-bit mono frame make 1000 frames, which is why most WAV
        // cases expect 1000 samples; cases chain further chunks after the data.
        file.chunk ("fmt ", wavFormat (1, 44100, 16)).chunk ("data", sampleBytes (2000));
        return file;
    }

    /** The 36 bytes of a sampler chunk's header, declaring numLoops loops. */
    juce::MemoryBlock samplerHeader (juce::uint32 numLoops)
    {
        // 28 zero bytes, the loop count at offset 28, then a zero u32: 28 + 4 + 4 = 36 bytes, with
        // no loop records after them.
        return Fields().zeros (28).u32 (numLoops).u32 (0);
    }

    /** A cue chunk's count and no cue points. */
    juce::MemoryBlock cueHeader (juce::uint32 numCues)
    {
        // Only the 4-byte count is written, so any nonzero count describes cue points that are not
        // there.
        return Fields().u32 (numCues);
    }

    /** XML nested depth levels deep. */
    juce::MemoryBlock nestedXml (int depth)
    {
        juce::String xml;

        // depth 3 gives "<a><a><a></a></a></a>"; each level adds 3 + 4 bytes, so depth 300 makes a
        // 2100-byte chunk.
        for (int i = 0; i < depth; ++i)
            xml << "<a>";

        for (int i = 0; i < depth; ++i)
            xml << "</a>";

        // The size comes from getNumBytesAsUTF8, so the chunk holds no terminating zero byte.
        return juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    }

    juce::MemoryBlock text (const juce::String& s)
    {
        // No terminator is copied, so text ("abc") makes a 3-byte, odd-length chunk.
        return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8());
    }

    /** A format chunk of WAVE_FORMAT_EXTENSIBLE, PCM. */
    juce::MemoryBlock extensibleFormat (int numChannels, int bitsPerSample)
    {
        const unsigned char pcm[] = { 0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        // Block alignment in bytes: 2 channels of 16 bits give 4, and 3000 channels give 6000.
        const auto frameBytes = numChannels * bitsPerSample / 8;
        // The extension size of 22 counts the valid-bits u16, the channel-mask u32 and the 16
        // sub-format bytes that follow it.
        return Fields().u16 (0xfffe).u16 (numChannels).u32 (44100).u32 (44100 * frameBytes).u16 (frameBytes).u16 (bitsPerSample)
                       .u16 (22).u16 (bitsPerSample).u32 (0).bytes (juce::MemoryBlock (pcm, sizeof (pcm)));
    }

    /** An AIFF "cate" chunk's header and its tags, 50 bytes each. */
    juce::MemoryBlock categories (std::initializer_list<const char*> tags, const char* tail = "")
    {
        Fields body (true);
        // The tag count comes first, followed by the fixed-width tags.
        body.u32 ((juce::int64) tags.size());

        for (const auto* tag : tags)
            body.text (tag).zeros (50 - strlen (tag));

        // tail is appended unpadded after the declared tags, so cases can place bytes that no tag
        // count covers, such as "Ab" after one tag.
        return body.text (tail);
    }

    /** An Ogg Vorbis stream of clicks, as JUCE's writer writes it. */
    juce::MemoryBlock oggStream (int numChannels, int numSamples)
    {
        juce::MemoryBlock block;
        juce::OggVorbisAudioFormat ogg;

        {
            // The inner scope destroys the writer, and with it the stream writing into block,
            // before block is returned, so the caller gets the finished stream.
            const std::unique_ptr<juce::AudioFormatWriter> writer (ogg.createWriterFor (new juce::MemoryOutputStream (block, false),
                                                                                        44100.0, (unsigned int) numChannels, 16, {}, 0));
            // When JUCE gives no writer, the returned block stays empty.
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (clickTrack (numChannels, numSamples, 44100.0, 120.0), 0, numSamples);
        }

        return block;
    }

    // first is taken by value, so the caller's block is untouched; two Ogg streams placed end to
    // end make a chained Ogg file.
    juce::MemoryBlock joined (juce::MemoryBlock first, const juce::MemoryBlock& second)
    {
        first.append (second.getData(), second.getSize());
        return first;
    }

    /** The chunks as an AIFF-C file. */
    juce::MemoryBlock aifc (const ChunkFile& chunks)
    {
        auto file = chunks.aiff();
        // Bytes 8 to 11 are the form type that follows the FORM identifier and its size, so
        // overwriting them turns the AIFF container into AIFF-C.
        memcpy (file.begin() + 8, "AIFC", 4);
        return file;
    }

    // Only a common chunk: cases add the sound data themselves, and one case leaves it out on
    // purpose.
    ChunkFile monoAiff (int numFrames = 1000)
    {
        ChunkFile file;
        file.chunk ("COMM", aiffCommon (1, numFrames, 16));
        return file;
    }

    //==============================================================================
    struct Case
    {
        // Passed to SCOPED_TRACE, so a failing expectation names the case.
        const char* what;
        // Becomes the temporary file's extension, which is why the Ogg stream wrapped in WAV
        // chunks is still saved as .wav.
        const char* extension;
        juce::MemoryBlock content;
        int loadedSamples; /**< the samples the load takes, or -1 where it leaves the track as it was */
    };

    std::vector<Case> wavCases()
    {
        std::vector<Case> cases;
        // Every case added here is saved with the .wav extension.
        const auto add = [&cases] (const char* what, juce::MemoryBlock content, int loadedSamples)
        {
            cases.push_back ({ what, ".wav", std::move (content), loadedSamples });
        };

        // The third argument of chunk is the size the chunk header declares, here far beyond the
        // 36 bytes written; the 1000 frames of data must load all the same.
        add ("the reported file: an empty broadcast chunk, then a sampler chunk claiming 2 GB with 2^31 - 1 loops",
             monoWav().chunk ("bext", {}).chunk ("smpl", samplerHeader (0x7fffffff), 0x7ffff000).wav(), 1000);
        add ("an empty chunk the reader does not know ends its walk before the same sampler chunk",
             monoWav().chunk ("JUNK", {}).chunk ("smpl", samplerHeader (0x7fffffff), 0x7ffff000).wav(), 1000);
        add ("odd-length chunks, padded, before a cue chunk claiming 2 GB",
             monoWav().chunk ("LIST", Fields().text ("INFOINAM").u32 (5).text ("loop").u8 (0))
                      .chunk ("Trkn", text ("abc"))
                      .chunk ("cue ", cueHeader (0x7fffffff), 0x7ffffff0).wav(), 1000);
        // The chunk list repeats "fmt " and "smpl"; the final sampler chunk holds 36 bytes but
        // declares 37, and because it is last, that one byte lies past the end of the file.
        add ("empty known chunks of every kind before a sampler chunk one byte longer than the file",
             monoWav().chunk ("fmt ", wavFormat (1, 44100, 16)).chunk ("bext", {}).chunk ("smpl", {}).chunk ("inst", {})
                      .chunk ("cue ", {}).chunk ("axml", {}).chunk ("iXML", {}).chunk ("LIST", {}).chunk ("acid", {})
                      .chunk ("Trkn", {}).chunk ("smpl", samplerHeader (1), 37).wav(), 1000);
        add ("whole sampler, cue and list chunks",
             monoWav().chunk ("smpl", Fields().bytes (samplerHeader (1)).zeros (24))
                      .chunk ("cue ", Fields().u32 (1).zeros (24))
                      .chunk ("LIST", Fields().text ("INFOINAM").u32 (4).text ("abc").u8 (0)).wav(), 1000);
        add ("a broadcast chunk claiming 4 GB", monoWav().chunk ("bext", text ("a description"), 0xfffffff0).wav(), 1000);
        add ("an instrument chunk one byte longer than the file", monoWav().chunk ("inst", Fields().zeros (7), 8).wav(), 1000);
        add ("a chunk the reader skips claiming 2 GB", monoWav().chunk ("JUNK", Fields().zeros (8), 0x7ffffff0).wav(), 1000);

        add ("an empty list chunk, then a list of labels running past the end of the file, whose walk would never end",
             monoWav().chunk ("LIST", {}).chunk ("LIST", text ("adtl"), 0x7ffffff0).wav(), 1000);
        // A label's declared size of 0 cannot even hold its 4-byte cue identifier.
        add ("a label too short for its identifier: the reader takes the rest of the file as its text",
             monoWav().chunk ("LIST", Fields().text ("adtllabl").u32 (0)).wav(), 1000);
        add ("a text entry shorter than its fixed fields",
             monoWav().chunk ("LIST", Fields().text ("adtlltxt").u32 (12).zeros (12)).wav(), 1000);
        // The label declares 100 bytes but only 8 follow inside the list, so its text would reach
        // into the data chunk, which must still load in full.
        add ("a label running beyond its list into the sample data",
             ChunkFile().chunk ("fmt ", wavFormat (1, 44100, 16))
                        .chunk ("LIST", Fields().text ("adtllabl").u32 (100).u32 (1).text ("abcd"))
                        .chunk ("data", sampleBytes (2000)).wav(), 1000);
        // Each size counts what follows it: labl 8 = 4-byte id + "cue\0"; note 6 = 4 + "n\0"; ltxt
        // 22 = id 4 + length 4 + "rgn " 4 + 8 zeros + "r\0" 2.
        add ("whole labels, notes and texts",
             monoWav().chunk ("LIST", Fields().text ("adtllabl").u32 (8).u32 (1).text ("cue").u8 (0)
                                              .text ("note").u32 (6).u32 (1).text ("n").u8 (0)
                                              .text ("ltxt").u32 (22).u32 (1).u32 (500).text ("rgn ").zeros (8).text ("r").u8 (0)).wav(), 1000);
        add ("a list of information running past the end of the file, which the reader reads as far as it goes",
             monoWav().chunk ("LIST", Fields().text ("INFOINAM").u32 (200).text ("name"), 0x7ffffff0).wav(), 1000);

        add ("iXML nested 300 levels deep", monoWav().chunk ("iXML", nestedXml (300)).wav(), 1000);
        add ("iXML nested 200 levels deep", monoWav().chunk ("iXML", nestedXml (200)).wav(), 1000);
        add ("axml whose document type declares entities",
             monoWav().chunk ("axml", text ("<!DOCTYPE a [<!ENTITY b \"&c;&c;\"><!ENTITY c \"&b;&b;\">]><a>&b;</a>")).wav(), 1000);
        add ("iXML nesting 300 levels inside an undeclared entity, which the parser reads as markup",
             monoWav().chunk ("iXML", text ("<r>&" + juce::String::repeatedString ("<a>", 300) + ";</r>")).wav(), 1000);
        add ("iXML ending inside a character reference", monoWav().chunk ("iXML", text ("<BWFXML>&#x")).wav(), 1000);
        add ("iXML with a processing instruction before text, where the parser goes round for ever",
             monoWav().chunk ("iXML", text ("<BWFXML><?pi?>text</BWFXML>")).wav(), 1000);
        add ("iXML whose attribute value is not UTF-8, where the parser steps back to where it was and goes round for ever",
             monoWav().chunk ("iXML", Fields().text ("<a b=\"&").u8 (0xbb).u8 (0xa6).text ("\"/>")).wav(), 1000);
        add ("iXML ending in a byte that starts a sequence: the parser steps over the terminator",
             monoWav().chunk ("iXML", Fields().text ("<BWFXML>").u8 (0xc9)).wav(), 1000);
        add ("iXML of a recorder", monoWav().chunk ("iXML", text ("<?xml version=\"1.0\"?><BWFXML><IXML_VERSION>2.1</IXML_VERSION>"
                                                                 "<TRACK_LIST><TRACK><NAME a='&amp;x'>Kick &amp; caj\xc3\xb3n</NAME></TRACK>"
                                                                 "</TRACK_LIST><!-- </a> --><?pi?> <NOTE/></BWFXML>")).wav(), 1000);

        // The sample rate field is -1 stored unsigned, so every bit is set; the case expects the
        // track to keep its earlier file.
        add ("a format chunk that makes the reader divide the smallest int by -1",
             ChunkFile().chunk ("fmt ", Fields().u16 (1).u16 (1).u32 (-1).u32 (0x80000000).u16 (2).u16 (100))
                        .chunk ("data", sampleBytes (2000)).wav(), -1);
        add ("extensible format chunks declaring 6000 channels in all",
             ChunkFile().chunk ("fmt ", extensibleFormat (3000, 16)).chunk ("fmt ", extensibleFormat (3000, 16))
                        .chunk ("fmt ", wavFormat (1, 44100, 16)).chunk ("data", sampleBytes (2000)).wav(), -1);
        // 2 channels of 16 bits make 4-byte frames, so 4000 bytes give 1000 frames.
        add ("an extensible format chunk", ChunkFile().chunk ("fmt ", extensibleFormat (2, 16)).chunk ("data", sampleBytes (4000)).wav(), 1000);

        // In RF64 a 32-bit chunk size of 0xffffffff defers to the 64-bit length that rf64 writes
        // into the ds64 chunk, here 2000 bytes.
        add ("RF64", ChunkFile().chunk ("fmt ", wavFormat (1, 44100, 16)).chunk ("data", sampleBytes (2000), 0xffffffff).rf64 (2000), 1000);
        add ("RF64 with a data length past any position",
             ChunkFile().chunk ("fmt ", wavFormat (1, 44100, 16)).chunk ("data", sampleBytes (2000), 0xffffffff).rf64 (0x7fffffffffffffff), 1000);
        add ("RF64 with a sampler chunk claiming 2 GB after its data",
             ChunkFile().chunk ("fmt ", wavFormat (1, 44100, 16)).chunk ("data", sampleBytes (2000), 0xffffffff)
                        .chunk ("smpl", samplerHeader (0x7fffffff), 0x7ffffff0).rf64 (2000), 1000);

        add ("sample data claiming 2 GB in a file of 2 KB",
             ChunkFile().chunk ("fmt ", wavFormat (1, 44100, 16)).chunk ("data", sampleBytes (2000), 0x7ffff000).wav(), 1000);
        add ("sample data one frame longer than the file",
             ChunkFile().chunk ("fmt ", wavFormat (1, 44100, 16)).chunk ("data", sampleBytes (2000), 2002).wav(), 1000);
        // 2880 channels × 2 bytes = 5760 bytes per frame, and 2 × 5760 bytes give exactly 2
        // frames, hence 2 samples loaded.
        add ("frames of 5760 bytes: 2880 channels of 16 bits",
             ChunkFile().chunk ("fmt ", wavFormat (2880, 8000, 16)).chunk ("data", sampleBytes (2 * 5760)).wav(), 2);
        // One more channel makes 5762-byte frames; this file must be refused.
        add ("frames of 5762 bytes, which the reader never finishes reading",
             ChunkFile().chunk ("fmt ", wavFormat (2881, 8000, 16)).chunk ("data", sampleBytes (2 * 5762)).wav(), -1);

        // Format tag 7 with 8-bit samples is refused, so the track must keep its earlier file.
        add ("u-law", ChunkFile().chunk ("fmt ", Fields().u16 (7).u16 (1).u32 (8000).u32 (8000).u16 (1).u16 (8))
                                 .chunk ("data", sampleBytes (1000)).wav(), -1);
        // Format tag 3 at 64 bits gives 8-byte frames, so 8000 bytes are 1000 frames, yet the load
        // must still be refused.
        add ("64-bit float", ChunkFile().chunk ("fmt ", Fields().u16 (3).u16 (1).u32 (44100).u32 (44100 * 8).u16 (8).u16 (64))
                                        .chunk ("data", sampleBytes (8000)).wav(), -1);
        // The format chunk holds only 8 bytes: format tag, channels and sample rate.
        add ("a format chunk cut short", ChunkFile().chunk ("fmt ", Fields().u16 (1).u16 (1).u32 (44100)).chunk ("data", sampleBytes (2000)).wav(), -1);
        add ("sample data and no format chunk", ChunkFile().chunk ("data", sampleBytes (2000)).wav(), -1);

        juce::MemoryBlock notWav;
        // The text begins with "RIFF" but has no valid chunk layout after it, so it must be
        // refused.
        notWav.append ("RIFF, but not really", 20);
        add ("text that starts like a WAV file", std::move (notWav), -1);
        return cases;
    }

    std::vector<Case> aiffCases()
    {
        std::vector<Case> cases;
        const auto add = [&cases] (const char* what, juce::MemoryBlock content, int loadedSamples)
        {
            cases.push_back ({ what, ".aiff", std::move (content), loadedSamples });
        };

        // AIFF name strings are a count byte plus text, padded to an even length: "start" takes 1
        // + 5 = 6 bytes, while "half" and "bar" take 1 + 4 and 1 + 3 bytes plus a zero pad byte.
        add ("whole markers, comments, instrument, loop and category chunks",
             monoAiff().chunk ("MARK", Fields (true).u16 (2).u16 (1).u32 (0).u8 (5).text ("start")
                                                   .u16 (2).u32 (500).u8 (4).text ("half").u8 (0))
                       .chunk ("COMT", Fields (true).u16 (1).u32 (0).u16 (1).u16 (3).text ("bar").u8 (0))
                       .chunk ("INST", Fields (true).zeros (20))
                       .chunk ("basc", Fields (true).zeros (84))
                       .chunk ("cate", categories ({ "Drums", "Jazz" }))
                       .chunk ("SSND", aiffSoundData (2000)).aiff(), 1000);
        // 2 bytes of count and 8 zeros, nowhere near room for 65535 markers.
        add ("a marker chunk of 10 bytes claiming 65535 markers",
             monoAiff().chunk ("MARK", Fields (true).u16 (0xffff).zeros (8)).chunk ("SSND", aiffSoundData (2000)).aiff(), 1000);
        add ("a comment chunk of 10 bytes claiming 65535 comments",
             monoAiff().chunk ("COMT", Fields (true).u16 (0xffff).zeros (8)).chunk ("SSND", aiffSoundData (2000)).aiff(), 1000);
        // The first marker's name claims 200 bytes, but only 11 bytes remain in the chunk.
        add ("markers whose names run past their chunk",
             monoAiff().chunk ("MARK", Fields (true).u16 (2).u16 (1).u32 (0).u8 (200).zeros (11))
                       .chunk ("SSND", aiffSoundData (2000)).aiff(), 1000);
        add ("a marker chunk running past the end of the file",
             monoAiff().chunk ("SSND", aiffSoundData (2000)).chunk ("MARK", Fields (true).u16 (1).u16 (1).u32 (0).u8 (0).u8 (0), 0x10000).aiff(), 1000);
        add ("an instrument chunk claiming 4 GB",
             monoAiff().chunk ("SSND", aiffSoundData (2000)).chunk ("INST", Fields (true).zeros (20), 0xfffffff0).aiff(), 1000);
        // The chunk holds 2 bytes, shorter than the 4-byte tag count that categories writes.
        add ("a category chunk shorter than its header: the reader takes the rest of the file as its tags",
             monoAiff().chunk ("cate", Fields (true).u16 (0)).chunk ("SSND", aiffSoundData (2000)).aiff(), 1000);
        add ("category tags whose test reads past their end",
             monoAiff().chunk ("SSND", aiffSoundData (2000)).chunk ("cate", categories ({ "Drums" }, "Ab")).aiff(), 1000);
        // No tags are declared (count 0), but the tail repeats "Drums" plus 45 spaces, 50 bytes
        // each, 1000 times: 50000 bytes of tag-shaped data.
        add ("1000 category tags, each of which the reader copies to the end of the chunk",
             monoAiff().chunk ("SSND", aiffSoundData (2000))
                       .chunk ("cate", categories (std::initializer_list<const char*> {}, juce::String::repeatedString (juce::String ("Drums") + juce::String::repeatedString (" ", 45), 1000).toRawUTF8()))
                       .aiff(), 1000);
        // The chunk declares 18 bytes, but only 2 + 4 + 2 + 4 = 12 are written before the file
        // ends.
        add ("a common chunk cut off by the end of the file",
             ChunkFile().chunk ("COMM", Fields (true).u16 (1).u32 (1000).u16 (16).u32 (0x400eac44), 18).aiff(), -1);
        add ("samples of 0 bits and no sound data", ChunkFile().chunk ("COMM", aiffCommon (1, 1000, 0)).aiff(), -1);
        add ("sample frames and no sound data to read them from", monoAiff().aiff(), -1);
        // The sound data comes before the common chunk, and the load must not depend on that
        // order.
        add ("the sound data before the common chunk",
             ChunkFile().chunk ("SSND", aiffSoundData (2000)).chunk ("COMM", aiffCommon (1, 1000, 16)).aiff(), 1000);
        // 2000 bytes of 32-bit mono are 500 frames, which matches the 500 frames declared in the
        // common chunk.
        add ("32-bit float in AIFF-C",
             aifc (ChunkFile().chunk ("COMM", Fields (true).bytes (aiffCommon (1, 500, 32)).text ("fl32").u16 (0)).chunk ("SSND", aiffSoundData (2000))), 500);
        add ("A-law in AIFF-C",
             aifc (ChunkFile().chunk ("COMM", Fields (true).bytes (aiffCommon (1, 1000, 16)).text ("alaw").u16 (0)).chunk ("SSND", aiffSoundData (1000))), -1);
        // The compression type and name follow the plain common chunk; a plain AIFF file must
        // still load its 16-bit frames, all 1000 of them.
        add ("a compression type in a plain AIFF file, which has none",
             ChunkFile().chunk ("COMM", Fields (true).bytes (aiffCommon (1, 1000, 16)).text ("alaw").u16 (0)).chunk ("SSND", aiffSoundData (2000)).aiff(), 1000);
        // 200008 = 100000 frames × 2 bytes + the 8 bytes of the sound chunk's offset and
        // block-size fields; only the 1000 frames actually present load.
        add ("sound data claiming 100000 frames in a file of 2 KB",
             monoAiff (100000).chunk ("SSND", aiffSoundData (2000), 200008).aiff(), 1000);
        return cases;
    }

    std::vector<Case> oggCases()
    {
        // Two streams of 1000 clicks each, mono and stereo, joined in both orders below.
        const auto mono = oggStream (1, 1000), stereo = oggStream (2, 1000);

        // Only the stereo-after-mono chain loads, and it yields both streams' 1000 samples, 2000
        // in all.
        return {
            { "a chained Ogg file whose second stream has fewer channels than its first", ".ogg", joined (stereo, mono), -1 },
            { "a chained Ogg file whose second stream has more channels than its first", ".ogg", joined (mono, stereo), 2000 },
            { "a WAV file that JUCE's WAV reader hands to its Ogg reader, with the same chain", ".wav",
              ChunkFile().chunk ("fmt ", Fields().u16 (0x674f).u16 (2).u32 (44100).u32 (20000).u16 (4).u16 (16))
                         .chunk ("data", joined (stereo, mono)).wav(), -1 },
        };
    }

    // steady_clock measures only the loadTrackFile call on track 0 and is unaffected by changes to
    // the wall clock.
    double secondsToLoad (TolvaneProcessor& processor, const juce::File& file)
    {
        const auto started = std::chrono::steady_clock::now();
        processor.loadTrackFile (0, file);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    }
} // namespace

//==============================================================================
TEST (AudioFileOpener, LoadsTheAudioOfFilesWhoseMetadataLiesAndRefusesFormatsItCannotRead)
{
    const AudioFileFixtures::TemporaryFolder folder;
    TolvaneProcessor processor;
    std::vector<int> loaded;
    // Records every track number reported loaded, so a refused case can be told apart from a load
    // that happened.
    processor.onTrackLoaded = [&loaded] (int track) { loaded.push_back (track); };

    const auto earlier = folder["earlier.wav"];
    // Its 100 samples differ from every case's count, so the checks can see that a refused load
    // left it in place.
    ASSERT_TRUE (writeSilentWav (earlier, 100, 44100.0));

    auto cases = wavCases();

    for (auto& c : aiffCases())
        cases.push_back (std::move (c));

    for (auto& c : oggCases())
        cases.push_back (std::move (c));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Each case overwrites the same file for its extension, case.wav, case.aiff or case.ogg.
        const auto file = folder[juce::String ("case") + c.extension];
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize()));

        // Loading the earlier file first gives every case the same starting state, and clearing
        // loaded afterwards keeps that load's own callback out of the checks.
        processor.loadTrackFile (0, earlier);
        loaded.clear();

        // A few milliseconds each; the bound is for the minutes that a reader given the
        // metadata could take.
        EXPECT_LT (secondsToLoad (processor, file), 10.0);

        // -1 means the load is refused: no callback, and the track keeps the earlier file and its
        // 100 samples.
        if (c.loadedSamples < 0)
        {
            EXPECT_TRUE (loaded.empty());
            EXPECT_EQ (processor.trackFiles[0], earlier);
            EXPECT_EQ (processor.sourceBuffers[0].getNumSamples(), 100);
        }
        else
        {
            EXPECT_EQ (loaded, std::vector<int> { 0 });
            EXPECT_EQ (processor.trackFiles[0], file);
            EXPECT_EQ (processor.sourceBuffers[0].getNumSamples(), c.loadedSamples);
        }
    }
}

// Unlike the first test, this one uses track 1 and compares exact sample values with what JUCE's
// reader gives for the whole file.
TEST (AudioFileOpener, LoadsWhatJuceReadersReadFromTheWholeFileOfEveryWellFormedKind)
{
    const AudioFileFixtures::TemporaryFolder folder;
    TolvaneProcessor processor;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    struct Case
    {
        // Points at the wav or aiff format declared above, which both writes the file and reads it
        // back.
        juce::AudioFormat* format;
        const char* fileName;
        int numChannels, bitsPerSample;
        juce::StringPairArray metadata;
        std::vector<const char*> keysRead; // what the reader found in the chunks written
    };

    const Case cases[] = {
        { &wav, "metadata.wav", 2, 16, wavMetadataForEveryChunk(),
          { juce::WavAudioFormat::bwavCodingHistory, juce::WavAudioFormat::aswgCategory,
            juce::WavAudioFormat::internationalStandardRecordingCode, "Loop1End", "HighNote", "Cue1Offset", "CueLabel1Text", "CueNote0Text",
            "CueRegion0Text", juce::WavAudioFormat::riffInfoArtist, juce::WavAudioFormat::acidBeats, juce::WavAudioFormat::tracktionLoopInfo } },
        { &aiff, "metadata.aiff", 2, 16, aiffMetadataForEveryChunk(), { "Cue1Offset", "CueLabel1Text", "CueNote0Text", "Loop0Type" } },
        { &wav, "mono-8.wav", 1, 8, {}, {} },
        { &wav, "stereo-24.wav", 2, 24, {}, {} },
        { &wav, "float.wav", 2, 32, {}, {} },
        { &wav, "six-24.wav", 6, 24, {}, {} },
        { &aiff, "mono-8.aiff", 1, 8, {}, {} },
        { &aiff, "stereo-24.aiff", 2, 24, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = folder[c.fileName];
        // 1001 frames of tones at 44.1 kHz, written at the case's bit depth and with its metadata.
        ASSERT_TRUE (write (*c.format, file, channelTones (c.numChannels, 1001, 44100.0), 44100.0, c.bitsPerSample, 0, c.metadata));

        // JUCE's own reader, given the whole file, metadata and all.
        const std::unique_ptr<juce::AudioFormatReader> reader (c.format->createReaderFor (file.createInputStream().release(), true));
        // Without a reader there is nothing to compare against, so the case stops here.
        ASSERT_NE (reader, nullptr);

        for (const auto* key : c.keysRead)
            EXPECT_TRUE (reader->metadataValues.containsKey (key)) << key;

        // Sized from the reader's own channel count and length, so the count of 1001 checked below
        // is also the reader's.
        juce::AudioBuffer<float> expected ((int) reader->numChannels, (int) reader->lengthInSamples);
        // The last two arguments ask JUCE to fill the left and right channels as well.
        reader->read (&expected, 0, expected.getNumSamples(), 0, true, true);

        // Track 1 is loaded again in each pass, so every case replaces the previous case's file.
        processor.loadTrackFile (1, file);
        ASSERT_EQ (processor.trackFiles[1], file);
        EXPECT_EQ (processor.trackSampleRates[1], reader->sampleRate);

        const auto& source = processor.sourceBuffers[1];
        ASSERT_EQ (source.getNumChannels(), c.numChannels);
        ASSERT_EQ (source.getNumSamples(), 1001);

        // Exact equality: the processor's buffer must be bit-identical to what JUCE's reader read,
        // not merely close to it.
        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int i = 0; i < 1001; ++i)
                ASSERT_EQ (source.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}
