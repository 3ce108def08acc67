#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "EditorTestAccess.h"

//==============================================================================
/**
    Stands in for the person at a file dialog, so that the editor's file choosers can
    be tested as they run in the product: through juce::FileChooser::launchAsync.

    On Linux the framework's native chooser runs the desktop's dialog program, zenity,
    as a child process: the dialog's title, filter, mode and starting file become its
    arguments and starting folder, and the path it prints is the chooser's result
    (nothing printed: cancelled). This fixture puts a small zenity script of its own
    first on PATH. The script records how it was called and answers with the path the
    test gave (after an optional delay), or cancels. Nothing in the editor knows about
    it.

    The framework decides once per process whether a native dialog program exists, at
    the first chooser it builds, so a test must create this before any chooser.
*/
class FakeFileDialog
{
public:
    /** One run of the dialog program: where it started and its arguments. */
    struct Call
    {
        int processId = 0;
        juce::File workingDirectory;
        juce::StringArray arguments; /**< without the program name */
    };

    FakeFileDialog()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tolvane-fake-dialog-" + juce::Uuid().toString())),
          log (folder.getChildFile ("calls.log")),
          previousPath (getenv ("PATH") != nullptr ? getenv ("PATH") : ""),
          previousDirectory (juce::File::getCurrentWorkingDirectory())
    {
        folder.createDirectory();

        const auto script = folder.getChildFile ("zenity");
        script.replaceWithText ("#!/bin/sh\n"
                                "# A test's stand-in for the desktop's file dialog.\n"
                                "if [ \"$1\" = \"--version\" ]; then echo 3.0.0; exit 0; fi\n"
                                "{\n"
                                "    printf 'pid=%s\\n' \"$$\"\n"
                                "    printf 'cwd=%s\\n' \"$(pwd -P)\"\n"
                                "    for arg in \"$@\"; do printf 'arg=%s\\n' \"$arg\"; done\n"
                                "    printf 'end\\n'\n"
                                "} >> \"$TOLVANE_FAKE_DIALOG_LOG\"\n"
                                "if [ -n \"$TOLVANE_FAKE_DIALOG_DELAY\" ]; then sleep \"$TOLVANE_FAKE_DIALOG_DELAY\"; fi\n"
                                "if [ -z \"$TOLVANE_FAKE_DIALOG_ANSWER\" ]; then exit 1; fi\n"
                                "printf '%s\\n' \"$TOLVANE_FAKE_DIALOG_ANSWER\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
        setenv ("TOLVANE_FAKE_DIALOG_LOG", log.getFullPathName().toRawUTF8(), 1);
        unsetenv ("KDE_FULL_SESSION"); // a KDE session would prefer kdialog
        cancel();
    }

    ~FakeFileDialog()
    {
        setenv ("PATH", previousPath.toRawUTF8(), 1);
        unsetenv ("TOLVANE_FAKE_DIALOG_LOG");
        unsetenv ("TOLVANE_FAKE_DIALOG_ANSWER");
        unsetenv ("TOLVANE_FAKE_DIALOG_DELAY");

        // The framework's dialog moves the process into the dialog's starting folder.
        previousDirectory.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    /** The dialogs launched from now on answer with this path, after a delay in seconds. */
    void answerWith (const juce::File& file, double delaySeconds = 0.0) { answerWith (file.getFullPathName(), delaySeconds); }

    void answerWith (const juce::String& path, double delaySeconds = 0.0)
    {
        setenv ("TOLVANE_FAKE_DIALOG_ANSWER", path.toRawUTF8(), 1);
        setenv ("TOLVANE_FAKE_DIALOG_DELAY", delaySeconds > 0.0 ? juce::String (delaySeconds).toRawUTF8() : "", 1);
    }

    /** The dialogs launched from now on are cancelled at once. */
    void cancel() { answerWith (juce::String()); }

    /** Every completed call so far, oldest first. */
    std::vector<Call> calls() const
    {
        std::vector<Call> result;
        Call current;

        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
        {
            if (line.startsWith ("pid="))
                current.processId = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
            else if (line.startsWith ("cwd="))
                current.workingDirectory = juce::File (line.fromFirstOccurrenceOf ("=", false, false));
            else if (line.startsWith ("arg="))
                current.arguments.add (line.fromFirstOccurrenceOf ("=", false, false));
            else if (line == "end")
                result.push_back (std::exchange (current, Call {}));
        }

        return result;
    }

    /** Runs the message loop until the dialog program has been called n times in all. */
    bool waitForCalls (size_t n) const
    {
        return dispatchUntil ([this, n] { return calls().size() >= n; });
    }

    /** Runs the message loop until every dialog program started so far has ended, answered
        or killed, and then until the framework has looked at each since: it polls a running
        dialog on a 100 ms timer, and timers fire in the order they fall due, so the second
        tick of a 100 ms timer started after the ends comes after such a poll, and after the
        result handler it runs. Answers whether all this happened within ten seconds. */
    bool waitForDialogsToEnd() const
    {
        const auto allEnded = [this]
        {
            const auto all = calls();
            return std::all_of (all.begin(), all.end(), [] (const Call& c) { return hasEnded (c.processId); });
        };

        if (! dispatchUntil (allEnded, 10000))
            return false;

        struct Ticks final : public juce::Timer
        {
            void timerCallback() override { ++count; }
            int count = 0;
        };

        Ticks ticks;
        ticks.startTimer (100);
        return dispatchUntil ([&ticks] { return ticks.count >= 2; }, 10000);
    }

private:
    /** Whether a process has exited or been killed (a zombie that nobody has waited for
        yet counts as ended). */
    static bool hasEnded (int processId)
    {
        const auto stat = juce::File ("/proc/" + juce::String (processId) + "/stat").loadFileAsString();

        if (processId <= 0 || stat.isEmpty())
            return true;

        const auto state = stat.fromLastOccurrenceOf (")", false, false).trimStart();
        return state.startsWithChar ('Z') || state.startsWithChar ('X');
    }

    juce::File folder, log;
    juce::String previousPath;
    juce::File previousDirectory;

    JUCE_DECLARE_NON_COPYABLE (FakeFileDialog)
};
