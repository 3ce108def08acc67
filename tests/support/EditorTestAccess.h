#pragma once

#include "TolvaneEditor.h"

/** Reaches into the editor's private parts for tests. */
class TolvaneEditorTestAccess
{
public:
    explicit TolvaneEditorTestAccess (TolvaneEditor& e) : editor (e) {}

    TrackStrip& strip (int track) { return editor.trackStrips[(size_t) track]; }
    juce::TextButton& randomButton() { return editor.randomButton; }
    juce::TextButton& playButton() { return editor.playButton; }
    juce::TextButton& stopButton() { return editor.stopButton; }
    juce::TextButton& exportButton() { return editor.exportButton; }
    juce::Slider& masterGainSlider() { return editor.masterGainSlider; }
    StereoMeter& masterMeter() { return editor.masterMeter; }
    const juce::Font& headerFont() { return editor.headerFont; }
    void tick() { editor.timerCallback(); }
    bool timerRunning() const { return editor.isTimerRunning(); }
    int timerInterval() const { return editor.getTimerInterval(); }

private:
    TolvaneEditor& editor;
};

/** Runs the message loop long enough for posted updates to arrive. */
inline void dispatchPendingMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
