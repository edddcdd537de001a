#include "ModPanels.h"

#include "editors/rack/ModLinking.h"
#include "editors/rack/ModRow.h"
#include "framework/MySharedData.h"
#include "modulation/MetaMod.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"
#include "ui/ZV_Slider.h"

namespace
{
std::unique_ptr<juce::Drawable> linkImage (juce::Colour colour, float thickness)
{
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return tintedIcon (style->getIcon (StyleSheet::Icon::link), colour, thickness);
    return std::make_unique<juce::DrawablePath>();
}
} // namespace

//==============================================================================
SideModPanel::SideModPanel (ModulatorHost* p, const juce::String& titleText, const juce::String& linkName,
                            const juce::String& linkTooltip, bool toLeft)
    : processor (p), sharedData (MySharedData::getInstance()), title (titleText),
      linkButton (linkName, juce::DrawableButton::ImageFitted), collapsesToLeft (toLeft)
{
    collapseButton.setButtonText (collapseText());
    collapseButton.setClickingTogglesState (true);
    collapseButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    collapseButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    collapseButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff808080));
    collapseButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    collapseButton.onClick = [this] { setCollapsed (collapseButton.getToggleState()); };
    addAndMakeVisible (collapseButton);

    linkButton.setClickingTogglesState (true);
    linkButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    linkButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    linkButton.setTooltip (linkTooltip);
    showLinkIconOn (plateColour());
    linkButton.onClick = [this] { linkClicked(); };
    addChildComponent (linkButton);
}

SideModPanel::~SideModPanel() = default;

void SideModPanel::CollapseButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    auto* panel = findParentComponentOfClass<SideModPanel>();
    if (panel == nullptr || getWidth() < 6 || getHeight() < 6)
        return;
    g.setColour (panel->collapseArrowColour (over || down));
    g.setFont (kernedFont (juce::jmin (12.0f, (float) getHeight() * 0.75f), 0.0f, false));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

juce::Colour SideModPanel::collapseArrowColour (bool lit) const
{
    // Grey while the panel is open, white while collapsed or under the mouse; either way it
    // must stand out from the plate it sits on, in a dark and a light theme alike.
    const auto plate = collapsed ? collapsedFill() : plateColour();
    const bool on = collapsed || lit;
    const auto text = collapseButton.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    return StyleSheet::readableOn (plate, text);
}

juce::String SideModPanel::collapseText() const
{
    // The arrows point the way the panel will go.
    return (collapsed == collapsesToLeft) ? ">>" : "<<";
}

void SideModPanel::setCollapsed (bool shouldBeCollapsed)
{
    collapsed = shouldBeCollapsed;
    collapseButton.setToggleState (collapsed, juce::dontSendNotification);
    collapseButton.setButtonText (collapseText());
    relayoutWithRack();
}

void SideModPanel::relayoutWithRack()
{
    resized();
    repaint();
    if (auto* rack = findParentModRow (*this))
        rack->resized();
}

void SideModPanel::linkClicked()
{
    auto* mod = getSelectedModulator();
    if (mod == nullptr)
        return;
    sharedData->linkModeActive = linkButton.getToggleState();
    sharedData->linkColour = findColour (StyleSheet::textColourId);
    sharedData->setLinkingMod (mod);
    updateLinkButton();
}

void SideModPanel::mouseDown (const juce::MouseEvent& e)
{
    auto* clicked = e.originalComponent;
    if (collapsed)
    {
        if (clicked != &collapseButton)
            setCollapsed (false);
        return;
    }

    if (handleOwnClick (e))
        return;

    auto* mod = sharedData->linkingMod.get();
    if (! sharedData->linkModeActive || mod == nullptr)
        return;
    auto* knob = knobAt (clicked);
    if (knob == nullptr || refusesKnob (*knob, *mod))
        return;
    if (linkKnobUnderClick (e, *mod) && ! linkToggleKeysDown (e.mods))
    {
        endLinkMode();
        linkButton.setToggleState (false, juce::dontSendNotification);
    }
    updateLinkButton();
}

juce::Colour SideModPanel::collapsedFill() const
{
    return findColour (StyleSheet::accentColourId);
}

