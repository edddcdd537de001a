#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"
#include "ui/PacedDisplayTick.h"

class InternalPlugin;

/** A click-through overlay of the top bar that reports what the processor is doing (saving,
    uploading, its status text, with animated dots and an optional progress bar) and the
    problems the framework reported (a settings file it could not read, a data folder it
    cannot write, a refused service address), each for a few seconds. */
class NotificationScreen : public ColorShiftingComponent
{
public:
    explicit NotificationScreen (InternalPlugin* processor);

    /** The text shown now (empty: nothing), "." to "...." around it. */
    juce::String getMessage() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Takes in reported problems, shows or hides the overlay and steps the dots: ten times a
        second on the display's tick, hidden or not (it shows itself). */
    void refresh();

    /** Ticks (of 100 ms) a reported problem stays on screen. */
    static constexpr int problemTicks = 40;

private:
    bool isDownloading() const;

    juce::WeakReference<InternalPlugin> processor;
    int dots = 0;
    juce::StringArray problems;
    int problemAge = 0;
    PacedDisplayTick tick { *this, 10.0f, [this] { refresh(); }, PacedDisplayTick::When::whileHiddenToo };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
