#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Screens a file for what JUCE's Ogg Vorbis reader (OggReader) cannot take.

    The reader gives the whole file the channel count of its first Vorbis stream, and
    copies that many channels out of every block that the Vorbis decoder returns. In a
    chained file, one stream after another, a later stream with fewer channels makes it
    copy from channels that the decoder does not have.

    The screen finds the Vorbis streams' first pages wherever libogg can find a page:
    at every capture pattern in the file that starts a whole page with a valid checksum.
    It fails a file in which a stream starts with fewer channels than the first one.
*/
class OggFileScreen final
{
public:
    /** Passes a file that the Ogg Vorbis reader can be given safely, or fails with the
        reason; a file without Vorbis streams passes. */
    static juce::Result check (const juce::File& file);

    OggFileScreen() = delete;
};
