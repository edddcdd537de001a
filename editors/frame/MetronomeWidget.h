#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <utility>

#include "ui/PacedDisplayTick.h"

class MySharedData;

/** The beat display of the tempo widget: the beats of the bar so far, one cell each. It looks
    at the transport on the display's tick while it shows and repaints when a cell changes. */
class MetronomeDisplay : public juce::Component
{
public:
    MetronomeDisplay();
    ~MetronomeDisplay() override;

    /** Cells filled at a position counted in the signature's beats (eighths in 6/8) and a
        numerator (0 below 1 beat per bar). */
    static int filledCells (double beats, int numerator);

    /** What the transport asks the display to show: the filled cells and the bar's beats. */
    std::pair<int, int> cellsToShow() const;

    /** Repaints when the cells to show differ from the painted ones; true when it did. */
    bool refresh();

    void paint (juce::Graphics&) override;

private:
    std::shared_ptr<MySharedData> shared;
    std::pair<int, int> painted { -1, -1 };
    PacedDisplayTick tick { *this, 20.0f, [this] { refresh(); } };
};

/** The tempo widget: tap twice (or type a number) to set the shared transport's tempo; shows
    the transport's tempo (after every entry too, whether taken or refused) and its beat. The
    clock is injectable for tests. */
class MetronomeWidget : public juce::Component,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    MetronomeWidget();
    ~MetronomeWidget() override;

    /** Milliseconds, monotonic; juce::Time::getMillisecondCounterHiRes by default. */
    std::function<double()> clock;

    void tap();
    bool isTapPending() const noexcept { return firstTap > 0.0; }
    juce::Label& getLabel() noexcept { return label; }

    /** Taps older than this are forgotten. */
    static constexpr double tapTimeoutMs = 2000.0;

    void resized() override;
    void paint (juce::Graphics&) override;
    /** Shows the transport's tempo and forgets a tap that waited too long (on the display's
        tick while the widget shows). */
    void refresh();
    void buttonClicked (juce::Button*) override { tap(); }
    void labelTextChanged (juce::Label*) override;

    /** How the box shows a tempo: with its decimals (to a hundredth) when it has them. */
    static juce::String tempoText (double bpm);

private:
    void setPending (bool pending);
    void showTempoInUse();

    juce::Label label { "bpm", "120" };
    juce::TextButton tapButton { "Tap" };
    MetronomeDisplay display;
    std::shared_ptr<MySharedData> shared;
    double firstTap = 0.0;
    PacedDisplayTick tick { *this, 20.0f, [this] { refresh(); } };
};
