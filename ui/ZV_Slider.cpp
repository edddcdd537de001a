/*
 * Connects one parameter to a knob, bar or switch: mouse gestures, label choices and typed numbers
 * become parameter values, and changes of the parameter come back as repaints. Change messages
 * pass through the async updater to refreshFromParam, while modulation and link mode are sampled
 * by tick(), which also feeds the trail. A plain press stores the start value and opens a gesture,
 * mouseDrag works from that start, and mouseUp closes the gesture. The parameter is held weakly
 * and menus answer later, so handlers check again that it is still there.
 */
#include "ZV_Slider.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "ui/ParameterValueText.h"

#include <cmath>
#include <utility>

namespace
{
constexpr float fullTravelPixels = 300.0f;
constexpr float fineDivisor = 10.0f;
constexpr float trailThreshold = 1.0e-6f;
} // namespace

std::function<void (ZV_Slider&)> ZV_Slider::linkViewerOpener;
std::function<void (ZV_Slider&)> ZV_Slider::parameterEditorOpener;

ZV_Slider::ZV_Slider (MidiParam* parameter)
    : knobCache (SharedKnobCache::getInstance()),
      label (this, parameter != nullptr ? parameter->getName() : juce::String ("name"))
{
    setName (parameter != nullptr ? parameter->getName() : defaultName);
    // The qualified call sets the component's own name without going through any override in the
    // label class. The text the label shows is set in updateNameLabel.
    label.juce::Component::setName ("name");
    addAndMakeVisible (label);
    label.addListener (this);
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
    setOpaque (false);
    setParam (parameter, false);
    refreshFromParam();
}

ZV_Slider::~ZV_Slider()
{
    cancelPendingUpdate();
    label.removeListener (this);
    if (auto* p = param.get())
        p->removeChangeListener (this);
}

//==============================================================================
void ZV_Slider::setParam (MidiParam* parameter, bool rename)
{
    // Only the listener and the enabled state depend on a real change of parameter; the naming
    // below runs on each call, so calling again with the same parameter and `rename` set picks up
    // a new name.
    if (parameter != param.get())
    {
        if (auto* old = param.get())
            old->removeChangeListener (this);
        param = parameter;
        if (parameter != nullptr)
        {
            parameter->addChangeListener (this);
            if (auto* object = parameter->getValueObject())
            {
                parameter->setValueObject (object, true);
                refreshFromParam();
                setEnabled ((bool) object->activeValue.getValue());
            }
            else
            {
                // With the name empty, updateNameLabel falls back on the parameter's name for the
                // label.
                setName ({});
            }
        }
    }
    if (param == nullptr)
        setName ("-");
    else if (rename)
        setNameIfChanged (param->getName());
    updateNameLabel();
    // Takes the new parameter's modulation now, so the next paint does not show the old one's.
    if (takeShownState())
        repaint();
}

void ZV_Slider::setNameIfChanged (const juce::String& name)
{
    if (name == getName())
        return;
    setName (name);
    updateNameLabel();
}

void ZV_Slider::updateNameLabel()
{
    auto name = getName();
    if (name.isEmpty() && param != nullptr)
        name = param->getName();
    label.listenTo (param.get());
    label.setName (name);
    label.setVisible (isVisible() && showLabel);
    copyColoursToLabel();
}

// Only colours set explicitly on the slider are passed on; otherwise the label keeps its own.
void ZV_Slider::copyColoursToLabel()
{
    for (auto id : { (int) juce::Label::textColourId, (int) juce::Label::textWhenEditingColourId })
        if (isColourSpecified (id))
            label.setColour (id, findColour (id));
}

void ZV_Slider::refreshFromParam()
{
    if (! hasValueObject())
        return;
    // A name is no matter of painting: a knob renamed before its editor first shows (a topology
    // set while the editor was built, restored or loaded) carries its new name from the first
    // paint on.
    if (renameFromParam)
        setNameIfChanged (param->getName());
    if (isReadyToPaint())
        repaint();
}

void ZV_Slider::handleAsyncUpdate() { refreshFromParam(); }
// Several change messages that arrive before the update is delivered lead to a single refresh.
void ZV_Slider::changeListenerCallback (juce::ChangeBroadcaster*) { triggerAsyncUpdate(); }

bool ZV_Slider::hasValueObject() const
{
    return param != nullptr && param->getValueObject() != nullptr;
}

