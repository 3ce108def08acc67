#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Screens a file before loading makes a reader for it.

    JUCE's WAV and AIFF readers parse a file's header and metadata in their constructors,
    trusting the lengths and counts they find there. A file of a few hundred bytes can make
    them spend minutes and gigabytes on metadata that is not in the file, loop for ever, or
    stop the program. The screens follow those readers through the file, reading what they
    would read from the same kind of stream, and fail a file where the reader would come to
    harm; a file the readers read safely passes, however unusual.

    Ogg files, and WAV files that JUCE's WAV reader hands to its Ogg Vorbis reader, are
    screened for chained streams that reader cannot take. Other files pass: the other
    formats' readers bound their own work.

    @see WavFileScreen, AiffFileScreen, OggFileScreen, XmlScreen
*/
class AudioFileScreen final
{
public:
    /** Passes a file that the basic formats' readers can be given safely, or fails with the
        reason; a file that cannot be opened passes, since no reader can open it either.
    */
    static juce::Result check (const juce::File& file);

    /** The widest frame that JUCE's WAV and AIFF readers can read: they read whole frames
        through a buffer of this many bytes, and never finish with a frame any wider.
    */
    static constexpr int maxBytesPerFrame = 480 * 3 * 4;

    /** A chunk's four-character name as the readers compare it: the int that reading the
        four bytes in order gives on a little-endian machine. */
    static constexpr int chunkName (const char (&name)[5]) noexcept
    {
        return (int) ((juce::uint32) (juce::uint8) name[0]
                      | ((juce::uint32) (juce::uint8) name[1] << 8)
                      | ((juce::uint32) (juce::uint8) name[2] << 16)
                      | ((juce::uint32) (juce::uint8) name[3] << 24));
    }

    AudioFileScreen() = delete;
};
