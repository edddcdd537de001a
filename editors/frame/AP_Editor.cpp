/*
 * Keeps the host's window and the AP_Layout inside it in step: the editor's width decides a scale,
 * the layout is transformed by it, and the height then follows from the width. The constructor
 * first lets the layout find its natural size, takes the limits from that, and only then applies
 * the saved width. Later changes arrive through resized(), or through childBoundsChanged() when
 * the layout itself grows or shrinks; inResize stops the two from calling each other without end.
 * The destructor stores the settings and closes the windows tagged with this processor's address.
 */
#include "AP_Editor.h"

#include "editors/frame/Screen.h"
#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "library/LibraryManager.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
/** Set on a content that can shrink to a miniature of itself. */
const juce::Identifier miniviewKey ("miniview");
} // namespace

// Fractions are cut off. A 728 x 429 layout may go up to 1820 x 1072 and down to its own size, or
// down to 182 x 107 when it has a miniature.
AP_Editor::Limits AP_Editor::limitsFor (int w, int h, bool miniview)
{
    const float minFactor = miniview ? 0.25f : 1.0f;
    return { (int) ((float) w * minFactor), (int) ((float) h * minFactor), (int) ((float) w * maxScale), (int) ((float) h * maxScale) };
}

AP_Editor::Limits AP_Editor::getLimits() const
{
    return limitsFor (layout.getWidth(), layout.getHeight(), hasMiniview());
}

AP_Editor::AP_Editor (juce::Component* content, juce::AudioPluginInstance* instance)
    : juce::AudioProcessorEditor (instance),
      layout (content, instance),
      sharedData (MySharedData::getInstance()),
      processor (dynamic_cast<InternalPlugin*> (instance))
{
    addAndMakeVisible (layout);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    if (auto* library = sharedData->getLibraryManager())
        library->addChangeListener (this);
    auto settings = sharedData->getSettingsTree (processor->getName());

    // The stored seed colour is applied only for the master processor; saveSettings() writes it
    // for any processor with a valid settings tree.
    if (processor->isMasterProcessor() && settings.isValid())
        if (auto* style = StyleSheet::getDefault())
        {
            // The current seed is the default, so a tree without the property leaves the colours
            // as they are.
            const auto seedText = settings.getProperty (ID::UISeedColor, style->getSeedColour().toString()).toString();
            if (seedText.isNotEmpty())
            {
                style->setSeedColour (juce::Colour::fromString (seedText));
                sendLookAndFeelChange();
            }
        }

    addChildComponent (d2d);
    d2d.setClickingTogglesState (true);
    d2d.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green);
    d2d.setColour (StyleSheet::accentColourId, juce::Colours::green);

    if (layout.getWidth() < 300)
        layout.setSize (300, layout.getHeight());
    if (layout.getHeight() < 200)
        layout.setSize (layout.getWidth(), 200);
    layout.resized(); // the natural size: bar, content and margins

    const int w = layout.getWidth(), h = layout.getHeight();
    const auto limits = limitsFor (w, h, hasMiniview());
    setResizable (true, true);
    setResizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) w / (double) h);
    // The natural size comes first; applySavedSize() then replaces it if a usable width was
    // stored.
    setSize (w, h);
    applySavedSize();

    processor->startUsageSession();
    removeMouseListener (this);
    // Listening to itself with nested events on brings in presses on child components too, which
    // the Live press-to-play needs.
    addMouseListener (this, true);
}

AP_Editor::~AP_Editor()
{
    // Runs first, while the editor still has the size that is to be stored.
    saveSettings();
    // Windows opened from this editor never outlive it (they may point into the processor).
    const juce::var owner (juce::String::toHexString ((juce::pointer_sized_int) processor));
    // The same hexadecimal string is set on each window by AP_Layout::openWindow(), so windows of
    // other processors stay open.
    Screen::closeAll (owner);
    SettingsWindow::deleteFloatingWindows (owner);
    removeMouseListener (this);
    if (auto* library = sharedData->getLibraryManager())
        library->removeChangeListener (this);
    // Closing the editor with the mouse still down must not leave the host with an open gesture.
    if (liveHeld)
        processor->getEnableParam().endGesture();
    sharedData->editorShowing.exchange (false);
}

