#include "WavFileScreen.h"

#include "AudioFileScreen.h"
#include "OggFileScreen.h"
#include "XmlScreen.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace
{
    constexpr auto chunkName = AudioFileScreen::chunkName;

    juce::String describe (int type)
    {
        juce::String name;

        for (int i = 0; i < 4; ++i)
        {
            const auto c = (char) ((juce::uint32) type >> (8 * i));
            name << (c >= ' ' && c <= '~' ? c : '?');
        }

        return "\"" + name + "\"";
    }

    juce::Result fail (int type, juce::int64 start, const juce::String& problem)
    {
        return juce::Result::fail ("WAV: the " + describe (type) + " chunk at byte " + juce::String (start - 8) + " " + problem);
    }

    /** The GUID of a WAVE_FORMAT_EXTENSIBLE sub-format, as the reader compares it. */
    struct SubFormat
    {
        juce::uint32 data1;
        juce::uint16 data2, data3;
        juce::uint8 data4[8];

        bool operator== (const SubFormat& other) const noexcept
        {
            return data1 == other.data1 && data2 == other.data2 && data3 == other.data3
                && std::equal (std::begin (data4), std::end (data4), std::begin (other.data4));
        }
    };

    const SubFormat pcmFormat { 0x00000001, 0x0000, 0x0010, { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 } };
    const SubFormat floatFormat { 0x00000003, 0x0000, 0x0010, { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 } };
    const SubFormat ambisonicFormat { 0x00000001, 0x0721, 0x11d3, { 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 } };

    bool isOggVorbisFormatTag (unsigned short tag) noexcept
    {
        return tag == 0x674f || tag == 0x6750 || tag == 0x6751 || tag == 0x676f || tag == 0x6770 || tag == 0x6771;
    }

    /** What the format chunks have told the reader so far. */
    struct Format
    {
        unsigned int numChannels = 0, bitsPerSample = 0;
        int sampleRate = 0;
        int bytesPerFrame = 0;
    };
} // namespace

