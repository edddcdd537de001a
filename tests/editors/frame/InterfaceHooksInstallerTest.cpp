#include "account/ui/AccountUI.h"
#include "editors/frame/AP_Layout.h"
#include "editors/frame/Screen.h"
#include "editors/modulators/ADSRModUI.h"
#include "editors/modulators/AudioModUI.h"
#include "editors/modulators/CurveModUI.h"
#include "editors/modulators/EnvFollModUI.h"
#include "editors/modulators/SeqModUI.h"
#include "editors/modulators/WaveGenModUI.h"
#include "engines/GlitchProcessor.h"
#include "framework/InterfaceHooks.h"
#include "library/ui/PresetBrowserLayout.h"
#include "library/ui/PresetSavePanel.h"
#include "modulation/ModulatorFactory.h"
#include "modulation/AutoMod.h"
#include "standalone/ui/AudioSettingsLayout.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

// The hooks are installed by InterfaceTestHooks.cpp, as the product's entry point installs them.
TEST (InterfaceHooksInstaller, GivesTheModelTheLooksIconsAndColours)
{
    // The look in use when the test started (an earlier test's shared data may have installed
    // the product's) is given back: later tests in this process draw with it.
    StyleSheet* const previous = StyleSheet::getDefault();
    StyleSheet style;
    ASSERT_FALSE (style.getModulatorIcon (AutoMod::lfoType).isEmpty());
    style.setColour (StyleSheet::accentColourId, juce::Colours::orange);
    juce::LookAndFeel::setDefaultLookAndFeel (&style);

    EXPECT_EQ (AutoMod (AutoMod::lfoType).getTypeIcon(), style.getModulatorIcon (AutoMod::lfoType));
    EXPECT_EQ (interfaceHooks().colourOr (InterfaceHooks::LookColour::accent, juce::Colours::red), juce::Colours::orange);

    // Built first: the shared data it brings installs the product's look when it starts.
    AutoMod lfo (AutoMod::lfoType);
    juce::LookAndFeel_V4 plainLook;
    juce::LookAndFeel::setDefaultLookAndFeel (&plainLook);
    EXPECT_TRUE (lfo.getTypeIcon().isEmpty());
    juce::LookAndFeel::setDefaultLookAndFeel (previous);
}

namespace
{
template <typename Editor>
bool isA (juce::Component* c) { return dynamic_cast<Editor*> (c) != nullptr; }
} // namespace

// Each kind of modulator gives its own editor through the hook; the kinds edited elsewhere
// (empty slots, meta modulators) give none.
TEST (InterfaceHooksInstaller, GivesEachModulatorKindItsEditor)
{
    struct Case { int type; std::function<bool (juce::Component*)> isExpected; };
    const auto none = [] (juce::Component* c) { return c == nullptr; };
    const Case cases[] = {
        { AutoMod::emptyType, none },
        { AutoMod::adsrType, isA<ADSRModUI> },
        { AutoMod::lfoType, isA<WaveGenModUI> },
        { AutoMod::curveType, isA<CurveModUI> },
        { AutoMod::sequencerType, isA<SeqModUI> },
        { AutoMod::envelopeFollowerType, isA<EnvFollModUI> },
        { AutoMod::audioType, isA<AudioModUI> },
    };
    for (const auto& c : cases)
    {
        auto mod = createModulatorOfType (c.type);
        ASSERT_NE (mod, nullptr) << c.type;
        std::unique_ptr<juce::Component> editor (mod->createUI());
        EXPECT_TRUE (c.isExpected (editor.get())) << "kind " << c.type;
        if (auto* ui = dynamic_cast<AutoModUI*> (editor.get()))
            EXPECT_EQ (ui->getModulator(), mod.get());
    }
    std::unique_ptr<juce::Component> meta (createMetaModulator()->createUI());
    EXPECT_EQ (meta, nullptr);
}

namespace
{
/** Wraps one of the top bar's factories and keeps what it made, while it lives. */
template <typename Factory>
struct Recorded
{
    explicit Recorded (Factory& slotToWatch) : slot (slotToWatch), installed (slotToWatch)
    {
        slot = [this] (auto&&... args) { return made = installed (std::forward<decltype (args)> (args)...); };
    }
    ~Recorded() { slot = installed; }

