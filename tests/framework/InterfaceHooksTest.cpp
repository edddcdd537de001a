/*
 * Checks both sides of the process-wide hooks through which the model reaches the interface: what
 * the model does while they are empty, and that it calls them once they are filled. The first test
 * relies on the hooks being empty when it starts. The second fills them with lambdas over its own
 * locals, drives the model through a command, a processor, an editor and a modulator, and leaves
 * the old hooks in place again when it ends.
 */
#include "framework/InterfaceHooks.h"
#include "framework/MySharedData.h"
#include "modulation/AutoMod.h"
#include "TargetProcessor.h"

#include <gtest/gtest.h>

namespace
{
/** Puts the process's hooks back as they were (empty in the model's tests). */
struct ScopedHooks
{
    ~ScopedHooks() { interfaceHooks() = saved; }
    // The copy is taken when the object is built, so it must be declared before a test assigns a
    // hook.
    InterfaceHooks saved = interfaceHooks();
};
} // namespace

TEST (InterfaceHooks, WithoutTheInterfaceTheModelFallsBackToJucesPlainPieces)
{
    testsupport::TargetProcessor processor ("target", 0.0f, 1.0f, 0.5f);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);

    AutoMod modulator (AutoMod::lfoType);
    EXPECT_TRUE (modulator.getTypeIcon().isEmpty());
    EXPECT_EQ (interfaceHooks().colourOr (InterfaceHooks::LookColour::accent, juce::Colours::red), juce::Colours::red);

    // The plug-in list command is handled (nothing to open) rather than refused.
    auto shared = MySharedData::getInstance();
    EXPECT_TRUE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (MySharedData::managePluginsCommand)));
}

TEST (InterfaceHooks, TheModelCallsWhatTheInterfaceInstalled)
{
    // Declared first and so destroyed last: the processor, editor and shared data of this test go
    // while its hooks are still installed.
    const ScopedHooks restore;
    auto& hooks = interfaceHooks();
    int listsShown = 0, looksInstalled = 0;
    InternalPlugin* editedProcessor = nullptr;
    juce::Path triangle;
    triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f);

    hooks.showPluginList = [&] { ++listsShown; };
    hooks.installLookAndFeel = [&] { ++looksInstalled; };
    // Records which processor asked, then returns null, so the fallback is tested as well as the
    // call.
    hooks.createEditor = [&] (InternalPlugin& p) -> juce::AudioProcessorEditor* { editedProcessor = &p; return nullptr; };
    hooks.modulatorIcon = [&] (int type) { return type == AutoMod::adsrType ? triangle : juce::Path(); };
    hooks.lookColour = [] (InterfaceHooks::LookColour which) -> std::optional<juce::Colour>
    {
        // Answers for one colour, so colourOr has to give green for text and its red fallback for
        // accent.
        if (which == InterfaceHooks::LookColour::text)
            return juce::Colours::green;
        return std::nullopt;
    };

    auto shared = MySharedData::getInstance();
    shared->perform (juce::ApplicationCommandTarget::InvocationInfo (MySharedData::managePluginsCommand));
    EXPECT_EQ (listsShown, 1);

    testsupport::TargetProcessor processor ("target", 0.0f, 1.0f, 0.5f);
    EXPECT_GE (looksInstalled, 1); // the processor and its channel strips ask for the look

    // An interface that has no editor for a processor leaves it JUCE's generic one.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_EQ (editedProcessor, &processor);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);

    EXPECT_EQ (AutoMod (AutoMod::adsrType).getTypeIcon(), triangle);
    EXPECT_EQ (hooks.colourOr (InterfaceHooks::LookColour::text, juce::Colours::red), juce::Colours::green);
    EXPECT_EQ (hooks.colourOr (InterfaceHooks::LookColour::accent, juce::Colours::red), juce::Colours::red);
}
