/*
 * Shows and sets the tempo of the shared play head, and draws the current beat as a row of filled
 * cells. Typed numbers and pairs of taps both end in setBpm() after the same limiting, and the
 * text box is then filled from a fresh snapshot, so the play head remains the one source of the
 * tempo. Each refresh() does its work only when called: the widget's updates the text and drops an
 * old tap, while the display's repaints when the cells have changed.
 */
#include "MetronomeWidget.h"

#include "framework/MySharedData.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
/** A tempo as the widget takes it: 20 to 300 bpm, to a hundredth. */
double limitedBpm (double bpm) { return std::round (juce::jlimit (20.0, 300.0, bpm) * 100.0) / 100.0; }

/** A typed tempo: a positive number and nothing else (spaces around it aside). */
std::optional<double> typedBpm (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    // strtod stops at the first character it cannot use, so end must have reached the end of the
    // text: "120 bpm" is refused, "1e2" is taken as 100. The finite test turns away "inf", "nan"
    // and overflowing numbers.
    if (trimmed.isEmpty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (value) || value <= 0.0)
        return std::nullopt;
    return value;
}
} // namespace

juce::String MetronomeWidget::tempoText (double bpm)
{
    // Its decimals when it has them (87.5, 117.65), none when it is whole (120).
    auto text = juce::String (std::round (bpm * 100.0) / 100.0, 2);
    // Zeros go first and the point second: "120.00" becomes "120." and then "120". Trimming both
    // characters together would go on to "12".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

MetronomeDisplay::MetronomeDisplay() : shared (MySharedData::getInstance())
{
    setInterceptsMouseClicks (false, false);
}

MetronomeDisplay::~MetronomeDisplay() = default;

int MetronomeDisplay::filledCells (double beats, int numerator)
{
    // Also keeps the modulo below from dividing by zero. Otherwise the count starts at one: 5.3
    // beats in a bar of 4 give 5 % 4 + 1 = 2 cells.
    if (numerator < 1)
        return 0;
    return ((int) beats) % numerator + 1;
}

std::pair<int, int> MetronomeDisplay::cellsToShow() const
{
    const auto position = shared->playHead.snapshot();
    // A missing tempo counts as zero, and the pair { 0, 0 } makes paint() draw nothing.
    if (position.getBpm().orFallback (0.0) <= 0.0)
        return { 0, 0 };
    const double q = position.getPpqPosition().orFallback (0.0);
    const int numerator = position.getTimeSignature().hasValue() ? position.getTimeSignature()->numerator : 4;
    // A beat is a 1/denominator note: quarter notes times the quarters per measure per beat.
    const double quartersPerBeat = numerator > 0 ? CustomPlayHead::quarterNotesPerMeasure (position) / numerator : 1.0;
    // In 6/8, with 3 quarters to the measure, a beat is 0.5 quarters, so position 2.0 is 4 beats
    // in and fills 5 of 6 cells.
    return { filledCells (quartersPerBeat > 0.0 ? q / quartersPerBeat : q, numerator), numerator };
}

bool MetronomeDisplay::refresh()
{
    // The comparison is with what was last drawn, which paint() records; until that paint happens,
    // further calls keep asking for it.
    if (cellsToShow() == painted)
        return false;
    repaint();
    return true;
}

void MetronomeDisplay::paint (juce::Graphics& g)
{
    painted = cellsToShow();
    const auto [cells, numerator] = painted;
    if (cells == 0)
        return;
    // The numerator is at least 1 here, because filledCells() returns 0 for anything lower.
    const float cellWidth = (float) getWidth() / (float) numerator;
    auto colour = findColour (StyleSheet::complementColourId);
    const bool framed = StyleSheet::getDefault() != nullptr && StyleSheet::getDefault()->isLightTheme();
    for (int l = 0; l < cells; ++l)
    {
        // The change builds up from cell to cell: the fourth has 0.95 to the fourth power, about
        // 0.81, of the starting brightness.
        colour = colour.withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
        const juce::Rectangle<float> cell ((float) l * cellWidth, 0.0f, cellWidth - 1.0f, (float) getHeight());
        g.setColour (colour);
        g.fillRect (cell);
        if (framed)
        {
            g.setColour (colour.withMultipliedBrightness (0.5f));
            g.drawRect (cell, 1.0f);
        }
    }
}

//==============================================================================
MetronomeWidget::MetronomeWidget() : shared (MySharedData::getInstance())
{
    clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    // One click starts editing, and losing the focus keeps the typed text instead of discarding
    // it.
    label.setEditable (true, false, false);
    label.setJustificationType (juce::Justification::centred);
    label.addListener (this);
    tapButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    tapButton.addListener (this);
    addAndMakeVisible (label);
    addAndMakeVisible (tapButton);
    addAndMakeVisible (display);
    setPending (false);
}

MetronomeWidget::~MetronomeWidget()
{
    label.removeListener (this);
    tapButton.removeListener (this);
}

void MetronomeWidget::setPending (bool pending)
{
    if (pending)
    {
        tapButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold);
        tapButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    }
    else
    {
        tapButton.setColour (juce::TextButton::buttonOnColourId, findColour (StyleSheet::panelColourId));
        tapButton.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::textColourId));
        // Zero means that no measurement is running. The other branch leaves firstTap alone, so
        // tap() sets it itself.
        firstTap = 0.0;
    }
}

