/*
 * Builds the frame around a product's content: a bar of switches, preset controls and a menu above
 * it, with an optional favourites strip and modulation rack. resized() stacks these from the top
 * and then sets the layout's own size from the result, which the parent editor picks up as a child
 * change. Windows and panels come from the factories in targets(), and an entry whose factory is
 * empty is not offered. onDisplayTick() drives the slower polling of parameter state, window
 * position and tooltips. Painting puts a cached vignette under the children and the off or Live
 * state over them.
 */
#include "AP_Layout.h"

#include "framework/DeferredNotifier.h"

#include "editors/frame/ColorShifter.h"
#include "editors/frame/Screen.h"
#include "editors/rack/ModRow.h"
#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "ui/CustomMenuItem.h"
#include "ui/SettingsWindow.h"
#include "ui/SharedPainting.h"

namespace
{
// Holds the 21 pixel buttons, which sit 2 pixels from the top and so end at 23.
constexpr int barHeight = 25;
constexpr float windowScale = 1.25f;

// An undefined wrapper means no plugin format created the processor. The menu treats that like the
// standalone program, while the metronome in the constructor asks for the real standalone type.
bool isStandaloneOrUndefined (const juce::AudioProcessor& p)
{
    return p.wrapperType == juce::AudioProcessor::wrapperType_Standalone
           || p.wrapperType == juce::AudioProcessor::wrapperType_Undefined;
}
} // namespace

// One set of factories shared by all layouts and built on first use. Only the rack is filled in
// here; the others stay empty until code elsewhere assigns them through the returned reference.
AP_Layout::Targets& AP_Layout::targets()
{
    static Targets installed = []
    {
        Targets t;
        t.modulationRack = [] (InternalPlugin& p) -> juce::Component* { return new ModRow (&p); };
        return t;
    }();
    return installed;
}

// The rows depend only on the two flags and on which factories are installed, so the model can be
// built without a layout. Id 0 marks a heading, and the last value of each row tells
// showMainMenu() to put it in the admin submenu.
juce::Array<AP_Layout::MenuEntry> AP_Layout::mainMenuModel (bool standalone, bool staff)
{
    juce::Array<MenuEntry> rows;
    if (targets().accountWindow)
        rows.add ({ accountItem, "My Account", false });
    if (standalone)
    {
        if (targets().audioSettings)
            rows.add ({ audioItem, "Audio & Midi", false });
        rows.add ({ pluginListItem, "Manage Plugins", false });
    }
    rows.add ({ coloursItem, "Colors", false });
    if (targets().modulationRack)
        rows.add ({ modsItem, "Mix Mods", false });
    if (staff)
    {
        rows.add ({ 0, "Admin", true });
        rows.add ({ showDebugItem, "Show Debug", true });
        rows.add ({ refreshCurrentItem, "Refresh Current Preset", true });
        rows.add ({ refreshAllItem, "Refresh All Presets", true });
        rows.add ({ downloadPacksItem, "Download All Pack Presets", true });
        rows.add ({ exportCurrentItem, "Export Current", true });
        rows.add ({ exportPacksItem, "Export All Packs", true });
        rows.add ({ noGraphPaintingItem, "No Graph Painting", true });
        rows.add ({ noAudioProcessingItem, "No Audio Processing", true });
    }
    return rows;
}

