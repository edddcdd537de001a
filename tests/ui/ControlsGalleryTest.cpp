// Pictures of the parameter controls in a light and a dark theme, left in
// $SHARDLOOM_SCREENSHOT_DIR to be looked at: knobs with every kind of value text and state,
// bars, faders and switches, labels, a level meter, an XY graph and the parameter editor.
#include "editors/glitch/AudioLevelIndicator.h"
#include "ui/ParameterEditor.h"
#include "ui/SharedPainting.h"
#include "ui/XY_Graph.h"
#include "ui/ZV_Slider.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "modulation/AutoMod.h"
#include "TestSupport.h"
#include "ResponseCurveGraph.h"
#include "ScreenGrab.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::savePicture;
using uitest::Caption;


// The constructor builds the whole picture at fixed positions. It fills a row of knobs, lays that
// row out, then goes on to the next section, so the order in which knobs are added decides their
// place and their index. Nothing here reacts to resizing. Values, offsets and meter levels are
// written straight into the parameters and controls, because no audio runs behind the panel.
struct ControlsPanel : juce::Component
{
    explicit ControlsPanel (StyleSheet& s) : style (s)
    {
        setSize (980, 640);
        addCaption ("Knobs: value texts", 10);
        addKnob ("Cutoff", 20.0f, 20000.0f, 2500.0f, "Hz", {}, juce::Colour (0xff4fa3e0));
        addKnob ("Decay", 1.0f, 5000.0f, 1500.0f, "ms", {}, juce::Colour (0xffe0a040));
        addKnob ("Gain", -24.0f, 24.0f, -3.7f, "dB", {}, juce::Colour (0xffd05a5a));
        // The range mode and the quantisation are set on the parameter after its knob exists, and
        // the value is then set again, because makeParam stored 0.375 while the parameter was
        // still in its initial mode. Swing and Root below follow the same order.
        auto* beat = addKnob ("Length", 0.015625f, 4.0f, 0.375f, "", {}, juce::Colour (0xff8fd06a));
        beat->setModeRange (beatRangeMode, juce::NormalisableRange<float> (0.015625f, 4.0f), 0, false);
        beat->setBeatQuantisation (2);
        beat->setPlainValue (0.375f);
        auto* trip = addKnob ("Swing", 0.015625f, 4.0f, 1.0f / 12.0f, "", {}, juce::Colour (0xff6ad0c0));
        trip->setModeRange (beatRangeMode, juce::NormalisableRange<float> (0.015625f, 4.0f), 0, false);
        trip->setBeatQuantisation (4);
        trip->setPlainValue (1.0f / 12.0f);
        addKnob ("Ratio", 0.0f, 0.95f, 0.5f, "", ":1", juce::Colour (0xffb080e0));
        auto* note = addKnob ("Root", 0.0f, 127.0f, 60.0f, "", {}, juce::Colour (0xffe070b0));
        note->setModeRange (pitchRangeMode, juce::NormalisableRange<float> (0.0f, 127.0f), 0, true);
        note->setPitchQuantisation (4095);
        note->setPlainValue (60.0f);
        // This colour has zero alpha. makeParam hands it to the value object unchanged but makes
        // displayColour opaque, so this knob shows how a parameter without a visible colour of its
        // own is drawn.
        addKnob ("Mix", 0.0f, 1.0f, 0.5f, "", {}, juce::Colour (0x00ffffff));
        auto* shape = addKnob ("Shape", 0.0f, 3.0f, 2.0f, "", {}, juce::Colour (0xffc0c060));
        // The range 0 to 3 has four whole steps, one for each label.
        shape->setValueLabels ({ "sine", "tri", "saw", "square" }, false);
        // Only the nine knobs added so far are in the list, so the state knobs added below do not
        // get this call.
        for (auto* k : knobs)
            k->getLabel().showValueFor (1000000);
        // This must run before more knobs are added, since layoutRow places everything from the
        // given index to the end of the list.
        layoutRow (knobs, 0, 30, 70, 78);

        addCaption ("States: learning (none / mapped), recording, modulated, narrowed range, inactive", 118);
        auto* learn = addKnob ("Learn", 0.0f, 1.0f, 0.6f, "", {}, juce::Colour (0xff4fa3e0));
        // This knob has no mapping when learning starts, while the next one gets its mapping
        // first, so the two learning states appear side by side.
        learn->startLearningMidi();
        auto* mapped = addKnob ("Mapped", 0.0f, 1.0f, 0.4f, "", {}, juce::Colour (0xff4fa3e0));
        // The event is channel 1, controller 7, value 64.
        mapped->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 64), juce::String ("dev")));
        mapped->startLearningMidi();
        auto* recording = addKnob ("Record", 0.0f, 1.0f, 0.7f, "", {}, juce::Colour (0xff8fd06a));
        recording->getValueObject()->recording = true;
        modulated = addKnob ("Wobble", 0.0f, 1.0f, 0.35f, "", {}, juce::Colour (0xffe0a040));
        // No modulator runs here, so both the live offset and the published one are written by
        // hand.
        modulated->getValueObject()->modulationOffset = 0.25f;
        modulated->getValueObject()->publishedOffset = 0.25f;
        // makeParam gave displayColour the same colour as the value object. A different one here
        // lets the two be told apart in the picture.
        modulated->displayColour = juce::Colour (0xffffd040);
        auto* narrow = addKnob ("Range", 0.0f, 100.0f, 40.0f, "%", {}, juce::Colour (0xffb080e0));
        // The full range stays 0 to 100, and the value 40 lies inside the narrowed part from 20 to
        // 70.
        narrow->setRange (20.0f, 70.0f);
        auto* inactive = addKnob ("Off", 0.0f, 1.0f, 0.5f, "", {}, juce::Colour (0xffd05a5a));
        inactive->setActive (false);
        // Index 9 is Learn, the first knob after the nine of the upper row.
        layoutRow (knobs, 9, 138, 70, 78);
        // Index 12 is Wobble: nine knobs in the first row, then Learn, Mapped and Record. Adding a
        // knob before it shifts this index.
        auto* wobble = knobs[12];
        // Feeds the trail a little over two sine periods, since 47 * 0.3 is about 14.1 radians.
        // The offsets swing between about -0.2 and 0.3.
        for (int i = 0; i < 48; ++i)
            wobble->advanceTrail (0.25f * std::sin ((float) i * 0.3f) + 0.05f, 0.0f);

        addCaption ("Bars, fader, switches, labels", 226);
        // Chance and Depth set no slider style. Only their proportions differ, one wide and one
        // tall.
        auto* bar = addSlider ("Chance", 0.0f, 100.0f, 65.0f, "%", juce::Colour (0xff4fa3e0));
        bar->setBounds (20, 250, 200, 28);
        auto* tall = addSlider ("Depth", 0.0f, 1.0f, 0.3f, "", juce::Colour (0xffe0a040));
        tall->setBounds (240, 250, 28, 110);
        auto* fader = addSlider ("Level", 0.0f, 1.0f, 0.7f, "", juce::Colour (0xff8fd06a));
        fader->style = juce::Slider::LinearHorizontal;
        fader->setBounds (20, 290, 200, 24);
        auto* vfader = addSlider ("Pan", 0.0f, 1.0f, 0.4f, "", juce::Colour (0xff8fd06a));
        vfader->style = juce::Slider::LinearVertical;
        vfader->setBounds (290, 250, 36, 110);
        // Freeze is made with value 0 and Hold with value 1, which shows a switch in both
        // positions. Whole numbers on a range of 0 to 1 leave just these two values.
        for (int i = 0; i < 2; ++i)
        {
            auto* s = addSlider (i == 0 ? "Freeze" : "Hold", 0.0f, 1.0f, (float) i, "", juce::Colour (0xffd05a5a));
            s->getParam()->getValueObject()->wholeNumbers = true;
            s->setBounds (350 + i * 50, 250, 40, 40);
        }
        auto* small = addSlider ("Steps", 1.0f, 16.0f, 8.0f, "", juce::Colour (0xffb080e0));
        small->labelOnly = true;
        small->setBounds (20, 330, 80, 14);
        auto* stacked = addSlider ("Rate", 0.0f, 20.0f, 4.5f, "Hz", juce::Colour (0xffb080e0));
        stacked->labelOnly = true;
        stacked->setBounds (120, 322, 50, 30);

        addCaption ("Level meter with its fader, and an XY graph", 370);
        meter.setName ("Out");
        meter.setParameter (&volume, true);
        volume.setPlainValue (0.0f);
        // Fixed levels replace audio: channel 0 reads 0.5 with a peak of 0.7, and any other
        // channel reads 0.9 with a peak of 1.0, so the two sides differ.
        meter.rmsSource = [] (int channel) { return channel == 0 ? 0.5f : 0.9f; };
        meter.peakSource = [] (int channel) { return channel == 0 ? 0.7f : 1.0f; };
        addAndMakeVisible (meter);
        meter.setBounds (20, 396, 34, 200);
        for (int i = 0; i < 5; ++i)
            meter.repaint();

        xParam.setPlainValue (0.45f);
        yParam.setPlainValue (0.7f);
        // Only the x parameter gets an offset, so the picture has one modulated axis and one plain
        // axis.
        xParam.getValueObject()->publishedOffset = 0.15f;
        xParam.displayColour = juce::Colour (0xff4fa3e0);
        yParam.displayColour = juce::Colour (0xffe0a040);
        graph.setAxisParams (&xParam, &yParam);
        // The panel is never put on the desktop, so its children have no window peer to paint
        // into.
        graph.getCanvas().paintWithoutPeer = true;
        addAndMakeVisible (graph);
        graph.setBounds (80, 396, 300, 200);
        // The canvas shows a frame one paint after rendering it.
        juce::Image warmUp (juce::Image::ARGB, 300, 200, true);
        // The image has the size of the graph's bounds, and what is drawn into it is thrown away.
        // It has to come after the axis parameters and bounds are set, so that the prepared frame
        // shows them.
        juce::Graphics warmUpGraphics (warmUp);
        graph.getCanvas().paintFrame (warmUpGraphics);

        addCaption ("Parameter editor", 226, 540);
        editorParam.setUnits ("Hz");
        // Narrower than the 20 to 20000 the parameter was made with. The editor member was
        // constructed before this body ran, when the parameter had no units or mappings yet.
        editorParam.setRange (200.0f, 8000.0f);
        editorParam.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 74, 64), juce::String ("dev")));
        editorParam.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (2, 11, 64), juce::String ("dev")));
        // The message has the channel and controller of the second mapping, so one mapping is fine
        // and the other is not.
        editorParam.setFine (juce::MidiMessage::controllerEvent (2, 11, 64), true);
        addAndMakeVisible (editor);
        editor.setBounds (540, 250, 420, 330);
    }

    Caption* addCaption (const juce::String& text, int y, int x = 10)
    {
        auto* c = captions.add (new Caption (text));
        addAndMakeVisible (c);
        c->setBounds (x, y, 600, 18);
        return c;
    }

    // The parameter is owned by params and lives as long as the panel. displayColour is always
    // made opaque, even if the given colour is transparent.
    MidiParam* makeParam (const juce::String& name, float lo, float hi, float value, const juce::String& units, juce::Colour colour)
    {
        auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (lo, hi)));
        p->setUnits (units);
        p->getValueObject()->setColour (colour, true);
        p->displayColour = colour.withAlpha (1.0f);
        p->setPlainValue (value);
        return p;
    }

    // Returns the parameter, not the knob, so callers can go on configuring it. The knob has no
    // bounds until layoutRow reaches it.
    MidiParam* addKnob (const juce::String& name, float lo, float hi, float value, const juce::String& units,
                        const juce::String& prefix, juce::Colour colour)
    {
        auto* p = makeParam (name, lo, hi, value, units, colour);
        p->valuePrefix = prefix;
        auto* k = knobs.add (new ZV_Slider (p));
        addAndMakeVisible (k);
        return p;
    }

    // Returns the slider, and the caller must set its bounds. It goes into a separate list so that
    // the knob indices used for the rows stay unaffected.
    ZV_Slider* addSlider (const juce::String& name, float lo, float hi, float value, const juce::String& units, juce::Colour colour)
    {
        auto* s = others.add (new ZV_Slider (makeParam (name, lo, hi, value, units, colour)));
        addAndMakeVisible (s);
        return s;
    }

    // The knob at index from lands at x = 20 and each later one w + 8 further right. Wobble, index
    // 12 in a row from 9, gets 20 + 3 * 78 = 254.
    void layoutRow (juce::OwnedArray<ZV_Slider>& row, int from, int y, int w, int h)
    {
        for (int i = from; i < row.size(); ++i)
            row[i]->setBounds (20 + (i - from) * (w + 8), y, w, h);
    }

    void paint (juce::Graphics& g) override { g.fillAll (style.findColour (StyleSheet::backgroundColourId)); }

    // Only referenced, so the style must outlive the panel.
    StyleSheet& style;
    juce::OwnedArray<Caption> captions;
    // Declared before the sliders because members are destroyed in reverse order, so each slider
    // goes before the parameter it points to. The same holds for volume and meter, the axis
    // parameters and graph, and editorParam and editor.
    juce::OwnedArray<MidiParam> params;
    juce::OwnedArray<ZV_Slider> knobs, others;
    MidiParam* modulated = nullptr;
    MidiParam volume { "Volume", juce::NormalisableRange<float> (-80.0f, 6.0f) };
    AudioLevelIndicator meter { nullptr, "Out" };
    MidiParam xParam { "Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam yParam { "Resonance", juce::NormalisableRange<float> (0.0f, 1.0f) };
    ResponseCurveGraph graph;
    MidiParam editorParam { "Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f) };
    ParameterEditor editor { &editorParam };
};

/** Knobs in link mode: plain, linked, hovered-like link colour, and one that cannot take an
    audio-rate modulator. */
struct LinkPanel : juce::Component
{
    explicit LinkPanel (StyleSheet& s) : style (s)
    {
        setSize (340, 100);
        const juce::Colour colours[] = { juce::Colour (0xff4fa3e0), juce::Colour (0xffe0a040), juce::Colour (0xff8fd06a) };
        for (int i = 0; i < 3; ++i)
        {
            auto* p = params.add (new MidiParam (juce::String ("Link ") + juce::String (i + 1), juce::NormalisableRange<float> (0.0f, 1.0f)));
            p->getValueObject()->setColour (colours[i], true);
            p->displayColour = colours[i];
            // The three knobs stand at about 0.3, 0.6 and 0.9.
            p->setPlainValue (0.3f * (float) (i + 1));
            auto* k = knobs.add (new ZV_Slider (p));
            addAndMakeVisible (k);
            k->setBounds (20 + i * 100, 10, 70, 78);
        }
        // Only the middle knob counts as linked. The count is set by hand, with no link object
        // behind it.
        params[1]->getValueObject()->linkCount = 1;
    }
    void paint (juce::Graphics& g) override { g.fillAll (style.findColour (StyleSheet::backgroundColourId)); }
    StyleSheet& style;
    juce::OwnedArray<MidiParam> params;
    juce::OwnedArray<ZV_Slider> knobs;
};

// The name ends up in the picture files and the test names; the seed is an ARGB colour.
struct Theme { const char* name; juce::uint32 seed; };
} // namespace

