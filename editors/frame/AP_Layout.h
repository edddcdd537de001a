#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <memory>

#include "editors/frame/MetronomeWidget.h"
#include "editors/frame/NotificationScreen.h"
#include "editors/frame/PresetQuickLaunch.h"
#include "ui/ColorShiftingComponent.h"
#include "editors/frame/PresetsComboBox.h"
#include "ui/RepaintPacer.h"
#include "ui/StyleSheet.h"
#include "ui/ZV_Button.h"

class InternalPlugin;
class SettingsWindow;

/** The component the editor frame scales: a 25-pixel bar (enable and live switches, preset
    navigation, favourites, main menu) above the product component, with the favourites bar
    between them when it is on. It draws the frame's veil and glow, turns key releases into
    parameter key triggers, and opens the main menu and the secondary windows. */
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::AudioProcessorListener
{
public:
    /** The factories of what the bar opens. The windows of the other parts of the program (account,
        preset library, the standalone program's audio settings) are filled in by
        installInterfaceHooks(), so this bar includes none of their views; the modulation rack,
        a view of this folder's own, is there from the start. The bar hides the button or menu
        row of an empty one, and its click opens nothing. Message thread only. */
    struct Targets
    {
        std::function<juce::Component* (InternalPlugin&)> accountWindow;   // "My Account"
        std::function<juce::Component* (InternalPlugin&)> presetBrowser;   // "browse presets"
        std::function<juce::Component* (InternalPlugin&)> savePanel;       // "save program"
        std::function<juce::Component*()> audioSettings;                   // "Audio & Midi"
        std::function<juce::Component* (InternalPlugin&)> modulationRack;  // "Automation Tools", "Mix Mods"
    };
    static Targets& targets();

    /** Main-menu result ids. */
    enum MenuIds
    {
        accountItem = 1, audioItem = 2, coloursItem = 3, modsItem = 4,
        showDebugItem = 6, refreshCurrentItem = 7, refreshAllItem = 8, downloadPacksItem = 9,
        exportCurrentItem = 10, exportPacksItem = 11, noGraphPaintingItem = 12, noAudioProcessingItem = 13,
        pluginListItem = 14
    };

    struct MenuEntry
    {
        int id;
        juce::String text;
        bool staff;
    };
    /** The rows of the main menu (0 ids are sub-menu headings) for a program kind and user. */
    static juce::Array<MenuEntry> mainMenuModel (bool standalone, bool staff);

    AP_Layout (juce::Component* content, juce::AudioPluginInstance* processor);
    ~AP_Layout() override;

    void setAutomationToolsOpen (bool open);
    void setPresetControlsVisible (bool visible);
    void setMiniMode (bool mini) { miniMode = mini; }
    bool isMiniMode() const noexcept { return miniMode; }
    void setFavouritesShown (bool shown);
    void markVignetteDirty() { vignetteDirty = true; }

    juce::Point<float> getNaturalContentSize() const { return { naturalWidth, naturalHeight }; }
    juce::Component* getContent() const noexcept { return content.get(); }
    /** The tooltip window, there only while the mouse is over the editor (null otherwise). */
    const juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltips.get(); }
    PresetsComboBox& getPresetBox() noexcept { return *presetBox; }
    NotificationScreen& getNotificationScreen() noexcept { return *notifications; }
    MetronomeWidget& getMetronome() noexcept { return metronome; }
    juce::Button& getButton (const juce::String& name);

    /** Shows the main menu (asynchronously) and its answer's handler. */
    void showMainMenu();
    static void handleMenuResult (int result, AP_Layout* layout);

    /** Opens a component in a titled window over a dimmed screen; the window belongs to this
        layout's processor and goes when its editor goes. */
    SettingsWindow* openWindow (const juce::String& title, juce::Component* content);
    /** Shows the colour panel, centred at the top. */
    void showColourPanel();

    void buttonClicked (juce::Button*) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

private:
    /** Run from the display's vertical blank: delivers deferred notifications every frame and
        checks the switches and the window's position ten times a second. */
    void onDisplayTick();
    void pollFrameState();
    void updateTooltipWindow();
    void refreshVignette (float physicalScale);
    void paintVignette (juce::Graphics&);
    void setUpDrawableButton (juce::DrawableButton&, StyleSheet::Icon, const juce::String& tooltip);
    static constexpr const char* iconProperty = "icon";

    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<NotificationScreen> notifications;
    MetronomeWidget metronome;
    std::unique_ptr<ZV_Button> enableButton, liveButton;
    std::unique_ptr<juce::Component> modRack;
    juce::DrawableButton automationTools { "Automation Tools", juce::DrawableButton::ImageFitted };
    std::unique_ptr<PresetQuickLaunch> favourites;
    juce::DrawableButton favouritesButton { "favorites", juce::DrawableButton::ImageFitted };
    bool presetControls = true;
    InternalPlugin* processor = nullptr;
    int displayState = 0;
    std::unique_ptr<PresetsComboBox> presetBox;
    juce::TextButton nextButton { ">" }, previousButton { "<" };
    juce::DrawableButton menuButton { "menu", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    juce::DrawableButton refreshButton { "Refresh", juce::DrawableButton::ImageFitted };
    juce::DrawablePath star;
    juce::Image vignette;
    juce::Colour vignetteBackground; // the theme the vignette was made for
    bool vignetteDirty = true;
    float lastPhysicalScale = 1.0f;
    juce::TextButton debugButton { "DEBUG" };
    juce::Point<int> lastScreenPosition;
    float naturalWidth = 300.0f, naturalHeight = 200.0f;
    bool miniMode = false;
    std::unique_ptr<juce::TooltipWindow> tooltips;
    // The display's tick wakes the message thread anyway: no timer of its own.
    RepaintPacer framePacer;
    juce::VBlankAttachment displayTick { this, [this] { onDisplayTick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
