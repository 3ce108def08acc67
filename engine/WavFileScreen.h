#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Follows JUCE's WAV reader (WavAudioFormatReader) through a RIFF or RF64 file, from
    the same start to the same end in the same steps, and fails the file where that
    reader would come to harm:

    - a "bext", "smpl", "inst" or "cue " chunk that claims more bytes than the file holds:
      the reader allocates the claimed length, and lists sampler loops and cue points
      for as many entries as that length could hold;
    - a "LIST" "adtl" chunk whose label walk reaches the end of the file before the end of
      the chunk (the walk then never ends), or a label, note or text entry shorter than its
      fixed fields or longer than its list (its text is read from the rest of the file);
    - an "axml" or "iXML" chunk whose XML the reader's parser cannot take (see XmlScreen);
    - a format chunk whose byte rate of INT_MIN the reader would divide by a sample rate
      of -1, or extensible format chunks whose channel layouts, built one channel at a
      time, would add up to more channels than any readable frame holds;
    - an RF64 data length that overflows the reader's position arithmetic;
    - sample frames wider than the reader's buffer (its read never finishes), or more
      sample frames than the bytes from the start of the sample data to the end of the file.

    A file that the WAV reader hands to the Ogg Vorbis reader is screened as OggFileScreen
    screens it. Everything else passes, the files that JUCE's WAV reader declines included.
*/
class WavFileScreen final
{
public:
    /** Screens the file open in the stream, from its start. The reads are those of the
        reader, so the stream must be a FileInputStream: at the end of a file it reads
        nothing and moves nowhere, and it can be positioned beyond the end.
    */
    static juce::Result check (juce::FileInputStream& in);

    WavFileScreen() = delete;
};
