#include "AudioFileOpener.h"

#include "OggFileScreen.h"
#include "SampleDataStream.h"

#include <cstring>
#include <limits>

namespace
{
    using juce::int64;
    using juce::uint32;
    using juce::uint8;

    constexpr uint32 placeholderSize = 0xffffffff;

    bool hasName (const uint8* bytes, const char* name) noexcept
    {
        return std::memcmp (bytes, name, 4) == 0;
    }

    //==============================================================================
    /** A chunk header: its name, the size it declares and where its body starts. */
    struct Chunk
    {
        uint8 name[4] {};
        uint32 size = 0;
        int64 start = 0;

        bool is (const char* n) const noexcept { return hasName (name, n); }
    };

    /** The header of the chunk at position, when a whole header lies before limit. */
    bool readChunk (juce::InputStream& in, int64 position, int64 limit, bool bigEndian, Chunk& chunk)
    {
        uint8 bytes[8];

        if (position < 0 || position > limit - 8 || ! in.setPosition (position) || in.read (bytes, 8) != 8)
            return false;

        std::memcpy (chunk.name, bytes, 4);
        chunk.size = bigEndian ? juce::ByteOrder::bigEndianInt (bytes + 4) : juce::ByteOrder::littleEndianInt (bytes + 4);
        chunk.start = position + 8;
        return true;
    }

    /** The first bytes of a chunk's body, as many as it and the file hold, up to maxBytes. */
    juce::MemoryBlock readBody (juce::InputStream& in, const Chunk& chunk, int64 limit, int maxBytes)
    {
        juce::MemoryBlock body;
        const auto size = juce::jmin ((int64) chunk.size, (int64) maxBytes, limit - chunk.start);

        if (size > 0 && in.setPosition (chunk.start))
            in.readIntoMemoryBlock (body, (juce::pointer_sized_int) size);

        return body;
    }

    /** A RIFF or FORM container, and whether its own size was finished: neither 0 nor
        0xFFFFFFFF, and within the file. */
    struct Container
    {
        int64 fileSize = 0;
        bool finished = false;

        Container (int64 declaredSize, int64 fileSizeInBytes) noexcept
            : fileSize (fileSizeInBytes),
              finished (declaredSize > 0 && declaredSize != placeholderSize && declaredSize <= fileSizeInBytes - 8)
        {
        }

        /** How many bytes of a chunk's body there are: its declared size, or everything up
            to the end of the file where the size is a placeholder or runs past that end.
            A size of 0 is a placeholder only where the container's own size is unfinished. */
        int64 bytesHeld (int64 start, int64 declaredSize) const noexcept
        {
            const auto isPlaceholder = declaredSize == placeholderSize || declaredSize < 0 || (declaredSize == 0 && ! finished);
            const auto available = juce::jmax ((int64) 0, fileSize - start);
            return isPlaceholder ? available : juce::jmin (declaredSize, available);
        }
    };

    /** Where the sample data starts in the file, and how many of its bytes are there. */
    struct SampleData
    {
        int64 start = 0, numBytes = 0;
    };

    /** What the made-up header tells the reader. */
    struct Format
    {
        int numChannels = 0;
        int bytesPerSample = 0;
        bool isFloat = false;
        bool isLittleEndian = true;
    };

    /** The container width of integer samples of the given bits, in bytes, or 0 when no
        reader takes them. */
    int containerBytesFor (int bitsPerSample) noexcept
    {
        return bitsPerSample >= 1 && bitsPerSample <= 32 ? (bitsPerSample + 7) / 8 : 0;
    }

