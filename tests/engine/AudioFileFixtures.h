#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

/** Audio files that the loading tests and benchmarks write for themselves. */
namespace AudioFileFixtures
{
    /** A fresh folder under the system's temporary folder (or another parent), deleted
        with everything in it when the object goes. Its name is unique across processes:
        ctest runs tests side by side, and a name merely not taken yet can be taken by two
        of them at once. */
    class TemporaryFolder final
    {
    public:
        explicit TemporaryFolder (const juce::File& parent = juce::File::getSpecialLocation (juce::File::tempDirectory))
            : folder (parent.getChildFile ("tolvane-audio-" + juce::Uuid().toString()))
        {
            folder.createDirectory();
        }

        ~TemporaryFolder() { folder.deleteRecursively(); }

        juce::File operator[] (const juce::String& name) const { return folder.getChildFile (name); }

    private:
        juce::File folder;

        JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
    };

    /** Writes audio to file with one of JUCE's writers, and the metadata that the writer
        turns into chunks; false when the format refuses the settings or the file cannot be
        written. */
    inline bool write (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                       double sampleRate, int bitsPerSample, int quality = 0, const juce::StringPairArray& metadata = {})
    {
        file.deleteFile();
        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return false;

        const std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                                      (unsigned int) audio.getNumChannels(),
                                                                                      bitsPerSample, metadata, quality));
        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** numSamples of silence as a 16-bit mono WAV file. */
    inline bool writeSilentWav (const juce::File& file, int numSamples, double sampleRate)
    {
        juce::AudioBuffer<float> silence (1, numSamples);
        silence.clear();
        juce::WavAudioFormat wav;
        return write (wav, file, silence, sampleRate, 16);
    }

    /** A click of 10 ms (a decaying tone of 1 kHz, or of an eighth of the sample rate when
        that is lower) on every beat at the tempo, on every channel. */
    inline juce::AudioBuffer<float> clickTrack (int numChannels, int numSamples, double sampleRate, double bpm)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);
        audio.clear();

        const auto period = sampleRate * 60.0 / bpm;
        const auto clickLength = std::max (1, (int) (sampleRate * 0.01));
        const auto toneFrequency = std::min (1000.0, sampleRate / 8.0);

        for (int beat = 0;; ++beat)
        {
            const auto start = (int) std::round (beat * period);

            if (start >= numSamples)
                break;

            for (int i = 0; i < clickLength && start + i < numSamples; ++i)
            {
                const auto decay = std::exp (-5.0 * i / clickLength);
                const auto tone = std::sin (juce::MathConstants<double>::twoPi * toneFrequency * i / sampleRate);

                for (int c = 0; c < numChannels; ++c)
                    audio.setSample (c, start + i, (float) (0.8 * decay * tone));
            }
        }

        return audio;
    }

    /** A different tone on every channel: channel c is a sine of (c + 1) * 220 Hz at
        amplitude 0.8 / (c + 1), so a swapped or missing channel shows. */
    inline juce::AudioBuffer<float> channelTones (int numChannels, int numSamples, double sampleRate)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto frequency = 220.0 * (c + 1);
            const auto amplitude = 0.8 / (c + 1);

            for (int i = 0; i < numSamples; ++i)
                audio.setSample (c, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate)));
        }

        return audio;
    }

    //==============================================================================
    /** A file of RIFF (WAV) or IFF (AIFF) chunks, built chunk by chunk, for headers that no
        writer makes: lengths that claim more or less than the chunk holds, chunks in any order. */
    class ChunkFile final
    {
    public:
        /** A chunk whose length is that of its body; an odd body is padded to an even size. */
        ChunkFile& chunk (const char* id, const juce::MemoryBlock& body)
        {
            return chunk (id, body, (juce::uint32) body.getSize(), true);
        }

        /** A chunk that declares a length of its own, followed by the body and nothing more. */
        ChunkFile& chunk (const char* id, const juce::MemoryBlock& body, juce::uint32 declaredLength, bool pad = false)
        {
            chunks.push_back ({ id, body, declaredLength, pad });
            return *this;
        }

        /** RIFF, its size, WAVE and the chunks. */
        juce::MemoryBlock wav() const
        {
            juce::MemoryOutputStream out;
            out.write ("RIFF", 4);
            out.writeInt ((int) (4 + bodySize()));
            out.write ("WAVE", 4);
            writeChunks (out, false);
            return out.getMemoryBlock();
        }

        /** RF64 and a "ds64" chunk that gives the sizes, then the chunks. */
        juce::MemoryBlock rf64 (juce::int64 dataLength) const
        {
            juce::MemoryOutputStream out;
            out.write ("RF64", 4);
            out.writeInt (-1);
            out.write ("WAVEds64", 8);
            out.writeInt (28);
            out.writeInt64 ((juce::int64) (4 + 36 + bodySize()));
            out.writeInt64 (dataLength);
            out.writeInt64 (0);
            out.writeInt (0);
            writeChunks (out, false);
            return out.getMemoryBlock();
        }

        /** FORM, its size, AIFF and the chunks, with big-endian lengths. */
        juce::MemoryBlock aiff() const
        {
            juce::MemoryOutputStream out;
            out.write ("FORM", 4);
            out.writeIntBigEndian ((int) (4 + bodySize()));
            out.write ("AIFF", 4);
            writeChunks (out, true);
            return out.getMemoryBlock();
        }

    private:
        struct Chunk
        {
            const char* id;
            juce::MemoryBlock body;
            juce::uint32 declaredLength;
            bool pad;
        };

        std::vector<Chunk> chunks;

        size_t bodySize() const
        {
            size_t size = 0;

            for (const auto& c : chunks)
                size += 8 + c.body.getSize() + (c.pad ? (c.body.getSize() & 1) : 0);

            return size;
        }

        void writeChunks (juce::MemoryOutputStream& out, bool bigEndian) const
        {
            for (const auto& c : chunks)
            {
                out.write (c.id, 4);

                if (bigEndian)
                    out.writeIntBigEndian ((int) c.declaredLength);
                else
                    out.writeInt ((int) c.declaredLength);

                out << c.body;

                if (c.pad && (c.body.getSize() & 1) != 0)
                    out.writeByte (0);
            }
        }
    };

    /** Little-endian (WAV) or big-endian (AIFF) fields, written one after another. */
    class Fields final
    {
    public:
        explicit Fields (bool bigEndianFields = false) : bigEndian (bigEndianFields) {}

        Fields& u8 (int value)                 { out.writeByte ((char) value); return *this; }
        Fields& u16 (int value)                { bigEndian ? out.writeShortBigEndian ((short) value) : out.writeShort ((short) value); return *this; }
        Fields& u32 (juce::int64 value)        { bigEndian ? out.writeIntBigEndian ((int) value) : out.writeInt ((int) value); return *this; }
        Fields& text (const char* t)           { out.write (t, strlen (t)); return *this; }
        Fields& zeros (size_t n)               { out.writeRepeatedByte (0, n); return *this; }
        Fields& bytes (const juce::MemoryBlock& b) { out << b; return *this; }

        operator juce::MemoryBlock() const     { return out.getMemoryBlock(); }

    private:
        bool bigEndian;
        juce::MemoryOutputStream out;
    };

    /** The body of a PCM "fmt " chunk. */
    inline juce::MemoryBlock wavFormat (int numChannels, int sampleRate, int bitsPerSample)
    {
        const auto frameBytes = numChannels * bitsPerSample / 8;
        return Fields().u16 (1).u16 (numChannels).u32 (sampleRate).u32 ((juce::int64) sampleRate * frameBytes).u16 (frameBytes).u16 (bitsPerSample);
    }

    /** numBytes of a slow ramp, so that loaded samples are not all silent. */
    inline juce::MemoryBlock sampleBytes (size_t numBytes)
    {
        juce::MemoryBlock block (numBytes);

        for (size_t i = 0; i < numBytes; ++i)
            block[i] = (char) (i * 7 % 251);

        return block;
    }

    /** Metadata for which JUCE's WAV writer writes every metadata chunk that its reader
        parses: "bext", "iXML", "axml", "smpl", "inst", "cue ", "LIST" of labels and of
        information, "acid" and "Trkn". */
    inline juce::StringPairArray wavMetadataForEveryChunk()
    {
        auto m = juce::WavAudioFormat::createBWAVMetadata ("a loop", "Tolvane", "take 1", juce::Time (2024, 0, 1, 12, 0, 0), 0, "A=PCM,F=44100");

        const char* const pairs[][2] = {
            { "NumSampleLoops", "2" }, { "Loop0Identifier", "1" }, { "Loop0Start", "0" }, { "Loop0End", "499" },
            { "Loop1Identifier", "2" }, { "Loop1Start", "500" }, { "Loop1End", "999" },
            { "LowNote", "0" }, { "HighNote", "127" }, { "MidiUnityNote", "60" },
            { "NumCuePoints", "2" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "0" }, { "Cue1Identifier", "2" }, { "Cue1Offset", "500" },
            { "NumCueLabels", "2" }, { "CueLabel0Identifier", "1" }, { "CueLabel0Text", "start" },
            { "CueLabel1Identifier", "2" }, { "CueLabel1Text", "half way" },
            { "NumCueNotes", "1" }, { "CueNote0Identifier", "2" }, { "CueNote0Text", "the second bar" },
            { "NumCueRegions", "1" }, { "CueRegion0Identifier", "1" }, { "CueRegion0SampleLength", "500" }, { "CueRegion0Text", "first half" },
        };

        for (const auto& pair : pairs)
            m.set (pair[0], pair[1]);

        m.set (juce::WavAudioFormat::riffInfoArtist, "Tolvane");
        m.set (juce::WavAudioFormat::riffInfoTitle, "a loop");
        m.set (juce::WavAudioFormat::acidBeats, "8");
        m.set (juce::WavAudioFormat::acidRootSet, "1");
        m.set (juce::WavAudioFormat::acidRootNote, "60");
        m.set (juce::WavAudioFormat::acidNumerator, "4");
        m.set (juce::WavAudioFormat::acidDenominator, "4");
        m.set (juce::WavAudioFormat::acidTempo, "120");
        m.set (juce::WavAudioFormat::tracktionLoopInfo, "<LOOPINFO bpm=\"120\"/>");
        m.set (juce::WavAudioFormat::internationalStandardRecordingCode, "GBAAA2400001");
        m.set (juce::WavAudioFormat::aswgProject, "Tolvane");
        m.set (juce::WavAudioFormat::aswgCategory, "Drums");
        return m;
    }

    /** Metadata for which JUCE's AIFF writer writes its "MARK", "COMT" and "INST" chunks. */
    inline juce::StringPairArray aiffMetadataForEveryChunk()
    {
        juce::StringPairArray m;

        const char* const pairs[][2] = {
            { "NumCuePoints", "2" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "0" }, { "Cue1Identifier", "2" }, { "Cue1Offset", "500" },
            { "NumCueLabels", "2" }, { "CueLabel0Identifier", "1" }, { "CueLabel0Text", "start" },
            { "CueLabel1Identifier", "2" }, { "CueLabel1Text", "half way" },
            { "NumCueNotes", "1" }, { "CueNote0TimeStamp", "0" }, { "CueNote0Identifier", "1" }, { "CueNote0Text", "the first bar" },
            { "MidiUnityNote", "60" }, { "LowNote", "0" }, { "HighNote", "127" }, { "Loop0Type", "1" },
        };

        for (const auto& pair : pairs)
            m.set (pair[0], pair[1]);

        return m;
    }

    /** The body of an AIFF "COMM" chunk at 44.1 kHz. */
    inline juce::MemoryBlock aiffCommon (int numChannels, int numFrames, int bitsPerSample)
    {
        static const unsigned char rate44100[] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        return Fields (true).u16 (numChannels).u32 (numFrames).u16 (bitsPerSample).bytes (juce::MemoryBlock (rate44100, sizeof (rate44100)));
    }

    /** The body of an AIFF "SSND" chunk: no offset, no block size, then the sample bytes. */
    inline juce::MemoryBlock aiffSoundData (size_t numBytes)
    {
        return Fields (true).u32 (0).u32 (0).bytes (sampleBytes (numBytes));
    }

    //==============================================================================
    /** A FLAC file of any sample size from 4 to 32 bits, which JUCE's writer does not make:
        STREAMINFO, then frames of up to 4096 samples whose subframes are stored verbatim.
        interleaved holds numChannels values per sample, each within bitsPerSample bits.
        STREAMINFO states claimedSamples, or the real count when that is negative.
    */
    inline juce::MemoryBlock verbatimFlac (int numChannels, int bitsPerSample, int sampleRate,
                                           const std::vector<int>& interleaved, juce::int64 claimedSamples = -1)
    {
        struct Bits
        {
            std::vector<juce::uint8> bytes;
            int used = 8;

            void put (juce::uint64 value, int numBits)
            {
                for (int i = numBits; --i >= 0;)
                {
                    if (used == 8)
                    {
                        bytes.push_back (0);
                        used = 0;
                    }

                    bytes.back() |= (juce::uint8) (((value >> i) & 1) << (7 - used));
                    ++used;
                }
            }

            void align() { used = 8; }
        };

        const auto crc8 = [] (const std::vector<juce::uint8>& data)
        {
            juce::uint8 crc = 0;

            for (auto byte : data)
            {
                crc ^= byte;

                for (int i = 0; i < 8; ++i)
                    crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
            }

            return crc;
        };

        const auto crc16 = [] (const std::vector<juce::uint8>& data)
        {
            juce::uint16 crc = 0;

            for (auto byte : data)
            {
                crc ^= (juce::uint16) (byte << 8);

                for (int i = 0; i < 8; ++i)
                    crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
            }

            return crc;
        };

        constexpr int blockSize = 4096;
        const auto numSamples = (int) interleaved.size() / numChannels;
        const auto streamBlockSize = juce::jlimit (16, blockSize, numSamples);

        Bits info;
        info.put ((juce::uint64) streamBlockSize, 16);
        info.put ((juce::uint64) streamBlockSize, 16);
        info.put (0, 24);
        info.put (0, 24);
        info.put ((juce::uint64) sampleRate, 20);
        info.put ((juce::uint64) numChannels - 1, 3);
        info.put ((juce::uint64) bitsPerSample - 1, 5);
        info.put ((juce::uint64) (claimedSamples >= 0 ? claimedSamples : numSamples), 36);
        info.put (0, 64);
        info.put (0, 64);

        juce::MemoryOutputStream out;
        out.write ("fLaC", 4);
        out.writeByte ((char) 0x80); // the last metadata block: STREAMINFO
        out.writeByte (0);
        out.writeByte (0);
        out.writeByte ((char) info.bytes.size());
        out.write (info.bytes.data(), info.bytes.size());

        for (int start = 0, frame = 0; start < numSamples; start += blockSize, ++frame)
        {
            const auto size = std::min (blockSize, numSamples - start);
            jassert (frame < 2048);

            Bits bits;
            bits.put (0xfff8, 16);                                   // sync, fixed block size
            bits.put (7, 4);                                         // block size in 16 bits below
            bits.put (0, 4);                                         // sample rate from STREAMINFO
            bits.put ((juce::uint64) numChannels - 1, 4);            // independent channels
            bits.put (0, 3);                                         // sample size from STREAMINFO
            bits.put (0, 1);

            if (frame < 128)
            {
                bits.put ((juce::uint64) frame, 8);
            }
            else
            {
                bits.put (0xc0 | ((juce::uint64) frame >> 6), 8);
                bits.put (0x80 | ((juce::uint64) frame & 0x3f), 8);
            }

            bits.put ((juce::uint64) size - 1, 16);
            bits.put (crc8 (bits.bytes), 8);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                bits.put (0x02, 8);                                  // a verbatim subframe

                for (int i = 0; i < size; ++i)
                    bits.put ((juce::uint64) (juce::uint32) interleaved[(size_t) ((start + i) * numChannels + channel)]
                                  & ((1ull << bitsPerSample) - 1), bitsPerSample);
            }

            bits.align();
            bits.put (crc16 (bits.bytes), 16);
            out.write (bits.bytes.data(), bits.bytes.size());
        }

        return out.getMemoryBlock();
    }
} // namespace AudioFileFixtures
