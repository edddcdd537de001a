/*
 * Shows modulation links in a small floating window, in two forms: the modulators linked to one
 * parameter, or the parameters linked to one modulator. Each link becomes a column whose slider
 * writes its depth straight back to the modulator. The add button opens a menu of possible
 * partners; choosing one calls linkParameterToModulator() and rebuilds the columns. Links belong
 * to a parameter's value object, so lookups go through that object and, in the parameter form,
 * through the master parameter. The window deletes itself in close(), reached by losing keyboard
 * focus or by the mouse staying away, so delayed callbacks hold weak references to it.
 */
#include "ModLinkViewer.h"

#include "editors/rack/ModLinking.h"
#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "ui/ClosesWithEditor.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"
#include "ui/ZV_Slider.h"

namespace
{
constexpr int columnPitch = 28, sliderWidth = 25, top = 32;
constexpr int readoutHeight = 13; // the depth number under each slider

/** The parameter that links attach to: the master sharing the value object, else itself. */
MidiParam* linkTargetOf (MidiParam* param)
{
    if (param == nullptr)
        return nullptr;
    // The master is brought up to date before it is read, so a link does not go to a master that
    // no longer applies.
    param->updateMaster();
    return param->getMaster() != nullptr ? param->getMaster() : param;
}

/** Calls visit (modulator, regular, name) for every modulator of the three lists, in list
    order, from a copy of each list; regular is true for the first list. The name tells
    two modulators of one kind apart: the rack's slot name and its place in the rack ("LFO 2"),
    or a macro knob's own caption ("Meta 1"). */
template <typename Visit>
void forEachModulator (ModulatorHost& processor, Visit&& visit)
{
    using Kind = ModulatorHost::ListKind;
    for (auto kind : { Kind::regular, Kind::meta, Kind::midi })
    {
        const auto mods = processor.getModulators (kind);
        // The number is the place in the list, counted from 1 and including slots of other kinds:
        // an LFO in the third place is "LFO 3" even if it is the only one.
        for (int i = 0; i < mods.size(); ++i)
            if (auto mod = mods[i])
                visit (mod, kind == Kind::regular,
                       (kind == Kind::meta ? juce::String ("Meta") : mod->getDisplayName()) + " " + juce::String (i + 1));
    }
}

InternalPlugin* processorShowing (ZV_Slider& knob)
{
    // The editor around the knob gives the surest answer. A knob with no such editor is looked up
    // by its parameter, or that parameter's master, among the live processors.
    if (auto* editor = knob.findParentComponentOfClass<juce::AudioProcessorEditor>())
        if (auto* processor = dynamic_cast<InternalPlugin*> (editor->getAudioProcessor()))
            return processor;

    auto* param = knob.getParam();
    auto* master = param != nullptr ? param->getMaster() : nullptr;
    InternalPlugin* fallback = nullptr;
    for (auto* processor : MySharedData::getInstance()->liveProcessors)
    {
        if (processor->params.contains (param) || (master != nullptr && processor->params.contains (master)))
            return processor;
        // Kept in case no processor lists the parameter: the first master processor found. Without
        // one the result is null, which the viewer's builders and menus accept.
        if (fallback == nullptr && processor->isMasterProcessor())
            fallback = processor;
    }
    return fallback;
}
} // namespace

//==============================================================================
ModLinkViewer::ModLinkViewer (ModulatorHost* p, MidiParam* param) : processor (p), parameter (param)
{
    setUp();
    header.setFont (juce::Font (11.0f, juce::Font::italic));
    addButton.onClick = [this] { showAddModMenu(); };
    buildParamCentric();
}

ModLinkViewer::ModLinkViewer (ModulatorHost* p, AutoMod::Ptr mod) : processor (p), modulator (std::move (mod))
{
    setUp();
    header.setFont (juce::Font (11.0f, juce::Font::bold));
    addButton.onClick = [this] { showAddParamMenu(); };
    buildModCentric();
}

ModLinkViewer::~ModLinkViewer()
{
    stopTimer();
    clearColumns();
    // Weak references to the viewer turn null here, so a pending menu, focus or closing callback
    // finds nothing to act on.
    masterReference.clear();
}

void ModLinkViewer::setUp()
{
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    addAndMakeVisible (header);
    header.setJustificationType (juce::Justification::centred);
    header.setColour (juce::Label::textColourId, juce::Colours::white);
    // Presses on the title fall through to the viewer, so the window can be dragged by it.
    header.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (addButton);
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        const auto& icon = style->getIcon (StyleSheet::Icon::add);
        addButton.setImages (&icon, nullptr, nullptr, nullptr, &icon);
    }
    addButton.setTooltip ("Add\nAdd another mod to this chain");
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff808080));
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff808080));
}