    /** The reader of the registered format for extension, over header and samples. */
    std::unique_ptr<juce::AudioFormatReader> readThrough (juce::AudioFormatManager& formats, const char* extension,
                                                          juce::MemoryBlock header, std::unique_ptr<juce::FileInputStream> file,
                                                          const SampleData& samples)
    {
        auto* format = formats.findFormatForFileExtension (extension);

        if (format == nullptr)
            return nullptr;

        auto* stream = new SampleDataStream (std::move (header), std::move (file), samples.start, samples.numBytes);
        return std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (stream, true));
    }

    //==============================================================================
    // WAV: RIFF or RF64, little-endian sizes, chunks padded to even sizes.

    const uint8 extensibleGuidTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    const uint8 ambisonicGuid[16] = { 0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };

    bool isOggVorbisTag (int tag) noexcept
    {
        return tag == 0x674f || tag == 0x6750 || tag == 0x6751 || tag == 0x676f || tag == 0x6770 || tag == 0x6771;
    }

    /** The format tag of a "fmt " chunk, its extensible sub-format's tag where it has one;
        -1 for a sub-format that is neither PCM nor float. */
    int wavFormatTag (const juce::MemoryBlock& fmt) noexcept
    {
        const auto* bytes = static_cast<const uint8*> (fmt.getData());
        const auto tag = (int) juce::ByteOrder::littleEndianShort (bytes);

        if (tag != 0xfffe)
            return tag;

        if (fmt.getSize() < 40)
            return -1;

        const auto* guid = bytes + 24;

        if (std::memcmp (guid + 2, extensibleGuidTail, sizeof (extensibleGuidTail)) == 0)
            return (int) juce::ByteOrder::littleEndianShort (guid);

        return std::memcmp (guid, ambisonicGuid, sizeof (ambisonicGuid)) == 0 ? 1 : -1;
    }

    /** A RIFF header (RF64 where asked or where the samples need 64-bit sizes) for the
        samples in the given format. */
    juce::MemoryBlock wavHeader (const Format& format, uint32 sampleRate, int64 numSampleBytes, bool asRF64)
    {
        const auto bytesPerFrame = format.numChannels * format.bytesPerSample;
        const auto bytesPerSecond = juce::jmin ((int64) sampleRate * bytesPerFrame, (int64) std::numeric_limits<int>::max());
        const int64 formatChunkBytes = 8 + 16, ds64ChunkBytes = 8 + 28;
        const auto riffSize = 4 + formatChunkBytes + 8 + numSampleBytes;
        const auto needs64BitSizes = riffSize + ds64ChunkBytes > (int64) placeholderSize;

        juce::MemoryOutputStream out;

        if (asRF64 || needs64BitSizes)
        {
            out.write ("RF64", 4);
            out.writeInt ((int) placeholderSize);
            out.write ("WAVEds64", 8);
            out.writeInt (28);
            out.writeInt64 (riffSize + ds64ChunkBytes);
            out.writeInt64 (numSampleBytes);
            out.writeInt64 (numSampleBytes / bytesPerFrame);
            out.writeInt (0);
        }
        else
        {
            out.write ("RIFF", 4);
            out.writeInt ((int) riffSize);
            out.write ("WAVE", 4);
        }

        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort ((short) (format.isFloat ? 3 : 1));
        out.writeShort ((short) format.numChannels);
        out.writeInt ((int) sampleRate);
        out.writeInt ((int) bytesPerSecond);
        out.writeShort ((short) bytesPerFrame);
        out.writeShort ((short) (8 * format.bytesPerSample));
        out.write ("data", 4);
        out.writeInt (asRF64 || needs64BitSizes ? (int) placeholderSize : (int) numSampleBytes);
        return out.getMemoryBlock();
    }

    std::unique_ptr<juce::AudioFormatReader> openWav (juce::AudioFormatManager& formats, const juce::File& file,
                                                      std::unique_ptr<juce::FileInputStream> in)
    {
        const auto fileSize = in->getTotalLength();
        juce::BufferedInputStream walk (*in, 4096);
        uint8 riff[12];

        if (! walk.setPosition (0) || walk.read (riff, 12) != 12 || ! hasName (riff + 8, "WAVE"))
            return nullptr;

        const auto isRF64 = hasName (riff, "RF64");
        int64 containerSize = juce::ByteOrder::littleEndianInt (riff + 4), rf64DataSize = -1, position = 12;

        // An RF64 file's sizes are in a "ds64" chunk that comes first.
        if (Chunk ds64; isRF64 && readChunk (walk, position, fileSize, false, ds64) && ds64.is ("ds64") && ds64.size >= 16)
        {
            containerSize = walk.readInt64();
            rf64DataSize = walk.readInt64();
            position = ds64.start + ds64.size + (ds64.size & 1);
        }

        const Container container (containerSize, fileSize);
        juce::MemoryBlock fmt;
        SampleData samples;
        bool hasFormat = false, hasSamples = false;

        for (Chunk chunk; ! (hasFormat && hasSamples) && readChunk (walk, position, fileSize, false, chunk);)
        {
            int64 size = chunk.size;

            if (chunk.is ("fmt ") && ! hasFormat)
            {
                fmt = readBody (walk, chunk, fileSize, 40);
                hasFormat = true;
            }
            else if (chunk.is ("data") && ! hasSamples)
            {
                if (isRF64 && chunk.size == placeholderSize && rf64DataSize >= 0)
                    size = rf64DataSize;

                samples = { chunk.start, container.bytesHeld (chunk.start, size) };
                hasSamples = true;

                if (chunk.start + samples.numBytes >= fileSize)
                    break; // nothing after sample data that runs to the end
            }

            position = chunk.start + size + (size & 1);
        }

        if (! hasFormat || fmt.getSize() < 16)
            return nullptr;

        if (isOggVorbisTag ((int) juce::ByteOrder::littleEndianShort (fmt.getData())))
        {
            // JUCE's WAV reader hands such a file, whole, to the Ogg Vorbis reader.
            auto* ogg = formats.findFormatForFileExtension ("ogg");

            if (ogg == nullptr || OggFileScreen::check (file).failed() || ! in->setPosition (0))
                return nullptr;

            return std::unique_ptr<juce::AudioFormatReader> (ogg->createReaderFor (in.release(), true));
        }

        if (! hasSamples)
            return nullptr;

        const auto tag = wavFormatTag (fmt);
        const auto* fields = static_cast<const uint8*> (fmt.getData());
        const auto numChannels = (int) juce::ByteOrder::littleEndianShort (fields + 2);
        const auto sampleRate = juce::ByteOrder::littleEndianInt (fields + 4);
        const auto blockAlign = (int) juce::ByteOrder::littleEndianShort (fields + 12);
        const auto bitsPerSample = (int) juce::ByteOrder::littleEndianShort (fields + 14);

        if (numChannels < 1 || sampleRate < 1 || sampleRate > (uint32) std::numeric_limits<int>::max())
            return nullptr;

        Format format;
        format.numChannels = numChannels;

        if (tag == 3 && bitsPerSample == 32)
        {
            format.isFloat = true;
            format.bytesPerSample = 4;
        }
        else if (tag == 1 && containerBytesFor (bitsPerSample) > 0)
        {
            // Samples are as wide as the block alignment says, where that holds them.
            const auto declaredBytes = blockAlign % numChannels == 0 ? blockAlign / numChannels : 0;
            const auto neededBytes = containerBytesFor (bitsPerSample);
            format.bytesPerSample = declaredBytes >= neededBytes && declaredBytes <= 4 ? declaredBytes : neededBytes;
        }
        else
        {
            return nullptr;
        }

        const auto bytesPerFrame = numChannels * format.bytesPerSample;

        if (bytesPerFrame > AudioFileOpener::maxBytesPerFrame)
            return nullptr;

        samples.numBytes -= samples.numBytes % bytesPerFrame;
        auto header = wavHeader (format, sampleRate, samples.numBytes, isRF64);
        return readThrough (formats, "wav", std::move (header), std::move (in), samples);
    }

    //==============================================================================
    // AIFF and AIFF-C: FORM, big-endian sizes, chunks padded to even sizes.

    /** An AIFF header with a "COMM" chunk (of AIFF-C, with its compression type, where the
        samples are little-endian or float) and an "SSND" chunk for the samples. */
    juce::MemoryBlock aiffHeader (const Format& format, const uint8 (&sampleRate)[10], int64 numFrames, int64 numSampleBytes)
    {
        const auto isAifc = format.isFloat || format.isLittleEndian;
        const int commBytes = isAifc ? 24 : 18;
        const auto formSize = 4 + (8 + commBytes) + 16 + numSampleBytes;

        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        // The reader reads this size as a signed int; it needs it only to reach "SSND".
        out.writeIntBigEndian ((int) juce::jmin (formSize, (int64) std::numeric_limits<int>::max()));
        out.write (isAifc ? "AIFC" : "AIFF", 4);
        out.write ("COMM", 4);
        out.writeIntBigEndian (commBytes);
        out.writeShortBigEndian ((short) format.numChannels);
        out.writeIntBigEndian ((int) numFrames);
        out.writeShortBigEndian ((short) (8 * format.bytesPerSample));
        out.write (sampleRate, sizeof (sampleRate));

        if (isAifc)
        {
            out.write (format.isFloat ? "fl32" : "sowt", 4);
            out.writeShort (0); // an empty name, padded
        }

        out.write ("SSND", 4);
        out.writeIntBigEndian ((int) (8 + numSampleBytes));
        out.writeInt64 (0); // no offset, no block size
        return out.getMemoryBlock();
    }

    std::unique_ptr<juce::AudioFormatReader> openAiff (juce::AudioFormatManager& formats, std::unique_ptr<juce::FileInputStream> in)
    {
        const auto fileSize = in->getTotalLength();
        juce::BufferedInputStream walk (*in, 4096);
        uint8 form[12];

        if (! walk.setPosition (0) || walk.read (form, 12) != 12 || ! (hasName (form + 8, "AIFF") || hasName (form + 8, "AIFC")))
            return nullptr;

        const auto isAifc = hasName (form + 8, "AIFC");
        const Container container (juce::ByteOrder::bigEndianInt (form + 4), fileSize);
        juce::MemoryBlock comm;
        SampleData samples;
        bool hasCommon = false, hasSamples = false;
        int64 position = 12;

        for (Chunk chunk; ! (hasCommon && hasSamples) && readChunk (walk, position, fileSize, true, chunk);)
        {
            if (chunk.is ("COMM") && ! hasCommon)
            {
                comm = readBody (walk, chunk, fileSize, 22);
                hasCommon = true;
            }
            else if (chunk.is ("SSND") && ! hasSamples)
            {
                const auto held = container.bytesHeld (chunk.start, chunk.size);
                const auto offset = held >= 8 ? (int64) (uint32) walk.readIntBigEndian() : held;

                samples = { chunk.start + 8 + offset, juce::jmax ((int64) 0, held - 8 - offset) };
                hasSamples = true;

                if (chunk.start + held >= fileSize)
                    break; // nothing after sample data that runs to the end
            }

            position = chunk.start + chunk.size + (chunk.size & 1);
        }

        if (! hasCommon || ! hasSamples || comm.getSize() < 18)
            return nullptr;

        const auto* fields = static_cast<const uint8*> (comm.getData());
        const auto numChannels = (int) juce::ByteOrder::bigEndianShort (fields);
        const auto declaredFrames = juce::ByteOrder::bigEndianInt (fields + 2);
        const auto bitsPerSample = (int) juce::ByteOrder::bigEndianShort (fields + 6);
        uint8 sampleRate[10];
        std::memcpy (sampleRate, fields + 8, sizeof (sampleRate));

        Format format;
        format.numChannels = numChannels;
        format.isLittleEndian = false;

        // Plain AIFF, and AIFF-C without a compression type, is big-endian integer PCM.
        const auto* compression = isAifc && comm.getSize() >= 22 ? fields + 18 : nullptr;

        if (compression != nullptr && (hasName (compression, "fl32") || hasName (compression, "FL32")))
        {
            if (bitsPerSample != 32)
                return nullptr;

            format.isFloat = true;
            format.bytesPerSample = 4;
        }
        else if (compression == nullptr || hasName (compression, "NONE") || hasName (compression, "twos") || hasName (compression, "sowt"))
        {
            format.isLittleEndian = compression != nullptr && hasName (compression, "sowt");
            format.bytesPerSample = containerBytesFor (bitsPerSample);
        }

        const auto bytesPerFrame = numChannels * format.bytesPerSample;

        if (numChannels < 1 || format.bytesPerSample == 0 || bytesPerFrame > AudioFileOpener::maxBytesPerFrame)
            return nullptr;

        // The frame count is kept where the sample data holds it; where it is a placeholder
        // or claims more, the whole frames of the sample data are read.
        const auto framesHeld = samples.numBytes / bytesPerFrame;
        const auto countIsPlaceholder = declaredFrames == placeholderSize || (declaredFrames == 0 && ! container.finished);
        const auto numFrames = countIsPlaceholder ? framesHeld : juce::jmin ((int64) declaredFrames, framesHeld);

        if (numFrames > std::numeric_limits<int>::max() || 8 + numFrames * bytesPerFrame > (int64) placeholderSize)
            return nullptr;

        samples.numBytes = numFrames * bytesPerFrame;
        auto header = aiffHeader (format, sampleRate, numFrames, samples.numBytes);
        return readThrough (formats, "aiff", std::move (header), std::move (in), samples);
    }
} // namespace

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> AudioFileOpener::createReaderFor (juce::AudioFormatManager& formats, const juce::File& file)
{
    auto in = std::make_unique<juce::FileInputStream> (file);

    if (in->failedToOpen())
        return nullptr;

    uint8 magic[4] {};
    in->read (magic, 4);

    if (hasName (magic, "RIFF") || hasName (magic, "RF64"))
        return openWav (formats, file, std::move (in));

    if (hasName (magic, "FORM"))
        return openAiff (formats, std::move (in));

    // JUCE's Ogg Vorbis reader reads the files named .ogg, and finds their pages wherever they are.
    if ((hasName (magic, "OggS") || file.hasFileExtension ("ogg")) && OggFileScreen::check (file).failed())
        return nullptr;

    in.reset();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}
