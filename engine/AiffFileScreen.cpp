#include "AiffFileScreen.h"

#include "AudioFileScreen.h"

namespace
{
    constexpr auto chunkName = AudioFileScreen::chunkName;

    juce::Result fail (const char* type, juce::int64 start, const juce::String& problem)
    {
        return juce::Result::fail ("AIFF: the \"" + juce::String (type) + "\" chunk at byte " + juce::String (start - 8) + " " + problem);
    }

    /** Most bytes that the reader may copy for the tags of "cate" chunks, all of them together. */
    constexpr juce::int64 maxCategoryTagBytes = 1 << 24;

    //==============================================================================
    /** The reader's test for the start of a category tag: an upper-case letter and two
        lower-case ones. Like the reader, it looks at the second and third bytes only
        when the ones before them pass. */
    bool isValidTag (const char* d) noexcept
    {
        return juce::CharacterFunctions::isLetterOrDigit (d[0]) && juce::CharacterFunctions::isUpperCase (static_cast<juce::juce_wchar> (d[0]))
            && juce::CharacterFunctions::isLetterOrDigit (d[1]) && juce::CharacterFunctions::isLowerCase (static_cast<juce::juce_wchar> (d[1]))
            && juce::CharacterFunctions::isLetterOrDigit (d[2]) && juce::CharacterFunctions::isLowerCase (static_cast<juce::juce_wchar> (d[2]));
    }

    /** True when the reader's isValidTag() would look past end at d: it looks at a second
        byte only when the first passes, at a third only when the second passes too. */
    bool tagTestReadsPast (const char* d, const char* end) noexcept
    {
        if (! (juce::CharacterFunctions::isLetterOrDigit (d[0]) && juce::CharacterFunctions::isUpperCase (static_cast<juce::juce_wchar> (d[0]))))
            return false;

        if (end - d < 2)
            return true;

        return juce::CharacterFunctions::isLetterOrDigit (d[1]) && juce::CharacterFunctions::isLowerCase (static_cast<juce::juce_wchar> (d[1]))
            && end - d < 3;
    }

    /** The reader's genre test, on a copy of the tag long enough for the longest genre: a
        genre of 17 characters decodes from 68 bytes at most, and the end of the text from
        at most 4 more. */
    bool isAppleGenre (const char* data, const char* dataEnd)
    {
        static const char* const appleGenres[] = { "Rock/Blues", "Electronic/Dance", "Jazz", "Urban", "World/Ethnic",
                                                   "Cinematic/New Age", "Orchestral", "Country/Folk", "Experimental",
                                                   "Other Genre" };

        const juce::String tag (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + juce::jmin ((juce::int64) 80, (juce::int64) (dataEnd - data))));

        for (const auto* genre : appleGenres)
            if (tag == genre)
                return true;