MidiParam* ModLinkViewer::targetParameter() const
{
    return linkTargetOf (parameter.get());
}

void ModLinkViewer::clearColumns()
{
    // Deleting a child component also takes it out of the window, so no separate removal is
    // needed.
    depthSliders.clear();
    iconButtons.clear();
    knobs.clear();
}

void ModLinkViewer::addParamColumn (AutoMod::Ptr mod, float depth, const juce::String& name)
{
    auto* slider = depthSliders.add (new ModSlider (mod));
    addAndMakeVisible (slider);
    // Links store a fraction and the slider shows a percentage: a depth of 0.25 appears as 25, and
    // the handler below divides by 100 again.
    slider->setValue (depth * 100.0, juce::sendNotificationAsync);
    juce::WeakReference<MidiParam> weakParam (parameter);
    slider->onValueChange = [slider, mod, weakParam]
    {
        // The target is looked up at every change, as the parameter may have gone or gained
        // another master since the column was made.
        auto* target = linkTargetOf (weakParam.get());
        if (target == nullptr || target->getValueObject() == nullptr)
            return;
        const float value = (float) slider->getValue() / 100.0f;
        mod->setLinkDepthFor (target->getValueObject(), target, value);
    };
    // Must follow the assignment above: showDepthOf() wraps the handler it finds, and a later
    // assignment would throw the wrapper away.
    showDepthOf (*slider);

    auto* icon = iconButtons.add (new juce::DrawableButton ("icon", juce::DrawableButton::ImageFitted));
    juce::DrawablePath image;
    image.setPath (mod->getTypeIcon());
    image.setFill (mod->colour);
    image.setStrokeFill (mod->colour.withAlpha (0.1f));
    image.setStrokeThickness (1.0f);
    icon->setImages (&image);
    icon->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    icon->setTooltip (name);
    addAndMakeVisible (icon);
}

void ModLinkViewer::buildParamCentric()
{
    auto* target = targetParameter();
    header.setText ("MODS", juce::dontSendNotification);
    if (processor == nullptr || target == nullptr)
        return;
    auto* object = target->getValueObject();

    forEachModulator (*processor, [&] (AutoMod::Ptr mod, bool, const juce::String& name)
    {
        // Empty slots are skipped before their links are searched, so they get no column.
        if (mod->getType() == AutoMod::emptyType)
            return;
        if (const int index = findLinkTo (*mod, object); index >= 0)
            addParamColumn (mod, mod->getLinks()[index].scalar, name);
    });
    // On first build the window still has no size; resized() then grows it to the minimum for the
    // columns just added.
    resized();
    repaint();
}

void ModLinkViewer::addModColumn (MidiParam* target, float depth)
{
    auto* knob = knobs.add (new ZV_Slider (target));
    addAndMakeVisible (knob);

    auto* slider = depthSliders.add (new ModSlider (modulator));
    addAndMakeVisible (slider);
    slider->setValue (depth * 100.0, juce::sendNotificationAsync);
    // The column follows its own parameter's link: when that link has gone while the window was
    // open, moving the slider changes nothing (and adds no link elsewhere).
    juce::WeakReference<MidiParam> weakTarget (target);
    auto mod = modulator;
    slider->onValueChange = [slider, mod, weakTarget]
    {
        auto* param = weakTarget.get();
        if (param == nullptr || param->getValueObject() == nullptr || findLinkTo (*mod, param->getValueObject()) < 0)
            return;
        mod->setLinkDepthFor (param->getValueObject(), param, (float) slider->getValue() / 100.0f);
    };
    showDepthOf (*slider);
}

void ModLinkViewer::showDepthOf (ModSlider& slider)
{
    auto change = std::move (slider.onValueChange);
    juce::Component::SafePointer<ModLinkViewer> self (this);
    // The wrapper runs the original handler first, then repaints only this slider's number. The
    // slider is looked up by pointer because its index is not fixed, and a slider no longer in the
    // list gives -1 and no repaint. Capturing it by reference works because the slider owns this
    // handler.
    slider.onValueChange = [change, self, &slider]
    {
        if (change != nullptr)
            change();
        if (self != nullptr)
            if (const int i = self->depthSliders.indexOf (&slider); i >= 0)
                self->repaint (self->readoutArea (i));
    };
}

