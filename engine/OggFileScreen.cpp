/*
 * Scans a whole Ogg file, memory-mapped or else loaded, for Vorbis streams and fails it when a
 * later stream starts with fewer channels than the first one. Each capture pattern is tried as the
 * start of a page, and the page is checked for its length and checksum. When it begins a stream
 * with a Vorbis identification header, its channel count is read. The first count found is the
 * reference, and the error names the byte offset of the offending page.
 */
#include "OggFileScreen.h"

#include <array>
#include <cstring>

namespace
{
    /** libogg's page checksum: CRC-32 with the polynomial 0x04c11db7, no reflection, no
        final inversion, over the page with its checksum field taken as zero. */
    juce::uint32 pageChecksum (const juce::uint8* page, size_t numBytes) noexcept
    {
        // The table is built on the first call and reused; entry i is the register after shifting
        // byte i through all eight bits of the polynomial.
        static const auto table = []
        {
            std::array<juce::uint32, 256> t {};

            for (juce::uint32 i = 0; i < 256; ++i)
            {
                auto r = i << 24;

                for (int bit = 0; bit < 8; ++bit)
                    r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;

                t[i] = r;
            }

            return t;
        }();

        juce::uint32 crc = 0;

        for (size_t i = 0; i < numBytes; ++i)
        {
            // Bytes 22 to 25 hold the stored checksum, so they enter the sum as zeros, as they did
            // when the checksum was made.
            const auto byte = i >= 22 && i < 26 ? (juce::uint8) 0 : page[i];
            crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
        }

        return crc;
    }

    /** The channel count in the Vorbis identification header that starts the page at data,
        when the page is whole, its checksum is right, and it starts a stream with one;
        -1 otherwise. */
    int vorbisChannelsOfPage (const juce::uint8* data, size_t available) noexcept
    {
        constexpr size_t headerBytes = 27;

        // A page has 27 fixed header bytes before its segment table, and its version byte must be
        // zero.
        if (available < headerBytes || data[4] != 0)
            return -1;

        const auto numSegments = (size_t) data[26];

        if (available < headerBytes + numSegments)
            return -1;

        size_t bodyBytes = 0, firstPacketBytes = 0;
        bool firstPacketEnded = false;

        for (size_t i = 0; i < numSegments; ++i)
        {
            const auto lacing = (size_t) data[headerBytes + i];
            // A lacing value below 255 ends a packet, so the first packet is the sum up to the
            // first such value: lacings 255, 255, 30 give a first packet of 540 bytes.
            bodyBytes += lacing;

            if (! firstPacketEnded)
            {
                firstPacketBytes += lacing;
                firstPacketEnded = lacing < 255;
            }
        }

        const auto pageBytes = headerBytes + numSegments + bodyBytes;

        // The whole page must lie inside the file, or its checksum cannot be computed.
        if (available < pageBytes)
            return -1;

        // The stored checksum is little-endian.
        const auto storedChecksum = (juce::uint32) data[22] | ((juce::uint32) data[23] << 8)
                                  | ((juce::uint32) data[24] << 16) | ((juce::uint32) data[25] << 24);

        if (pageChecksum (data, pageBytes) != storedChecksum)
            return -1;

        const auto* packet = data + headerBytes + numSegments;
        const auto startsStream = (data[5] & 0x02) != 0;

        // Byte 11 is the channel count, after the type byte 1, the six letters and four version
        // bytes, so the first packet needs at least 12 bytes on this page.
        if (! startsStream || firstPacketBytes < 12 || packet[0] != 1 || std::memcmp (packet + 1, "vorbis", 6) != 0)
            return -1;

        return packet[11];
    }
} // namespace

juce::Result OggFileScreen::check (const juce::File& file)
{
    const juce::MemoryMappedFile mapped (file, juce::MemoryMappedFile::readOnly);
    juce::MemoryBlock loaded;
    const juce::uint8* data = nullptr;
    size_t size = 0;

    if (mapped.getData() != nullptr)
    {
        data = static_cast<const juce::uint8*> (mapped.getData());
        size = mapped.getSize();
    }
    else if (file.loadFileAsData (loaded))
    {
        data = static_cast<const juce::uint8*> (loaded.getData());
        size = loaded.getSize();
    }

    int firstChannels = -1;

    // Every byte offset is tried, so a pattern inside another page's body counts as well when it
    // starts a whole page with a valid checksum.
    for (size_t pos = 0; pos + 4 <= size; ++pos)
    {
        if (data[pos] != 'O' || std::memcmp (data + pos, "OggS", 4) != 0)
            continue;

        const auto channels = vorbisChannelsOfPage (data + pos, size - pos);

        if (channels < 0)
            continue;

        // Only fewer channels fails a file; a later stream with as many or more channels passes.
        if (firstChannels < 0)
            firstChannels = channels;
        else if (channels < firstChannels)
            return juce::Result::fail ("Ogg: a Vorbis stream of " + juce::String (channels) + " channels at byte " + juce::String ((juce::int64) pos)
                                       + " follows one of " + juce::String (firstChannels));
    }

    return juce::Result::ok();
}
