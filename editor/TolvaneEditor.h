#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

#include "CrossfadePanel.h"
#include "StereoMeter.h"
#include "TolvaneLookAndFeel.h"
#include "TolvaneProcessor.h"
#include "TrackStrip.h"

//==============================================================================
/**
    Tolvane's window: six track rows, the four global buttons, the master gain and
    meter, and the painted header, row panels and footer.

    The editor changes the processor only through its operations. It learns of
    changes through the processor's two callbacks, which post a refresh of one row
    to the message thread, and through a 33 ms timer that moves playheads and meters.
*/
class TolvaneEditor final : public juce::AudioProcessorEditor,
                            private juce::Timer
{
public:
    static constexpr int editorWidth = 1100;
    static constexpr int editorHeight = 720;
    static constexpr int refreshIntervalMs = 33;

    explicit TolvaneEditor (TolvaneProcessor&);
    ~TolvaneEditor() override;

    //==============================================================================
    /** A press inside a row's folder box, with any button, opens that track's file chooser. */
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** Hands a track's slice count and slice flags to its waveform and pads. */
    void refreshTrackRow (int track);

    /** Row refresh after a file was loaded into the track. */
    void handleTrackLoaded (int track);

    /** Row refresh after the track's slice flags or division changed. */
    void handlePatternChanged (int track);

    //==============================================================================
    /** Opens the crossfade popup of a track, centred and on top; when a popup is
        already open, for whichever track, only closes it. */
    void toggleCrossfadePanel (int track);

    /** Takes the open crossfade popup off the editor at once and deletes it from the
        message loop, so that a close button can call this from inside its own
        handler. Does nothing when no popup is open. */
    void closeCrossfadePanel();

    //==============================================================================
    /** Opens the "Select WAV for Track n" dialog; a chosen existing file is loaded
        into the track. */
    void openTrackChooser (int track);

    /** Opens the "Export Mix to WAV" dialog at the desktop's Tolvane_export.wav; the
        mix is exported to whatever path is chosen. */
    void launchExportChooser();

    //==============================================================================
    /** The text of a tempo label: whole beats per minute, or "--" when there is none. */
    static juce::String bpmText (double bpm);

    /** Height of a track row for an editor of the given height. */
    static int rowHeightFor (int height) noexcept { return (height - 147) / 6; }

    /** Top of the painted panel of row i. */
    static int rowTopFor (int height, int row) noexcept { return 68 + row * (rowHeightFor (height) + 5); }

private:
    //==============================================================================
    void timerCallback() override;

    void drawTrackHeader (juce::Graphics&, juce::Rectangle<int> row, int track);
    void layOutTopButtons();
    void setUpTrackStrip (int track);
    void setUpGainSlider (juce::Slider&, float value);
    void postRowUpdate (int track, void (TolvaneEditor::*update) (int));

    /** Replaces the stored file chooser with a new one and launches its dialog. */
    void launchChooser (const juce::String& title, const juce::File& initialFile, int chooserFlags,
                        std::function<void (const juce::FileChooser&)> onResult);

    static juce::Font makeHeaderFont();

    //==============================================================================
    TolvaneProcessor& processorRef;
    TolvaneLookAndFeel customLookAndFeel;
    juce::Font headerFont { juce::FontOptions() };
    std::array<TrackStrip, numTracks> trackStrips;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::TextButton randomButton, playButton, stopButton, exportButton;
    juce::Slider masterGainSlider;
    StereoMeter masterMeter;
    std::unique_ptr<CrossfadePanel> closedPanel;    /**< closed, waiting to be deleted from the message loop */
    std::unique_ptr<CrossfadePanel> crossfadePanel; /**< the open popup, at most one */

    friend class TolvaneEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneEditor)
};
