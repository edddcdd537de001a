/*
 * Runs one slot of the modulator rack: paints its plate, swaps in the editor that suits its
 * modulator, and turns button clicks into calls on the processor or the shared link state.
 * setModulator() moves the change listener and the editor to a new modulator; from then on a
 * change message refreshes the enable button, the layout and the plate. Whether a slot is open is
 * not stored but worked out from the shared linkingMod and the pin button, so code that changes
 * either must lay the slot out again. Hover events lead to updateButtons(), which shows or fades
 * the buttons.
 */
#include "ModContainer.h"

#include "editors/rack/BlankModUI.h"
#include "editors/rack/ModLinkViewer.h"
#include "editors/rack/ModLinking.h"
#include "framework/MySharedData.h"
#include "ui/ClosesWithEditor.h"
#include "ui/SharedPainting.h"
#include "ui/ZV_Slider.h"

namespace
{
constexpr int fadeMs = 500;

/** What a slot shows for a kind whose editor is not there: the kind's icon. */
class PlainModView : public juce::Component
{
public:
    // Clicks pass through to the slot beneath, so they count there as clicks on the slot itself
    // and can select its modulator.
    explicit PlainModView (AutoMod::Ptr m) : mod (std::move (m)) { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat().reduced (8.0f);
        auto icon = mod->getTypeIcon();
        if (icon.isEmpty() || area.isEmpty())
            return;
        g.setColour (mod->colour.withAlpha (0.6f));
        // The icon keeps its proportions in the middle 40% of the width: a view 100 wide gives an
        // area of 84, less 25.2 on each side, so 33.6 for the icon.
        g.fillPath (icon, icon.getTransformToScaleToFit (area.reduced (area.getWidth() * 0.3f, 8.0f), true));
    }

private:
    AutoMod::Ptr mod;
};

/** The editor a slot shows for a modulator: the kind's own, the kind chooser of an empty slot,
    a plain view while a kind has no editor, none for macro knobs (they have their panel). */
juce::Component* createEditorFor (const AutoMod::Ptr& mod)
{
    // Tested before createUI(), so a macro knob gets no editor here whatever its createUI() would
    // return. The caller owns the component returned.
    if (mod == nullptr || mod->getType() == AutoMod::metaType)
        return nullptr;
    if (auto* own = mod->createUI())
        return own;
    if (mod->getType() == AutoMod::emptyType)
        return new BlankModUI (mod);
    return new PlainModView (mod);
}
} // namespace

// Linking makes the plate brighter and more saturated; an inactive slot keeps 60% of both. An
// unlinked plate thus drops from brightness 0.2 to 0.12 and from saturation 0.3 to 0.18.
juce::Colour ModRow::ModContainer::plateOf (juce::Colour accent, bool linking, bool active)
{
    auto base = linking ? accent.withBrightness (0.4f).withSaturation (0.6f) : accent.withBrightness (0.2f).withSaturation (0.3f);
    if (! active)
        base = base.withSaturation (base.getSaturation() * 0.6f).withBrightness (base.getBrightness() * 0.6f);
    return base;
}

std::pair<juce::Colour, juce::Colour> ModRow::ModContainer::iconColours (juce::Colour c, juce::Colour accent)
{
    // Lit or not, an icon stands out from the slot's plate whatever hue the modulator was given
    // (a deep red lit at full strength would not on a dark plate): both ends of the plate's
    // gradient, the brighter plate of a slot that is linking, and the dimmer one of a slot whose
    // modulator is switched off (where the clear button shows).
    const auto plate = plateOf (accent, false, true), linkingPlate = plateOf (accent, true, true);
    const auto offPlate = plateOf (accent, false, false);
    const auto visible = [&] (juce::Colour icon)
    {
        return StyleSheet::readableOn ({ plate, plate.withBrightness (0.1f), linkingPlate, offPlate, offPlate.withBrightness (0.1f) },
                                       icon, StyleSheet::visibleContrast);
    };
    const auto off = c.withBrightness (0.66f).withSaturation (0.25f);
    // The lit colour lies 65% of the way from the greyed one to the modulator's own, and each is
    // then adjusted separately for contrast.
    return { visible (off), visible (off.interpolatedWith (c, 0.65f)) };
}

