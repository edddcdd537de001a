// Pictures of the modulation rack open under the glitch editor, in a dark and a light theme:
// an LFO, an envelope and a curve linked to glitch and filter knobs, link mode on for the LFO,
// and the links of the filter's "Freq" open in the link viewer.

#include "editors/frame/AP_Editor.h"
#include "editors/glitch/ShardloomUI.h"
#include "editors/rack/ModContainer.h"
#include "editors/rack/ModLinkViewer.h"
#include "editors/rack/ModLinking.h"
#include "editors/rack/ModPanels.h"
#include "editors/rack/ModRow.h"
#include "engines/SiltvaneProcessor.h"
#include "ui/ZV_Slider.h"
#include "editors/EditorTestSupport.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using P = GlitchProcessor::ParamIndex;

struct ThemeCase
{
    const char* name;
    juce::uint32 seed;
};

class ModRackPictures : public ::testing::TestWithParam<ThemeCase>
{
};

} // namespace

TEST_P (ModRackPictures, RackWithLinkedModulatorsLinkModeAndLinkViewer)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    endLinkMode();
    uitest::ScopedDefaultStyle style;
    editortest::PlayingGlitch playing (0.6f);
    auto& processor = playing.processor;
    processor.setAsMasterProcessor (true);

    auto editor = editortest::openFrameInTheme (processor, GetParam().seed, style.style);
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);

    frame->getLayout().getButton ("Automation Tools").setToggleState (true, juce::sendNotificationSync);
    auto* rack = editortest::findRack (frame->getLayout());
    ASSERT_NE (rack, nullptr);

    // An LFO on the filter's cutoff and the glitch length, an envelope on the resonance, a curve
    // on the repeats' decay.
    auto lfo = processor.addModulator (AutoMod::lfoType);
    auto envelope = processor.addModulator (AutoMod::adsrType);
    auto curve = processor.addModulator (AutoMod::curveType);
    auto* ui = dynamic_cast<ShardloomUI*> (frame->getLayout().getContent());
    ASSERT_NE (ui, nullptr);
    const auto linkKnob = [&] (int index, AutoMod::Ptr mod, float depth)
    {
        auto* param = processor.getParam (index);
        linkParameterToModulator (param, mod, false);
        mod->setLinkDepthFor (param->getValueObject(), param, depth);
    };
    linkKnob (P::filterFirstIndex + SiltvaneProcessor::freqIndex, lfo, 0.6f);
    linkKnob (P::lengthIndex, lfo, -0.4f);
    linkKnob (P::filterFirstIndex + SiltvaneProcessor::resIndex, envelope, 0.5f);
    linkKnob (P::decayIndex, curve, 0.7f);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return rack->getNumContainers() >= 4; }));

    // The curve's slot closed (its recent output shows), the LFO's in link mode.
    rack->getContainer (processor.indexOfModulator (curve))->getButton ("pin").setToggleState (false, juce::sendNotificationSync);
    auto& lfoSlot = *rack->getContainer (processor.indexOfModulator (lfo));
    lfoSlot.getButton ("link").setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (playing.shared->linkModeActive);

    for (int i = 0; i < 40; ++i)
    {
        playing.play (0.05);
        testsupport::pumpMessages (15);
    }

    auto* freqKnob = ui->getKnob (P::filterFirstIndex + SiltvaneProcessor::freqIndex);
    auto* viewer = new ModLinkViewer (&processor, freqKnob->getParam());
    juce::WeakReference<ModLinkViewer> watch (viewer);
    // Above the knob, so the rack stays in view.
    viewer->setTopLeftPosition (freqKnob->getScreenBounds().getTopRight() + juce::Point<int> (4, -viewer->getHeight() - 4));
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    viewer->setVisible (true);
    EXPECT_EQ (viewer->getNumDepthSliders(), 2); // the filter's own LFO and the rack's
    for (int i = 0; i < 10; ++i)
    {
        playing.play (0.05);
        testsupport::pumpMessages (15);
    }

    // Drawn off screen (other tests' windows may share the test display): the frame, with the
    // viewer where it floats over it.
    auto picture = frame->createComponentSnapshot (frame->getLocalBounds());
    {
        juce::Graphics g (picture);
        g.drawImageAt (viewer->createComponentSnapshot (viewer->getLocalBounds()),
                       viewer->getScreenX() - frame->getScreenX(), viewer->getScreenY() - frame->getScreenY());
    }
    testsupport::savePicture (picture, juce::String ("mod-rack-") + GetParam().name + ".png");

    delete watch.get();
    endLinkMode();
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    testsupport::pumpMessages (50);
}