// Takes ownership of the content, which must already have its size, because the natural size is
// read from it here. The child components are created before setSize() at the end, since that runs
// resized(), which uses them without checking.
AP_Layout::AP_Layout (juce::Component* contentToOwn, juce::AudioPluginInstance* instance)
    : sharedData (MySharedData::getInstance()),
      content (contentToOwn),
      processor (dynamic_cast<InternalPlugin*> (instance))
{
    jassert (content != nullptr && processor != nullptr);
    notifications = std::make_unique<NotificationScreen> (processor);
    enableButton = std::make_unique<ZV_Button> (&processor->getEnableParam());
    liveButton = std::make_unique<ZV_Button> (&processor->getLiveParam());
    favourites = std::make_unique<PresetQuickLaunch> (processor);
    presetBox = std::make_unique<PresetsComboBox> (processor);

    // The switches carry the look's icons (a processor knows no drawings of its own); the
    // alternative icon is drawn while the switch is on.
    if (auto* style = StyleSheet::getDefault())
    {
        auto iconOf = [style] (StyleSheet::Icon icon) { return style->getIcon (icon).getPath(); };
        const juce::FillType none (juce::Colours::transparentBlack);
        // The icon is stored in the parameter's value object, so it is set only while empty; one
        // that is already there is kept.
        if (processor->getEnableParam().getValueObject()->icon.isEmpty())
        {
            processor->getEnableParam().getValueObject()->setIcon (iconOf (StyleSheet::Icon::powerOff), juce::Colours::gold, none);
            processor->getEnableParam().getValueObject()->setAltIcon (iconOf (StyleSheet::Icon::powerOn), juce::Colours::gold, none);
        }
        if (processor->getLiveParam().getValueObject()->icon.isEmpty())
            processor->getLiveParam().getValueObject()->setIcon (iconOf (StyleSheet::Icon::live), juce::Colours::lightblue, none);
    }
    // Content smaller than 300 x 200 is given that much room.
    naturalWidth = (float) juce::jmax (content->getWidth(), 300);
    naturalHeight = (float) juce::jmax (content->getHeight(), 200);

    addAndMakeVisible (*content);
    addChildComponent (*notifications);
    addChildComponent (metronome);
    // Only the standalone program runs its own clock: anywhere else the host sets the tempo.
    metronome.setVisible (processor->wrapperType == juce::AudioProcessor::wrapperType_Standalone);
    addAndMakeVisible (*enableButton);
    addAndMakeVisible (*liveButton);
    enableButton->onChange = [this]
    {
        // Switching the processor off also greys out and blocks the content, while the bar stays
        // usable.
        if (this->content != nullptr)
            this->content->setEnabled (processor->getEnableParam().getPlainValue() != 0.0f);
        repaint();
    };
    liveButton->onChange = [this] { repaint(); };

    // The factory returns a plain pointer, and modRack owns it from here on.
    if (targets().modulationRack)
        modRack.reset (targets().modulationRack (*processor));
    if (modRack != nullptr)
        addChildComponent (*modRack);
    setUpDrawableButton (automationTools, StyleSheet::Icon::modLfo, "Automation & Mods");
    automationTools.setClickingTogglesState (true);
    automationTools.setColour (juce::TextButton::buttonOnColourId, juce::Colours::purple);
    // Without a rack there is nothing to open, so its button is hidden as well.
    automationTools.setVisible (modRack != nullptr);

    addChildComponent (*favourites);
    juce::Path starPath;
    starPath.addStar ({ 10.0f, 10.0f }, 5, 5.0f, 10.0f);
    star.setPath (starPath);
    star.setFill (juce::Colours::yellow);
    star.setStrokeFill (juce::Colours::transparentBlack);
    star.setStrokeThickness (2.0f);
    favouritesButton.setImages (&star);
    favouritesButton.setClickingTogglesState (true);
    favouritesButton.addListener (this);
    addAndMakeVisible (favouritesButton);

    addAndMakeVisible (*presetBox);
    for (auto* b : { &previousButton, &nextButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }
    previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    previousButton.setTooltip ("Previous Preset");
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    nextButton.setTooltip ("Next Preset");

    setUpDrawableButton (browseButton, StyleSheet::Icon::browse, "Browse presets");
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    setUpDrawableButton (saveButton, StyleSheet::Icon::save, "Save preset");
    setUpDrawableButton (refreshButton, StyleSheet::Icon::refresh, "Refresh\nRefresh this preset from the server");
    refreshButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    setUpDrawableButton (menuButton, StyleSheet::Icon::menu, {});
    menuButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::gold.withAlpha (0.0f));
    // Left switched on so that the button takes its "on" background, which was just made
    // transparent.
    menuButton.setToggleState (true, juce::dontSendNotification);
    for (auto* b : { &saveButton, &refreshButton, &menuButton })
        b->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    debugButton.setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
    debugButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::orange);
    debugButton.onClick = [this] { repaint(); };

    processor->addListener (this);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setPresetControlsVisible (true);
    lookAndFeelChanged(); // the bar's icons in the theme in force
    // This size is only a start: resized() adds the bar and margins, so content of 720 x 400 ends
    // up in a layout of 728 x 429.
    setSize ((int) naturalWidth, (int) naturalHeight);
    // Limits the polling in onDisplayTick() to about ten times a second.
    framePacer.fps = 10.0f;
}

