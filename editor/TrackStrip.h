#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "SlicePadsRow.h"
#include "StereoMeter.h"
#include "WaveformDisplay.h"

/** The child components of one track row of the editor, built in this order. */
struct TrackStrip
{
    juce::ComboBox divisionBox;
    juce::Label bpmLabel;
    juce::Slider gainSlider;
    WaveformDisplay waveform;
    StereoMeter meter;
    SlicePadsRow pads;
    juce::TextButton crossfadeButton;
};
