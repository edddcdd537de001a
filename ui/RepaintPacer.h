#pragma once

#include <functional>

/** Decides at each vertical blank whether an animated view repaints: at most fps times a
    second. JUCE 7's vertical-blank callback carries no time, so the pacer reads a monotonic
    clock in seconds (the high-resolution counter unless a test injects another). */
class RepaintPacer
{
public:
    using Clock = std::function<double()>;

    explicit RepaintPacer (Clock clockToUse = {});

    /** True, and the time remembered, when at least 1 / fps seconds have passed since the last
        repaint it allowed; false otherwise. */
    bool isDue();

    /** The high-resolution counter in seconds. */
    static double secondsNow();

    void setClock (Clock clockToUse);

    float fps = 40.0f;
    double lastRepaint = 0.0;

private:
    Clock clock;
};
