// Value texts, typed entry, mouse mappings, the parameter menu and the knob's bookkeeping.
#include "ui/KnobImages.h"
#include "ui/ParameterValueText.h"
#include "ui/ZV_Slider.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/ParameterValueObject.h"
#include "ui/StyleSheet.h"
#include "ScreenGrab.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
// The range decides the text only for semitone values, so the other cases share this one and the
// semitone test brings its own ranges.
const juce::NormalisableRange<float> unitRange (0.0f, 1.0f);

// One row of the format table. The members stand in the order of the arguments of
// ValueText::format, so the rows can be written as plain brace lists.
struct TextCase
{
    float value;
    const char* units;
    const char* prefix;
    // 0 leaves a measure value as a decimal: 0.25 reads "0.25 meas" with 0 but "1/4 " with 3.
    // Index 2 gives dotted and 4 triplet texts in the rows below.
    int beatIndex;
    const char* expected;
};

/** A mouse event dragged from `down` to `now` with the given keys. */
juce::MouseEvent dragEvent (juce::Component& c, juce::Point<float> down, juce::Point<float> now,
                            juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    // Press and event share one time and a click count of 1. The press point goes in separately,
    // so the offset from the drag start is `now` minus `down`. The last argument marks the event
    // as a drag only if the two points differ; equal points make a plain click.
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), now, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, t, down, t, 1, down != now);
}

/** Every item id of a menu and its submenus. */
void collectIds (const juce::PopupMenu& menu, std::vector<int>& ids)
{
    // The iterator stays on one level, so submenus are walked by recursion. The id of an item that
    // opens a submenu is not collected, nor is 0, which JUCE keeps for "nothing chosen".
    // Duplicates stay in the list, because the collision test looks for them.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            collectIds (*item.subMenu, ids);
        else if (item.itemID != 0)
            ids.push_back (item.itemID);
    }
}

// Searches submenus too and returns the first item whose text matches exactly, or null. The
// pointer leads into `menu`, so it is good only while that menu is alive and unchanged.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}
} // namespace