// A switch is a whole-number parameter whose range is exactly 0 to 1; a whole-number range of 0 to
// 2 is not one.
bool ZV_Slider::isSwitch() const
{
    if (! hasValueObject())
        return false;
    const auto& range = param->getCurrentRange();
    return range.start == 0.0f && range.end == 1.0f && param->getValueObject()->wholeNumbers;
}

bool ZV_Slider::canTakeMouse() const
{
    return hasValueObject() && param->isActive() && isEnabled();
}

//==============================================================================
ZV_Slider::DragMapping ZV_Slider::mappingFor (int width, int height, int sliderStyle, bool forceKnob)
{
    // The vertical style comes first, so such a fader stays vertical whatever its shape. For the
    // rest, 80 x 40 is a horizontal bar, 40 x 80 a vertical bar and 79 x 40 a knob. A forced knob
    // skips both shape tests.
    if (sliderStyle == juce::Slider::LinearVertical)
        return DragMapping::verticalBar;
    if (! forceKnob && width >= 2 * height)
        return DragMapping::horizontalBar;
    if (! forceKnob && height >= 2 * width)
        return DragMapping::verticalBar;
    return DragMapping::knob;
}

// Bars take the value under the pointer, knobs add the travel to the start value. Screen y grows
// downwards, so it is subtracted: from 0.5, 30 px right and 30 px up give 60 / 300 = 0.2 more,
// hence 0.7, or 0.52 when fine.
float ZV_Slider::dragValue (DragMapping mapping, juce::Point<float> position, juce::Point<int> offset,
                            int width, int height, float startValue, bool fine)
{
    float p = startValue;
    switch (mapping)
    {
        case DragMapping::horizontalBar: p = width > 0 ? position.x / (float) width : startValue; break;
        case DragMapping::verticalBar: p = height > 0 ? ((float) height - position.y) / (float) height : startValue; break;
        case DragMapping::knob: p = (float) (offset.x - offset.y) / fullTravelPixels + startValue; break;
    }
    // Clamping before the fine step limits a fine drag to a tenth of the way to the end of the
    // range: from 0.5 it reaches 0.55 at most, however far the pointer goes.
    p = juce::jlimit (0.0f, 1.0f, p);
    if (fine)
        p = startValue + (p - startValue) / fineDivisor;
    return juce::jlimit (0.0f, 1.0f, p);
}

// Uses `param` unchecked, so callers must have passed canTakeMouse() first. The modifiers are read
// at each event while the start value stays the same, so pressing or releasing Shift during a drag
// makes the value jump between coarse and fine.
void ZV_Slider::applyDrag (const juce::MouseEvent& e)
{
    const auto mapping = mappingFor (getWidth(), getHeight(), style, forceKnobDrag);
    const bool fine = e.mods.isAltDown() || e.mods.isShiftDown() || e.mods.isCtrlDown();
    const auto offset = e.getPosition() - e.getMouseDownPosition();
    const float p = dragValue (mapping, e.position, offset, getWidth(), getHeight(), dragStartValue, fine);
    param->setNormalisedValue (p, true, 0.0);
    // The pointer stays hidden until mouseUp restores the cursor.
    setMouseCursor (juce::MouseCursor::NoCursor);
    repaint();
}

//==============================================================================
void ZV_Slider::mouseEnter (const juce::MouseEvent&)
{
    if (param == nullptr)
        return;
    label.setHovered (true);
}

void ZV_Slider::mouseExit (const juce::MouseEvent&)
{
    label.setHovered (false);
}

void ZV_Slider::mouseDown (const juce::MouseEvent& e)
{
    if (! canTakeMouse())
        return;

    auto* p = param.get();
    // Recorded before the link mode test, so a press in link mode also counts as touching the
    // parameter.
    shared->lastTouchedParam = p;
    if (shared->linkModeActive)
        return;

    pressScreenPos = e.getScreenPosition();

    // On macOS JUCE treats Ctrl-click as a popup click, so there it goes on to the branches below
    // instead of opening the links. The order of the branches decides which gesture wins when
    // several modifiers are held.
    if (e.mods.isCtrlDown() && ! e.mods.isPopupMenu())
    {
        openLinkViewer();
    }
    else if (e.mods.isAltDown())
    {
        p->beginGesture();
        p->setNormalisedValue (p->applySkew (p->getDefaultValue()), true, 0.0);
        p->endGesture();
    }
    else if (e.mods.isPopupMenu())
    {
        // The slider can be deleted while the menu is open; the handler then receives a null
        // slider.
        juce::WeakReference<ZV_Slider> safe (this);
        createParameterMenu (p, shared->isStaffUser())
            .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                            [safe] (int result) { handleParameterMenuResult (result, safe.get()); });
    }
    else if (p->isLearningMidi())
    {
        p->startLearningMidi();
    }
    else if (isSwitch())
    {
        p->setNormalisedValue (p->getNormalisedValue() > 0.0f ? 0.0f : 1.0f, true, 0.0); // the value in use, not the host's position
    }
    else
    {
        p->beginGesture();
        // The start value must be stored before applyDrag, which reads it. That first call has no
        // travel, so a knob stays where it is, while a bar jumps to the pointer at once.
        dragStartValue = p->getValue();
        dragging = true;
        applyDrag (e);
    }
}

