/*
 * Builds the glitch editor on one knob per processor parameter, so that a parameter index is also
 * an index into `knobs` throughout. The constructor creates the views and knobs, then loads the
 * filter's current labels; resized() places them, and the captions and titles are painted from the
 * resulting bounds. A change message from the filter processor comes back through the async
 * updater to handleAsyncUpdate(), which renames parameters and refreshes the filter knobs and
 * graph. The processor pointer is used unchecked from construction to destruction, so it must be
 * valid and outlive the view.
 */
#include "ShardloomUI.h"

#include "engines/GlitchProcessor.h"
#include "framework/MidiParam.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

#include <map>

namespace
{
using P = GlitchProcessor::ParamIndex;
constexpr int firstFilterKnob = P::filterFirstIndex + 2; // the four topology knobs follow the mix

/** The tooltips of the knobs that keep one meaning (the topology knobs take their topology's
    own): a title and what the knob does. */
const std::map<int, const char*>& fixedTooltips()
{
    // Built once, on the first call. attachMeter() looks its entry up with at(), which throws when
    // the key is absent, so the dry and wet entries have to stay; the knob loop uses find() and
    // simply leaves a knob without an entry alone.
    static const std::map<int, const char*> tips {
        { P::dryIndex, "Thru\nThe level of the dry signal." },
        { P::wetIndex, "Glitches\nThe level of the glitches." },
        { P::lengthIndex, "Length\nHow long each glitch plays, in measures." },
        { P::repeatsIndex, "Repeats\nHow many times a glitch replays its slice." },
        { P::decayIndex, "Decay\nHow much quieter each repeat is, in dB." },
        { P::panIndex, "Pan\nWhere the glitches sit between left and right." },
        { P::pitchChanceIndex, "Pitch Chance\nThe chance that a glitch is pitch-shifted." },
        { P::pitchShiftIndex, "Pitch Shift\nHow far a pitched glitch is shifted, in semitones." },
        { P::pitchRampIndex, "Pitch Ramp\nHow fast a pitched glitch returns to normal speed." },
        { P::reverseChanceIndex, "Reverse Chance\nThe chance that a glitch plays backwards." },
        { P::filterFirstIndex + 1, "Filter Mix\nHow much of the glitches goes through the filter." },
    };
    return tips;
}
} // namespace

ShardloomUI::ShardloomUI (GlitchProcessor* p)
    : processor (p),
      stutter (p),
      chanceEditor (&p->getChanceSequence()),
      dryMeter (&p->getDryStrip(), "Volume"),
      wetMeter (&p->getWetStrip(), "Volume"),
      filterGraph (&p->getFilterProcessor()),
      envelopePanel (&p->getEnvelope())
{
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (stutter);
    addAndMakeVisible (chanceEditor);

    attachMeter (dryMeter, P::dryIndex, "Thru");
    attachMeter (wetMeter, P::wetIndex, "Glitches");

    addAndMakeVisible (filterGraph);
    filterGraph.setTypeChooserShown (true);
    filterGraph.hoverFade = true;
    filterGraph.refreshFromProcessor();
    // Several change messages arriving before the message loop gets round to them collapse into
    // one handleAsyncUpdate(), because the callback only triggers the async updater.
    p->getFilterProcessor().addChangeListener (this);

    const std::map<int, const char*> names { { P::dryIndex, "Thru" }, { P::wetIndex, "Glitches" }, { P::reverseChanceIndex, "Reverse" },
                                             { P::pitchChanceIndex, "Chance" }, { P::pitchShiftIndex, "Amount" },
                                             { P::pitchRampIndex, "Ramp" }, { P::filterFirstIndex + 1, "Mix" },
                                             { firstFilterKnob, "Freq" }, { firstFilterKnob + 1, "Res" },
                                             { firstFilterKnob + 2, "Drive" }, { firstFilterKnob + 3, "Slope" } };
    // No parameter may be skipped here: resized(), the captions and getKnob() index `knobs` by
    // parameter index, and a gap would shift the knobs after it onto the wrong parameters.
    for (int i = 0; i < p->getNumParams(); ++i)
    {
        auto* knob = knobs.add (new ZV_Slider (p->getParam (i)));
        if (auto it = names.find (i); it != names.end())
            knob->setNameIfChanged (it->second);
        const bool glitchKnob = i >= P::lengthIndex && i <= P::pitchRampIndex;
        // The strict lower bound leaves out filterFirstIndex itself; the range runs from the mix
        // knob (filterFirstIndex + 1) to the last topology knob (filterFirstIndex + 5), the same
        // five that resized() puts in the filter row.
        const bool filterKnob = i > P::filterFirstIndex && i <= firstFilterKnob + 3;
        knob->forceKnobDrag = glitchKnob || filterKnob;
        // Set only for the four knobs whose parameters handleAsyncUpdate() renames when the filter
        // changes.
        knob->renameFromParam = i >= firstFilterKnob && i <= firstFilterKnob + 3;
        if (auto tip = fixedTooltips().find (i); tip != fixedTooltips().end())
            knob->setTooltip (tip->second);
        addAndMakeVisible (knob);
    }
    addAndMakeVisible (envelopePanel);
    // Called directly so that the topology's names and tooltips are in place from the start,
    // without waiting for a change message. It has to follow the loop that fills `knobs`, and
    // setSize() comes last because it runs resized() at once, which needs the knobs too.
    handleAsyncUpdate();
    setSize (720, 300);
}

