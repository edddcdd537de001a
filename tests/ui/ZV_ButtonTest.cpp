/*
 * Drives buttons with made-up mouse events and checks what reaches the bound parameter: its value,
 * its gesture and its lifetime. The fixture pairs one parameter with one button and offers a press
 * and a release at the same point, so the tests read as sequences of clicks. Tests without the
 * fixture build their own buttons, to cover tooltips and who frees the parameter. The last two
 * check colours and plate painting through free or static functions, and need no button.
 */
#include "ui/ZV_Button.h"
#include "ui/SharedPainting.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct ButtonFixture : ::testing::Test
{
    ButtonFixture()
    {
        // Mode 1 is the toggle and mode 2 the momentary button. The momentary test changes the
        // mode after the button is built, so a change has to take effect on a button that already
        // exists.
        param.triggerMode = 1;
        button.setSize (40, 30);
    }

    void press() { button.mouseDown (uitest::mouseAt (button, { 10.0f, 10.0f })); }
    void release() { button.mouseUp (uitest::mouseAt (button, { 10.0f, 10.0f })); }

    // The parameter is declared before the button because the button is given its address. Members
    // are destroyed in reverse order, so the button goes first and never outlives what it points
    // to.
    MidiParam param { "Freeze", juce::NormalisableRange<float> (0.0f, 1.0f) };
    ZV_Button button { &param };
};
} // namespace

TEST_F (ButtonFixture, AToggleFlipsOnEachPressWithOneGesturePerPress)
{
    int changes = 0;
    button.onChange = [&] { ++changes; };
    EXPECT_EQ (button.getName(), "Freeze");

    press();
    EXPECT_EQ (param.getPlainValue(), 1.0f);
    // The gesture stays open from press to release, even though a toggle already has its final
    // value at the press.
    EXPECT_TRUE (param.isInGesture());
    EXPECT_EQ (MySharedData::getInstance()->lastTouchedParam.get(), &param);
    release();
    EXPECT_EQ (param.getPlainValue(), 1.0f);
    EXPECT_FALSE (param.isInGesture());

    press();
    release();
    EXPECT_EQ (param.getPlainValue(), 0.0f);
    // Two full clicks give two changes, so a toggle's release must not report one.
    EXPECT_EQ (changes, 2);
}

TEST_F (ButtonFixture, AMomentaryButtonHoldsOnlyWhilePressed)
{
    param.triggerMode = 2;
    press();
    EXPECT_EQ (param.getPlainValue(), 1.0f);
    EXPECT_TRUE (param.isInGesture());
    release();
    EXPECT_EQ (param.getPlainValue(), 0.0f);
    EXPECT_FALSE (param.isInGesture());
}

TEST_F (ButtonFixture, RightClickOpensTheLearnMenuAndLeavesTheValue)
{
    button.mouseDown (uitest::rightClickAt (button));
    button.mouseUp (uitest::rightClickAt (button));
    EXPECT_EQ (param.getPlainValue(), 0.0f);
    EXPECT_FALSE (param.isInGesture());
    // The learn menu may still be open here. It is dismissed and the messages are pumped while the
    // button and its parameter still exist, so nothing of it is left for the next test.
    juce::PopupMenu::dismissAllActiveMenus();
    testsupport::pumpMessages (20);
}

TEST_F (ButtonFixture, DisabledButtonsIgnorePresses)
{
    button.setEnabled (false);
    press();
    release();
    EXPECT_EQ (param.getPlainValue(), 0.0f);
}