ModRow::ModContainer::ModContainer (AutoMod::Ptr mod)
    : modulator (mod), sharedData (MySharedData::getInstance())
{
    look = std::make_unique<StyleSheet>();
    look->setSeedColour (mod != nullptr ? mod->colour : juce::Colours::grey);
    // The shade is read back after the seed is set, then given an alpha of 0.33. setModColour()
    // repeats these steps in the same order.
    look->setColour (StyleSheet::shadeColourId, look->findColour (StyleSheet::shadeColourId).withAlpha (0.33f));
    setLookAndFeel (look.get());

    for (auto* b : allButtons())
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        b->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (b);
    }
    setUpIcons();

    io.setTooltip ("Enable/Disable Modulator");
    clear.setTooltip ("Clear/Remove Modulator");
    link.setTooltip ("Link\nLink this mod to a slider or knob");
    pin.setTooltip ("Pin Modulator open");
    showLinks.setTooltip ("Show Links\nView all parameters linked to this modulator");

    io.setClickingTogglesState (true);
    link.setClickingTogglesState (true);
    pin.setClickingTogglesState (true);
    // A new slot starts pinned, so isOpen() is true and setModulator() below shows its editor at
    // once.
    pin.setToggleState (true, juce::dontSendNotification);

    io.onClick = [this]
    {
        // The modulator is written to and announces a change only if the button really differs
        // from it. The message arrives later, so the slot also refreshes itself directly below.
        if (modulator != nullptr && io.getToggleState() != modulator->isEnabled())
        {
            modulator->enabled = io.getToggleState();
            modulator->sendChangeMessage();
        }
        updateButtons();
        repaint();
    };
    clear.onClick = [this] { clearClicked(); };
    link.onClick = [this] { linkClicked(); };
    pin.onClick = [this] { pinClicked(); };
    showLinks.onClick = [this] { showLinksClicked(); };

    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setColour (StyleSheet::seedColourId, mod != nullptr ? mod->colour : juce::Colours::grey);
    io.setVisible (false);
    clear.setVisible (false);
    link.setVisible (false);
    // Every button shows only while the mouse is over the slot (the links list too, now that
    // it can be seen).
    for (auto* b : allButtons())
        b->setAlpha (0.0f);

    setModulator (mod);
}

ModRow::ModContainer::~ModContainer()
{
    if (modulator != nullptr)
        modulator->removeChangeListener (this);
    // The desktop's animator is shared and may still be fading these buttons, which are members
    // about to be destroyed. False leaves them where they are instead of jumping to the end of the
    // fade.
    for (auto* b : allButtons())
        juce::Desktop::getInstance().getAnimator().cancelAnimation (b, false);
    // The editor draws with this slot's look, so it goes first; the slot then lets go of the look
    // before the look itself is deleted.
    editor.reset();
    setLookAndFeel (nullptr);
}

juce::Array<juce::DrawableButton*> ModRow::ModContainer::allButtons()
{
    return { &io, &clear, &link, &showLinks, &pin };
}

juce::DrawableButton& ModRow::ModContainer::getButton (const juce::String& name)
{
    for (auto* b : allButtons())
        if (b->getName() == name)
            return *b;
    jassertfalse;
    return io;
}

void ModRow::ModContainer::setIcon (juce::DrawableButton& button, StyleSheet::Icon which, float thickness)
{
    const auto [off, on] = iconColours (modulator != nullptr ? modulator->colour : juce::Colours::grey,
                                        look->findColour (StyleSheet::accentColourId));
    const auto make = [&] (juce::Colour colour, float t) { return tintedIcon (look->getIcon (which), colour, t); };
    const auto normal = make (off, thickness);
    const auto lit = make (on, thickness + 0.2f);
    // The last image is the one for the toggled-on state. The button keeps copies, so the local
    // drawables may be freed on return.
    button.setImages (normal.get(), nullptr, nullptr, nullptr, lit.get());
}

