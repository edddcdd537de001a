#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <optional>

class AutoMod;
class InternalPlugin;

/** What the model asks of the interface layer: editors, windows and the look. The model never
    includes a view; the interface layer fills these in once at start-up, before the first
    processor is built (installInterfaceHooks() in editors/frame/InterfaceHooksInstaller.h, called by
    the product's entry point). Where a hook is empty the model falls back to JUCE's plain
    equivalent, so the model runs, and is tested, without any view code. Message thread only. */
struct InterfaceHooks
{
    /** The colours of the look that the model reads for what it hands to views. */
    enum class LookColour { accent, text };

    /** The editor of a processor; null or empty: JUCE's generic editor of its parameters. */
    std::function<juce::AudioProcessorEditor* (InternalPlugin&)> createEditor;
    /** Opens the "Available Plugins" window, which owns itself. */
    std::function<void()> showPluginList;
    /** Makes the product's look and feel the default one. */
    std::function<void()> installLookAndFeel;
    /** The editor of a modulator, by its kind, owned by the caller; null for kinds without one. */
    std::function<juce::Component* (AutoMod&)> createModulatorEditor;
    /** The icon of a modulator kind. */
    std::function<juce::Path (int modulatorType)> modulatorIcon;
    /** A colour of the installed look, when the look sets it. */
    std::function<std::optional<juce::Colour> (LookColour)> lookColour;

    /** The look's colour, or the fallback without a look that sets it. */
    juce::Colour colourOr (LookColour which, juce::Colour fallback) const
    {
        if (lookColour)
            if (const auto colour = lookColour (which))
                return *colour;
        return fallback;
    }
};

/** The process's one set of hooks. */
InterfaceHooks& interfaceHooks();