// The listener goes first, so that no processor callback reaches a half-destroyed layout. The
// content goes last of the children reset here, because the enable switch's onChange uses it.
AP_Layout::~AP_Layout()
{
    processor->removeListener (this);
    tooltips.reset();
    presetBox.reset();
    favourites.reset();
    modRack.reset();
    liveButton.reset();
    enableButton.reset();
    notifications.reset();
    content.reset();
}

void AP_Layout::setUpDrawableButton (juce::DrawableButton& button, StyleSheet::Icon icon, const juce::String& tooltip)
{
    // Only the icon's number is kept here. lookAndFeelChanged() reads it back to make the image,
    // so a button set up this way shows no icon until that has run.
    button.getProperties().set (iconProperty, (int) icon);
    button.setTooltip (tooltip);
    button.addListener (this);
    addAndMakeVisible (button);
}

// Matches either the component name or the button text. An unknown name stops a debug build and
// otherwise yields the menu button, so the reference is valid in either case.
juce::Button& AP_Layout::getButton (const juce::String& name)
{
    for (auto* b : std::initializer_list<juce::Button*> { &automationTools, &favouritesButton, &nextButton, &previousButton,
                                                         &menuButton, &saveButton, &browseButton, &refreshButton, &debugButton })
        if (b->getName() == name || b->getButtonText() == name)
            return *b;
    jassertfalse;
    return menuButton;
}

void AP_Layout::setAutomationToolsOpen (bool open)
{
    // No notification is sent, so buttonClicked() doesn't run; resized() is called directly to
    // show or hide the rack. Without a rack the button stays off.
    automationTools.setToggleState (open && modRack != nullptr, juce::dontSendNotification);
    resized();
}

void AP_Layout::setFavouritesShown (bool shown)
{
    favouritesButton.setToggleState (shown, juce::dontSendNotification);
    resized();
}

void AP_Layout::setPresetControlsVisible (bool visible)
{
    // Remembered because resized() applies it again and also needs it to decide on the favourites
    // strip.
    presetControls = visible;
    for (auto* c : std::initializer_list<juce::Component*> { presetBox.get(), &previousButton, &nextButton, &refreshButton, &favouritesButton })
        c->setVisible (visible);
    // Shown once the windows they open exist.
    browseButton.setVisible (visible && targets().presetBrowser != nullptr);
    saveButton.setVisible (visible && targets().savePanel != nullptr);
}