void ModRow::ModContainer::setUpIcons()
{
    setIcon (io, StyleSheet::Icon::powerOn, 1.2f);
    setIcon (link, StyleSheet::Icon::link, 2.3f);
    setIcon (pin, StyleSheet::Icon::lock, 1.5f);
    setIcon (showLinks, StyleSheet::Icon::menu, 1.5f);
    setIcon (clear, StyleSheet::Icon::close, 2.25f);
}

void ModRow::ModContainer::setModColour (juce::Colour c)
{
    look->setSeedColour (c);
    look->setColour (StyleSheet::shadeColourId, look->findColour (StyleSheet::shadeColourId).withAlpha (0.33f));
    // Setting the same look again would do nothing. Going through null makes JUCE tell the slot
    // and its children that the look has changed.
    setLookAndFeel (nullptr);
    setLookAndFeel (look.get());
    setUpIcons();
}

void ModRow::ModContainer::setModulator (AutoMod::Ptr mod)
{
    if (modulator != nullptr)
        modulator->removeChangeListener (this);
    modulator = mod;
    if (modulator != nullptr)
        modulator->addChangeListener (this);

    if (editor != nullptr)
        removeChildComponent (editor.get());
    editor.reset (createEditorFor (modulator));
    if (editor != nullptr)
        addAndMakeVisible (*editor);

    // The toggles follow the modulator without notification; otherwise the click handlers would
    // run as if the user had pressed the buttons.
    io.setToggleState (isActive(), juce::dontSendNotification);
    clear.setToggleState (modulator != nullptr && modulator->getType() != AutoMod::emptyType, juce::dontSendNotification);
    resized();
    repaint();
}

bool ModRow::ModContainer::isActive() const
{
    return modulator != nullptr && modulator->isEnabled() && modulator->getType() != AutoMod::emptyType;
}

bool ModRow::ModContainer::isLinkingModulator() const
{
    // Without the null test, a slot with no modulator would count as linking whenever nothing is
    // being linked, as both pointers would be null.
    return modulator != nullptr && sharedData->linkingMod.get() == modulator.get();
}

bool ModRow::ModContainer::isOpen() const
{
    return isLinkingModulator() || isPinned();
}

bool ModRow::ModContainer::mouseIsOverSlot() const
{
    return isMouseOver (true);
}

void ModRow::ModContainer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    io.setToggleState (isActive(), juce::dontSendNotification);
    updateButtons();
    resized();
    repaint();
}

void ModRow::ModContainer::updateButtons()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    if (mouseIsOverSlot())
    {
        // A fade begun when the mouse left must stop first, or it would go on lowering the alpha
        // that is set back to 1 below.
        for (auto* b : allButtons())
            animator.cancelAnimation (b, false);
        const bool open = isOpen();
        const bool builtIn = modulator != nullptr && modulator->isBuiltIn;
        io.setVisible (open);
        link.setVisible (open && isActive());
        showLinks.setVisible (open && isActive());
        pin.setVisible (open && isActive());
        // Clear and link share one place in the top right corner. Link needs an active modulator
        // and clear an inactive one, so the two are not shown together; a built-in modulator gets
        // no clear button.
        clear.setVisible (open && ! isActive() && ! builtIn);
        clear.setToggleState (modulator != nullptr && modulator->getType() != AutoMod::emptyType, juce::dontSendNotification);
        for (auto* b : allButtons())
            b->setAlpha (1.0f);
        return;
    }

    const auto fadeOut = [&animator] (juce::Component& b)
    {
        // Mouse events keep coming while the pointer moves elsewhere, so a button already fading
        // is left alone; restarting it each time would keep the fade from finishing.
        if (b.isVisible() && b.getAlpha() > 0.0f && ! animator.isAnimating (&b))
            animator.animateComponent (&b, b.getBounds(), 0.0f, fadeMs, false, 1.0, 1.0);
    };
    fadeOut (io);
    fadeOut (clear);
    // Another slot may have taken over linking since this button was pressed. The toggle is
    // dropped silently, so linkClicked() does not run and change the shared state.
    if (link.getToggleState() && ! isLinkingModulator())
        link.setToggleState (false, juce::dontSendNotification);
    // While this slot is in link mode its lit link button stays visible, even with the mouse away
    // over the knobs to be linked.
    if (! (link.getToggleState() && isActive()))
        fadeOut (link);
    fadeOut (showLinks);
    fadeOut (pin);
}