// A parameter that isn't found leaves the meter without a name or tooltip from here, but it is
// still added to the view. The fader is fetched only after setParameter() and tested for null
// before use.
void ShardloomUI::attachMeter (AudioLevelIndicator& meter, int parameterIndex, const juce::String& knobName)
{
    // The processor already calls the parameter what the fader says (see nameParametersAsShown).
    if (auto* param = processor->getParam (parameterIndex))
    {
        meter.setParameter (param, true);
        if (auto* fader = meter.getFader())
        {
            fader->setNameIfChanged (knobName);
            fader->setTooltip (fixedTooltips().at (parameterIndex));
        }
    }
    addAndMakeVisible (meter);
}

ShardloomUI::~ShardloomUI()
{
    // The broadcaster holds a plain pointer to its listener, so the view has to unregister before
    // it goes away.
    processor->getFilterProcessor().removeChangeListener (this);
}

void ShardloomUI::resized()
{
    // The knob count test keeps the highest index used below, firstFilterKnob + 3, inside the
    // array. When the check fails, the children keep the bounds they had.
    const int W = getWidth(), H = getHeight();
    if (W < 50 || H < 50 || knobs.size() <= firstFilterKnob + 3)
        return;
    dryMeter.setBounds (0, 0, 40, (int) (0.67f * (float) H));
    wetMeter.setBounds (W - 40, 0, 40, (int) (0.67f * (float) H));

    // At 900 x 380 the meters are 40 wide, so e is 44 and f is 812 * 2 / 3 = 541: the middle
    // column gets two thirds of what the meters leave, and the filter column gets the rest.
    const int e = dryMeter.getWidth() + 4;
    const int f = (W - 2 * e) * 2 / 3;
    stutter.setBounds (e, 0, f, (int) (0.25f * (float) H));
    chanceEditor.setBounds (e, stutter.getBottom() + 4, f, (int) (0.5f * (float) H));

    // The 16 pixels leave room for the caption that paintCaption() draws from 11 to 1 pixels above
    // the knobs. At a height of 380 the chance editor ends at 289 and the knobs start at 305.
    const int rowTop = chanceEditor.getBottom() + 16;
    // Eight knobs share the column, less a gap of 4 between the two groups. With f = 541, A is
    // 67.125 and the second group starts at 316.5; positions are truncated only after the
    // multiplication, so rounding doesn't add up along the row.
    const float A = (float) (f - 4) * 0.125f;
    const int grain[] = { P::lengthIndex, P::repeatsIndex, P::decayIndex, P::panIndex };
    const int pitch[] = { P::pitchChanceIndex, P::pitchShiftIndex, P::pitchRampIndex, P::reverseChanceIndex };
    const float I = (float) e + 4.0f * A + 4.0f;
    for (int n = 0; n < 4; ++n)
    {
        knobs[grain[n]]->setBounds ((int) ((float) e + (float) n * A), rowTop, (int) A, H - rowTop);
        knobs[pitch[n]]->setBounds ((int) (I + (float) n * A), rowTop, (int) A, H - rowTop);
    }

    // Depends on the chance editor's bounds set above. For a width of 900, K is 589 and L is 267,
    // which ends the column at 856, 4 pixels short of the right meter.
    const int K = chanceEditor.getRight() + 4;
    const int L = W - K - 44;
    envelopePanel.setBounds (K, 0, L, stutter.getHeight());
    filterGraph.setBounds (K, chanceEditor.getY(), L, chanceEditor.getHeight());
    filterGraph.setTypeChooserShown (true);
    filterGraph.refreshFromProcessor();

    const int filterTop = filterGraph.getBottom() + 16;
    // Five knobs with four gaps of 4 between them: L = 267 gives 50 each, and the last one ends at
    // 855.
    const int X = (L - 16) / 5;
    for (int n = 0; n < 5; ++n)
        knobs[P::filterFirstIndex + 1 + n]->setBounds (K + n * (X + 4), filterTop, X, H - filterTop);
}