void AP_Layout::resized()
{
    if (miniMode)
    {
        // In miniature the content takes the parent's whole area and comes to the front, covering
        // the bar; nothing else is laid out.
        if (auto* parent = getParentComponent())
            content->setBounds (0, 0, parent->getWidth(), parent->getHeight());
        content->toFront (false);
        return;
    }
    // Repeated on each pass so that the browse and save buttons appear once their factories have
    // been installed after construction.
    setPresetControlsVisible (presetControls);

    const int w = getWidth();
    enableButton->setBounds (4, 2, 21, 21);
    liveButton->setBounds (25, 2, 21, 21);
    automationTools.setBounds (liveButton->getRight() + 16, 2, 21, 21);
    presetBox->setBounds (w / 2 - 50, 2, 100, 21);
    previousButton.setBounds (presetBox->getX() - 21, 2, 21, 21);
    nextButton.setBounds (presetBox->getRight(), 2, 21, 21);
    browseButton.setBounds (nextButton.getRight() + 4, 2, 21, 21);
    // Hidden entries take no room, so the row stays packed.
    int x = browseButton.isVisible() ? browseButton.getRight() : nextButton.getRight() + 4;
    // In a layout 728 wide, refresh starts at 481 with browse and save both shown, and moves left
    // to 439 with both hidden.
    saveButton.setBounds (x, 2, 21, 21);
    x = saveButton.isVisible() ? saveButton.getRight() : x;
    refreshButton.setBounds (x, 2, 21, 21);
    favouritesButton.setBounds (refreshButton.getRight() + 8, 2, 21, 21);
    menuButton.setBounds (w - 25, 2, 21, 21);
    if (metronome.isVisible())
        metronome.setBounds (menuButton.getX() - 130, 2, 130, 21);

    if (sharedData->showDebug.load())
    {
        addAndMakeVisible (debugButton);
        debugButton.setAlwaysOnTop (true);
        debugButton.setBounds (w - 40, 30, 35, 21);
        content->resized();
    }
    else
        debugButton.setVisible (false);

    // The toggle keeps its state while the preset controls are hidden, so the strip comes back
    // with them.
    const bool showFavourites = favouritesButton.getToggleState() && presetControls;
    favourites->setVisible (showFavourites);
    if (showFavourites)
        favourites->setBounds (4, barHeight, w - 8, 35);

    // With the favourites open the content starts at 25 + 35 + 2 = 62 instead of 25.
    const int contentY = showFavourites ? favourites->getBottom() + 2 : barHeight;
    content->setBounds (4, contentY, (int) naturalWidth, (int) naturalHeight);

    int bottom = content->getBottom() + 4;
    const bool showRack = modRack != nullptr && automationTools.getToggleState();
    if (modRack != nullptr)
    {
        modRack->setVisible (showRack);
        if (showRack)
        {
            // For content 400 high directly under the bar, the rack runs from 431 to 581 and the
            // layout becomes 583 high instead of 429.
            modRack->setBounds (4, content->getBottom() + 6, w - 8, 150);
            bottom = modRack->getBottom() + 2;
        }
    }
    notifications->setBounds (getLocalBounds());

    const int wantedWidth = content->getWidth() + 8;
    // Changing the size runs this method again. The second pass arrives at the same numbers and
    // stops here, so the wanted size must not depend on the current one.
    if (getWidth() != wantedWidth || getHeight() != bottom)
        setSize (wantedWidth, bottom);
}

void AP_Layout::childBoundsChanged (juce::Component* child)
{
    // Only the parts that decide the layout's height matter here. In miniature the content follows
    // the parent, so its changes are ignored.
    if (child == content.get() || child == favourites.get())
        if (! miniMode)
            resized();
}

void AP_Layout::buttonClicked (juce::Button* b)
{
    // The button has already flipped its toggle state by now, and resized() reads that state to
    // show or hide the rack or the strip.
    if (b == &automationTools || b == &favouritesButton)
        resized();
    else if (b == &previousButton)
        processor->loadPreviousPreset();
    else if (b == &nextButton)
        processor->loadNextPreset();
    else if (b == &refreshButton)
        processor->reloadCurrentPreset();
    else if (b == &browseButton && targets().presetBrowser)
        openWindow (processor->getName() + " Presets", targets().presetBrowser (*processor));
    else if (b == &saveButton && targets().savePanel)
    {
        openWindow ("Save Preset", targets().savePanel (*processor));
        resized();
    }
    else if (b == &menuButton)
        showMainMenu();
    repaint();
}