void MetronomeWidget::tap()
{
    // At least 1, because a clock reading of 0 would look like "no first tap".
    const double now = juce::jmax (1.0, clock());
    if (firstTap > 0.0 && now - firstTap > tapTimeoutMs)
        setPending (false); // too old: this tap starts a new measurement
    // Also entered by a tap that came too late, since the reset above has just cleared firstTap.
    if (firstTap <= 0.0)
    {
        firstTap = now;
        setPending (true);
        return;
    }
    const double interval = now - firstTap;
    // Two taps 500 ms apart give 60000 / 500 = 120 bpm; 100 ms would give 600 and is limited to
    // 300. A zero interval leaves the tempo as it is. Each pair stands alone, so a third tap
    // starts over.
    if (interval > 0.0)
        shared->playHead.setBpm ((float) limitedBpm (60000.0 / interval));
    setPending (false);
    showTempoInUse();
}

void MetronomeWidget::labelTextChanged (juce::Label*)
{
    // A number is taken (within the widget's range); anything else is refused. Either way the
    // box then shows the tempo in use, never text it did not take.
    if (const auto typed = typedBpm (label.getText()))
        shared->playHead.setBpm ((float) limitedBpm (*typed));
    showTempoInUse();
}

void MetronomeWidget::showTempoInUse()
{
    const auto bpm = shared->playHead.snapshot().getBpm();
    const auto text = tempoText (bpm.hasValue() ? *bpm : 120.0);
    // Text being typed is left alone. The silent update keeps labelTextChanged() from sending the
    // displayed, rounded tempo back to the play head.
    if (label.getText() != text && ! label.isBeingEdited())
        label.setText (text, juce::dontSendNotification);
}

void MetronomeWidget::refresh()
{
    showTempoInUse();

    // Ends the highlight of a lone tap. tap() makes the same check, so a late second tap is
    // handled even if no refresh came between.
    if (firstTap > 0.0 && clock() - firstTap > tapTimeoutMs)
        setPending (false);
}

void MetronomeWidget::resized()
{
    const int h = getHeight();
    // The left 25 pixels are kept for the "BPM" text. At a width of 200 the button ends at 55, the
    // label at 95, and the display gets 102; a very narrow widget gives it 0 instead of a negative
    // width.
    tapButton.setBounds (25, 2, 30, h - 4);
    label.setBounds (tapButton.getRight(), 3, 40, h - 6);
    display.setBounds (label.getRight(), 4, juce::jmax (0, getWidth() - 3 - label.getRight()), h - 8);
}

void MetronomeWidget::paint (juce::Graphics& g)
{
    const auto background = findColour (StyleSheet::backgroundColourId);
    // The tempo and "BPM" lie on this plate, under the frame's darkened edges too. Set before
    // the label paints (setting an unchanged colour does nothing).
    const auto text = StyleSheet::readableOn ({ background, background.overlaidWith (StyleSheet::vignetteEdge (background)) },
                                              findColour (StyleSheet::textColourId));
    label.setColour (juce::Label::textColourId, text);
    g.fillAll (background);
    g.setColour (findColour (StyleSheet::panelColourId));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (text);
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText ("BPM", juce::Rectangle<int> (3, 0, 25, getHeight()), juce::Justification::centredLeft);
}