TEST (ZV_Button, TheTooltipNamesTheSwitchAsTheEditorDoes)
{
    MidiParam enable ("intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f));
    enable.setName ("Enabled");
    ZV_Button button (&enable);
    EXPECT_EQ (button.getTooltip(), "Enabled");
    EXPECT_EQ (enable.getName (100), "intPlugEnabled"); // what hosts see stays
}

TEST (ZV_Button, OwnsThePrivateParameterItCreates)
{
    // A weak reference turns null when its object is deleted, so it can watch the parameter
    // without keeping it alive.
    juce::WeakReference<MidiParam> made;
    {
        ZV_Button button;
        auto* p = button.getParam();
        ASSERT_NE (p, nullptr);
        made = p;
        EXPECT_EQ (button.getParam(), p); // made once
        EXPECT_EQ (p->getName(), "button");
        button.setSize (30, 30);
        button.mouseDown (uitest::mouseAt (button, { 5.0f, 5.0f }));
        button.mouseUp (uitest::mouseAt (button, { 5.0f, 5.0f }));
        EXPECT_EQ (p->getPlainValue(), 1.0f);
    }
    EXPECT_EQ (made.get(), nullptr); // freed with the button, not leaked
}

TEST (ZV_Button, ABoundParameterOutlivesItsButton)
{
    MidiParam param ("Hold", juce::NormalisableRange<float> (0.0f, 1.0f));
    {
        ZV_Button button (&param);
        EXPECT_EQ (button.getParam(), &param);
    }
    param.setPlainValue (1.0f); // the button stopped listening: nothing to call back
    testsupport::pumpMessages (10);
    EXPECT_EQ (param.getPlainValue(), 1.0f);
}

TEST (ZV_Button, IconsAreDarkInALightThemeAndLightInADarkOne)
{
    struct Case { juce::Colour base; bool light, icon, on; };
    // The four cases cross a light and a dark theme with icon and plain text. The 1/255 added to
    // each brightness limit allows for one step of 8-bit rounding.
    for (auto c : { Case { juce::Colours::white, true, true, true }, Case { juce::Colours::gold, true, false, false },
                    Case { juce::Colour (0xff102030), false, true, true }, Case { juce::Colours::darkred, false, false, false } })
    {
        const auto fg = ZV_Button::foregroundColour (c.base, c.light, c.icon, c.on);
        if (c.light)
            EXPECT_LE (fg.getBrightness(), 0.25f + 1.0f / 255.0f);
        else
            EXPECT_GE (fg.getBrightness(), 0.75f - 1.0f / 255.0f);
        if (! c.icon)
            EXPECT_LE (fg.getSaturation(), 0.34f);
    }
}

TEST (ButtonPlate, SquareAlwaysOnAndPositionTint)
{
    juce::Component c;
    c.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2080c0));
    c.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff104060));
    c.setSize (40, 30);

    const auto corner = [&c]
    {
        juce::Image image (juce::Image::ARGB, 40, 30, true);
        juce::Graphics g (image);
        paintButtonPlate (g, c, false, false, true);
        // Pixel (1, 1) lies outside the curve of a rounded corner, so its alpha tells a rounded
        // plate (0) from a square one (above 0).
        return image.getPixelAt (1, 1).getAlpha();
    };
    EXPECT_EQ (corner(), 0); // rounded
    c.getProperties().set ("square", true);
    EXPECT_GT (corner(), 0);

    // Only the last flag differs between the two calls. It changes the colour until "alwaysOn" is
    // set, after which both calls must agree.
    EXPECT_NE (buttonPlateColour (c, false, false, false), buttonPlateColour (c, false, false, true));
    c.getProperties().set ("alwaysOn", true);
    EXPECT_EQ (buttonPlateColour (c, false, false, false), buttonPlateColour (c, false, false, true));
    EXPECT_LE (buttonPlateColour (c, true, false, true).getAlpha(), 115); // 0.45 in 8 bits

    const auto here = buttonPlateColour (c, false, false, true);
    c.setTopLeftPosition (150, 0);
    // Moving the component 150 px to the right turns the hue by about 0.01. The tolerance accepts
    // 0.006 to 0.014, since a hue worked out from 8-bit channels is coarse.
    EXPECT_NEAR (buttonPlateColour (c, false, false, true).getHue() - here.getHue(), 0.01f, 0.004f);

    c.setSize (9, 30); // under 10 px: nothing drawn
    juce::Image image (juce::Image::ARGB, 9, 30, true);
    juce::Graphics g (image);
    paintButtonPlate (g, c, false, false, true);
    EXPECT_TRUE (uitest::isBlank (image));
}