void ModLinkViewer::buildModCentric()
{
    header.setText ("MODS", juce::dontSendNotification);
    if (modulator == nullptr)
        return;
    const auto links = modulator->getLinks();
    for (const auto& link : links)
        if (auto* target = link.target.get())
            addModColumn (target, link.scalar);
    resized();
    repaint();
}

void ModLinkViewer::rebuild()
{
    // The old columns must go first, or each rebuild would add a second set beside them.
    clearColumns();
    if (parameter != nullptr)
        buildParamCentric();
    else if (modulator != nullptr)
        buildModCentric();
    // Also covers a builder that returned early, so the add button is still placed when there are
    // no columns. The window grows when needed but does not shrink after a rebuild.
    resized();
}

juce::Array<ModLinkViewer::MenuRow> ModLinkViewer::addModMenuRows() const
{
    juce::Array<MenuRow> rows;
    auto* target = targetParameter();
    if (processor == nullptr || target == nullptr)
        return rows;
    auto* object = target->getValueObject();

    forEachModulator (*processor, [&] (AutoMod::Ptr mod, bool, const juce::String& name)
    {
        if (mod->getType() == AutoMod::emptyType || ! canModulate (*mod, target))
            return;
        // A tick marks a modulator already linked to this value object. The row holds the master
        // parameter, not the one the viewer was opened for.
        rows.add ({ name, findLinkTo (*mod, object) >= 0, mod, target, {} });
    });
    return rows;
}