void AP_Layout::showMainMenu()
{
    const bool standalone = isStandaloneOrUndefined (*processor);
    const bool staff = sharedData->isStaffUser();
    auto* style = StyleSheet::getDefault();
    juce::PopupMenu menu, admin;
    auto iconFor = [] (int id)
    {
        switch (id)
        {
            case accountItem: return StyleSheet::Icon::account;
            case audioItem:   return StyleSheet::Icon::settings;
            case pluginListItem: return StyleSheet::Icon::folder;
            case coloursItem: return StyleSheet::Icon::random;
            default:          return StyleSheet::Icon::modLfo;
        }
    };
    auto staffColour = findColour (StyleSheet::textColourId);
    for (const auto& row : mainMenuModel (standalone, staff))
    {
        // The heading is left out because the submenu carries the title itself.
        if (row.id == 0)
            continue;
        if (! row.staff)
        {
            juce::PopupMenu::Item item (row.text);
            item.itemID = row.id;
            if (style != nullptr)
                item.customComponent = new CustomMenuItem (style->getIcon (iconFor (row.id)), row.text, false);
            menu.addItem (item);
            continue;
        }
        const bool ticked = (row.id == noGraphPaintingItem && sharedData->noGraphPainting.load())
                            || (row.id == noAudioProcessingItem && sharedData->noAudioProcessing.load());
        // The comparisons here and below rely on the order of the ids: the two processing switches
        // must come last to be orange, and the rows between show debug and export packs shift the
        // hue a little for the next row.
        const auto colour = row.id >= noGraphPaintingItem ? juce::Colours::orange : staffColour;
        admin.addColouredItem (row.id, row.text, colour, true, ticked);
        if (row.id > showDebugItem && row.id < exportPacksItem)
            staffColour = staffColour.withRotatedHue (0.02f);
    }
    // Only staff rows fill this submenu, so other users don't see it.
    if (admin.getNumItems() > 0)
    {
        std::unique_ptr<juce::Drawable> icon;
        if (style != nullptr)
            icon = style->getIcon (StyleSheet::Icon::lock).createCopy();
        menu.addSubMenu ("Admin", admin, true, std::move (icon));
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                        juce::ModalCallbackFunction::create (handleMenuResult, this));
}

// Runs after the menu has closed. Dismissing it gives 0, which matches no case and only causes a
// repaint. The factories are checked again before use, as in the model.
void AP_Layout::handleMenuResult (int result, AP_Layout* layout)
{
    if (layout == nullptr)
        return;
    auto& p = *layout->processor;
    auto& shared = *layout->sharedData;
    switch (result)
    {
        case accountItem:
            if (targets().accountWindow)
                layout->openWindow ("My Account", targets().accountWindow (p));
            break;
        case audioItem:
            if (targets().audioSettings)
                layout->openWindow ("Audio & Midi", targets().audioSettings());
            break;
        case pluginListItem:
            shared.perform (juce::ApplicationCommandTarget::InvocationInfo (MySharedData::managePluginsCommand));
            break;
        case coloursItem: layout->showColourPanel(); break;
        case modsItem:    layout->setAutomationToolsOpen (true); break;
        case showDebugItem:
            if (auto* debugView = p.createDebugUI())
                layout->openWindow ("DEBUG", debugView);
            // The switch is flipped after the debug view is made; the layout calls that follow
            // show or hide the debug button to match.
            shared.setDebugSwitch (shared.showDebug, ! shared.showDebug.load());
            layout->content->resized();
            layout->resized();
            break;
        case refreshCurrentItem: case refreshAllItem: case downloadPacksItem: case exportCurrentItem: case exportPacksItem:
            // The scanner is told its job by the distance from refreshCurrentItem, which is itself
            // job 0, so these ids must keep their order.
            p.startPresetScanner (result - refreshCurrentItem);
            break;
        case noGraphPaintingItem:   shared.setDebugSwitch (shared.noGraphPainting, ! shared.noGraphPainting.load()); break;
        case noAudioProcessingItem: shared.setDebugSwitch (shared.noAudioProcessing, ! shared.noAudioProcessing.load()); break;
        default: break;
    }
    layout->repaint();
}

