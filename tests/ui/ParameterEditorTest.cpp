// The knob's label, the parameter editor and the MIDI monitor.
#include "ui/ParameterEditor.h"
#include "ui/SharedPainting.h"
#include "ui/ZV_Slider.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

TEST (NameAndValueLabel, ShowsTheValueAfterAChangeThenTheName)
{
    MidiParam param ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    param.setUnits ("Hz");
    ZV_Slider slider (&param);
    auto& label = slider.getLabel();
    EXPECT_EQ (label.getText(), "Cutoff");

    param.setPlainValue (2500.0f);
    testsupport::pumpUntil ([&] { return label.getText() == "2.5 kHz"; }, 10000);
    EXPECT_EQ (label.getText(), "2.5 kHz");
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return label.getText() == "Cutoff"; }, 60000));
}

TEST (NameAndValueLabel, HoverShowsTheValueUntilTheMouseLeavesAndAChangeForASecond)
{
    // The label's timer is driven by hand: each call is one of its ticks.
    MidiParam param ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    param.setUnits ("Hz");
    param.setPlainValue (2500.0f);
    ZV_Slider slider (&param);
    slider.setSize (60, 70);
    slider.setVisible (true);
    auto& label = slider.getLabel();

    slider.mouseEnter (uitest::mouseAt (slider, { 30.0f, 30.0f }));
    EXPECT_EQ (label.getText(), "2.5 kHz");
    EXPECT_EQ (label.getTimerInterval(), NameAndValueLabel::hoverMs);
    label.timerCallback(); // half a second later, the mouse still there
    EXPECT_EQ (label.getText(), "2.5 kHz");
    param.setPlainValue (4000.0f);
    label.timerCallback();
    EXPECT_EQ (label.getText(), "4 kHz"); // kept up to date while it shows

    slider.mouseExit (uitest::mouseAt (slider, { -5.0f, 30.0f }));
    EXPECT_TRUE (label.isShowingValue()); // until its next tick
    label.timerCallback();
    EXPECT_EQ (label.getText(), "Cutoff");
    EXPECT_FALSE (label.isTimerRunning());

    // A change with the mouse elsewhere shows for a second.
    param.setPlainValue (1000.0f);
    label.changeListenerCallback (nullptr);
    EXPECT_EQ (label.getText(), "1 kHz");
    EXPECT_EQ (label.getTimerInterval(), NameAndValueLabel::changeMs);
    label.timerCallback();
    EXPECT_EQ (label.getText(), "Cutoff");

    // Hidden while the mouse is on it (no exit comes): the name returns all the same.
    slider.mouseEnter (uitest::mouseAt (slider, { 30.0f, 30.0f }));
    slider.setVisible (false);
    label.timerCallback();
    EXPECT_EQ (label.getText(), "Cutoff");
}

TEST (NameAndValueLabel, AValueMovedByModulationKeepsTheName)
{
    // An LFO sweeping the cutoff writes the value in use on every block, leaving the stored
    // one alone; a change message that comes meanwhile (a new name, range or link) shows no
    // value. Only a change of the stored value does.
    MidiParam param ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    param.setUnits ("Hz");
    param.setPlainValue (2500.0f);
    ZV_Slider slider (&param);
    auto& label = slider.getLabel();

    for (const float swept : { 1200.0f, 1900.0f, 3100.0f })
    {
        param.getValueObject()->setValue (swept, false); // as the modulation writes it
        ASSERT_EQ (param.getPlainValue(), swept);
        label.changeListenerCallback (nullptr);
        EXPECT_EQ (label.getText(), "Cutoff") << "swept to " << swept;
    }

    param.setPlainValue (4000.0f);
    label.changeListenerCallback (nullptr);
    EXPECT_EQ (label.getText(), "4 kHz");
}

TEST (NameAndValueLabel, AValueWiderThanItsKnobIsFittedNotCut)
{
    // A 40 pixel knob (a macro knob's size) and the widest value texts it may show.
    MidiParam param ("Drive", juce::NormalisableRange<float> (-48.0f, 48.0f));
    param.setUnits ("dB");
    ZV_Slider knob (&param);
    knob.forceKnobDrag = true;
    knob.setSize (40, 48);
    auto& label = knob.getLabel();
    for (auto text : { "-12.5 dB", "20.0 kHz", "1/16 trip", "Drive" })
    {
        label.setText (text, juce::dontSendNotification);
        const auto picture = uitest::render (label);
        int ink = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const bool inked = picture.getPixelAt (x, y).getAlpha() > 40;
                ink += inked;
                if (x == 0 || x == picture.getWidth() - 1)
                    EXPECT_FALSE (inked) << text << " reaches the edge at " << x;
            }
        EXPECT_GT (ink, 20) << text;
    }
}