//==============================================================================
TEST (ValueText, FormatsEachKindOfValue)
{
    // The bytes are UTF-8, so they go through CharPointer_UTF8; the plain String constructor
    // expects ASCII.
    const juce::String micro (juce::CharPointer_UTF8 ("\xc2\xb5s"));
    // The space between number and unit stays even when there is no unit, hence "0.50 ". With ":1"
    // the value v reads as 1 / (1 - v), so 0.5 gives 2.0:1. With "1/" it reads as one over 1 / v,
    // so 0.125 gives 1/8, and the sign moves to the front. 0.9995 must round up to "1 " and not
    // show as "1.00 ".
    const TextCase cases[] = {
        { 0.5f, "", "", 0, "0.50 " },
        { 2500.0f, "Hz", "", 0, "2.5 kHz" },
        { 440.0f, "Hz", "", 0, "440 Hz" },
        { 1500.0f, "ms", "", 0, "1.5 s" },
        { 0.005f, "ms", "", 0, "5 " },            // checked below with the micro sign
        { -3.7f, "dB", "", 0, "-3.7 dB" },
        { 12.34f, "dB", "", 0, "12 dB" },
        { 5.04f, "%", "", 0, "5 %" },
        { 0.25f, "meas", "", 3, "1/4 " },
        { 0.375f, "meas", "", 2, "1/4 dot" },
        { 1.0f / 12.0f, "meas", "", 4, "1/8 trip" },
        { 2.0f, "meas", "", 3, "2 meas" },
        { 0.25f, "meas", "", 0, "0.25 meas" },
        { 0.5f, "", ":1", 0, "2.0:1 " },
        { 0.125f, "", "1/", 0, "1/8 " },
        { -0.25f, "", "1/", 0, "-1/4 " },
        { 0.9995f, "", "", 0, "1 " },
    };
    for (const auto& c : cases)
    {
        auto expected = juce::String (c.expected);
        // Only the row with 0.005 ms meets both conditions: it is 5 microseconds. The limit on the
        // value keeps the 1500 ms row, which reads in seconds, out of this.
        if (juce::String (c.units) == "ms" && c.value < 0.01f)
            expected = "5 " + micro;
        EXPECT_EQ (ValueText::format (c.value, c.units, c.prefix, c.beatIndex, unitRange), expected)
            << c.value << " " << c.units << " " << c.prefix;
    }

    // Zero is also below the microsecond limit but must keep its "ms".
    EXPECT_EQ (ValueText::format (0.0f, "ms", "", 0, unitRange), "0 ms");
    // A value of 1 would make the ratio 1 / (1 - 1), so an infinity sign stands in for the
    // division.
    EXPECT_EQ (ValueText::format (1.0f, "", ":1", 0, unitRange), juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e:1 ")));
    // NaN fails every ordered comparison, so no threshold can place it; it has to be caught on its
    // own.
    EXPECT_EQ (ValueText::format (std::numeric_limits<float>::quiet_NaN(), "Hz", "", 0, unitRange), "-");
}

TEST (ValueText, SemitonesOfAWideRangeReadAsNoteNames)
{
    // The units are the same and only the span differs. Over 0 to 127 a value is a key, with 60 as
    // C4 and black keys spelled as flats; over -24 to 24 it is a shift and stays a number.
    const juce::NormalisableRange<float> notes (0.0f, 127.0f), pitch (-24.0f, 24.0f);
    EXPECT_EQ (ValueText::format (60.0f, "semis", "", 0, notes), "C4");
    EXPECT_EQ (ValueText::format (61.0f, "semis", "", 0, notes), "Db4");
    EXPECT_EQ (ValueText::format (7.0f, "semis", "", 0, pitch), "7 semis");
}

TEST (ValueText, ParameterTextUsesLabelsUnitsAndWholeNumbers)
{
    // forParam takes units and range from the parameter itself, so 2500 with "Hz" must read as it
    // does in the format table. A null parameter gives an empty text and no crash.
    MidiParam cutoff ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    cutoff.setUnits ("Hz");
    cutoff.setPlainValue (2500.0f);
    EXPECT_EQ (ValueText::forParam (&cutoff), "2.5 kHz");
    EXPECT_EQ (ValueText::forParam (nullptr), "");

    // Four labels over 0 to 3 fall on the whole numbers, so 2 picks the third label.
    MidiParam shape ("Shape", juce::NormalisableRange<float> (0.0f, 3.0f));
    shape.setValueLabels ({ "sine", "tri", "saw", "square" }, false);
    shape.setPlainValue (2.0f);
    EXPECT_EQ (ValueText::forParam (&shape), "saw");

    // With one label there is no step between labels to divide by, and the top of the range must
    // still give index 0 and not run past the list.
    MidiParam single ("Single", juce::NormalisableRange<float> (0.0f, 1.0f));
    single.setValueLabels ({ "only" }, false);
    single.setPlainValue (1.0f);
    EXPECT_EQ (ValueText::forParam (&single), "only");

    MidiParam repeats ("Repeats", juce::NormalisableRange<float> (0.0f, 16.0f));
    // The value 3.4 is set before the quantisation, so the text has to come out whole even for a
    // value that went in unrounded.
    repeats.setPlainValue (3.4f);
    repeats.setBeatQuantisation (6); // "all ints"
    EXPECT_EQ (ValueText::forParam (&repeats), "3 ");
}

//==============================================================================
TEST (TypedEntry, OnlyWholeNumbersAreAccepted)
{
    // Several of these begin with a valid number or are numbers to the C library ("1e5", "12k",
    // "1-2", "inf", "nan"). The whole text has to match, not just its start.
    const char* rejected[] = { "", " ", "-", ".", "-.", "1.2.3", "1-2", "abc", "1e5", "12k", "--1", "inf", "nan" };
    for (auto* text : rejected)
        EXPECT_FALSE (ValueText::parseNumber (text).has_value()) << "'" << text << "'";

    // Blanks around the number are dropped, and digits on one side of the point are enough. The
    // fallback of -999 equals none of the expected values, so a refused text cannot pass.
    const std::pair<const char*, double> accepted[] = { { "1", 1.0 }, { "-2.5", -2.5 }, { ".5", 0.5 }, { "3.", 3.0 }, { " 7 ", 7.0 } };
    for (auto& [text, value] : accepted)
        EXPECT_EQ (ValueText::parseNumber (text).value_or (-999.0), value) << text;
}

TEST (TypedEntry, ValuesAreClampedAndRatiosNeverDivideByZero)
{
    // Numbers outside the range are pulled to its nearest end, while a text that is no number
    // gives no value at all. The fallback 0 differs from both limits, so it cannot hide a refusal.
    MidiParam gain ("Gain", juce::NormalisableRange<float> (-80.0f, 6.0f));
    EXPECT_EQ (ValueText::parseTypedValue ("12", gain).value_or (0.0f), 6.0f);
    EXPECT_EQ (ValueText::parseTypedValue ("-200", gain).value_or (0.0f), -80.0f);
    EXPECT_FALSE (ValueText::parseTypedValue ("-", gain).has_value());

    // A typed ratio n is stored as 1 - 1 / n, so 4 becomes 0.75. Zero has no such value and is
    // refused before the division, not clamped; "-0" parses to a number equal to zero and has to
    // go the same way.
    MidiParam ratio ("Ratio", juce::NormalisableRange<float> (0.0f, 0.99f));
    ratio.valuePrefix = ":1";
    EXPECT_FALSE (ValueText::parseTypedValue ("0", ratio).has_value());
    EXPECT_FALSE (ValueText::parseTypedValue ("-0", ratio).has_value());
    EXPECT_FLOAT_EQ (ValueText::parseTypedValue ("4", ratio).value_or (0.0f), 0.75f);

    // The slider reports whether it took the text. A refused entry must leave the parameter at
    // -10.
    ZV_Slider slider (&gain);
    gain.setPlainValue (-10.0f);
    EXPECT_FALSE (slider.applyTypedText ("."));
    EXPECT_FLOAT_EQ (gain.getPlainValue(), -10.0f);
    EXPECT_TRUE (slider.applyTypedText ("3"));
    EXPECT_NEAR (gain.getPlainValue(), 3.0f, 1.0e-4f);
}

TEST (LabelList, ChoicesMapToValuesAndOneLabelNeverDivides)
{
    // Menu items count from 1, so the proportion is (item - 1) / (count - 1): item 3 of 5 gives 2
    // / 4 = 0.5. A single label would make the divisor zero and is fixed at 0. labelIndexFor goes
    // the other way and counts from 0.
    EXPECT_EQ (ValueText::proportionForLabelItem (1, 1), 0.0f);
    EXPECT_EQ (ValueText::proportionForLabelItem (3, 5), 0.5f);
    EXPECT_EQ (ValueText::labelIndexFor (1.0f, 1), 0);
    // "off" stands for 0 and a fraction for its quotient. A zero divisor or a plain word yields no
    // value.
    EXPECT_EQ (ValueText::valueOfLabel ("off").value_or (-1.0f), 0.0f);
    EXPECT_EQ (ValueText::valueOfLabel ("1/8").value_or (-1.0f), 0.125f);
    EXPECT_FALSE (ValueText::valueOfLabel ("1/0").has_value());
    EXPECT_FALSE (ValueText::valueOfLabel ("fast").has_value());

    MidiParam one ("One", juce::NormalisableRange<float> (0.0f, 1.0f));
    one.setValueLabels ({ "only" }, false);
    // Starts away from 0 so that the choice below has a visible effect: the only label maps to
    // proportion 0.
    one.setPlainValue (0.7f);
    ZV_Slider slider (&one);
    slider.applyLabelChoice (1);
    EXPECT_EQ (one.getPlainValue(), 0.0f);
    slider.applyLabelChoice (0); // dismissed
    EXPECT_EQ (one.getPlainValue(), 0.0f);

    MidiParam rate ("Rate", juce::NormalisableRange<float> (0.0f, 1.0f));
    // With `true` the labels are read as values, not as even steps. Item 2 is "1/4" and sets 0.25;
    // by position it would be (2 - 1) / (3 - 1) = 0.5.
    rate.setValueLabels ({ "off", "1/4", "1/2" }, true);
    ZV_Slider rateSlider (&rate);
    rateSlider.applyLabelChoice (2);
    EXPECT_FLOAT_EQ (rate.getPlainValue(), 0.25f);
}

//==============================================================================
TEST (DragMapping, DistancesShapesAndFineDrag)
{
    using M = ZV_Slider::DragMapping;
    // A drawn-out shape makes a bar along its longer side, and a nearly square one a knob. The
    // last argument keeps a wide control a knob. A linear style overrules both: 80 x 60 with the
    // flag set is still a vertical bar.
    EXPECT_EQ (ZV_Slider::mappingFor (50, 50, juce::Slider::RotaryHorizontalVerticalDrag, false), M::knob);
    EXPECT_EQ (ZV_Slider::mappingFor (100, 50, juce::Slider::RotaryHorizontalVerticalDrag, false), M::horizontalBar);
    EXPECT_EQ (ZV_Slider::mappingFor (100, 50, juce::Slider::RotaryHorizontalVerticalDrag, true), M::knob);
    EXPECT_EQ (ZV_Slider::mappingFor (30, 60, juce::Slider::RotaryHorizontalVerticalDrag, false), M::verticalBar);
    EXPECT_EQ (ZV_Slider::mappingFor (80, 60, juce::Slider::LinearVertical, true), M::verticalBar);

    // Knob rows fill in only the drag offset and bar rows only the pointer position, because each
    // mapping depends on one of them.
    struct Case { M mapping; juce::Point<float> pos; juce::Point<int> offset; float start; bool fine; float expected; };
    // 300 pixels cover a knob's full range, with right and up both adding. In the 200 x 100
    // control a horizontal bar at x = 100 gives 0.5, and a vertical one at y = 25 gives 1 - 0.25 =
    // 0.75. Fine mode moves a tenth of the way from the start value: 0.2 + 0.1 * (0.5 - 0.2) =
    // 0.23. Results are clamped, so 0.5 less two full ranges ends at 0.
    const Case cases[] = {
        { M::knob, {}, { 300, 0 }, 0.0f, false, 1.0f },
        { M::knob, {}, { 0, -300 }, 0.0f, false, 1.0f },
        { M::knob, {}, { 150, 0 }, 0.0f, false, 0.5f },
        { M::knob, {}, { 300, 0 }, 0.0f, true, 0.1f },
        { M::knob, {}, { -600, 0 }, 0.5f, false, 0.0f },
        { M::horizontalBar, { 100.0f, 0.0f }, {}, 0.2f, false, 0.5f },
        { M::horizontalBar, { 100.0f, 0.0f }, {}, 0.2f, true, 0.23f },
        { M::horizontalBar, { 500.0f, 0.0f }, {}, 0.2f, false, 1.0f },
        { M::verticalBar, { 0.0f, 25.0f }, {}, 0.0f, false, 0.75f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ZV_Slider::dragValue (c.mapping, c.pos, c.offset, 200, 100, c.start, c.fine), c.expected, 1.0e-5f);
}

struct SliderFixture : ::testing::Test
{
    // At 60 x 70 the slider is close enough to square to be dragged as a knob; the test for a wide
    // slider sets its own size.
    SliderFixture() { slider.setSize (60, 70); }
    // Declared before the slider, which is built with its address, and so also destroyed after it.
    MidiParam param { "Drive", juce::NormalisableRange<float> (0.0f, 10.0f) };
    ZV_Slider slider { &param };
};

TEST_F (SliderFixture, DragAndFineDragMoveTheKnobInOneGesture)
{
    const juce::Point<float> press (30.0f, 30.0f);
    slider.mouseDown (uitest::mouseAt (slider, press));
    // The gesture is open from press to release, and the parameter counts as last touched from the
    // press, before any value has changed.
    EXPECT_TRUE (param.isInGesture());
    EXPECT_EQ (MySharedData::getInstance()->lastTouchedParam.get(), &param);
    // 150 of 300 pixels is half the range, and half of 0 to 10 is 5.
    slider.mouseDrag (dragEvent (slider, press, press + juce::Point<float> (150.0f, 0.0f)));
    EXPECT_NEAR (param.getPlainValue(), 5.0f, 1.0e-3f);
    // The offsets add up: 150 right and 150 up make 300, a full range, of which Shift leaves a
    // tenth. It counts from the value at the press (0), not from the 5 reached on the way, so the
    // result is 1.
    slider.mouseDrag (dragEvent (slider, press, press + juce::Point<float> (150.0f, -150.0f),
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    EXPECT_NEAR (param.getPlainValue(), 1.0f, 1.0e-3f); // a tenth of the full range
    slider.mouseUp (dragEvent (slider, press, press + juce::Point<float> (150.0f, -150.0f)));
    EXPECT_FALSE (param.isInGesture());
}

TEST_F (SliderFixture, AltClickResetsToTheDefaultAndSwitchesToggle)
{
    // The default is given as a proportion here: 0.3 of 0 to 10 is the 3.0 expected after the
    // reset.
    param.setDefaultValue (0.3f, true);
    param.setPlainValue (9.0f);
    // No release follows, so the reset must not leave a gesture open.
    slider.mouseDown (uitest::mouseAt (slider, { 30.0f, 30.0f },
                                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)));
    EXPECT_NEAR (param.getPlainValue(), 3.0f, 1.0e-3f);
    EXPECT_FALSE (param.isInGesture());

    MidiParam power ("Power", juce::NormalisableRange<float> (0.0f, 1.0f));
    // Whole numbers over 0 to 1 leave two values, which is what turns the slider into a switch.
    power.getValueObject()->wholeNumbers = true;
    ZV_Slider toggle (&power);
    toggle.setSize (40, 40);
    EXPECT_TRUE (toggle.isSwitch());
    toggle.mouseDown (uitest::mouseAt (toggle, { 10.0f, 10.0f }));
    EXPECT_EQ (power.getPlainValue(), 1.0f);
    // A knob would follow this pull of 190 pixels downwards to 0. A switch acts on the press alone
    // and ignores it.
    toggle.mouseDrag (dragEvent (toggle, { 10.0f, 10.0f }, { 10.0f, 200.0f }));
    EXPECT_EQ (power.getPlainValue(), 1.0f);
    toggle.mouseUp (uitest::mouseAt (toggle, { 10.0f, 10.0f }));
    toggle.mouseDown (uitest::mouseAt (toggle, { 10.0f, 10.0f }));
    EXPECT_EQ (power.getPlainValue(), 0.0f);
}

TEST_F (SliderFixture, AWideSliderMapsTheClickAbsolutely)
{
    // 200 x 40 is a horizontal bar, so the press itself sets the value without a drag: 100 / 200
    // of 0 to 10 is 5.
    slider.setSize (200, 40);
    slider.mouseDown (uitest::mouseAt (slider, { 100.0f, 20.0f }));
    EXPECT_NEAR (param.getPlainValue(), 5.0f, 1.0e-3f);
    slider.mouseUp (uitest::mouseAt (slider, { 100.0f, 20.0f }));
}

TEST (ZV_Slider, AnUnboundOrDeadParameterLeavesTheSliderInert)
{
    // Held by a pointer so that it can be destroyed while the slider is still alive. The slider
    // must then report null, and mouse events and painting must cope without a parameter.
    auto param = std::make_unique<MidiParam> ("Temp", juce::NormalisableRange<float> (0.0f, 1.0f));
    ZV_Slider slider (param.get());
    slider.setSize (50, 50);
    param.reset();
    EXPECT_EQ (slider.getParam(), nullptr);
    slider.mouseDown (uitest::mouseAt (slider, { 10.0f, 10.0f }));
    slider.mouseUp (uitest::mouseAt (slider, { 10.0f, 10.0f }));
    EXPECT_FALSE (uitest::isBlank (uitest::render (slider))); // the empty plate
}

TEST (ZV_Slider, TheTrailRecordsFreezesAndFades)
{
    MidiParam param ("Mod", juce::NormalisableRange<float> (0.0f, 1.0f));
    ZV_Slider slider (&param);
    // Each call adds one pair of offsets. The upper one grows with i, so a recorded value tells
    // which call it came from.
    for (int i = 0; i < 60; ++i)
        EXPECT_TRUE (slider.advanceTrail (0.1f + 0.001f * (float) i, -0.05f));
    EXPECT_EQ (slider.getLiveTrail().count, 60);

    // Offsets of zero end the modulation: the live trail is frozen with only its newest 48
    // entries. Of 60 entries the first 12 drop out, so index 0 holds the one from i = 12 and index
    // 47 the one from i = 59.
    EXPECT_TRUE (slider.advanceTrail (0.0f, 0.0f));
    const auto& frozen = slider.getFrozenTrail();
    ASSERT_EQ (frozen.count, ZV_Slider::Trail::length);
    EXPECT_FLOAT_EQ (frozen.maxOffsets[0], 0.1f + 0.001f * 12.0f); // oldest of the last 48 first
    EXPECT_FLOAT_EQ (frozen.maxOffsets[47], 0.1f + 0.001f * 59.0f);
    EXPECT_EQ (frozen.fade, 1.0f);

    int ticks = 0;
    // Each further call multiplies the fade by 0.9, and the trail is emptied once it falls below
    // 0.001: about 0.00106 after 65 calls, 0.00095 after 66. The limit of 200 turns a trail that
    // never fades into a failure instead of an endless loop.
    while (slider.getFrozenTrail().count > 0 && ticks < 200)
    {
        slider.advanceTrail (0.0f, 0.0f);
        ++ticks;
    }
    EXPECT_EQ (ticks, 66); // 0.9 ^ 66 < 0.001 <= 0.9 ^ 65
    EXPECT_FALSE (slider.advanceTrail (0.0f, 0.0f));
}

TEST (KnobImages, FrameIndexAndAngle)
{
    // There are 128 frames, so 1 must land on index 127 and not one past the end. Cutting off 0.5
    // * 127 = 63.5 would give 63, which is not accepted. NaN needs its own answer, since
    // converting it to an integer is undefined.
    EXPECT_EQ (KnobImages::frameIndexFor (0.0f), 0);
    EXPECT_EQ (KnobImages::frameIndexFor (1.0f), 127);
    EXPECT_EQ (KnobImages::frameIndexFor (0.5f), 64);
    EXPECT_EQ (KnobImages::frameIndexFor (std::numeric_limits<float>::quiet_NaN()), 0);
    // The knob starts at 225 degrees and sweeps 270.
    EXPECT_NEAR (KnobImages::angleFor (0.0f), juce::MathConstants<float>::pi * 1.25f, 1.0e-6f);
    EXPECT_NEAR (KnobImages::angleFor (1.0f) - KnobImages::angleFor (0.0f), juce::MathConstants<float>::pi * 1.5f, 1.0e-6f);
    for (int layer = 0; layer < KnobImages::numLayers; ++layer)
    {
        auto drawable = KnobImages::parse (layer);
        ASSERT_NE (drawable, nullptr) << layer;
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty()) << layer;
    }
    EXPECT_EQ (SharedKnobCache::getInstance(), SharedKnobCache::getInstance());
}

//==============================================================================
struct MenuFixture : ::testing::Test
{
    MenuFixture()
    {
        // The members already exist when this body runs, so the mode ranges can be added here. The
        // tests switch the parameter between the pitch and beat modes.
        slider.setSize (60, 70);
        param.setModeRange (pitchRangeMode, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, true);
        param.setModeRange (beatRangeMode, juce::NormalisableRange<float> (0.015625f, 4.0f), 0, false);
    }
    MidiParam param { "Pitch", juce::NormalisableRange<float> (-24.0f, 24.0f) };
    ZV_Slider slider { &param };
};

TEST_F (MenuFixture, IdsNeverCollideEvenWithManyMappings)
{
    for (int cc = 0; cc < 12; ++cc)
        param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20 + cc, 64), juce::String ("dev")));
    // If mappings had been merged or refused, the id checks below would prove little, so the count
    // is settled first.
    ASSERT_EQ (param.getMappings().size(), 12);

    const auto menu = ZV_Slider::createParameterMenu (&param, false);
    std::vector<int> ids;
    collectIds (menu, ids);
    // A set drops repeats, so a smaller size than the list's means that two rows share an id.
    const std::set<int> unique (ids.begin(), ids.end());
    EXPECT_EQ (unique.size(), ids.size());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (unique.count (ZV_Slider::learnMappingBase + i), 1u) << i;
    // The larger ids are a base plus a value: 40000 plus the pitch mask, 50000 plus the beat
    // index, 60000 plus the base key from 0 to 11. The handler takes them apart again, so the
    // blocks must not overlap.
    for (int id : { 11, 12, 13, 221, 222, 223, 40001, 41257, 50000, 50006, 60000, 60011 })
        EXPECT_EQ (unique.count (id), 1u) << id;

    // Choosing any mapping row changes nothing.
    param.setPlainValue (3.0f);
    // These ids must not reach the handler's other branches, such as inverting or the debug view,
    // nor remove a mapping.
    for (int i = 0; i < 12; ++i)
        ZV_Slider::handleParameterMenuResult (ZV_Slider::learnMappingBase + i, &slider);
    EXPECT_FALSE (param.isOrientationInverted());
    EXPECT_EQ (param.getMappings().size(), 12);
    EXPECT_FALSE (param.getValueObject()->debugView);
}