class ControlsGallery : public ::testing::TestWithParam<Theme> {};

// The checks only catch blank pictures and link states that look alike. Whether the controls are
// legible has to be judged from the saved files.
TEST_P (ControlsGallery, DrawsEveryControlLegibly)
{
    // Declared first so that the style outlives both panels, which hold a reference to it.
    uitest::ScopedDefaultStyle scoped;
    scoped.style.setSeedColour (juce::Colour (GetParam().seed));
    const juce::String theme (GetParam().name);

    ControlsPanel panel (scoped.style);
    const auto picture = panel.createComponentSnapshot (panel.getLocalBounds());
    EXPECT_FALSE (uitest::isBlank (picture));
    savePicture (picture, "ui-controls-" + theme + ".png");

    // A knob at 0 and at 1 draws frame 0 and frame 127 of the shared body.
    auto* knob = panel.knobs[0];
    // The panel's picture is already saved, so moving Cutoff to the bottom of its range does not
    // change it.
    knob->getParam()->setNormalisedValue (0.0f, true, 0.0);
    EXPECT_FALSE (uitest::isBlank (uitest::render (*knob)));

    auto shared = MySharedData::getInstance();
    LinkPanel links (scoped.style);
    // Link mode is shared state that reaches beyond this test, so it is switched off again once
    // both pictures are taken.
    shared->linkModeActive = true;
    const auto linkPicture = links.createComponentSnapshot (links.getLocalBounds());
    AutoMod audio (8);
    // The first picture had no linking modulator, and this one does. The pointer refers to a local
    // object and must be cleared before that goes out of scope.
    shared->linkingMod = &audio;
    const auto blocked = links.createComponentSnapshot (links.getLocalBounds());
    shared->linkingMod = nullptr;
    shared->linkModeActive = false;

    // Room for the two 340 by 100 pictures, one above the other.
    juce::Image both (juce::Image::ARGB, 340, 200, true);
    {
        // The inner scope ends the drawing context before the image is saved.
        juce::Graphics g (both);
        g.drawImageAt (linkPicture, 0, 0);
        g.drawImageAt (blocked, 0, 100);
    }
    savePicture (both, "ui-controls-link-" + theme + ".png");
    EXPECT_FALSE (uitest::sameImages (linkPicture, blocked));
    testsupport::pumpMessages (10);
}

// The last argument turns the theme name into the test's suffix, so names must be unique and hold
// only characters allowed in test names.
INSTANTIATE_TEST_SUITE_P (Themes, ControlsGallery,
                          ::testing::Values (Theme { "light", 0xffb8c8d8 }, Theme { "dark", 0xff1c2c38 }),
                          [] (const auto& info) { return std::string (info.param.name); });