// Returns null and opens nothing when a factory produced no component.
SettingsWindow* AP_Layout::openWindow (const juce::String& title, juce::Component* windowContent)
{
    if (windowContent == nullptr)
        return nullptr;
    auto* window = new SettingsWindow (title, windowContent, windowScale);
    // The tag ties the window to this processor: AP_Editor's destructor builds the same string to
    // close its windows, so both must form it in the same way.
    window->getProperties().set (SettingsWindow::ownerProperty, juce::String::toHexString ((juce::pointer_sized_int) processor));
    new Screen (window);
    return window;
}

void AP_Layout::showColourPanel()
{
    // Starts from the seed in force, or from grey when there is no style sheet. In a layout 728
    // wide the panel spans 289 to 439 at the top.
    auto seed = StyleSheet::getDefault() != nullptr ? StyleSheet::getDefault()->getSeedColour() : juce::Colours::grey;
    auto* panel = new ColorShifter (seed);
    addAndMakeVisible (panel);
    panel->setBounds (getWidth() / 2 - 75, 0, 150, 150);
    panel->grabKeyboardFocus();
}

bool AP_Layout::keyPressed (const juce::KeyPress& key)
{
    return content != nullptr && content->keyPressed (key);
}

bool AP_Layout::keyStateChanged (bool isKeyDown)
{
    // Typing in a text field must not act on parameters through their mapped keys.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;
    for (int i = 0; i < processor->getNumParams(); ++i)
        if (auto* param = processor->getParam (i))
        {
            const auto key = param->getMappedKey();
            // Each parameter whose key is up gets a release, not just the one whose key has
            // changed, so handleKeyPress() has to accept repeated releases. Presses are not
            // handled here.
            if (key.isValid() && ! key.isCurrentlyDown())
                param->handleKeyPress (key, false);
        }
    return content != nullptr && content->keyStateChanged (isKeyDown);
}

void AP_Layout::onDisplayTick()
{
    // Delivered on each display tick, while the polling below waits for the pacer.
    DeferredNotifier::deliverFromDisplayTick();
    if (framePacer.isDue())
    {
        pollFrameState();
        updateTooltipWindow();
    }
}

void AP_Layout::updateTooltipWindow()
{
    // JUCE's tooltip window asks the window system where the mouse is eight times a second:
    // it is kept only while the mouse is over the editor (the last component JUCE saw under
    // the mouse, which costs no round trip to ask).
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    const bool over = under != nullptr && (under == this || isParentOf (under));
    // The window shows a tip after 700 ms. Polled about ten times a second, it normally exists
    // well before a tip is due.
    if (over && tooltips == nullptr)
        tooltips = std::make_unique<juce::TooltipWindow> (this, 700);
    else if (! over && tooltips != nullptr)
        tooltips.reset();
}

void AP_Layout::pollFrameState()
{
    const float live = processor->getLiveParam().getPlainValue();
    const float enabled = processor->getEnableParam().getPlainValue();
    if (live == 1.0f && displayState != 2)
    {
        displayState = 2;
        repaint();
    }
    else if (enabled == 0.0f && displayState != 1)
    {
        displayState = 1;
        repaint();
    }
    else if (live != 1.0f && enabled != 0.0f && displayState != 0)
    {
        displayState = 0;
        repaint();
    }
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    // The vignette's centre depends on where the window lies on its monitor, so moving the window
    // makes the cached image out of date. A layout whose top component is not on the desktop has
    // no such position to follow.
    if (auto* top = getTopLevelComponent(); top != nullptr && top->isOnDesktop())
        if (const auto position = top->getScreenPosition(); position != lastScreenPosition)
        {
            lastScreenPosition = position;
            vignetteDirty = true;
            repaint();
        }
}

