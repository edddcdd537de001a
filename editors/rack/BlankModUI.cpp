/*
 * Fills an empty rack slot with a grid of buttons that turn it into a real modulator. A fixed
 * table supplies each button's text, type and icon, and its order is also the grid order. A click
 * goes to chooseType(), which finds the rack above this component, then its processor, then the
 * modulator's current index there, and asks the processor to change the type. Until it sits in
 * such a rack, the editor can be laid out and painted but a click changes nothing.
 */
#include "BlankModUI.h"

#include "editors/rack/ModRow.h"
#include "framework/InterfaceHooks.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

#include <array>

namespace
{
juce::Path iconOfKind (int type)
{
    // The hook is optional; without it the path is empty and the tile is painted without a
    // picture.
    if (const auto& icon = interfaceHooks().modulatorIcon)
        return icon (type);
    return {};
}
} // namespace

const std::array<BlankModUI::Kind, 6>& BlankModUI::kinds()
{
    // The second value is the type a click creates, the third only selects the icon. They differ
    // just for "Curve".
    static const std::array<Kind, 6> table { { { "adsr", AutoMod::adsrType, AutoMod::adsrType },
                                               { "lfo", AutoMod::lfoType, AutoMod::lfoType },
                                               { "Audio", AutoMod::audioType, AutoMod::audioType },
                                               { "env fol", AutoMod::envelopeFollowerType, AutoMod::envelopeFollowerType },
                                               { "Seq", AutoMod::sequencerType, AutoMod::sequencerType },
                                               { "Curve", AutoMod::curveType, AutoMod::envelopeFollowerType } } };
    return table;
}

BlankModUI::ModTypeSelector::ModTypeSelector (const juce::String& text, const juce::Path& iconPath, int typeCode)
    : juce::TextButton (text), type (typeCode)
{
    icon.setPath (iconPath);
    icon.setFill (juce::Colours::white.withAlpha (0.8f));
    icon.setStrokeFill (juce::Colours::transparentBlack);
}

void BlankModUI::ModTypeSelector::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 20 || h < 20)
        return;

    const auto tile = findColour (StyleSheet::panelColourId);
    g.setColour (tile);
    g.fillRect (2, 2, juce::jmax (0, w - 4), juce::jmax (0, h - 4));

    // The tile's colour follows the slot's; its name reads on it whatever that colour is.
    g.setColour (StyleSheet::readableOn (tilePlate(), findColour (StyleSheet::textColourId)));
    // The name takes the top third of the tile. At 60 high the font is 13, its upper limit; at 30
    // high it shrinks to 10.
    g.setFont (juce::Font ((float) juce::jmin (13, h / 3)));
    g.drawText (getButtonText(), 0, 0, w, h / 3, juce::Justification::centred, true);

    const int top = juce::jmin (h, h / 3);
    // The icon sits 6 pixels inside what the name leaves. A 60 x 60 tile gives an area at (6, 26),
    // 48 wide and 28 high.
    const juce::Rectangle<float> area (6.0f, (float) top + 6.0f, (float) juce::jmax (0, w - 12), (float) juce::jmax (0, h - top - 12));
    g.setColour (juce::Colours::darkgrey);
    g.fillRect (area);
    if (! icon.getPath().isEmpty() && ! area.isEmpty())
        icon.drawWithin (g, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    // Drawn last, so the frame lies over both the tile and the icon area.
    if (isMouseOver (false))
    {
        g.setColour (findColour (StyleSheet::complementColourId).withAlpha (0.5f));
        g.drawRect (0, 0, w, h, 3);
    }
}

// The plate is made opaque before the tile colour goes over it, so the result is opaque too and
// the text colour is chosen against what the eye sees. A half-transparent tile colour gives an
// even mix of the two.
juce::Colour BlankModUI::ModTypeSelector::tilePlate() const
{
    return panelPlateUnder (*this).withAlpha (1.0f).overlaidWith (findColour (StyleSheet::panelColourId));
}

BlankModUI::BlankModUI (AutoMod::Ptr modulator) : mod (std::move (modulator))
{
    for (const auto& kind : kinds())
    {
        auto* selector = selectors.add (new ModTypeSelector (kind.text, iconOfKind (kind.iconType), kind.type));
        selector->setTooltip (juce::String ("New ") + AutoMod::getTypeName (kind.type));
        addAndMakeVisible (selector);
        const int type = kind.type;
        // The button is owned by this component, so the captured pointer stays valid as long as
        // the button can be clicked.
        selector->onClick = [this, type] { chooseType (type); };
    }
}

juce::Rectangle<int> BlankModUI::cellBounds (int k, int width, int height)
{
    // Cells are square, and the tighter direction sets their side d, with gaps of 4. At 308 x 200
    // the height allows 98 and the width 100, so d is 98 and the grid starts at (3, 0). Button 4,
    // in column 1 of row 1, lands at (105, 102).
    const float d = juce::jmin ((float) (height - 4) * 0.5f, (float) (width - 8) / 3.0f);
    const float p = d + 4.0f;
    const float mx = ((float) width - (3.0f * d + 8.0f)) * 0.5f;
    const float my = ((float) height - (2.0f * d + 4.0f)) * 0.5f;
    return { (int) ((float) (k % 3) * p + mx), (int) (std::floor ((float) (k / 3)) * p + my), (int) d, (int) d };
}

void BlankModUI::resized()
{
    for (int k = 0; k < selectors.size(); ++k)
        selectors[k]->setBounds (cellBounds (k, getWidth(), getHeight()));
}

bool BlankModUI::chooseType (int type)
{
    auto* rack = findParentModRow (*this);
    if (rack == nullptr || rack->getProcessor() == nullptr)
        return false;
    auto* processor = rack->getProcessor();
    // The index is looked up on each click, by the modulator and not by a remembered position, so
    // the right one is changed even if its place in the list has moved.
    const int index = processor->indexOfModulator (mod);
    if (index < 0)
        return false;
    // The processor's change message makes the rack replace this editor; nothing here touches
    // the editor afterwards.
    processor->setModulatorType (index, type);
    return true;
}
