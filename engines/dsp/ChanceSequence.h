#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>

/** The per-step chances of starting a glitch. The editor keeps a pointer to it and writes a
    probability when the user drags; the audio thread reads them. Each chance is a single atomic
    float, so neither side ever sees a half-written value. */
struct ChanceSequence
{
    ChanceSequence();

    static constexpr int numSteps = 16;

    class Probabilities
    {
    public:
        float operator[] (int step) const noexcept
        {
            return juce::isPositiveAndBelow (step, numSteps) ? values[(size_t) step].load (std::memory_order_relaxed) : 0.0f;
        }
        void set (int step, float chance) noexcept
        {
            if (juce::isPositiveAndBelow (step, numSteps))
                values[(size_t) step].store (chance, std::memory_order_relaxed);
        }

    private:
        std::array<std::atomic<float>, numSteps> values {};
    };

    /** A user's edit (message thread): stores the chance and tells the owner, which marks the
        project as changed. */
    void editProbability (int step, float chance);

    Probabilities probabilities;
    juce::Random chanceRandom;
    std::atomic<int> activeStep { -1 };
    std::function<void()> onUserEdit;
};
