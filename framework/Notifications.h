#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/** Shows a short text to the user in a transient window. Safe from any thread except the
    audio thread: the text is shown on the message thread. The editor side installs the
    window that shows it; without one the text only goes to the debug log. */
void showNotification (const juce::String& text);

/** Installs what shows notifications (the editor toolkit, or a test that records them). */
void setNotificationHandler (std::function<void (const juce::String&)> handler);

/** Reports a problem the user should know of (a settings file that could not be read, a data
    folder that cannot be written, a refused address): logged at once and kept until an
    editor takes it to show. Any thread but the audio thread. */
void reportProblem (const juce::String& text);

/** The problems reported since the last call (oldest first); empties the list. */
juce::StringArray takeReportedProblems();

/** True while that problem is reported and no editor has taken it to show yet. */
bool isProblemPending (const juce::String& text);
