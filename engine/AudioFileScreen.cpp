#include "AudioFileScreen.h"

#include "AiffFileScreen.h"
#include "OggFileScreen.h"
#include "WavFileScreen.h"

juce::Result AudioFileScreen::check (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return juce::Result::ok();

    const auto magic = (juce::uint32) in.readInt();
    in.setPosition (0);

    if (magic == juce::ByteOrder::littleEndianInt ("RIFF") || magic == juce::ByteOrder::littleEndianInt ("RF64"))
        return WavFileScreen::check (in);

    if (magic == juce::ByteOrder::littleEndianInt ("FORM"))
        return AiffFileScreen::check (in);

    // The Ogg Vorbis reader reads the files named .ogg, and finds their pages wherever
    // they are.
    if (magic == juce::ByteOrder::littleEndianInt ("OggS") || file.hasFileExtension ("ogg"))
        return OggFileScreen::check (file);

    return juce::Result::ok();
}
