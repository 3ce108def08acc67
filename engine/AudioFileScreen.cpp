#include "AudioFileScreen.h"

#include "AiffFileScreen.h"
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

    return juce::Result::ok();
}