void AP_Layout::lookAndFeelChanged()
{
    // The buttons keep copies of their icons: a new theme (the colour panel, the saved seed
    // applied after the bar is built) gives them its own, each standing out from its plate.
    auto* style = StyleSheet::getDefault();
    if (style == nullptr)
        return;
    for (auto* button : { &automationTools, &browseButton, &saveButton, &refreshButton, &menuButton })
    {
        // Work on a copy: the style's own icon must keep its colours, because each new theme
        // starts from them again.
        auto icon = style->getIcon ((StyleSheet::Icon) (int) button->getProperties()[iconProperty]).createCopy();
        if (auto* path = dynamic_cast<juce::DrawablePath*> (icon.get()))
        {
            const auto off = buttonPlateColour (*button, false, false, false), on = buttonPlateColour (*button, false, false, true);
            // The colour is chosen against both plates, since the same image is used with the
            // button off and on.
            path->setFill (style->visibleIconColour (path->getFill().colour, off, on));
            path->setStrokeFill (style->visibleIconColour (path->getStrokeFill().colour, off, on));
        }
        // The button makes its own copy of the image, so the local one may go at the end of the
        // loop.
        button->setImages (icon.get());
    }
    // Starts from plain yellow, not from the star's present fill, so repeated theme changes don't
    // drift.
    star.setFill (style->visibleIconColour (juce::Colours::yellow, buttonPlateColour (favouritesButton, false, false, false),
                                            buttonPlateColour (favouritesButton, false, false, true)));
    favouritesButton.setImages (&star);
}

void AP_Layout::paint (juce::Graphics& g)
{
    // The scale is known only from the graphics context, and the vignette's resolution is picked
    // from it.
    lastPhysicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    // The edge darkening lies on the background, under the views: laid over them it would dim
    // the letters, icons and curves at the corners along with their plates.
    if (! miniMode)
        paintVignette (g);
}

void AP_Layout::paintVignette (juce::Graphics& g)
{
    refreshVignette (lastPhysicalScale);
    // An image of the layout's exact size is copied in tiles; a smaller one is stretched over the
    // whole area.
    if (vignette.getWidth() == getWidth() && vignette.getHeight() == getHeight())
        drawImageInTiles (g, vignette);
    else
        g.drawImage (vignette, getLocalBounds().toFloat());

    // The full-size vignette already contains the grain, so it is laid on here only over a reduced
    // one. Above a scale of 2.5 it is left out.
    if (sharedData->noiseTexture.isValid() && lastPhysicalScale <= 2.5f && vignette.getWidth() != getWidth())
    {
        g.setTiledImageFill (sharedData->noiseTexture, 0, 0, lastPhysicalScale >= 2.0f ? 0.002f : 0.004f);
        g.fillAll();
    }
}