// The conditions are tested at each event because the parameter can go away or link mode can start
// during a drag.
void ZV_Slider::mouseDrag (const juce::MouseEvent& e)
{
    // Only a plain press starts a drag (not a reset, the menu, the link viewer or a switch).
    if (! dragging || ! canTakeMouse() || shared->linkModeActive || isSwitch())
        return;
    applyDrag (e);
}

void ZV_Slider::mouseUp (const juce::MouseEvent& e)
{
    // Cleared before the early return, so a drag cannot outlive its button press even when the
    // parameter has gone.
    const bool wasDragging = std::exchange (dragging, false);
    if (param == nullptr || shared->linkModeActive)
        return;

    // The list opens on release and only if the pointer did not move, which leaves dragging
    // available for parameters with labels. The menu is asynchronous, so the gesture below ends
    // before an item is chosen.
    if (! e.mouseWasDraggedSinceMouseDown() && ! e.mods.isPopupMenu() && ! param->valueLabels.isEmpty()
        && isEnabled() && hasValueObject())
        showLabelList();

    param->endGesture();
    // Only a real drag moves the pointer back; after a simple click it stays where it is.
    if (wasDragging && e.mouseWasDraggedSinceMouseDown())
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (pressScreenPos.toFloat());
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void ZV_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (param == nullptr || ! isEnabled() || ! label.isVisible())
        return;
    // The editor opens on the plain number instead of the shown text. When it closes, editorHidden
    // passes the text to applyTypedText.
    label.setText (juce::String (param->getPlainValue()), juce::dontSendNotification);
    label.showEditor();
    repaint();
}

void ZV_Slider::showLabelList()
{
    const auto& labels = param->valueLabels;
    const int n = labels.size();
    juce::PopupMenu menu;
    // Item c stands for the proportion c / n: with four labels the items look up 0.25, 0.5, 0.75
    // and 1. Ids start at 1 because 0 means the menu was dismissed.
    for (int c = 1; c <= n; ++c)
        menu.addItem (c, labels[ValueText::labelIndexFor ((float) c / (float) n, n)]);

    juce::WeakReference<ZV_Slider> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe] (int result)
                        {
                            if (auto* slider = safe.get())
                                slider->applyLabelChoice (result);
                        });
}

void ZV_Slider::applyLabelChoice (int result)
{
    auto* p = param.get();
    // Checked against the present labels, since the parameter may have been replaced while the
    // list was open.
    if (p == nullptr || p->getValueObject() == nullptr || result < 1 || result > p->valueLabels.size())
        return;
    const int n = p->valueLabels.size();
    // Here the label itself names the value. It is found by the same lookup that filled the menu,
    // and a label without a value changes nothing.
    if (p->labelsFlag)
    {
        const auto chosen = p->valueLabels[ValueText::labelIndexFor ((float) result / (float) n, n)];
        if (const auto value = ValueText::valueOfLabel (chosen))
            p->setPlainValue (*value);
        return;
    }
    p->setNormalisedValue (ValueText::proportionForLabelItem (result, n), true, 0.0);
}

// Typed text is applied here, when the editor closes; labelTextChanged is left empty.
void ZV_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    applyTypedText (editor.getText());
}

bool ZV_Slider::applyTypedText (const juce::String& text)
{
    auto* p = param.get();
    if (p == nullptr)
        return false;
    const auto plain = ValueText::parseTypedValue (text, *p);
    if (! plain)
        return false;
    p->setPlainValue (*plain);
    return true;
}

void ZV_Slider::openLinkViewer()
{
    if (linkViewerOpener != nullptr)
        linkViewerOpener (*this);
}

//==============================================================================
void ZV_Slider::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);
    // The label has a visible flag of its own, so showLabel has to be applied again whenever the
    // slider is shown.
    label.setVisible (shouldBeVisible && showLabel);
}

void ZV_Slider::lookAndFeelChanged()
{
    copyColoursToLabel();
    for (auto& layer : layers)
        layer.dirty = true;
    repaint();
}

