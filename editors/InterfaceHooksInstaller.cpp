/*
 * Fills the table returned by interfaceHooks() with lambdas, so callers open editors and the
 * plugin list, and get icons and colours, through its entries. The icon and colour hooks look up
 * the default LookAndFeel on every call and so follow a later change of it. Each hook that returns
 * something has an answer for what it cannot serve: a null editor, an empty path or no colour.
 */
#include "InterfaceHooksInstaller.h"

#include "editors/GlitchEditor.h"
#include "engines/GlitchProcessor.h"
#include "framework/InterfaceHooks.h"
#include "standalone/ui/PluginListWindow.h"
#include "ui/StyleSheet.h"

namespace
{
StyleSheet* installedStyle()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

int colourIdOf (InterfaceHooks::LookColour which)
{
    switch (which)
    {
        case InterfaceHooks::LookColour::accent: return StyleSheet::accentColourId;
        case InterfaceHooks::LookColour::text: return StyleSheet::textColourId;
    }
    // Reached only by a value that has no case above.
    return StyleSheet::textColourId;
}
} // namespace

void installInterfaceHooks()
{
    auto& hooks = interfaceHooks();

    hooks.createEditor = [] (InternalPlugin& processor) -> juce::AudioProcessorEditor*
    {
        if (auto* glitch = dynamic_cast<GlitchProcessor*> (&processor))
            return new GlitchEditor (*glitch);
        return nullptr;
    };

    hooks.showPluginList = [] { new PluginListWindow(); }; // owns itself

    StyleSheet::registerWithFramework(); // the product's look

    hooks.modulatorIcon = [] (int type)
    {
        if (auto* style = installedStyle())
            return style->getModulatorIcon (type);
        return juce::Path();
    };

    hooks.lookColour = [] (InterfaceHooks::LookColour which) -> std::optional<juce::Colour>
    {
        auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
        const int id = colourIdOf (which);
        if (look.isColourSpecified (id))
            return look.findColour (id);
        return std::nullopt;
    };
}