TEST_P (ModRackPictures, SlotButtonsMacroArrowsAndDepthNumbersUpClose)
{
    // Drawn off screen three times the size: a slot with every button it can show, lit and with
    // its modulator switched off, the macro panel open and collapsed, and a link viewer's depth sliders with their numbers.
    endLinkMode();
    uitest::ScopedDefaultStyle style;
    style.style.setSeedColour (juce::Colour (GetParam().seed));
    GlitchProcessor processor;
    ModRow rack (&processor);
    rack.setSize (700, 150);
    rack.rebuildContainers();
    auto lfo = processor.addModulator (AutoMod::lfoType);
    rack.rebuildContainers();
    auto* slot = rack.getContainer (processor.indexOfModulator (lfo));
    ASSERT_NE (slot, nullptr);
    for (auto* name : { "IO", "pin", "link", "showLinks" })
    {
        auto& button = slot->getButton (name);
        button.setVisible (true);
        button.setAlpha (1.0f);
    }
    slot->getButton ("link").setToggleState (true, juce::dontSendNotification); // lit

    auto* param = processor.getParam (P::filterFirstIndex + SiltvaneProcessor::freqIndex);
    linkParameterToModulator (param, lfo, false);
    lfo->setLinkDepthFor (param->getValueObject(), param, -1.0f);
    ModLinkViewer viewer (&processor, param);

    const auto upClose = [] (juce::Component& c, juce::Rectangle<int> area)
    {
        juce::Image image (juce::Image::ARGB, area.getWidth() * 3, area.getHeight() * 3, true);
        juce::Graphics g (image);
        g.fillAll (c.findColour (StyleSheet::backgroundColourId));
        g.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (3.0f));
        c.paintEntireComponent (g, true);
        return image;
    };
    const auto slotTop = slot->getBoundsInParent().withY (0).withHeight (40).expanded (2, 0).translated (rack.getViewport().getX(), 0);
    const auto lit = upClose (rack, slotTop);
    // Its modulator switched off: the dimmer plate, and the clear mark in place of the buttons.
    slot->getButton ("IO").setToggleState (false, juce::sendNotificationSync);
    for (auto* name : { "IO", "clearButton", "link", "showLinks", "pin" })
    {
        auto& button = slot->getButton (name); // as the slot shows them under the mouse
        button.setVisible (juce::String (name) == "IO" || juce::String (name) == "clearButton");
        button.setAlpha (1.0f);
    }
    const auto switchedOff = upClose (rack, slotTop);
    slot->getButton ("IO").setToggleState (true, juce::sendNotificationSync);
    for (auto* name : { "IO", "pin", "link", "showLinks" })
        slot->getButton (name).setVisible (true);
    juce::Image top (juce::Image::ARGB, lit.getWidth() * 2 + 12, lit.getHeight(), true);
    {
        juce::Graphics g (top);
        g.fillAll (juce::Colours::black);
        g.drawImageAt (lit, 0, 0);
        g.drawImageAt (switchedOff, lit.getWidth() + 12, 0);
    }
    const auto open = upClose (rack, rack.getMetaPanel().getBounds());
    rack.getMetaPanel().setCollapsed (true);
    const auto collapsed = upClose (rack, rack.getMetaPanel().getBounds());
    const auto links = upClose (viewer, viewer.getLocalBounds());

    const int rowTwo = top.getHeight() + 6;
    juce::Image picture (juce::Image::ARGB, juce::jmax (top.getWidth(), open.getWidth() + collapsed.getWidth() + links.getWidth() + 24),
                         rowTwo + juce::jmax (open.getHeight(), links.getHeight()), true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colours::black);
        g.drawImageAt (top, 0, 0);
        g.drawImageAt (open, 0, rowTwo);
        g.drawImageAt (collapsed, open.getWidth() + 12, rowTwo);
        g.drawImageAt (links, open.getWidth() + collapsed.getWidth() + 24, rowTwo);
    }
    testsupport::savePicture (picture, juce::String ("rack-controls-") + GetParam().name + ".png");
    EXPECT_EQ (viewer.getNumDepthSliders(), 2);
    endLinkMode();
}

INSTANTIATE_TEST_SUITE_P (Themes, ModRackPictures,
                          ::testing::Values (ThemeCase { "dark", 0xff2e3327 }, ThemeCase { "light", 0xffd9e2cc }),
                          [] (const auto& info) { return std::string (info.param.name); });