void SideModPanel::paintCollapsedTitle (juce::Graphics& g)
{
    const auto fill = collapsedFill();
    const int w = getWidth(), h = getHeight();
    g.setColour (fill);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    juce::Graphics::ScopedSaveState save (g);
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) w * 0.5f, (float) h * 0.5f));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.5f));
    g.setFont (kernedFont (12.0f, 0.075f, true));
    // The rotated frame: a box h wide and w high around the same centre.
    g.drawText (title, juce::Rectangle<float> ((float) h, (float) w).withCentre ({ (float) w * 0.5f, (float) h * 0.5f }),
                juce::Justification::centred, false);
}

juce::Colour SideModPanel::plateColour() const
{
    const auto text = findColour (StyleSheet::textColourId);
    return findColour (StyleSheet::accentColourId).withBrightness (text.getBrightness() >= 0.5f ? 0.25f : 0.85f);
}

void SideModPanel::paintTitle (juce::Graphics& g, juce::Rectangle<int> area, float alpha)
{
    // The knobs' captions are made readable on this plate, not on the window's background.
    const auto plate = plateColour();
    getProperties().set ("captionPlate", (juce::int64) plate.getARGB());
    g.setColour (plate);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    showLinkIconOn (plate);
    g.setColour (StyleSheet::readableOn (plate, findColour (StyleSheet::textColourId).withAlpha (alpha)));
    g.setFont (kernedFont (12.0f, 0.075f, true));
    g.drawText (title, area, juce::Justification::centred, true);
}

void SideModPanel::showLinkIconOn (juce::Colour plate)
{
    // Grey while off, white while linking: either way it stands out from the plate it sits on.
    if (plate == linkIconPlate)
        return;
    linkIconPlate = plate;
    const auto off = linkImage (StyleSheet::visibleOn (plate, juce::Colours::grey), 2.3f);
    const auto on = linkImage (StyleSheet::visibleOn (plate, juce::Colours::white), 2.5f);
    linkButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
}

//==============================================================================
MetaModPanel::MetaModPanel (ModulatorHost* p)
    : SideModPanel (p, "META", "linkMeta", "Link this meta knob to a slider or knob", true)
{
}

MetaModPanel::~MetaModPanel() = default;

juce::Colour MetaModPanel::collapsedFill() const
{
    return SideModPanel::collapsedFill().withBrightness (0.3f);
}

AutoMod* MetaModPanel::getSelectedModulator() const
{
    return juce::isPositiveAndBelow (selectedIndex, metaMods.size()) ? metaMods[selectedIndex] : nullptr;
}

void MetaModPanel::rebuild()
{
    if (processor == nullptr)
        return;
    const auto copy = processor->getModulators (ModulatorHost::ListKind::meta);
    if (copy.size() == knobs.size())
        return;

    knobs.clear();
    metaMods.clear();
    for (int i = 0; i < copy.size(); ++i)
        if (auto* meta = dynamic_cast<MetaMod*> (copy[i].get()))
        {
            metaMods.add (meta);
            auto* knob = knobs.add (new ZV_Slider (meta->metaParam));
            knob->forceKnobDrag = true;
            knob->setNameIfChanged ("Meta " + juce::String (i + 1));
            addAndMakeVisible (knob);
        }
    resized();
}

void MetaModPanel::updateLinkButton()
{
    auto* selected = getSelectedModulator();
    if (selected == nullptr)
    {
        linkButton.setVisible (false);
        return;
    }
    linkButton.setVisible (! collapsed);
    linkButton.setToggleState (sharedData->linkModeActive && sharedData->linkingMod.get() == selected, juce::dontSendNotification);
}

bool MetaModPanel::handleOwnClick (const juce::MouseEvent& e)
{
    auto* knob = knobAt (e.originalComponent);
    const int index = knob != nullptr ? knobs.indexOf (knob) : -1;
    if (index < 0)
        return false;

    selectedIndex = index;
    auto* meta = getSelectedModulator();
    if (! sharedData->linkModeActive)
    {
        if (meta != nullptr)
            sharedData->setLinkingMod (meta);
    }
    else if (meta != sharedData->linkingMod.get())
        return false; // link mode for another modulator: this macro's knob gets linked

    updateLinkButton();
    repaint();
    return true;
}