        return false;
    }

    /** Walks a "cate" chunk's tags as the reader does; fails where the reader's tag test
        would read past the end of the tags, and adds to copied the bytes that the reader
        copies for them. */
    juce::Result scanCategoryTags (const juce::MemoryBlock& block, juce::int64& copied)
    {
        const auto* data = static_cast<const char*> (block.getData());
        const auto* const dataEnd = data + block.getSize();

        while (data < dataEnd)
        {
            auto isGenre = false;

            if (tagTestReadsPast (data, dataEnd))
                return juce::Result::fail ("has a tag test that reads past its end");

            if (isValidTag (data))
            {
                isGenre = isAppleGenre (data, dataEnd);
                copied += dataEnd - data; // each tag is copied to the end of the chunk

                if (copied > maxCategoryTagBytes)
                    return juce::Result::fail ("has tags that the reader would copy more than "
                                               + juce::String (maxCategoryTagBytes) + " bytes for");
            }

            // Steps past the end are compared, never read, as in the reader.
            const auto step = isGenre ? 118 : 50;

            if (dataEnd - data <= step)
                break;

            data += step;

            if (data[0] == 0)
            {
                if (data + 52 < dataEnd && isValidTag (data + 50))
                    data += 50;
                else if (data + 120 < dataEnd && isValidTag (data + 118))
                    data += 118;
                else if (data + 170 < dataEnd && isValidTag (data + 168))
                    data += 168;
            }
        }

        return juce::Result::ok();
    }

    //==============================================================================
    /** Walks the entries of a "MARK" or "COMT" chunk as the reader reads them, as many as
        the count says, and fails when one ends beyond the chunk. A marker is an identifier,
        a position and a Pascal string padded to an even size with its length byte; a
        comment is a time stamp, a marker identifier and a text of even size after its length.
    */
    juce::Result walkEntries (juce::FileInputStream& in, juce::int64 start, juce::uint32 length, int count, bool isMarker)
    {
        const auto chunkEnd = start + (juce::int64) length;
        const auto fixedBytes = isMarker ? 7 : 8;
        const auto textLengthOffset = 6;
        auto position = start + 2;

        for (int i = 0; i < count; ++i)
        {
            int textBytes = 0;

            if (position + fixedBytes <= chunkEnd)
            {
                in.setPosition (position + textLengthOffset);

                if (isMarker)
                {
                    const auto stringLength = (juce::uint8) in.readByte();
                    textBytes = stringLength + ((stringLength & 1) == 0 ? 1 : 0);
                }
                else
                {
                    const auto stringLength = (juce::uint16) in.readShortBigEndian();
                    textBytes = stringLength + (stringLength & 1);
                }
            }

            position += fixedBytes + textBytes;

            if (position > chunkEnd)
                return juce::Result::fail ("has its entry " + juce::String (i) + " of " + juce::String (count)
                                           + " end " + juce::String (position - chunkEnd) + " bytes beyond it");
        }

        return juce::Result::ok();
    }
} // namespace

