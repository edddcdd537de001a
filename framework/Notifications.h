#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/** Shows a short text to the user ("Saved"). Safe from any thread except the audio thread: the
    text reaches what shows notices on the message thread. While nothing shows them (no editor
    of the process is open) the text is kept for the next editor to open, never shown in a
    window of its own: a host may run on a display with no window manager, or none at all. */
void showNotification (const juce::String& text);

/** Installs what shows notifications now (the open editor, or a test that records them); an
    empty handler: nothing shows them, and they are kept. Message thread. */
void setNotificationHandler (std::function<void (const juce::String&)> handler);

/** The notifications kept while nothing showed them (oldest first); empties the list. At most
    keptNotificationsLimit are kept: a newer one pushes the oldest out. Any thread. */
juce::StringArray takeKeptNotifications();
constexpr int keptNotificationsLimit = 8;

/** Reports a problem the user should know of (a settings file that could not be read, a data
    folder that cannot be written, a refused address): logged at once and kept until an
    editor takes it to show. None is ever dropped; one already waiting is not kept twice. Any
    thread but the audio thread. */
void reportProblem (const juce::String& text);

/** The problems reported since the last call (oldest first); empties the list. */
juce::StringArray takeReportedProblems();

/** True while that problem is reported and no editor has taken it to show yet. */
bool isProblemPending (const juce::String& text);