float MetaModPanel::knobSize (int n, int areaWidth, int areaHeight)
{
    const int rows = (n + 1) / 2;
    const float rowHeight = (float) areaHeight / (float) juce::jmax (1, rows);
    const float columnWidth = (float) areaWidth * 0.5f;
    return juce::jlimit (30.0f, 50.0f, juce::jmin (rowHeight, columnWidth) - 8.0f);
}

void MetaModPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    collapseButton.setBounds (2, 2, 16, 16);
    if (collapsed)
    {
        for (auto* knob : knobs)
            knob->setVisible (false);
        linkButton.setVisible (false);
        return;
    }

    linkButton.setBounds (w - 18, 2, 16, 16);
    const int strip = juce::jmin (juce::jmax (h - 8, 0), 22);
    const int aw = juce::jmax (w - 8, 0), ah = juce::jmax (h - 8, 0) - strip;
    const int n = knobs.size();
    if (n > 0)
    {
        const int rows = (n + 1) / 2;
        const float rh = (float) ah / (float) rows, cw = (float) aw * 0.5f;
        const float s = knobSize (n, aw, ah);
        for (int j = 0; j < n; ++j)
        {
            knobs[j]->setBounds ((int) ((float) (j % 2) * cw + 4.0f + (cw - s) / 2.0f),
                                 (int) ((float) (j / 2) * rh + (float) strip + 4.0f + (rh - s) / 2.0f), (int) s, (int) s);
            knobs[j]->setVisible (true);
        }
    }
    updateLinkButton();
}

void MetaModPanel::paint (juce::Graphics& g)
{
    updateShiftedColours();
    if (collapsed)
    {
        paintCollapsedTitle (g);
        return;
    }
    paintTitle (g, { 0, 4, getWidth(), juce::jmin (getHeight(), 14) }, 0.5f);
    // The captions read on the selected knob's highlight as well as beside it: the highlight is
    // the plate they are made readable on, so they need no repaint when the selection moves.
    const auto highlight = findColour (StyleSheet::textColourId).withAlpha (0.15f);
    getProperties().set ("captionPlate", (juce::int64) plateColour().overlaidWith (highlight).getARGB());
    if (auto* knob = knobs[selectedIndex]; knob != nullptr && knob->isVisible())
    {
        g.setColour (highlight);
        g.fillRoundedRectangle (knob->getBounds().expanded (2).toFloat(), 3.0f);
    }
}

//==============================================================================
MidiModPanel::MidiModPanel (ModulatorHost* p)
    : SideModPanel (p, "MIDI", "linkMidi", "Link this MIDI mod to a slider or knob", false)
{
}

void MidiModPanel::rebuild()
{
    // MIDI modulators would be listed here; none of this program's kinds makes them, so the
    // panel only forgets a modulator that is gone.
    if (processor == nullptr)
        return;
    if (processor->getNumModulators (ModulatorHost::ListKind::midi) == 0)
        currentMidiMod = nullptr;
}

void MidiModPanel::updateLinkButton()
{
    linkButton.setVisible (currentMidiMod != nullptr && ! collapsed);
    linkButton.setToggleState (sharedData->linkModeActive && currentMidiMod != nullptr
                                   && sharedData->linkingMod.get() == currentMidiMod.get(),
                               juce::dontSendNotification);
}

bool MidiModPanel::refusesKnob (ZV_Slider& knob, AutoMod& mod) const
{
    return isParentOf (&knob) && &mod == currentMidiMod.get();
}

void MidiModPanel::resized()
{
    const int w = getWidth();
    if (collapsed)
    {
        collapseButton.setBounds (w - 18, 2, 16, 16);
        linkButton.setVisible (false);
        return;
    }
    collapseButton.setBounds (w - 19, 2, 17, 17);
    linkButton.setBounds (2, 2, 16, 16);
    updateLinkButton();
}

void MidiModPanel::paint (juce::Graphics& g)
{
    updateShiftedColours();
    if (collapsed)
    {
        paintCollapsedTitle (g);
        return;
    }
    paintTitle (g, { 2, 2, juce::jmax (getWidth() - 4, 0), juce::jmax (juce::jmin (getHeight(), 20) - 4, 0) }, 0.6f);
}