void ModRow::ModContainer::resized()
{
    const int w = getWidth(), h = getHeight();
    io.setBounds (3, 3, 17, 17);
    pin.setBounds (20, 3, 17, 17);
    link.setBounds (w - 20, 3, 17, 17);
    clear.setBounds (w - 20, 3, 17, 17);
    showLinks.setBounds (w - 37, 3, 17, 17);

    if (editor != nullptr)
    {
        const bool open = isOpen();
        // Closing a slot only hides its editor, which keeps its state until setModulator()
        // replaces it.
        editor->setVisible (open);
        if (open)
        {
            editor->setAlpha (1.0f);
            editor->setBounds (4, 22, juce::jmax (0, w - 8), juce::jmax (0, h - 24));
            editor->repaint();
        }
    }
}

void ModRow::ModContainer::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const int w = getWidth(), h = getHeight();
    if (h < 15 || w < 40 || modulator == nullptr)
        return;

    // A slot outside a rack does not take the linking colour, even if its modulator is the one
    // being linked.
    const bool linking = findParentModRow (*this) != nullptr && isLinkingModulator();
    const bool active = isActive();
    const auto base = plateOf (findColour (StyleSheet::accentColourId), linking, active);

    g.setGradientFill (juce::ColourGradient::vertical (base, 0.0f, base.withBrightness (0.1f), (float) h));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f);
    // The editor's knob captions sit near the bottom of this plate and are made readable on it.
    getProperties().set ("captionPlate", (juce::int64) base.interpolatedWith (base.withBrightness (0.1f), 0.85f).getARGB());

    // The name reads on the plate's gradient across its rows (fainter while the slot is off or
    // empty, still readable: an empty slot's name heads the kinds to choose from).
    const auto plateAt = [&] (float y) { return base.interpolatedWith (base.withBrightness (0.1f), juce::jlimit (0.0f, 1.0f, y / (float) h)); };
    g.setColour (StyleSheet::readableOn ({ plateAt (4.0f), plateAt (16.0f) }, base.withLightness (0.6f).withAlpha (active ? 0.7f : 0.33f)));
    g.setFont (kernedFont (12.0f, 0.075f, true));
    g.drawText (modulator->getDisplayName().toUpperCase(), 0, 4, w, 12, juce::Justification::centred, true);

    // An open slot shows its editor in this space, and an inactive one has no output worth
    // drawing, so the curve is for closed, active slots.
    if (linking || ! active || isPinned())
        return;

    const auto values = modulator->getDisplayHistory();
    if (values.size() < 2)
        return;
    juce::Path curve;
    // Values are negated because y grows downwards on screen: a positive output has to rise.
    curve.startNewSubPath (0.0f, -values.getFirst());
    for (int i = 1; i < values.size(); ++i)
        curve.lineTo ((float) i, -values.getUnchecked (i));
    // The vertical range always covers -1..1, so a quiet modulator draws a small curve.
    const auto range = curve.getBounds().getUnion ({ 0.0f, -1.0f, 1.0f, 2.0f });
    // The curve fills the lower half. With h at 100 the area runs from y 44 to 86, so 0 lies at 65
    // and an output of 0.5 at 54.5, as long as the values stay within -1..1.
    const juce::Rectangle<float> area (4.0f, (float) h / 2.0f - 6.0f, (float) w - 8.0f, (float) h / 2.0f - 8.0f);
    curve.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit).getTransformToFit (range, area));
    g.setColour (modulator->colour);
    g.strokePath (curve, juce::PathStrokeType (1.33f));
}

