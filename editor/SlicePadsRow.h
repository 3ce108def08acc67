#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/**
    The row of pads under a track's waveform, one pad per slice; a muted slice's pad
    is red. A press reports the pad under the pointer through onPadClicked.

    The owner writes the public members and then calls repaint(). The row paints no
    background: the 2-px gaps between pads show what lies beneath.
*/
class SlicePadsRow final : public juce::Component
{
public:
    SlicePadsRow();
    ~SlicePadsRow() override;

    //==============================================================================
    /** Reports the pad under the pointer through onPadClicked, for any button. The
        press cells are plain width / numPads cells, gaps included. */
    void mouseDown (const juce::MouseEvent& event) override;

    void paint (juce::Graphics& g) override;

    //==============================================================================
    /** Called with the pad index when the row is pressed. */
    std::function<void (int)> onPadClicked;

    /** The number of pads, the track's slice count (1 to 128). */
    int numPads = 16;

    /** The track's slice mute flags (pad i is muted when byte i is not 0), at least
        numPads of them; null means that no pad is muted. Not owned. */
    const juce::uint8* padFlags = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicePadsRow)
};
