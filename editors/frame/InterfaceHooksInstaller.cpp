/*
 * Connects the processors to their views by storing functions in two shared structs, the interface
 * hooks and the top bar's targets. Nothing is built during installation except the registration of
 * the look; editors and windows are made when a stored function is called. None of the stored
 * lambdas captures anything, so they depend on no object's lifetime. Questions about icons and
 * colours are answered from whichever look is the default at the time of the call.
 */
#include "InterfaceHooksInstaller.h"

#include "account/ui/AccountUI.h"
#include "editors/filter/SiltvaneUI.h"
#include "editors/frame/AP_Editor.h"
#include "editors/glitch/ShardloomUI.h"
#include "editors/modulators/ModulatorEditors.h"
#include "editors/rack/ModLinkViewer.h"
#include "engines/SiltvaneProcessor.h"
#include "engines/GlitchProcessor.h"
#include "framework/InterfaceHooks.h"
#include "framework/MySharedData.h"
#include "library/LibraryManager.h"
#include "library/ui/PresetBrowserLayout.h"
#include "library/ui/PresetSavePanel.h"
#include "standalone/ui/AudioSettingsLayout.h"
#include "standalone/ui/PluginListWindow.h"
#include "ui/StyleSheet.h"

namespace
{
// Null when the default look is some other class, so callers need a fallback.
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
    // Reached only by a value outside the two enumerators, which then counts as text.
    return StyleSheet::textColourId;
}

/** The windows the editor's top bar opens from the account, library and standalone parts. */
void installTopBarWindows()
{
    // The reference matters: a copy would leave the bar's own targets empty. The modulation rack
    // entry is not touched here and keeps the value it already has.
    auto& targets = AP_Layout::targets();
    targets.accountWindow = [] (InternalPlugin& p) -> juce::Component* { return new AccountUI (&p); };
    targets.presetBrowser = [] (InternalPlugin& p) -> juce::Component*
    {
        // Looked up on each call, not at installation, so the manager may appear later. Without
        // one the result is null and no browser is built.
        auto* library = MySharedData::getInstance()->getLibraryManager();
        return library != nullptr ? new PresetBrowserLayout (&p, *library) : nullptr;
    };
    targets.savePanel = [] (InternalPlugin& p) -> juce::Component* { return new PresetSavePanel (&p); };
    targets.audioSettings = []() -> juce::Component* { return new AudioSettingsLayout(); };
}
} // namespace

void installInterfaceHooks()
{
    auto& hooks = interfaceHooks();

    // The concrete processor type picks the view; a processor of neither type gets a null editor.
    hooks.createEditor = [] (InternalPlugin& processor) -> juce::AudioProcessorEditor*
    {
        if (auto* filter = dynamic_cast<SiltvaneProcessor*> (&processor))
        {
            // The filter standing on its own: its editor in the frame, with its own seed colour.
            StyleSheet::installAsDefault().setSeedColour (juce::Colour (0xff008080).withSaturation (0.05f).withBrightness (0.05f));
            // The look is installed before this because views read its colours while they are
            // being constructed; MetronomeWidget, for one, does so for its tap button.
            auto* editor = new AP_Editor (new SiltvaneUI (filter), filter);
            editor->getLayout().setAutomationToolsOpen (true);
            return editor;
        }
        auto* glitch = dynamic_cast<GlitchProcessor*> (&processor);
        if (glitch == nullptr)
            return nullptr;
        // The product's own look, seeded with its colour (a saved theme replaces it), and its
        // view inside the frame with the top bar.
        StyleSheet::installAsDefault().setSeedColour (juce::Colour (0xff9acd32).withBrightness (0.2f).withSaturation (0.25f));
        auto* view = new ShardloomUI (glitch);
        view->setSize (ShardloomUI::naturalWidth, ShardloomUI::naturalHeight);
        return new AP_Editor (view, glitch);
    };

    hooks.createModulatorEditor = createModulatorEditor;
    installTopBarWindows();

    hooks.showPluginList = [] { new PluginListWindow(); }; // owns itself
    ZV_Slider::linkViewerOpener = openLinkViewerFor; // "Mods" and Ctrl-click on a knob

    StyleSheet::registerWithFramework(); // the product's look

    // An empty path stands for "no icon" when the default look is not a StyleSheet.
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
        // findColour() on an id the look has never been given asserts and returns black, so the id
        // is tested first and the caller gets nullopt to choose a colour itself.
        if (look.isColourSpecified (id))
            return look.findColour (id);
        return std::nullopt;
    };
}