// The soft fill is laid over the background to get the colour that results on screen, since
// paintCaption() paints that fill over the background.
ShardloomUI::TextOnPlate ShardloomUI::sectionHeaderColours() const
{
    const auto plate = findColour (StyleSheet::backgroundColourId).overlaidWith (findColour (StyleSheet::softFillColourId));
    return { plate, StyleSheet::readableOn (plate, findColour (StyleSheet::softAccentColourId)) };
}

ShardloomUI::TextOnPlate ShardloomUI::viewTitleColours (const juce::Component& view) const
{
    // The titles sit on the chance bars' dark beat background and on the envelope panel's
    // (the editor's own background, lit where the graph's position glow falls on it).
    const auto text = findColour (StyleSheet::textColourId).withAlpha (0.6f);
    // Views are told apart by address; any view other than the chance editor takes the second
    // branch.
    if (&view == &chanceEditor)
    {
        const auto plate = chanceEditor.titlePlate();
        return { plate, StyleSheet::readableOn (plate, text) };
    }
    const auto plate = findColour (StyleSheet::backgroundColourId);
    return { plate, StyleSheet::readableOn ({ plate, positionGlowOver (plate, view) }, text) };
}

// The box runs from the left of firstKnob to the right of lastKnob, so the two must be given in
// layout order and already have bounds. Neither pointer is tested here; paint() checks the knob
// count first.
void ShardloomUI::paintCaption (juce::Graphics& g, const juce::String& text, int firstKnob, int lastKnob)
{
    const auto* a = knobs[firstKnob];
    const auto* b = knobs[lastKnob];
    const juce::Rectangle<float> box ((float) a->getX(), (float) a->getY() - 11.0f, (float) (b->getRight() - a->getX()), 10.0f);
    // Most repaints are a meter's or a graph's: laying out text that is clipped away costs more
    // than the views' own drawing.
    if (! g.clipRegionIntersects (box.getSmallestIntegerContainer()))
        return;
    g.setColour (findColour (StyleSheet::softFillColourId));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (sectionHeaderColours().text);
    g.setFont (kernedFont (10.0f, 0.075f, true));
    g.drawText (text.toUpperCase(), box.reduced (10.0f, 0.0f), juce::Justification::centred, false);
}

void ShardloomUI::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    // The knobs have no width until resized() has passed its size check, and captions measured
    // from them would land in the wrong place, so only the background is painted.
    if (knobs.size() <= firstFilterKnob + 3 || knobs[P::lengthIndex]->getWidth() <= 0)
        return;
    paintCaption (g, "Grain", P::lengthIndex, P::panIndex);
    paintCaption (g, "Pitch Shift", P::pitchChanceIndex, P::reverseChanceIndex);
    paintCaption (g, "Filter", P::filterFirstIndex + 1, firstFilterKnob + 3);
}

// JUCE calls this after the children have painted, which is what puts the titles on top of the two
// views.
void ShardloomUI::paintOverChildren (juce::Graphics& g)
{
    for (auto [title, view] : { std::pair<const char*, juce::Component*> { "Chance", &chanceEditor }, { "ADSR", &envelopePanel } })
    {
        const auto area = view->getBounds().withHeight (16);
        if (! g.clipRegionIntersects (area))
            continue;
        g.setFont (kernedFont (12.0f, 0.075f, true));
        const auto colours = viewTitleColours (*view);
        if (view == &chanceEditor)
        {
            // The bars rise behind the title: it keeps a plate of its own.
            const float width = (float) g.getCurrentFont().getStringWidth (title) + 12.0f;
            g.setColour (colours.plate);
            g.fillRoundedRectangle (area.toFloat().withSizeKeepingCentre (width, 14.0f), 4.0f);
        }
        g.setColour (colours.text);
        g.drawText (title, area, juce::Justification::centred, false);
    }
}

// The order matters: the parameters get their new names first, and only then are the knobs told to
// refresh from them.
void ShardloomUI::handleAsyncUpdate()
{
    auto& filter = processor->getFilterProcessor();
    for (int i = 0; i < 4; ++i)
    {
        TopologyParamInfo info;
        filter.getEngine().getParameterInfo (info, i);
        // An empty name or tooltip from the engine keeps the previous one.
        if (auto* param = processor->getParam (firstFilterKnob + i); param != nullptr && info.name.isNotEmpty())
            param->setName (info.name, false);
        // OwnedArray returns null for an index out of range, so the null test also covers a knob
        // that was never created.
        if (auto* knob = knobs[firstFilterKnob + i]; knob != nullptr && info.tooltip.isNotEmpty())
            knob->setTooltip (info.tooltip);
    }
    // Runs from filterFirstIndex to one past the last topology knob, seven indices in all; the
    // size test ends it earlier when there are fewer knobs.
    for (int i = P::filterFirstIndex; i <= firstFilterKnob + 4 && i < knobs.size(); ++i)
        knobs[i]->refreshFromParam();
    filterGraph.repaint();
}