juce::Result WavFileScreen::check (juce::FileInputStream& in)
{
    in.setPosition (0);
    const auto fileSize = in.getTotalLength();

    // The reader's own reads, positions and arithmetic, in its order: partial reads at the
    // end of the file and positions beyond it come out as they do for the reader.
    const auto firstChunkType = in.readInt();
    const auto isRF64 = firstChunkType == chunkName ("RF64");
    juce::uint64 end = 0;

    if (isRF64)
        in.skipNextBytes (4); // the size is in the "ds64" chunk
    else if (firstChunkType == chunkName ("RIFF"))
        end = (juce::uint64) (juce::uint32) in.readInt() + (juce::uint64) in.getPosition();
    else
        return juce::Result::ok();

    const auto startOfRiffChunk = in.getPosition();

    if (in.readInt() != chunkName ("WAVE"))
        return juce::Result::ok();

    juce::int64 dataLength = 0;

    if (isRF64 && in.readInt() == chunkName ("ds64"))
    {
        const auto length = (juce::uint32) in.readInt();

        if (length < 28)
            return juce::Result::ok(); // the reader stops here and makes nothing of the file

        const auto chunkEnd = in.getPosition() + length + (length & 1);
        end = (juce::uint64) in.readInt64() + (juce::uint64) startOfRiffChunk;
        dataLength = in.readInt64();
        in.setPosition (chunkEnd);
    }

    Format format;
    juce::int64 lengthInSamples = 0, dataChunkStart = 0;
    juce::int64 extensibleChannels = 0;

    while ((juce::uint64) in.getPosition() < end && ! in.isExhausted())
    {
        const auto chunkType = in.readInt();
        const auto length = (juce::uint32) in.readInt();
        const auto start = in.getPosition();
        auto chunkEnd = start + length + (length & 1);

        if (chunkType == chunkName ("fmt "))
        {
            const auto formatTag = (unsigned short) in.readShort();
            format.numChannels = (unsigned int) in.readShort();
            format.sampleRate = in.readInt();
            const auto bytesPerSecond = in.readInt();
            in.skipNextBytes (2);
            format.bitsPerSample = (unsigned int) (int) in.readShort();

            if (format.bitsPerSample > 64 && format.sampleRate != 0)
            {
                // The reader takes the frame size from the byte rate instead.
                if (bytesPerSecond == std::numeric_limits<int>::min() && format.sampleRate == -1)
                    return fail (chunkType, start, "makes the reader divide the smallest int by -1");

                format.bytesPerFrame = bytesPerSecond / format.sampleRate;

                if (format.numChannels != 0)
                    format.bitsPerSample = 8 * (unsigned int) format.bytesPerFrame / format.numChannels;
            }
            else
            {
                format.bytesPerFrame = (int) (format.numChannels * format.bitsPerSample / 8);
            }

            if (formatTag == 0xfffe)
            {
                if (length < 40)
                {
                    format.bytesPerFrame = 0;
                }
                else
                {
                    // The reader builds a channel layout for the declared count one channel
                    // at a time, counting the channels so far at every step.
                    extensibleChannels += juce::jmax (0, (int) format.numChannels);

                    if (extensibleChannels > AudioFileScreen::maxBytesPerFrame)
                        return fail (chunkType, start, "makes the extensible format chunks declare "
                                                           + juce::String (extensibleChannels) + " channels");

                    in.skipNextBytes (4);
                    in.readInt(); // the channel mask

                    SubFormat subFormat {};
                    subFormat.data1 = (juce::uint32) in.readInt();
                    subFormat.data2 = (juce::uint16) in.readShort();
                    subFormat.data3 = (juce::uint16) in.readShort();
                    in.read (subFormat.data4, sizeof (subFormat.data4));

                    if (! (subFormat == floatFormat || subFormat == pcmFormat || subFormat == ambisonicFormat))
                        format.bytesPerFrame = 0;
                }
            }
            else if (isOggVorbisFormatTag (formatTag))
            {
                // The reader stops here and hands the file to the Ogg Vorbis reader.
                return OggFileScreen::check (in.getFile());
            }
            else if (formatTag != 1 && formatTag != 3)
            {
                format.bytesPerFrame = 0;
            }
        }
        else if (chunkType == chunkName ("data"))
        {
            if (isRF64)
            {
                if (dataLength > 0)
                {
                    if (dataLength > std::numeric_limits<juce::int64>::max() - start - 1)
                        return fail (chunkType, start, "is " + juce::String (dataLength) + " bytes long, past any position");

                    chunkEnd = start + dataLength + (dataLength & 1);
                }
            }
            else
            {
                dataLength = length;
            }

            dataChunkStart = start;
            lengthInSamples = format.bytesPerFrame > 0 ? dataLength / format.bytesPerFrame : 0;
        }
        else if (chunkType == chunkName ("bext") || chunkType == chunkName ("smpl") || chunkType == chunkName ("inst")
                 || chunkType == chunkName ("INST") || chunkType == chunkName ("cue "))
        {
            // The reader allocates the claimed length and reads its entries from it.
            if (start + (juce::int64) length > fileSize)
                return fail (chunkType, start, "claims " + juce::String (length) + " bytes; the file holds "
                                                   + juce::String (juce::jmax ((juce::int64) 0, fileSize - start)));
        }
        else if (chunkType == chunkName ("axml") || chunkType == chunkName ("iXML"))
        {
            juce::MemoryBlock xml;
            in.readIntoMemoryBlock (xml, (juce::pointer_sized_int) length);

            if (const auto result = XmlScreen::check (xml); result.failed())
                return fail (chunkType, start, "holds XML that " + result.getErrorMessage());
        }
        else if (chunkType == chunkName ("LIST"))
        {
            if (in.readInt() == chunkName ("adtl"))
            {
                while (in.getPosition() < chunkEnd)
                {
                    // At the end of the file the reads below move nowhere: the reader would
                    // go round this loop for ever.
                    if (in.isExhausted())
                        return fail (chunkType, start, "runs " + juce::String (chunkEnd - fileSize)
                                                           + " bytes past the end of the file, where its labels never end");

                    const auto entryType = in.readInt();
                    const auto entryLength = (juce::uint32) in.readInt();
                    const auto entryStart = in.getPosition();
                    const auto entryEnd = entryStart + (entryLength + (entryLength & 1));

                    // The reader reads an identifier (and, for a text entry, sixteen bytes
                    // more) and then the text: a shorter entry makes its text's length
                    // negative, and the reader reads the rest of the file as its text.
                    const auto fixedFields = entryType == chunkName ("labl") || entryType == chunkName ("note") ? 4
                                           : entryType == chunkName ("ltxt") ? 20
                                                                              : -1;

                    if (fixedFields >= 0 && (entryLength < (juce::uint32) fixedFields || entryStart + entryLength > chunkEnd))
                        return fail (chunkType, start, "holds a " + describe (entryType) + " entry of " + juce::String (entryLength)
                                                           + " bytes at byte " + juce::String (entryStart - 8)
                                                           + ", shorter than its fields or longer than its list");

                    in.setPosition (entryEnd);
                }
            }
        }
        else if (chunkType != chunkName ("acid") && chunkType != chunkName ("Trkn") && chunkEnd <= in.getPosition())
        {
            break; // the reader ends its walk at an empty chunk that it does not know
        }

        in.setPosition (chunkEnd);
    }

    // WavAudioFormat::createReaderFor() declines these; then nothing is read.
    if (! (format.sampleRate > 0 && format.numChannels > 0 && format.bytesPerFrame > 0 && format.bitsPerSample <= 32))
        return juce::Result::ok();

    if (lengthInSamples <= 0)
        return juce::Result::ok();

    if (format.bytesPerFrame > AudioFileScreen::maxBytesPerFrame)
        return juce::Result::fail ("WAV: frames of " + juce::String (format.bytesPerFrame) + " bytes, wider than the reader can read");

    if (lengthInSamples > (fileSize - dataChunkStart) / format.bytesPerFrame)
        return juce::Result::fail ("WAV: " + juce::String (lengthInSamples) + " sample frames of " + juce::String (format.bytesPerFrame)
                                   + " bytes claimed from byte " + juce::String (dataChunkStart) + " of a file of "
                                   + juce::String (fileSize) + " bytes");

    return juce::Result::ok();
}