TEST (ParameterEditor, RangeThumbsKeepASpanAndAscend)
{
    const juce::NormalisableRange<float> range (0.0f, 100.0f);
    auto r = ParameterEditor::rangeForThumbs (range, 0.5f, 0.5f);
    ASSERT_TRUE (r.has_value());
    EXPECT_NEAR (r->getStart(), 50.0f, 1.0e-4f);
    EXPECT_NEAR (r->getEnd(), 51.0f, 1.0e-4f);
    r = ParameterEditor::rangeForThumbs (range, 1.0f, 0.0f);
    ASSERT_TRUE (r.has_value());
    EXPECT_NEAR (r->getStart(), 99.0f, 1.0e-4f);
    EXPECT_NEAR (r->getEnd(), 100.0f, 1.0e-4f);
    EXPECT_FALSE (ParameterEditor::rangeForThumbs (juce::NormalisableRange<float> (0.0f, 0.0f, 0.0f), 0.2f, 0.8f).has_value());
}

TEST (ParameterEditor, LearnsTheMessageSelectedInTheMonitor)
{
    MidiParam param ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
    ParameterEditor editor (&param);
    editor.setSize (420, 400);
    auto& monitor = editor.getMonitor();

    EXPECT_FALSE (editor.learnSelected()); // nothing selected

    auto shared = MySharedData::getInstance();
    shared->addRecentMidi (juce::MidiMessage::pitchWheel (1, 100));
    for (int cc = 1; cc <= 4; ++cc)
        shared->addRecentMidi (juce::MidiMessage::controllerEvent (1, cc, 64));
    monitor.timerCallback();
    ASSERT_TRUE (monitor.rowIsFilled (3));

    // The fourth row is the fourth most recent message.
    monitor.mouseDown (uitest::mouseAt (monitor, { 10.0f, 3.0f * MidiMonitor::rowHeight + 5.0f }));
    ASSERT_TRUE (monitor.hasSelection());
    EXPECT_EQ (monitor.getSelected().getControllerNumber(), 1);
    EXPECT_TRUE (editor.learnSelected());
    ASSERT_EQ (param.getMappings().size(), 1);
    EXPECT_FALSE (param.getMappings()[0].fine);

    auto& list = editor.getMappingList();
    list.mouseDown (uitest::mouseAt (list, { 10.0f, 5.0f }));
    EXPECT_TRUE (param.getMappings()[0].fine);

    // A pitch wheel cannot be learnt here.
    monitor.mouseDown (uitest::mouseAt (monitor, { 10.0f, 4.0f * MidiMonitor::rowHeight + 5.0f }));
    EXPECT_TRUE (monitor.getSelected().isPitchWheel());
    EXPECT_FALSE (editor.learnSelected());
    EXPECT_EQ (param.getMappings().size(), 1);

    EXPECT_TRUE (MidiMonitor::matchesSelection (juce::MidiMessage::controllerEvent (1, 7, 3), juce::MidiMessage::controllerEvent (1, 7, 90)));
    EXPECT_FALSE (MidiMonitor::matchesSelection (juce::MidiMessage::controllerEvent (2, 7, 3), juce::MidiMessage::controllerEvent (1, 7, 90)));
    EXPECT_TRUE (MidiMonitor::matchesSelection (juce::MidiMessage::noteOn (1, 60, 0.5f), juce::MidiMessage::noteOff (1, 60)));
}

TEST (NameAndValueLabel, ANarrowFadersCaptionTightensAndShrinksUntilItReadsWhole)
{
    const auto font = kernedFont (12.0f, 0.075f);
    struct Case { const char* text; float width; bool unchanged; };
    for (const auto& c : { Case { "Thru", 38.0f, true }, Case { "Glitches", 38.0f, false }, Case { "Glitches", 80.0f, true },
                           Case { "Glitches", 24.0f, false } })
    {
        const auto fitted = NameAndValueLabel::captionFontToFit (font, c.text, c.width);
        if (c.unchanged)
            EXPECT_EQ (fitted, font) << c.text << " in " << c.width;
        else
            EXPECT_LE (fitted.getStringWidthFloat (c.text), c.width + 0.01f) << c.text << " in " << c.width;
        EXPECT_GE (fitted.getHeight(), 7.0f);
    }

    // The glitch editor's "Glitches" fader (a 40 pixel meter) shows its whole caption.
    MidiParam param ("Wet", juce::NormalisableRange<float> (0.0f, 1.0f));
    ZV_Slider fader (&param);
    fader.style = juce::Slider::LinearVertical;
    fader.setNameIfChanged ("Glitches");
    fader.setBounds (0, 0, 40, 250);
    auto& label = fader.getLabel();
    const auto shown = NameAndValueLabel::captionFontToFit (label.getFont().withHeight (12.0f), label.getText(), (float) label.getWidth() - 2.0f);
    EXPECT_EQ (label.getText(), "Glitches");
    EXPECT_LE (shown.getStringWidthFloat ("Glitches"), (float) label.getWidth() - 2.0f);
}
