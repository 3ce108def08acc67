#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

//==============================================================================
/**
    The waveform strip of a track row: the peak and RMS envelopes of the first
    channel of the track's source file, one value pair per pixel column, over a dark
    rounded background, with the slice grid, red overlays on muted slices, a centre
    line and the playhead. A press reports the slice under the pointer.

    The owner writes the public members and then calls repaint(). The display reads
    the buffer and the flags but owns neither.

    Repaints are cheap: the per-column peak and RMS values are kept between paints
    and computed again only when the buffer, its sample count or the display's width
    changes, or after bufferContentChanged(). Whoever changes the samples of the
    buffer in place (for example by loading another file into it, even one of the
    same length) must call bufferContentChanged() before the next paint. Everything
    below the playhead is also kept as a picture, redrawn whenever the columns, the
    size, the slice count or the slice flags change; the playhead is drawn afresh at
    every paint.
*/
class WaveformDisplay final : public juce::Component
{
public:
    WaveformDisplay();
    ~WaveformDisplay() override;

    //==============================================================================
    /** Reports the slice under the pointer through onSliceClicked, for any button. */
    void mouseDown (const juce::MouseEvent& event) override;

    void paint (juce::Graphics& g) override;

    //==============================================================================
    /** Tells the display that the samples of its buffer have changed, so that the next
        paint analyses the buffer again. Needed whenever the content may have changed
        while the buffer keeps its address and sample count; harmless otherwise.
    */
    void bufferContentChanged() noexcept;

    //==============================================================================
    /** Called with the slice index when the display is pressed. */
    std::function<void (int)> onSliceClicked;

    /** The track's source file; null or without samples means that nothing is loaded.
        Channel 0 is drawn. Not owned. */
    const juce::AudioBuffer<float>* buffer = nullptr;

    /** The track's slice count, 1 to 128. */
    int numSlices = 1;

    /** The track's slice mute flags (slice i is muted when byte i is not 0), at least
        numSlices of them; null means that no slice is muted. Not owned. */
    const juce::uint8* sliceFlags = nullptr;

    /** Playhead as a fraction of the width; drawn only from 0 to 1 inclusive. */
    float playheadPosition = -1.0f;

private:
    //==============================================================================
    /** Brings columnPeaks and columnRms up to date for the current buffer and width. */
    void updateColumns (int numSamples);

    /** Draws everything but the playhead, from the column values and the envelope
        paths, leaving out what lies wholly outside the given area; the envelopes can
        be left out too, where they are known to draw nothing. */
    void paintBelowPlayhead (juce::Graphics& g, const juce::RectangleList<int>& area, bool withEnvelopes = true) const;

    /** Rebuilds the envelope paths when the columns or the height have changed. */
    void updateEnvelopes();

    /** Redraws the kept picture when anything it shows has changed. */
    void updatePicture();

    /** The slice flags that the picture depends on: empty when no overlay is drawn. */
    std::vector<juce::uint8> currentMutedSlices() const;

    std::vector<float> columnPeaks, columnRms;

    // What the column values were computed from.
    const juce::AudioBuffer<float>* analysedBuffer = nullptr;
    const float* analysedSamples = nullptr;
    int analysedNumSamples = 0;
    int analysedWidth = -1;
    bool columnsValid = false;
    juce::uint32 columnsVersion = 0;

    // The closed outlines of the peak and RMS envelopes, and what they were built from.
    juce::Path peakEnvelope, rmsEnvelope;
    juce::uint32 envelopesColumnsVersion = 0;
    int envelopesHeight = -1;

    // The picture below the playhead, and what it was drawn from.
    juce::Image picture;
    juce::uint32 pictureColumnsVersion = 0;
    int pictureNumSlices = 0;
    std::vector<juce::uint8> pictureMutedSlices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};
