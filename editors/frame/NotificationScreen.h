#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "ui/ColorShiftingComponent.h"
#include "ui/PacedDisplayTick.h"

class DisplayWindow;
class InternalPlugin;

/** A click-through overlay of the editor that reports what the processor is doing (saving,
    uploading, its status text, with animated dots and an optional progress bar), the problems
    the framework reported (a settings file it could not read, a data folder it cannot write, a
    refused service address) and the notices raised while no editor was open, one after the
    other, each long enough to read and always whole: a long text wraps over as many lines as
    it needs, and its plate grows with it.

    It is also where the process's notices show while its editor is open: the most recently
    opened overlay shows each as a short notice inside the editor (DisplayWindow), over
    everything else; when the last one closes, notices are kept for the next (see
    showNotification). */
class NotificationScreen : public ColorShiftingComponent
{
public:
    explicit NotificationScreen (InternalPlugin* processor);
    ~NotificationScreen() override;

    /** The text shown now (empty: nothing): a state of the processor with "." to "...." around
        it, or a reported problem or kept notice as it stands. */
    juce::String getMessage() const;
    /** True while the text shown is a reported problem or kept notice. */
    bool showsNotice() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Takes in reported problems and kept notices, shows or hides the overlay, steps the dots
        and lets finished short notices go: ten times a second on the display's tick, hidden or
        not (it shows itself). */
    void refresh();

    /** Shows a notice inside the editor, over everything else, for a moment. */
    void showShortNotice (const juce::String& text);
    /** The short notices showing now. */
    int getNumShortNotices() const noexcept { return (int) shortNotices.size(); }

    /** Ticks (of 100 ms) a reported problem or kept notice stays on screen: longer for a longer
        text, so that it can be read whole. */
    static int ticksToShow (const juce::String& text);
    /** The fewest ticks: a short text. */
    static constexpr int problemTicks = 40;

    /** The plate of a reported problem and the size of its text in an overlay of that size:
        the text wrapped to the plate's width, in the largest size up to 14 at which it fits
        the overlay whole. */
    struct NoticeLayout
    {
        juce::Rectangle<float> plate, text;
        float fontHeight = 14.0f;
    };
    static NoticeLayout layoutNotice (const juce::String& text, juce::Rectangle<float> overlay);

    /** The text with a line break put into each word too wide for a line of that width, after
        a '/' where the piece before it fits (else a '.', '-' or '_'): a long path wraps between
        its folders, not inside a name. A word with no such place is left as it is. */
    static juce::String withBreaksInLongWords (const juce::String& text, const juce::Font& font, float width);

private:
    bool isDownloading() const;
    void paintNotice (juce::Graphics&, const juce::String& message);
    void paintStatus (juce::Graphics&, const juce::String& message, float progress);

    juce::WeakReference<InternalPlugin> processor;
    int dots = 0;
    juce::StringArray notices;
    int noticeAge = 0;
    std::vector<std::unique_ptr<DisplayWindow>> shortNotices;
    PacedDisplayTick tick { *this, 10.0f, [this] { refresh(); }, PacedDisplayTick::When::whileHiddenToo };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
