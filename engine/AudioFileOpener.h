#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

//==============================================================================
/**
    Makes the reader through which loading reads an audio file.

    JUCE's WAV and AIFF readers parse a file's header and every metadata chunk in their
    constructors, trusting the lengths and counts they find; they also take a sample
    frame's size from the bits per sample rather than from the container. So those
    readers never see the file itself. A file that starts as a RIFF, RF64 or FORM
    container is walked here, chunk header by chunk header within the file's size; its
    format and its sample data are taken, the format's fields checked, and the registered
    WAV or AIFF format (chosen by the container, whatever the file's extension) reads a
    stream of a header made for those samples alone, followed by the samples themselves,
    read from the same open file. No metadata chunk is ever parsed.

    - The sample data runs to the end of its chunk, or to the end of the file where its
      size is a placeholder left by a writer that never finished its header (0xFFFFFFFF,
      or 0 in a container whose own size is 0, 0xFFFFFFFF or beyond the end of the file)
      or claims more bytes than there are; always in whole frames.
    - Integer samples narrower than their container (12 bits in 16, 20 in 24) are read at
      the container's width: they are stored left-justified, so their values come out right.
    - Integer PCM of 8 to 32 bits and 32-bit float are read; any other encoding (u-law,
      A-law, ADPCM, 64-bit float and so on) is refused, and so are frames wider than the
      readers' buffer (maxBytesPerFrame).

    A WAV file that carries an Ogg Vorbis stream goes to the registered Ogg Vorbis format,
    as JUCE's WAV reader would hand it on. Every other file goes to the format manager as
    it is, which picks a format by the file's extension; a file that starts as an Ogg
    stream, or is named .ogg, is first checked for the chained streams that JUCE's Ogg
    Vorbis reader cannot take (OggFileScreen).
*/
class AudioFileOpener final
{
public:
    /** A reader for the whole file, or nullptr when the file cannot be opened, no
        registered format reads it, or its content is refused. */
    static std::unique_ptr<juce::AudioFormatReader> createReaderFor (juce::AudioFormatManager& formats, const juce::File& file);

    /** The widest frame that JUCE's WAV and AIFF readers can read: they read whole frames
        through a buffer of this many bytes, and never finish with a frame any wider. */
    static constexpr int maxBytesPerFrame = 480 * 3 * 4;

    AudioFileOpener() = delete;
};