    Factory& slot;
    Factory installed;
    juce::Component* made = nullptr;
};

/** What a click made through a factory of the top bar. */
template <typename Factory>
juce::Component* madeThrough (Factory& slot, const std::function<void()>& click)
{
    Recorded<Factory> recorded (slot);
    click();
    return recorded.made;
}

/** Windows stay off the desktop, and the top bar's factories are put back as they were,
    whatever the test does to them. */
struct TopBarScope
{
    TopBarScope() { Screen::keepOffDesktop = true; }
    ~TopBarScope()
    {
        AP_Layout::targets() = saved;
        Screen::keepOffDesktop = false;
    }
    AP_Layout::Targets saved = AP_Layout::targets();
};
} // namespace

// The top bar makes the account, library and audio windows through the factories the installer
// gives it, each opened in its titled window; without them it offers no control for them, and a
// click that arrives all the same opens nothing.
TEST (InterfaceHooksInstaller, GivesTheTopBarTheWindowsOfTheOtherParts)
{
    uitest::ScopedDefaultStyle style;
    TopBarScope scope;
    GlitchProcessor processor; // no wrapper: the menu offers the audio settings as in the program
    auto* content = new juce::Component();
    content->setSize (900, 380);
    auto bar = std::make_unique<AP_Layout> (content, &processor);
    auto& targets = AP_Layout::targets();

    using Click = std::function<void()>;
    const auto menu = [&bar] (int id) -> Click { return [&bar, id] { AP_Layout::handleMenuResult (id, bar.get()); }; };
    const auto button = [&bar] (const char* name) -> Click { return [&bar, name] { bar->buttonClicked (&bar->getButton (name)); }; };
    struct Case
    {
        juce::String title;
        std::function<juce::Component*()> open;
        std::function<bool (juce::Component*)> isExpected;
    };
    const Case cases[] = {
        { "My Account", [&] { return madeThrough (targets.accountWindow, menu (AP_Layout::accountItem)); }, isA<AccountUI> },
        { "Audio & Midi", [&] { return madeThrough (targets.audioSettings, menu (AP_Layout::audioItem)); }, isA<AudioSettingsLayout> },
        { processor.getName() + " Presets", [&] { return madeThrough (targets.presetBrowser, button ("browse presets")); },
          isA<PresetBrowserLayout> },
        { "Save Preset", [&] { return madeThrough (targets.savePanel, button ("save program")); }, isA<PresetSavePanel> },
    };
    for (const auto& c : cases)
    {
        auto* made = c.open();
        ASSERT_NE (made, nullptr) << c.title;
        EXPECT_TRUE (c.isExpected (made)) << c.title;
        auto* window = made->findParentComponentOfClass<SettingsWindow>();
        ASSERT_NE (window, nullptr) << c.title;
        EXPECT_EQ (window->getTitle(), c.title);
        Screen::closeAll();
        testsupport::pumpMessages (20);
    }
    EXPECT_TRUE (bar->getButton ("browse presets").isVisible());
    EXPECT_TRUE (bar->getButton ("save program").isVisible());

    targets.accountWindow = nullptr;
    targets.audioSettings = nullptr;
    targets.presetBrowser = nullptr;
    targets.savePanel = nullptr;
    bar->setPresetControlsVisible (true);
    EXPECT_FALSE (bar->getButton ("browse presets").isVisible());
    EXPECT_FALSE (bar->getButton ("save program").isVisible());
    for (const auto& row : AP_Layout::mainMenuModel (true, false))
        EXPECT_TRUE (row.id != AP_Layout::accountItem && row.id != AP_Layout::audioItem) << row.text;
    const int screens = Screen::getNumOpen();
    for (const auto& click : { menu (AP_Layout::accountItem), menu (AP_Layout::audioItem),
                               button ("browse presets"), button ("save program") })
        click();
    testsupport::pumpMessages (20);
    EXPECT_EQ (Screen::getNumOpen(), screens);
}