void ZV_Slider::enablementChanged()
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}

// Ends the gesture when the focus goes elsewhere, without waiting for mouseUp.
void ZV_Slider::focusLost (FocusChangeType)
{
    if (auto* p = param.get())
        p->endGesture();
}

void ZV_Slider::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w == 0 || h == 0)
        return;
    if (style == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        layers[KnobImages::trackLayer].dirty = true;
        layers[KnobImages::highlightLayer].dirty = true;
        layers[KnobImages::pointerLayer].dirty = true;
        layers[KnobImages::bodyLayer].frameKey = -1;
        layers[KnobImages::pointerLayer].frameKey = -1;
        const float ratio = (float) w / (float) h;
        // The ratio limits match mappingFor: shapes that drag as bars get a label over their whole
        // area. A knob gets a 12 px strip below its square, moved up if it would not fit: at y =
        // 40 for 40 x 60, but at y = 48 for 60 x 60.
        if (! labelOnly && (forceKnobDrag || (h > 34 && ratio > 0.5f && ratio < 2.0f)))
            label.setBounds (0, juce::jmin (w, h - 12), w, 12);
        else
            label.setBounds (getLocalBounds());
        label.setJustificationType (juce::Justification::centredBottom);
    }
    else
    {
        label.setBounds (0, 0, w, 15);
    }
}

void ZV_Slider::moved()
{
    layers[KnobImages::highlightLayer].dirty = true;
    repaint();
}

//==============================================================================
bool ZV_Slider::advanceTrail (float maxOffset, float minOffset)
{
    // A span above the threshold in either direction counts as modulation. The first tick without
    // one freezes the trail, and later ones fade it.
    if (std::abs (maxOffset) > trailThreshold || std::abs (minOffset) > trailThreshold)
    {
        // The count keeps growing and the slot wraps, so once 48 points are stored the newest
        // overwrites the oldest: point 50 lands in slot 1.
        const int slot = liveTrail.count % Trail::length;
        liveTrail.maxOffsets[(size_t) slot] = maxOffset;
        liveTrail.minOffsets[(size_t) slot] = minOffset;
        ++liveTrail.count;
        frozenTrail.count = 0;
        return true;
    }

    bool changed = false;
    if (liveTrail.count > 0)
    {
        const int n = juce::jmin (liveTrail.count, Trail::length);
        for (int i = 0; i < n; ++i)
        {
            // Unrolls the ring so that index 0 is the oldest point. After 50 points the copy
            // starts at slot 2 and ends at slot 1.
            const int from = (liveTrail.count - n + i) % Trail::length;
            frozenTrail.maxOffsets[(size_t) i] = liveTrail.maxOffsets[(size_t) from];
            frozenTrail.minOffsets[(size_t) i] = liveTrail.minOffsets[(size_t) from];
        }
        frozenTrail.count = n;
        frozenTrail.fade = 1.0f;
        liveTrail.count = 0;
        return true;
    }
    if (frozenTrail.count > 0)
    {
        // The fade drops below 0.001 after 66 ticks, about two seconds at 30 ticks a second. That
        // last tick still returns true, so a repaint removes the trail from the screen.
        frozenTrail.fade *= 0.9f;
        if (frozenTrail.fade < 0.001f)
            frozenTrail.count = 0;
        changed = true;
    }
    return changed;
}

void ZV_Slider::tick()
{
    if (! hasValueObject())
        return;

    auto& object = *param->getValueObject();
    // A modulated knob repaints when its modulation moved (not while the audio stands still),
    // and every slider when link mode starts, ends or changes its look.
    bool needsRepaint = takeShownState();
    const float offset = shownModulation;

    // The span of the last block: audio-rate targets publish its extremes; other modulation
    // publishes one offset per block, which the trail records as a point of the path.
    const float spanMax = juce::jmax (object.audioRateMax.load(), offset, 0.0f);
    // Zero is part of both limits, so the span always reaches back to the unmodulated position: an
    // offset of 0.2 with both extremes at 0 gives 0.2 and 0.
    const float spanMin = juce::jmin (object.audioRateMin.load(), offset, 0.0f);
    // advanceTrail must stay on the left of the ||: on the right it would be skipped whenever a
    // repaint is already due, and the trail would lose that point.
    needsRepaint = advanceTrail (spanMax, spanMin) || needsRepaint;

    // Only the repaint depends on the slider being on screen; the trail has already advanced.
    if (needsRepaint && isShowing())
        repaint();
}
