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
    CrossfadePanel* crossfadePanel() { return editor.crossfadePanel.get(); }
    juce::FileChooser* fileChooser() { return editor.fileChooser.get(); }
    void tick() { editor.timerCallback(); }
    bool timerRunning() const { return editor.isTimerRunning(); }
    int timerInterval() const { return editor.getTimerInterval(); }

private:
    TolvaneEditor& editor;
};

/** Reaches into the crossfade popup's children and state for tests. */
class CrossfadePanelTestAccess
{
public:
    explicit CrossfadePanelTestAccess (CrossfadePanel& p) : panel (p) {}

    int trackIndex() const { return panel.trackIndex; }
    bool collapsed() const { return panel.collapsed; }
    juce::TextButton& enableButton() { return panel.enableButton; }
    juce::TextButton& collapseButton() { return panel.collapseButton; }
    juce::TextButton& closeButton() { return panel.closeButton; }
    juce::Slider& fadeInLengthSlider() { return panel.fadeInLengthSlider; }
    juce::Label& fadeInLengthLabel() { return panel.fadeInLengthLabel; }
    juce::ComboBox& fadeInCurveBox() { return panel.fadeInCurveBox; }
    juce::Label& fadeInCurveLabel() { return panel.fadeInCurveLabel; }
    juce::Slider& fadeOutLengthSlider() { return panel.fadeOutLengthSlider; }
    juce::Label& fadeOutLengthLabel() { return panel.fadeOutLengthLabel; }
    juce::ComboBox& fadeOutCurveBox() { return panel.fadeOutCurveBox; }
    juce::Label& fadeOutCurveLabel() { return panel.fadeOutCurveLabel; }
    CrossfadeCurveDisplay& curveDisplay() { return panel.curveDisplay; }

private:
    CrossfadePanel& panel;
};

/** Runs the message loop until the predicate holds or the time is up; returns the predicate. */
template <typename Predicate>
bool dispatchUntil (Predicate&& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return done();
}

/** Runs the message loop until every message posted before this call has been handled
    (messages run in the order of posting), for instance the click of triggerClick(). */
inline bool dispatchPostedMessages()
{
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return dispatchUntil ([reached] { return *reached; });
}

/** A button click the way the framework delivers one: posted, then handled by the message loop. */
inline bool click (juce::Button& button)
{
    button.triggerClick();
    return dispatchPostedMessages();
}