TEST_F (MenuFixture, EntriesTitlesAndTicks)
{
    const auto menu = ZV_Slider::createParameterMenu (&param, false);
    // The iterator starts before the first item, so next() has to succeed before getItem() may be
    // used.
    juce::PopupMenu::MenuItemIterator first (menu);
    ASSERT_TRUE (first.next());
    EXPECT_EQ (first.getItem().text, "Learn");
    EXPECT_NE (findItem (menu, "Beat Quantization"), nullptr);
    EXPECT_NE (findItem (menu, "Pitch Quantization"), nullptr);
    EXPECT_NE (findItem (menu, "Base Key"), nullptr);

    param.setPitchQuantisation (1257);
    // The current mask is passed in directly, and exactly one scale may carry the tick.
    const auto ticked = ZV_Slider::createQuantisationMenu (1257, true);
    std::vector<juce::String> tickedNames;
    for (juce::PopupMenu::MenuItemIterator it (ticked); it.next();)
        if (it.getItem().isTicked)
            tickedNames.push_back (it.getItem().text);
    ASSERT_EQ (tickedNames.size(), 1u);
    EXPECT_EQ (tickedNames[0], "min blue");

    const auto beat = ZV_Slider::createQuantisationMenu (0, false);
    std::vector<int> beatIds;
    collectIds (beat, beatIds);
    // Index 1 has no row in this menu. Comparing vectors checks the order of the rows as well.
    EXPECT_EQ (beatIds, (std::vector<int> { 50000, 50002, 50003, 50004, 50005, 50006 }));

    MidiParam crossfade ("Crossfade", juce::NormalisableRange<float> (0.0f, 1.0f));
    crossfade.setInverted (true);
    const auto hamster = ZV_Slider::createParameterMenu (&crossfade, false);
    // Points into `hamster`, which therefore has to outlive the checks on it.
    auto* item = findItem (hamster, "Hamster Style (inverted)");
    ASSERT_NE (item, nullptr);
    EXPECT_TRUE (item->isTicked);
    EXPECT_EQ (findItem (hamster, "Quantization"), nullptr);

    // With `true` a row with id 1111 comes first, ahead of "Learn".
    const auto staff = ZV_Slider::createParameterMenu (&param, true);
    juce::PopupMenu::MenuItemIterator top (staff);
    ASSERT_TRUE (top.next());
    EXPECT_EQ (top.getItem().itemID, 1111);
}