bool AP_Editor::hasMiniview() const
{
    auto* content = const_cast<AP_Layout&> (layout).getContent();
    // Content without the property counts as having no miniature.
    return content != nullptr && (bool) content->getProperties().getWithDefault (miniviewKey, false);
}

void AP_Editor::applySavedSize()
{
    auto settings = sharedData->getSettingsTree (processor->getName());
    const auto natural = layout.getBounds();
    const double aspect = (double) natural.getWidth() / (double) natural.getHeight();
    const int savedWidth = (int) settings.getProperty (ID::width, natural.getWidth());
    // Only the stored width is used. The height comes from the layout's present aspect, so a
    // stored height that no longer fits it does no harm.
    if (savedWidth > 0)
        setSize (savedWidth, (int) (savedWidth / aspect));

    float tallest = 0.0f;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        tallest = juce::jmax (tallest, (float) display.userArea.getHeight());
    // The tallest display sets the cap, and with no display known there is none. With 1000 usable
    // pixels and a 728 x 429 layout, a taller editor is set to 1612 x 950.
    if (tallest > 0.0f && (float) getHeight() > tallest)
        setSize ((int) (aspect * 0.95 * tallest), (int) (0.95f * tallest));
    layout.resized();
}

void AP_Editor::saveSettings()
{
    auto settings = sharedData->getSettingsTree (processor->getName());
    if (! settings.isValid())
        return;
    if (auto* style = StyleSheet::getDefault())
        settings.setProperty (ID::UISeedColor, style->getSeedColour().toString(), nullptr);
    settings.setProperty (ID::contrast, 0.0f, nullptr);
    settings.setProperty (ID::sat, 0.0f, nullptr);
    settings.setProperty (ID::width, getWidth(), nullptr);
    settings.setProperty (ID::height, getHeight(), nullptr);
}

float AP_Editor::getScale() const
{
    // The fitting transform is an even scale plus a shift, so its first matrix element is the
    // scale itself.
    return fitsInside ? layout.getTransform().mat00 : scaleForWidth (getWidth());
}

float AP_Editor::scaleForWidth (int width) const
{
    const float scale = layout.getWidth() > 0 ? (float) width / (float) layout.getWidth() : 1.0f;
    // Below the threshold resized() leaves the layout untransformed, hence 1. For a layout 728
    // wide, 718 still gives 0.986, while 717 falls just under 0.985 and gives 1.
    return scale >= miniThreshold ? scale : 1.0f;
}

juce::Point<int> AP_Editor::sizeForWidth (int width) const
{
    const int w = layout.getWidth(), h = layout.getHeight();
    if (w <= 0 || h <= 0)
        return { width, getHeight() };
    width = juce::jmin (width, limitsFor (w, h, hasMiniview()).maxWidth);
    const float scale = (float) width / (float) w;
    // Four pixels are added below the scaled layout: 728 x 429 at width 1456 gives a height of
    // 862.
    if (scale >= miniThreshold)
        return { width, (int) ((float) (layout.getY() + h) * scale + 4.0f) };
    if (hasMiniview())
        return { width, juce::roundToInt ((float) width * (float) h / (float) w) };
    return { w, h };
}

void AP_Editor::setFitsInside (bool shouldFit)
{
    if (fitsInside == shouldFit)
        return;
    fitsInside = shouldFit;
    resized();
}

void AP_Editor::fitLayoutInside()
{
    // Miniature mode has to be off before the layout is laid out, because AP_Layout::resized()
    // skips the bar and the natural size while it is on.
    layout.setMiniMode (false);
    layout.setTransform ({});
    layout.resized(); // (which may change the layout's size: the transform is taken after it)
    const float w = (float) layout.getWidth(), h = (float) layout.getBottom();
    if (w <= 0.0f || h <= 0.0f)
        return;
    // The tighter direction wins. A 728 x 429 layout in a 364 x 400 editor gets 0.5 from the
    // width, not 0.93 from the height, and is moved down 93 pixels to the middle.
    const float scale = juce::jmin ((float) getWidth() / w, (float) getHeight() / h, maxScale);
    const float x = std::round (((float) getWidth() - w * scale) / 2.0f), y = std::round (((float) getHeight() - h * scale) / 2.0f);
    layout.setTransform (juce::AffineTransform::scale (scale).translated (x, y));
}

