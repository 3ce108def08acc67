#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Screens WAV files for metadata chunks that claim more bytes than the file holds.

    JUCE's WAV reader sizes its work on the sampler ("smpl"), cue point ("cue ") and
    list ("LIST") chunks by their declared lengths rather than by the bytes present: a
    file of a few dozen bytes that declares a sampler chunk of two gigabytes keeps the
    reader busy for minutes while it fills memory. Loading refuses such a file before it
    makes a reader.
*/
class WavChunkCheck final
{
public:
    /** True when the file is a RIFF or RF64 WAVE file in which the chunk walk of JUCE's
        WAV reader meets a "smpl", "cue " or "LIST" chunk that runs past the end of the
        file. Every other file, readable or not, gives false.
    */
    static bool hasOverlongMetadata (const juce::File& file);

    WavChunkCheck() = delete;
};