TEST_F (MenuFixture, ResultsActOnTheParameter)
{
    // 41257 - 40000 is the mask 1257. Choosing it also changes the units to semitones, and the
    // beat choice further down changes them to measures.
    ZV_Slider::handleParameterMenuResult (41257, &slider);
    EXPECT_EQ (param.getValueObject()->pitchMask, 1257);
    EXPECT_EQ (param.getUnits(), "semis");

    // The key is kept in the block of the pitch mode, so it is read from there and not from the
    // parameter as a whole.
    ZV_Slider::handleParameterMenuResult (60000 + 7, &slider);
    EXPECT_EQ (param.getValueObject()->getBlock (pitchRangeMode).baseKey, 7);

    ZV_Slider::handleParameterMenuResult (50003, &slider);
    EXPECT_EQ (param.getValueObject()->beatIndex, 3);
    EXPECT_EQ (param.getUnits(), "meas");

    // The same entry turns the inversion on and off again.
    ZV_Slider::handleParameterMenuResult (12, &slider);
    EXPECT_TRUE (param.isOrientationInverted());
    ZV_Slider::handleParameterMenuResult (12, &slider);
    EXPECT_FALSE (param.isOrientationInverted());

    ZV_Slider::handleParameterMenuResult (1120, &slider);
    EXPECT_TRUE (param.getValueObject()->debugView);

    ZV_Slider::handleParameterMenuResult (223, &slider);
    EXPECT_TRUE (param.isLearningKey());
    param.setLearningKey (false);

    int editors = 0, viewers = 0;
    // Both openers are static and shared by all sliders. These lambdas hold references to local
    // variables, so they must be cleared before the test returns. A call for the wrong slider adds
    // 100, which cannot pass as the single expected call.
    ZV_Slider::parameterEditorOpener = [&] (ZV_Slider& s) { editors += &s == &slider ? 1 : 100; };
    ZV_Slider::linkViewerOpener = [&] (ZV_Slider&) { ++viewers; };
    ZV_Slider::handleParameterMenuResult (13, &slider);
    ZV_Slider::handleParameterMenuResult (11, &slider);
    // A dismissed menu (0) and a missing slider must both do nothing, so the counts stay at 1.
    ZV_Slider::handleParameterMenuResult (0, &slider);
    ZV_Slider::handleParameterMenuResult (13, nullptr);
    ZV_Slider::parameterEditorOpener = nullptr;
    ZV_Slider::linkViewerOpener = nullptr;
    EXPECT_EQ (editors, 1);
    EXPECT_EQ (viewers, 1);
    // Lets messages still queued run while the slider and its parameter exist.
    testsupport::pumpMessages (20);
}

