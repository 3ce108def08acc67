#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Follows JUCE's AIFF reader (AiffAudioFormatReader) through a FORM AIFF or AIFC file,
    from the same start to the same end in the same steps, and fails the file where that
    reader would come to harm:

    - a "MARK" or "COMT" chunk with entries that runs past the end of the file, or whose
      markers or comments, at the count and lengths it gives, do not fit in it: the reader
      reads as many as the count says wherever they lead, with three or four metadata
      entries for each;
    - an "INST" chunk that claims more bytes than the file holds, which the reader allocates;
    - a "cate" chunk too short for its header (the reader then reads the rest of the file
      as its tags), one whose tag scan reads past its end, or tags that the reader would
      copy more than 16 MB for (each one from its start to the end of the chunk);
    - a "COMM" chunk cut off by the end of the file before its sample rate, which the
      reader then takes from memory it never wrote;
    - sample frames of no bytes (the reader divides by the frame size) or wider than the
      reader's buffer (its read never finishes), sample frames without a sound data
      chunk to read them from, and more sample frames than the file holds from the
      start of its sample data.

    Everything else passes, the files that JUCE's AIFF reader declines included.
*/
class AiffFileScreen final
{
public:
    /** Screens the file open in the stream, from its start. The reads are those of the
        reader, so the stream must be a FileInputStream: at the end of a file it reads
        nothing and moves nowhere, and it can be positioned beyond the end.
    */
    static juce::Result check (juce::FileInputStream& in);

    AiffFileScreen() = delete;
};