void AP_Editor::resized()
{
    if (inResize)
        return;
    // The setSize() calls below re-enter this method, and layout changes come back through
    // childBoundsChanged(); both return at once while this is set.
    const juce::ScopedValueSetter<bool> guard (inResize, true);

    if (fitsInside)
    {
        fitLayoutInside();
        layout.markVignetteDirty();
        return;
    }

    // Set again on each pass because opening the rack or the favourites changes the layout's
    // height and so its aspect.
    if (auto* constrainer = getConstrainer(); constrainer != nullptr && layout.getHeight() > 0)
        constrainer->setFixedAspectRatio ((double) layout.getWidth() / (double) layout.getHeight());

    // The constrainer holds for the corner and the host; a size set from outside it (the window
    // system resizing the window, which then lays this out to fill it) is brought back to the
    // largest scale here. The height follows the width below, keeping the aspect.
    if (const int widest = (int) ((float) layout.getWidth() * maxScale); layout.getWidth() > 0 && getWidth() > widest)
        setSize (widest, getHeight());

    const float scale = layout.getWidth() > 0 ? (float) getWidth() / (float) layout.getWidth() : 1.0f;
    if (scale >= miniThreshold)
    {
        layout.setMiniMode (false);
        layout.setTransform (juce::AffineTransform::scale (scale));
        layout.resized();
        if (const int wanted = sizeForWidth (getWidth()).y; getHeight() != wanted)
            setSize (getWidth(), wanted);
    }
    else if (hasMiniview())
    {
        layout.setMiniMode (true);
        layout.setTransform ({});
        layout.resized();
    }
    else
    {
        layout.setMiniMode (false);
        layout.setTransform ({});
        layout.resized();
        // Without a miniature there is nothing to show below the threshold, so the editor springs
        // back to the natural size.
        setSize (layout.getWidth(), layout.getHeight());
    }

    if (sharedData->showDebug.load())
    {
        d2d.setBounds (15, 40, 60, 30);
        d2d.setVisible (true);
        d2d.toFront (false);
    }
    layout.markVignetteDirty();
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (child == &layout)
        resized();
}

void AP_Editor::paint (juce::Graphics&)
{
    bool expected = false;
    // A failed exchange writes the value it found into expected, which is why expected is reset
    // before the second flag.
    sharedData->editorPainted.compare_exchange_strong (expected, true);
    expected = false;
    sharedData->editorShowing.compare_exchange_strong (expected, true);
}

void AP_Editor::parentHierarchyChanged()
{
    // The flag stays down until the next paint() raises it again.
    sharedData->editorShowing.exchange (false);
}

bool AP_Editor::keyPressed (const juce::KeyPress& key)
{
    if (layout.keyPressed (key))
        return true;
    // Plain letters and digits would reach the host's shortcuts otherwise.
    return key.getTextDescription().length() == 1;
}

bool AP_Editor::keyStateChanged (bool isKeyDown)
{
    return layout.keyStateChanged (isKeyDown);
}

void AP_Editor::mouseDown (const juce::MouseEvent&)
{
    // A click on the editor itself arrives twice, directly and through the listener; liveHeld
    // turns the second call into nothing, so only one gesture is opened.
    if (processor->getLiveParam().getPlainValue() != 1.0f || liveHeld)
        return;
    liveHeld = true;
    processor->getEnableParam().beginGesture();
    processor->getEnableParam().setPlainValue (1.0f);
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    if (! liveHeld)
        return;
    liveHeld = false;
    processor->getEnableParam().endGesture();
    processor->getEnableParam().setPlainValue (0.0f);
}