TEST (ZV_Slider, AKeptFaderLooksLikeOneDrawnDirectly)
{
    // The fader over a meter keeps its drawing in an image. After each change it must still look
    // like a fader drawn straight onto the view (drawing through the image may round a pixel's
    // channels by a level or two; a stale image would show the thumb or the colours of before).
    const auto largestDifference = [] (const juce::Image& a, const juce::Image& b)
    {
        // The largest step in any one channel of any pixel. The channels are promoted to int
        // before subtracting, so differences below zero survive until std::abs. Both pictures are
        // expected to have the same size.
        int most = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                for (const int d : { p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue(), p.getAlpha() - q.getAlpha() })
                    most = juce::jmax (most, std::abs (d));
            }
        return most;
    };
    MidiParam param ("Thru", juce::NormalisableRange<float> (-60.0f, 12.0f));
    // Both faders show one parameter, so each change reaches both and only the way of drawing
    // differs.
    ZV_Slider kept (&param), direct (&param);
    direct.cacheFader = false;
    for (auto* fader : { &kept, &direct })
    {
        fader->style = juce::Slider::LinearVertical;
        fader->setBounds (0, 0, 40, 200);
    }
    param.setPlainValue (-30.0f);
    // Fills the kept image before the first step, so that every step starts with an image that
    // could be out of date.
    uitest::render (kept);

    struct Step { const char* what; std::function<void()> change; };
    // The steps build on each other: the new colour is checked with the offset of 0.2 still in
    // place. The offsets are written straight into the value object, so the fader has to notice
    // them when it paints.
    const Step steps[] = {
        { "unchanged", [] {} },
        { "a new value", [&] { param.setPlainValue (6.0f); } },
        { "modulated", [&] { param.getValueObject()->publishedOffset = -0.3f; } },
        { "the modulation moved", [&] { param.getValueObject()->publishedOffset = 0.2f; } },
        { "another theme", [&] { for (auto* f : { &kept, &direct }) f->setColour (StyleSheet::accentColourId, juce::Colours::orange); } },
    };
    for (const auto& step : steps)
    {
        step.change();
        EXPECT_LE (largestDifference (uitest::render (kept), uitest::render (direct)), 2) << step.what;
    }
    // An image kept at the old 40 x 200 would no longer fit.
    kept.setBounds (0, 0, 30, 160);
    direct.setBounds (0, 0, 30, 160);
    EXPECT_LE (largestDifference (uitest::render (kept), uitest::render (direct)), 2) << "resized";
}