void AP_Layout::refreshVignette (float physicalScale)
{
    // Unscaled, the vignette is made at full size so painting it is a plain copy, not a stretch
    // (it is drawn under every repainted area, at the meters' and graphs' frame rate).
    const float f = physicalScale == 1.0f ? 1.0f : (physicalScale >= 2.0f ? 0.25f : 0.5f);
    const int iw = juce::jmax (1, (int) ((float) getWidth() * f)), ih = juce::jmax (1, (int) ((float) getHeight() * f));
    // A new theme (the colour panel re-seeds the look live) needs a vignette of its own.
    const auto background = findColour (StyleSheet::backgroundColourId);
    // The height is not compared. When only that changes, as on opening the rack, the image is
    // renewed because AP_Editor::resized() marks it dirty.
    if (! vignetteDirty && vignette.isValid() && vignette.getWidth() == iw && background == vignetteBackground)
        return;
    vignetteBackground = background;
    vignette = juce::Image (juce::Image::ARGB, iw, ih, true);
    juce::Graphics g (vignette);

    auto centre = getLocalBounds().getCentre().toFloat();
    if (isShowing())
    {
        const auto monitorCentre = getParentMonitorArea().getCentre().toFloat();
        const auto onScreen = getScreenBounds().getCentre().toFloat();
        // Moves the bright centre half of the way towards the middle of the monitor: a window
        // centred 200 pixels to its left gets the centre shifted 100 pixels to the right. Off
        // screen it stays in the middle.
        centre += (monitorCentre - onScreen) * 0.5f;
    }
    centre *= f;
    // The gradient reaches its edge colour half a diagonal away from the centre, measured in the
    // reduced image's pixels.
    const auto edge = centre + juce::Point<float> ((float) getWidth(), (float) getHeight()) * 0.5f * f;
    const float w = (float) getWidth();
    // The strength grows with the width: none up to 500, half at 650, full from 800. The theme's
    // own limit is applied on top.
    const float most = StyleSheet::maxVignetteStrength;
    // Mid-tone themes get a lighter edge: dark letters there must still read at the corners.
    const float r = juce::jmin (w >= 800.0f ? most : (w >= 500.0f ? (w - 500.0f) * most / 300.0f : 0.0f),
                                StyleSheet::vignetteStrengthFor (background));
    juce::ColourGradient gradient (juce::Colours::white.withAlpha (0.01f), centre, StyleSheet::vignetteEdge (background, r), edge, true);
    gradient.addColour (0.5, background.withAlpha (0.025f));
    gradient.addColour (0.8, background.withAlpha (r * 0.66f).withRotatedHue (0.05f));
    g.setGradientFill (gradient);
    g.fillAll();
    if (f == 1.0f && sharedData->noiseTexture.isValid())
    {
        // The grain goes into the full-size vignette: one layer over each repainted area, not two.
        g.setTiledImageFill (sharedData->noiseTexture, 0, 0, 0.004f);
        g.fillAll();
    }
    vignetteDirty = false;
}

void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    if (miniMode)
        return;
    const float enabled = processor->getEnableParam().getPlainValue();
    const float live = processor->getLiveParam().getPlainValue();
    if (enabled == 0.0f)
    {
        // Dims everything below the bar while the processor is off, so the switches that turn it
        // on again stay clear.
        g.setColour (findColour (StyleSheet::shadeColourId).withAlpha (0.33f));
        g.fillRect (getLocalBounds().withTrimmedTop (24));
    }

    juce::Colour glow = juce::Colours::transparentBlack;
    // Live takes precedence over off, and with neither the glow stays transparent and nothing more
    // is drawn.
    if (live != 0.0f)
        glow = processor->getLiveParam().getValueObject()->getColour();
    else if (enabled == 0.0f)
        glow = processor->getEnableParam().getValueObject()->getColour();
    if (! glow.isTransparent())
    {
        const float top = (float) liveButton->getBottom() + 1.0f;
        // The gradient runs from 0 to 34, but only the strip from 24 to 34 is painted. It starts
        // just past the last full stop at 23.8, so the glow is strongest under the bar and fades
        // out downwards.
        juce::ColourGradient fill (glow.withAlpha (0.25f), 0.0f, 0.0f, glow.withAlpha (0.0f), 0.0f, top + 10.0f, false);
        fill.addColour (0.5, glow);
        fill.addColour (0.7, glow);
        g.setGradientFill (fill);
        g.fillRect (0.0f, top, (float) getWidth(), 10.0f);
        // In Live both switches are framed together, 46 x 25 after the widening; otherwise only
        // the enable switch is.
        const auto outline = (live != 0.0f ? enableButton->getBounds().getUnion (liveButton->getBounds())
                                            : enableButton->getBounds()).toFloat().expanded (2.0f);
        g.setColour (glow);
        g.drawRoundedRectangle (outline, 8.0f, 2.25f);
    }
}
