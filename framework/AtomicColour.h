#pragma once

#include <juce_graphics/juce_graphics.h>
#include <atomic>

/** A colour that the audio thread sets and the editors read while it does (display tints of
    modulated parameters): one atomic ARGB word, so neither side locks and no reader sees half
    a colour. Reads and writes convert to and from juce::Colour. */
class AtomicColour
{
public:
    AtomicColour (juce::Colour initial = {}) noexcept : argb (initial.getARGB()) {}

    juce::Colour load() const noexcept { return juce::Colour (argb.load (std::memory_order_relaxed)); }
    void store (juce::Colour colour) noexcept { argb.store (colour.getARGB(), std::memory_order_relaxed); }

    operator juce::Colour() const noexcept { return load(); }
    AtomicColour& operator= (juce::Colour colour) noexcept
    {
        store (colour);
        return *this;
    }

private:
    std::atomic<juce::uint32> argb;

    JUCE_DECLARE_NON_COPYABLE (AtomicColour)
};