TEST_F (SliderFixture, AKnobScaledUpIsDrawnAtTheScreensPixels)
{
    // Painted at 2.5 times (a window scaled up), the knob's layers are made at the screen's
    // pixels: its rims and edges come out markedly sharper than the same knob painted at its
    // size and stretched 2.5 times (layers made in points and drawn scaled come out soft and
    // stepped, not much sharper than that).
    uitest::ScopedDefaultStyle style;
    param.setValue (0.4f);
    constexpr float scale = 2.5f;
    // At 2.5 the 60 x 70 slider fills 150 x 175 pixels. The scale is set on the Graphics and the
    // component keeps its size, as in a scaled window. The black ground makes the picture opaque,
    // so transparency does not enter the brightness.
    const auto paintAt = [this] (float factor)
    {
        juce::Image picture (juce::Image::ARGB, (int) (60 * factor), (int) (70 * factor), true);
        juce::Graphics g (picture);
        g.fillAll (juce::Colours::black);
        g.addTransform (juce::AffineTransform::scale (factor));
        slider.paintEntireComponent (g, true);
        return picture;
    };
    const auto scaled = paintAt (scale);
    // Brought to the same number of pixels, because the sharpness is a plain sum and grows with
    // the size of the picture.
    const auto stretched = paintAt (1.0f).rescaled (scaled.getWidth(), scaled.getHeight(), juce::Graphics::highResamplingQuality);
    testsupport::savePicture (scaled, "knob-at-2.5x.png");
    // Sharpness: the sum of squared brightness steps between neighbouring pixels.
    const auto sharpness = [] (const juce::Image& picture)
    {
        // The loops start at 1, as each pixel is compared with the one to its left and the one
        // above. Squaring makes one hard edge count for more than the same change spread over
        // several soft steps: a step of 1 adds 1, two of 0.5 add 0.5.
        double sum = 0.0;
        for (int y = 1; y < picture.getHeight(); ++y)
            for (int x = 1; x < picture.getWidth(); ++x)
            {
                const float here = picture.getPixelAt (x, y).getPerceivedBrightness();
                const float left = picture.getPixelAt (x - 1, y).getPerceivedBrightness();
                const float up = picture.getPixelAt (x, y - 1).getPerceivedBrightness();
                sum += (double) ((here - left) * (here - left) + (here - up) * (here - up));
            }
        return sum;
    };
    // Measured: the knob drawn at the screen's pixels 3.5 times the stretched one's, its layers
    // made in points and drawn scaled 2.0 times.
    EXPECT_GT (sharpness (scaled), 2.8 * sharpness (stretched));
}