void ModRow::ModContainer::clearClicked()
{
    auto* rack = findParentModRow (*this);
    if (rack == nullptr || rack->getProcessor() == nullptr || modulator == nullptr || modulator->isBuiltIn)
        return;

    auto* processor = rack->getProcessor();
    const int index = processor->indexOfModulator (modulator);
    if (index < 0)
        return;

    // Clearing takes two clicks: the first turns the modulator into an empty slot, the next one
    // removes that empty slot from the processor.
    if (modulator->getType() != AutoMod::emptyType)
    {
        // Read before the type changes, while the shared pointer and this slot's modulator still
        // stand as the click found them.
        const bool wasLinking = isLinkingModulator();
        processor->setModulatorType (index, AutoMod::emptyType);
        if (wasLinking)
            sharedData->setLinkingMod (nullptr);
        rack->rebuildContainers(); // may replace this slot's editor; nothing here touches it after
    }
    else
        processor->removeModulator (index); // the rack follows the processor's change message
}

void ModRow::ModContainer::linkClicked()
{
    // Mode and colour are stored before setLinkingMod(), so they are already in place for whatever
    // that call sets off.
    sharedData->linkModeActive = link.getToggleState();
    if (modulator != nullptr)
        sharedData->linkColour = modulator->colour;
    sharedData->setLinkingMod (modulator.get());
    updateButtons();
}

void ModRow::ModContainer::pinClicked()
{
    // A linked slot is open even when unpinned, so unpinning it must also end the linking or the
    // slot would stay open.
    if (! pin.getToggleState() && isLinkingModulator())
    {
        sharedData->linkingMod = nullptr; // closes the slot at once, without a rebuild
        if (auto* rack = findParentModRow (*this))
            rack->resized();
    }
    else if (auto* rack = findParentModRow (*this))
        rack->resized();
}

void ModRow::ModContainer::showLinksClicked()
{
    auto* rack = findParentModRow (*this);
    if (rack == nullptr || modulator == nullptr)
        return;
    auto* viewer = new ModLinkViewer (rack->getProcessor(), modulator);
    viewer->setVisible (true);
    // The offset puts the pointer 10 pixels inside the window, so the viewer does not start out
    // with the mouse away from it.
    viewer->setTopLeftPosition (juce::Desktop::getMousePosition() - juce::Point<int> (10, 10));
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    closeWithEditor (*this, *viewer);
    viewer->grabKeyboardFocus();
}

void ModRow::ModContainer::mouseDown (const juce::MouseEvent& e)
{
    if (modulator == nullptr)
        return;

    // Presses from the whole program arrive here. Only one on the bare slot, not on a button or
    // the editor, selects its modulator.
    if (e.originalComponent == this && findParentModRow (*this) != nullptr && ! isLinkingModulator())
    {
        sharedData->setLinkingMod (modulator.get());
        updateButtons();
    }

    // linkKnobUnderClick() makes the link, so it has to come last, after link mode and this slot's
    // claim to it are confirmed.
    if (! sharedData->linkModeActive || ! isLinkingModulator() || ! linkKnobUnderClick (e, *modulator))
        return;

    // With the toggle keys held, link mode stays on and further knobs can be linked by more
    // clicks; without them one link ends it.
    if (! linkToggleKeysDown (e.mods))
    {
        endLinkMode();
        // Released with notification: the link action runs with the button up, which keeps
        // link mode off and this slot's modulator selected.
        link.setToggleState (false, juce::sendNotificationSync);
        link.repaint();
        updateButtons();
    }
}