namespace
{
/** The label of the control that shows the parameter on screen (the filter's knobs say
    what the editor calls them, which may differ from the parameter's own name until the
    topology renames them), or empty when no control of an open window shows it. */
juce::String shownLabelOf (const MidiParam& param)
{
    std::function<juce::String (juce::Component&)> search = [&] (juce::Component& c) -> juce::String
    {
        // The knob must be showing on screen, so one on a hidden page does not lend its label. A
        // match without a name gives an empty text, and the search goes on.
        if (auto* knob = dynamic_cast<ZV_Slider*> (&c); knob != nullptr && knob->getParam() == &param && knob->isShowing())
            return knob->getName();
        for (auto* child : c.getChildren())
            if (auto label = search (*child); label.isNotEmpty())
                return label;
        return {};
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            if (auto label = search (*window); label.isNotEmpty())
                return label;
    return {};
}
} // namespace

juce::Array<ModLinkViewer::MenuRow> ModLinkViewer::addParamMenuRows() const
{
    juce::Array<MenuRow> rows;
    if (processor == nullptr || modulator == nullptr)
        return rows;

    // An inner processor's modulators drive the parameters of the processor around it.
    auto& owner = processor->getLinkableParameters();
    // Rows keep the owner's parameter order. The index also picks the group name and, for a
    // parameter with no name at all, the text: index 7 gives "Param 7".
    for (int j = 0; j < owner.params.size(); ++j)
    {
        auto* param = owner.params[j];
        if (param == nullptr || ! canModulate (*modulator, param))
            continue;
        // What the editor's control says (hosts see another name), under its section caption.
        auto text = shownLabelOf (*param);
        if (text.isEmpty())
            text = param->MidiLearner::getName();
        if (text.isEmpty())
            text = param->getName (256);
        if (text.isEmpty())
            text = "Param " + juce::String (j);
        rows.add ({ text, findLinkTo (*modulator, param->getValueObject()) >= 0, modulator, param, owner.getGroupName (j) });
    }
    return rows;
}

void ModLinkViewer::chooseMenuRow (const juce::Array<MenuRow>& rows, int id)
{
    startTimer (100); // the menu is gone: leaving the window closes it again
    // Menu ids start at 1, as JUCE reports 0 for a dismissed menu: id 3 means rows[2]. The timer
    // above restarts even when nothing was chosen.
    if (id <= 0 || id > rows.size())
        return;
    const auto& row = rows.getReference (id - 1);
    if (row.parameter == nullptr || row.modulator == nullptr)
        return;
    linkParameterToModulator (row.parameter.get(), row.modulator);
    rebuild();
}

namespace
{
template <typename Choose>
void showRows (const juce::Array<ModLinkViewer::MenuRow>& rows, juce::WeakReference<ModLinkViewer> viewer, Choose&& choose)
{
    // With nothing to list no menu opens, but the choice is still reported as 0, so that the timer
    // stopped by the caller starts again.
    if (rows.isEmpty())
        return choose (*viewer, rows, 0);
    juce::PopupMenu menu;
    juce::String section;
    for (int i = 0; i < rows.size(); ++i)
    {
        // A header appears when the section differs from the row before: sections A, A, B give two
        // headers. Rows of one section must be adjacent to share a header.
        if (rows[i].section.isNotEmpty() && rows[i].section != section)
            menu.addSectionHeader (rows[i].section);
        section = rows[i].section;
        menu.addItem (i + 1, rows[i].text, true, rows[i].ticked);
    }
    // The menu answers later, so the rows are captured by value: ids keep matching the list the
    // user saw, even if links or modulators change meanwhile.
    menu.showMenuAsync (juce::PopupMenu::Options(), [viewer, rows, choose] (int id)
    {
        if (auto* v = viewer.get())
            choose (*v, rows, id);
    });
}
} // namespace

void ModLinkViewer::showAddModMenu()
{
    // Over the menu the mouse is outside the viewer, and a running timer would close the window
    // while the user is choosing.
    stopTimer();
    showRows (addModMenuRows(), this, [] (ModLinkViewer& v, const juce::Array<MenuRow>& rows, int id) { v.chooseMenuRow (rows, id); });
}

void ModLinkViewer::showAddParamMenu()
{
    stopTimer();
    showRows (addParamMenuRows(), this, [] (ModLinkViewer& v, const juce::Array<MenuRow>& rows, int id) { v.chooseMenuRow (rows, id); });
}

juce::Point<int> ModLinkViewer::minimumSize() const
{
    const bool paramForm = parameter != nullptr;
    // The extra column is the add button's. Three links in the parameter form need 28 * 4 + 30 =
    // 142 pixels; with none, 58 is raised to the floor of 80.
    const int columns = paramForm ? depthSliders.size() + 1 : depthSliders.size() + knobs.size() + 1;
    return { juce::jmax (80, columnPitch * columns + 30), paramForm ? 156 : 132 };
}

void ModLinkViewer::resized()
{
    const auto minimum = minimumSize();
    if (getWidth() < minimum.x)
    {
        // Changing the size calls resized() again from inside this call, so the outer pass must
        // stop here and not lay out with old numbers.
        setSize (minimum.x, minimum.y);
        return; // laid out again by the resize
    }
    if (getHeight() < minimum.y)
    {
        setSize (getWidth(), minimum.y);
        return;
    }

    const bool paramForm = parameter != nullptr;
    header.setBounds (0, 2, getWidth(), 22);
    // The rest of the height goes to title, margins and, in the parameter form, icons. At height
    // 156 h is 90: the slider spans 32 to 109, its number ends at 122 and the icon starts at 124.
    const int h = getHeight() - (paramForm ? 66 : 42);
    int x = 10;
    if (paramForm)
    {
        for (int i = 0; i < depthSliders.size(); ++i)
        {
            depthSliders[i]->setBounds (10 + columnPitch * i, top, sliderWidth, h - readoutHeight);
            if (auto* icon = iconButtons[i])
            {
                icon->setBounds (10 + columnPitch * i, h + 34, sliderWidth, 20);
                icon->setVisible (true);
            }
        }
        for (int i = depthSliders.size(); i < iconButtons.size(); ++i)
            iconButtons[i]->setVisible (false);
        x = 10 + columnPitch * depthSliders.size();
    }
    else
    {
        // Each link takes 42 pixels: a knob 14 wide, a slider 25 wide and a gap of 3.
        for (int i = 0; i < juce::jmin (depthSliders.size(), knobs.size()); ++i, x += 42)
        {
            knobs[i]->setBounds (x, top, 14, h);
            depthSliders[i]->setBounds (x + 14, top, sliderWidth, h - readoutHeight);
        }
        for (auto* icon : iconButtons)
            icon->setVisible (false);
    }

    const int columns = paramForm ? depthSliders.size() + 1 : depthSliders.size() + knobs.size() + 1;
    if (columns < 2)
        addButton.setBounds (getLocalBounds().withSizeKeepingCentre (28, 28));
    else
        addButton.setBounds (x + 2, h / 2 + 18, 28, 28);
    addButton.setVisible (true);
}

void ModLinkViewer::paint (juce::Graphics& g)
{
    updateShiftedColours();
    auto fill = findColour (StyleSheet::panelColourId);
    auto border = findColour (StyleSheet::outlineColourId);
    const auto brighten = [&] (float factor)
    {
        fill = fill.withMultipliedBrightness (factor);
        border = border.withMultipliedBrightness (factor);
    };
    if (isMouseOver (true))
        brighten (1.3f);
    // The factors add up by multiplication: pressing while hovering gives 1.3 * 1.5 = 1.95.
    if (isMouseButtonDown (true))
        brighten (1.5f);
    // The title reads on the viewer's plate, as the readouts do (set before it paints; setting
    // an unchanged colour does nothing).
    header.setColour (juce::Label::textColourId, readoutColour (fill));
    g.setColour (fill);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (border);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 4.0f, 1.0f);
    paintReadouts (g, fill);
}