juce::Result AiffFileScreen::check (juce::FileInputStream& in)
{
    in.setPosition (0);
    const auto fileSize = in.getTotalLength();

    // The reader's own reads, positions and arithmetic, in its order: partial reads at the
    // end of the file and positions beyond it come out as they do for the reader.
    if (in.readInt() != chunkName ("FORM"))
        return juce::Result::ok();

    const auto len = in.readIntBigEndian();
    const auto end = in.getPosition() + len;
    const auto nextType = in.readInt();

    if (nextType != chunkName ("AIFF") && nextType != chunkName ("AIFC"))
        return juce::Result::ok();

    bool hasGotVer = false, hasGotData = false, hasGotType = false;
    unsigned int numChannels = 0;
    int sampleRate = 0, bytesPerFrame = 0;
    juce::int64 lengthInSamples = 0, dataChunkStart = 0, categoryTagBytes = 0;

    while (in.getPosition() < end)
    {
        const auto type = in.readInt();
        const auto length = (juce::uint32) in.readIntBigEndian();
        const auto start = in.getPosition();
        const auto chunkEnd = start + length;

        if (type == chunkName ("FVER"))
        {
            hasGotVer = true;
            const auto version = in.readIntBigEndian();

            if (version != 0 && version != (int) 0xa2805140)
                break;
        }
        else if (type == chunkName ("COMM"))
        {
            hasGotType = true;
            numChannels = (unsigned int) in.readShortBigEndian();
            lengthInSamples = in.readIntBigEndian();
            const auto bitsPerSample = (unsigned int) in.readShortBigEndian();
            bytesPerFrame = (int) ((numChannels * bitsPerSample) >> 3);

            unsigned char sampleRateBytes[10];

            if (in.read (sampleRateBytes, 10) != 10)
                return fail ("COMM", start, "ends with the file before its sample rate");

            const int byte0 = sampleRateBytes[0];

            if ((byte0 & 0x80) != 0 || byte0 <= 0x3f || byte0 > 0x40 || (byte0 == 0x40 && sampleRateBytes[1] > 0x1c))
                break;

            auto rate = juce::ByteOrder::bigEndianInt (sampleRateBytes + 2);
            rate >>= (16414 - juce::ByteOrder::bigEndianShort (sampleRateBytes));
            sampleRate = (int) rate;

            if (length > 18)
            {
                const auto compression = in.readInt();

                if (compression != chunkName ("NONE") && compression != chunkName ("twos") && compression != chunkName ("sowt")
                    && compression != chunkName ("fl32") && compression != chunkName ("FL32"))
                {
                    sampleRate = 0;
                    break;
                }
            }
        }
        else if (type == chunkName ("SSND"))
        {
            hasGotData = true;
            const auto offset = in.readIntBigEndian();
            dataChunkStart = in.getPosition() + 4 + offset;

            // Before the first "COMM" chunk the reader's frame size is unset, but its length
            // is still 0 and stays so.
            if (hasGotType)
                lengthInSamples = bytesPerFrame > 0 ? juce::jmin (lengthInSamples, (juce::int64) length / (juce::int64) bytesPerFrame) : 0;
        }
        else if (type == chunkName ("MARK") || type == chunkName ("COMT"))
        {
            const auto isMarker = type == chunkName ("MARK");
            const auto* name = isMarker ? "MARK" : "COMT";
            const auto count = (int) (juce::uint16) in.readShortBigEndian();

            // With no entries the reader reads nothing more.
            if (count > 0)
            {
                // Each marker takes 8 bytes or more, each comment as well.
                constexpr int smallestEntry = 8;

                if (start + (juce::int64) length > fileSize)
                    return fail (name, start, "claims " + juce::String (length) + " bytes; the file holds "
                                                  + juce::String (juce::jmax ((juce::int64) 0, fileSize - start)));

                if (2 + (juce::int64) count * smallestEntry > (juce::int64) length)
                    return fail (name, start, "of " + juce::String (length) + " bytes claims " + juce::String (count) + " entries");

                if (const auto result = walkEntries (in, start, length, count, isMarker); result.failed())
                    return fail (name, start, result.getErrorMessage());
            }
        }
        else if (type == chunkName ("INST"))
        {
            if (start + (juce::int64) length > fileSize)
                return fail ("INST", start, "claims " + juce::String (length) + " bytes; the file holds "
                                                + juce::String (juce::jmax ((juce::int64) 0, fileSize - start)));
        }
        else if (type == chunkName ("basc"))
        {
        }
        else if (type == chunkName ("cate"))
        {
            if (length < 4)
                return fail ("cate", start, "of " + juce::String (length) + " bytes is shorter than its header");

            juce::MemoryBlock tags;
            in.skipNextBytes (4);
            in.readIntoMemoryBlock (tags, (juce::pointer_sized_int) length - 4);

            if (const auto result = scanCategoryTags (tags, categoryTagBytes); result.failed())
                return fail ("cate", start, result.getErrorMessage());
        }
        else if ((hasGotVer && hasGotData && hasGotType) || chunkEnd < in.getPosition() || in.isExhausted())
        {
            break;
        }

        in.setPosition (chunkEnd + (chunkEnd & 1));
    }

    // AiffAudioFormat::createReaderFor() declines these; then nothing is read.
    if (! (sampleRate > 0 && numChannels > 0))
        return juce::Result::ok();

    if (lengthInSamples <= 0)
        return juce::Result::ok();

    if (bytesPerFrame <= 0 || bytesPerFrame > AudioFileScreen::maxBytesPerFrame)
        return juce::Result::fail ("AIFF: frames of " + juce::String (bytesPerFrame) + " bytes, which the reader cannot read");

    if (! hasGotData)
        return juce::Result::fail ("AIFF: " + juce::String (lengthInSamples) + " sample frames and no sound data chunk to read them from");

    if (dataChunkStart < 0 || lengthInSamples > (fileSize - dataChunkStart) / bytesPerFrame)
        return juce::Result::fail ("AIFF: " + juce::String (lengthInSamples) + " sample frames of " + juce::String (bytesPerFrame)
                                   + " bytes claimed from byte " + juce::String (dataChunkStart) + " of a file of "
                                   + juce::String (fileSize) + " bytes");

    return juce::Result::ok();
}