juce::Rectangle<int> ModLinkViewer::readoutArea (int i) const
{
    const auto* slider = depthSliders[i];
    if (slider == nullptr)
        return {};
    // The column's pitch wide: the gap beside the slider leaves room for "-100%".
    return { slider->getX() - (columnPitch - sliderWidth) / 2 - 1, slider->getBottom(), columnPitch, readoutHeight };
}

juce::Colour ModLinkViewer::readoutColour (juce::Colour fill) const
{
    return StyleSheet::readableOn (fill, findColour (StyleSheet::textColourId));
}

void ModLinkViewer::paintReadouts (juce::Graphics& g, juce::Colour fill)
{
    g.setColour (readoutColour (fill));
    for (int i = 0; i < depthSliders.size(); ++i)
    {
        const auto area = readoutArea (i);
        if (area.isEmpty() || ! g.clipRegionIntersects (area))
            continue;
        const auto text = ModSlider::depthText (depthSliders[i]->getValue());
        g.setFont (NameAndValueLabel::captionFontToFit (kernedFont (10.0f, 0.0f), text, (float) area.getWidth()));
        g.drawText (text, area, juce::Justification::centred, false);
    }
}

void ModLinkViewer::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void ModLinkViewer::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, nullptr);
}

void ModLinkViewer::close()
{
    // Any modal state ends while the object still exists. Callers must not touch the viewer after
    // this returns.
    exitModalState (0);
    delete this;
}

void ModLinkViewer::focusLost (FocusChangeType)
{
    if (! hasKeyboardFocus (true))
    {
        juce::WeakReference<ModLinkViewer> self (this);
        // Deleted from the message loop: focus changes arrive inside other components' calls.
        juce::MessageManager::callAsync ([self]
        {
            // Asked again, because focus may have come back to the viewer or one of its children
            // before this message ran.
            if (auto* v = self.get(); v != nullptr && ! v->hasKeyboardFocus (true))
                v->close();
        });
    }
}

bool ModLinkViewer::tickAway (bool mouseInside)
{
    if (mouseInside)
    {
        // Coming back resets the count, but once closing has begun it is not called off: the
        // delayed close() below still runs.
        awayTicks = 0;
        return closing;
    }
    // The count is tested before it is raised, so if the limit were 10, closing would start on the
    // twelfth tick in a row with the mouse away.
    if (! closing && awayTicks > awayTicksBeforeClosing)
    {
        closing = true;
        juce::Desktop::getInstance().getAnimator().animateComponent (this, getBounds().expanded (7), 0.0f, 333, false, 1.0, 0.5);
        juce::WeakReference<ModLinkViewer> self (this);
        // Slightly longer than the 333 ms fade, so the window is gone from sight before it is
        // deleted.
        juce::Timer::callAfterDelay (350, [self]
        {
            if (auto* v = self.get())
                v->close();
        });
    }
    ++awayTicks;
    return closing;
}

void ModLinkViewer::timerCallback()
{
    const auto mouse = juce::Desktop::getMousePosition();
    // A held button counts as inside, since a fast drag can carry the pointer ahead of the window
    // for a moment.
    const bool inside = getScreenBounds().contains (mouse) || isMouseOver (true) || isMouseButtonDown (true);
    tickAway (inside);
}

//==============================================================================
void openLinkViewerFor (ZV_Slider& knob)
{
    if (knob.getParam() == nullptr)
        return;
    // No owner is kept here: the viewer lives until its own close() deletes it.
    auto* viewer = new ModLinkViewer (processorShowing (knob), knob.getParam());
    viewer->setVisible (true);
    viewer->setTopLeftPosition (knob.getScreenBounds().getBottomLeft());
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    closeWithEditor (knob, *viewer);
    // Focus comes last because a component can take it only once it is showing on the desktop.
    // Losing it later is what closes the viewer.
    viewer->grabKeyboardFocus();
}
