// The modulation rack without a display: its slots, the kind chooser, the macro panel, link
// mode and the link viewer.

#include "editors/frame/AP_Editor.h"
#include "editors/frame/InterfaceHooksInstaller.h"
#include "editors/glitch/ShardloomUI.h"
#include "editors/rack/BlankModUI.h"
#include "editors/rack/ModContainer.h"
#include "editors/rack/ModLinkViewer.h"
#include "editors/rack/ModLinking.h"
#include "editors/rack/ModPanels.h"
#include "editors/rack/ModRow.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "modulation/MetaMod.h"
#include "modulation/ModulatorFactory.h"
#include "ui/ZV_Slider.h"
#include "editors/EditorTestSupport.h"
#include "TargetProcessor.h"
#include "InternalPluginProbe.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <optional>

namespace
{
/** A processor with a plain target "Cutoff" and an audio-rate target "Volume". */
struct RackProcessor : testsupport::TargetProcessor
{
    RackProcessor() : TargetProcessor ("Cutoff", 0.0f, 100.0f, 50.0f)
    {
        volume = params.add (new MidiParam ("Volume", juce::NormalisableRange<float> (0.0f, 1.0f)));
        volume->getValueObject()->enableAudioRate();
    }
    MidiParam* volume = nullptr;
};

/** Link mode and the modifier keys are process-wide: each test starts and ends without them. */
struct CleanLinkMode
{
    CleanLinkMode() { reset(); }
    ~CleanLinkMode() { reset(); }
    static void reset()
    {
        endLinkMode();
        juce::ModifierKeys::currentModifiers = {};
    }
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
};

/** A press on a component as every listener of the program sees it; each call is a new click. */
juce::MouseEvent pressOn (juce::Component& c, juce::ModifierKeys keys = {})
{
    static juce::int64 clock = 1000;
    const juce::Time when (clock += 1000);
    const juce::Point<float> where (2.0f, 2.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             keys.withFlags (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, when, where, when, 1, false);
}

float depthOf (AutoMod& mod, MidiParam& param)
{
    const int index = findLinkTo (mod, param.getValueObject());
    return index < 0 ? -1.0f : mod.getLinks()[index].scalar;
}

/** A rack of 800 x 150 over its processor, rebuilt once. */
struct Rack
{
    explicit Rack (InternalPlugin& p) : row (&p)
    {
        row.setSize (800, 150);
        row.rebuildContainers();
    }
    ModRow::ModContainer& slot (int i) { return *row.getContainer (i); }
    ModRow row;
};
} // namespace

//==============================================================================
TEST (ModLinking, LinkGesturesAddResetAndRemoveWithCountsThatNeverGoNegative)
{
    struct Case
    {
        const char* name;
        float startDepth; // < 0: no link
        int startCount;
        bool toggle;
        LinkChange change;
        float depth;      // < 0: no link afterwards
        int count;
    };
    const Case cases[] = {
        { "plain click adds at 50 %", -1.0f, 0, false, LinkChange::added, 0.5f, 1 },
        { "plain click resets a link", 0.2f, 1, false, LinkChange::reset, 0.5f, 1 },
        { "plain click revives a zero link and counts it", 0.0f, 0, false, LinkChange::reset, 0.5f, 1 },
        { "toggle removes a live link", 0.5f, 1, true, LinkChange::removed, -1.0f, 0 },
        { "toggle revives a zero link", 0.0f, 0, true, LinkChange::reset, 0.5f, 1 },
        { "toggle adds a missing link", -1.0f, 0, true, LinkChange::added, 0.5f, 1 },
        { "a count out of step stays at 0", -0.7f, 0, true, LinkChange::removed, -1.0f, 0 },
    };

    for (const auto& c : cases)
    {
        RackProcessor processor;
        AutoMod::Ptr lfo = createModulatorOfType (AutoMod::lfoType);
        auto* object = processor.target->getValueObject();
        if (c.startDepth >= 0.0f || c.startDepth == -0.7f)
            lfo->addLink (processor.target, c.startDepth == -0.7f ? 0.7f : c.startDepth);
        object->linkCount = c.startCount;

        EXPECT_EQ (linkParameterToModulator (processor.target, lfo, c.toggle), c.change) << c.name;
        EXPECT_FLOAT_EQ (depthOf (*lfo, *processor.target), c.depth) << c.name;
        EXPECT_EQ (object->linkCount, c.count) << c.name;
        EXPECT_LE (lfo->getLinks().size(), 1) << c.name;
    }

    EXPECT_EQ (linkParameterToModulator (nullptr, createModulatorOfType (AutoMod::lfoType), false), LinkChange::none);
}

TEST (ModLinking, LinkModeClicksOnKnobs)
{
    struct Case
    {
        const char* name;
        int kind;
        bool audioRateKnob;
        bool shift;
        bool linkedBefore;
        float depth;          // < 0: no link afterwards
        bool linkModeAfter;
    };
    const Case cases[] = {
        { "plain click links at 50 % and ends link mode", AutoMod::lfoType, false, false, false, 0.5f, false },
        { "shift-click links and keeps link mode", AutoMod::lfoType, false, true, false, 0.5f, true },
        { "shift-click on a linked knob removes the link", AutoMod::lfoType, false, true, true, -1.0f, true },
        { "an audio modulator ignores a plain knob", AutoMod::audioType, false, false, false, -1.0f, true },
        { "an audio modulator links an audio-rate knob", AutoMod::audioType, true, false, false, 0.5f, false },
    };

    for (const auto& c : cases)
    {
        CleanLinkMode linkMode;
        RackProcessor processor;
        processor.setModulatorType (0, c.kind);
        Rack rack (processor);
        auto& slot = rack.slot (0);
        auto* mod = slot.getModulator();
        ASSERT_EQ (mod->getType(), c.kind) << c.name;

        MidiParam* param = c.audioRateKnob ? processor.volume : processor.target;
        if (c.linkedBefore)
            linkParameterToModulator (param, mod, false);
        ZV_Slider knob (param);
        knob.setSize (40, 40);

        auto& link = slot.getButton ("link");
        link.setToggleState (true, juce::sendNotificationSync);
        ASSERT_TRUE (linkMode.shared->linkModeActive) << c.name;
        ASSERT_EQ (linkMode.shared->linkingMod.get(), mod) << c.name;

        // Every listener of the program sees the click: the slot and both panels.
        const auto click = pressOn (knob, c.shift ? juce::ModifierKeys::shiftModifier : 0);
        slot.mouseDown (click);
        rack.row.getMetaPanel().mouseDown (click);
        rack.row.getMidiPanel().mouseDown (click);

        EXPECT_FLOAT_EQ (depthOf (*mod, *param), c.depth) << c.name;
        EXPECT_EQ (param->getValueObject()->linkCount, c.depth < 0.0f ? 0 : 1) << c.name;
        EXPECT_EQ (linkMode.shared->linkModeActive, c.linkModeAfter) << c.name;
        EXPECT_EQ (link.getToggleState(), c.linkModeAfter) << c.name;
        if (! c.linkModeAfter)
            EXPECT_EQ (linkMode.shared->linkingMod.get(), mod) << c.name << ": the slot stays selected";
    }
}

TEST (ModLinking, AMacroKnobClickedInLinkModeIsLinkedToTheOtherMacro)
{
    CleanLinkMode linkMode;
    RackProcessor processor;
    Rack rack (processor);
    auto& panel = rack.row.getMetaPanel();
    ASSERT_EQ (panel.getNumKnobs(), 2);

    // A plain click selects the first macro; its link button starts link mode for it.
    panel.mouseDown (pressOn (*panel.getKnob (0)));
    EXPECT_EQ (panel.getSelectedIndex(), 0);
    auto* first = processor.getModulator (0, ModulatorHost::ListKind::meta).get();
    EXPECT_EQ (linkMode.shared->linkingMod.get(), first);
    panel.getLinkButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (linkMode.shared->linkModeActive);

    // Clicking its own knob keeps link mode; clicking the second macro's knob links it.
    panel.mouseDown (pressOn (*panel.getKnob (0)));
    EXPECT_TRUE (first->getLinks().isEmpty());
    const auto click = pressOn (*panel.getKnob (1));
    panel.mouseDown (click);
    rack.row.getMidiPanel().mouseDown (click);
    auto* second = dynamic_cast<MetaMod*> (processor.getModulator (1, ModulatorHost::ListKind::meta).get());
    ASSERT_EQ (first->getLinks().size(), 1);
    EXPECT_EQ (first->getLinks()[0].target.get(), second->metaParam);
    EXPECT_FALSE (linkMode.shared->linkModeActive);
    EXPECT_FALSE (panel.getLinkButton().getToggleState());
}

//==============================================================================
TEST (MetaModPanel, MacroCaptionsReadOnThePanelsPlateInEveryTheme)
{
    // The panel paints its own dark (or light) plate: its captions are made readable on that,
    // not on the window's background, selected (on the highlight) or not.
    for (auto seed : { 0xff2e3327u, 0xffd9e2ccu, 0xffe8e4d8u, 0xffffffffu })
    {
        uitest::ScopedDefaultStyle style;
        style.style.setSeedColour (juce::Colour (seed));
        RackProcessor processor;
        Rack rack (processor);
        auto& panel = rack.row.getMetaPanel();
        ASSERT_GE (panel.getNumKnobs(), 2);
        uitest::render (rack.row);
        const auto knobs = uitest::visibleKnobsIn (panel);
        ASSERT_EQ ((int) knobs.size(), panel.getNumKnobs());
        for (auto* knob : knobs)
            EXPECT_TRUE (uitest::captionReads (*knob)) << knob->getLabel().getText() << ", " << juce::Colour (seed).toString();
    }
}

//==============================================================================
TEST (ModContainer, ASlotsIconsStandOutFromItsPlateWhateverHueItsModulatorWasGiven)
{
    // Modulators take hues turned a tenth further for each one made in the process, so which
    // hue a slot shows depends on what was made before it: every one of them, lit or not, on the
    // top and bottom of the slot's plate, on the brighter plate of a linking slot and on the
    // dimmer one of a slot switched off.
    for (int k = 0; k < 10; ++k)
    {
        const auto modulatorColour = juce::Colour (0xff3a7bd5).withSaturation (0.9f).withBrightness (0.9f).withRotatedHue (0.1f * (float) k);
        StyleSheet look;
        look.setSeedColour (modulatorColour);
        const auto accent = look.findColour (StyleSheet::accentColourId);
        const auto [off, on] = ModRow::ModContainer::iconColours (modulatorColour, accent);
        const auto plate = ModRow::ModContainer::plateOf (accent, false, true);
        const auto offPlate = ModRow::ModContainer::plateOf (accent, false, false);
        for (const auto icon : { off, on })
            for (const auto behind : { plate, plate.withBrightness (0.1f), ModRow::ModContainer::plateOf (accent, true, true),
                                       offPlate, offPlate.withBrightness (0.1f) })
                EXPECT_GE (StyleSheet::contrastRatio (behind, icon), StyleSheet::visibleContrast)
                    << "hue step " << k << ": " << icon.toString() << " on " << behind.toString();
    }
}

//==============================================================================
TEST (ModRow, FirstRebuildMakesTheMacrosAndPlusAddsAnEmptySlotWithTheKindChooser)
{
    struct Case { int kind; int macros; };
    for (const auto& c : { Case { InternalPlugin::unknownKind, 2 }, Case { 33, 4 }, Case { 34, 4 } })
    {
        RackProcessor processor;
        InternalPluginProbe::setProcessorKind (processor, c.kind);
        Rack rack (processor);
        EXPECT_EQ (processor.getNumModulators (ModulatorHost::ListKind::meta), c.macros);
        EXPECT_EQ (rack.row.getMetaPanel().getNumKnobs(), c.macros);
        EXPECT_EQ (rack.row.getMetaPanel().getKnob (0)->getParam()->getName (32), "Meta");
    }

    RackProcessor processor;
    Rack rack (processor);
    ASSERT_EQ (rack.row.getNumContainers(), 1);
    EXPECT_NE (dynamic_cast<BlankModUI*> (rack.slot (0).getEditor()), nullptr);
    EXPECT_FALSE (rack.row.needsRebuild());

    // Slots start pinned, so open: 250 px each, centred in the viewport right of the macros.
    EXPECT_EQ (rack.row.getViewport().getBounds(), juce::Rectangle<int> (124, 0, 672, 150));
    const int S = ModRow::addButtonWidth + ModRow::openWidth + ModRow::gap;
    EXPECT_EQ (rack.slot (0).getBounds(), juce::Rectangle<int> (672 / 2 - S / 2, 0, 250, 150));
    EXPECT_EQ (rack.row.getAddButton().getX(), rack.slot (0).getRight() + ModRow::gap);

    rack.row.getAddButton().onClick();
    EXPECT_EQ (processor.getNumModulators(), 2);
    EXPECT_TRUE (rack.row.needsRebuild());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return rack.row.getNumContainers() == 2; }));
    EXPECT_NE (dynamic_cast<BlankModUI*> (rack.slot (1).getEditor()), nullptr);
    EXPECT_EQ (rack.slot (1).getModulator(), processor.getModulator (1).get());

    // More slots than fit: the row scrolls and the slots lose the scroll bar's height.
    for (int i = 0; i < 2; ++i)
        processor.addModulator (AutoMod::emptyType);
    rack.row.rebuildContainers();
    EXPECT_GT (rack.row.getRowContent().getWidth(), rack.row.getViewport().getWidth());
    EXPECT_EQ (rack.slot (0).getHeight(), 150 - rack.row.getViewport().getScrollBarThickness());
}

TEST (ModRow, ChoosingAKindClearingAndRemovingSlots)
{
    CleanLinkMode linkMode;
    RackProcessor processor;
    processor.addModulator (AutoMod::emptyType);
    Rack rack (processor);
    ASSERT_EQ (rack.row.getNumContainers(), 2);

    // The chooser turns the empty slot into an LFO; the rack shows the LFO's editor.
    auto* chooser = dynamic_cast<BlankModUI*> (rack.slot (0).getEditor());
    ASSERT_NE (chooser, nullptr);
    EXPECT_TRUE (chooser->chooseType (AutoMod::lfoType));
    rack.row.rebuildContainers();
    EXPECT_EQ (rack.slot (0).getModulator()->getType(), AutoMod::lfoType);
    EXPECT_EQ (dynamic_cast<BlankModUI*> (rack.slot (0).getEditor()), nullptr);
    ASSERT_NE (rack.slot (0).getEditor(), nullptr);

    // Clear turns it back into an empty slot (and forgets it as the linking modulator)...
    linkParameterToModulator (processor.target, rack.slot (0).getModulator(), false);
    linkMode.shared->setLinkingMod (rack.slot (0).getModulator());
    rack.slot (0).getButton ("clearButton").onClick();
    EXPECT_EQ (processor.getModulator (0)->getType(), AutoMod::emptyType);
    EXPECT_EQ (processor.target->getValueObject()->linkCount, 0);
    EXPECT_EQ (linkMode.shared->linkingMod.get(), nullptr);
    ASSERT_EQ (rack.slot (0).getModulator(), processor.getModulator (0).get());
    EXPECT_NE (dynamic_cast<BlankModUI*> (rack.slot (0).getEditor()), nullptr);

    // ... and a second click removes the empty slot.
    rack.slot (0).getButton ("clearButton").onClick();
    EXPECT_EQ (processor.getNumModulators(), 1);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return rack.row.getNumContainers() == 1; }));

    // A chooser outside a rack, or for a modulator the processor no longer lists, changes nothing.
    AutoMod::Ptr stray = createModulatorOfType (AutoMod::emptyType);
    BlankModUI loose (stray);
    EXPECT_FALSE (loose.chooseType (AutoMod::lfoType));
    auto* inRack = new BlankModUI (stray);
    rack.slot (0).addChildComponent (inRack);
    EXPECT_FALSE (inRack->chooseType (AutoMod::lfoType));
    rack.slot (0).removeChildComponent (inRack);
    delete inRack;
    EXPECT_EQ (processor.getModulator (0)->getType(), AutoMod::emptyType);
}

TEST (ModRow, TheBuiltInFilterLfoIsNeverCleared)
{
    GlitchProcessor processor;
    Rack rack (processor);
    auto lfo = processor.getFilterLfo();
    ASSERT_NE (lfo, nullptr);
    const int index = processor.indexOfModulator (lfo);
    ASSERT_GE (index, 0);
    auto& slot = rack.slot (index);
    ASSERT_EQ (slot.getModulator(), lfo.get());

    slot.getButton ("clearButton").onClick();
    slot.getButton ("clearButton").onClick();
    EXPECT_EQ (processor.getModulator (index).get(), lfo.get());
    EXPECT_EQ (lfo->getType(), AutoMod::lfoType);
}

TEST (ModRow, SlotOpensWhenClickedAndClosesWhenUnpinned)
{
    CleanLinkMode linkMode;
    RackProcessor processor;
    processor.setModulatorType (0, AutoMod::lfoType);
    Rack rack (processor);
    auto& slot = rack.slot (0);
    EXPECT_TRUE (slot.isOpen()); // pinned at first

    slot.getButton ("pin").setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (slot.isOpen());
    rack.row.mouseDown (pressOn (slot));
    EXPECT_EQ (linkMode.shared->linkingMod.get(), slot.getModulator());
    EXPECT_TRUE (slot.isOpen());

    // Unpinning the slot being linked closes it at once.
    slot.getButton ("pin").setToggleState (true, juce::sendNotificationSync);
    slot.getButton ("pin").setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (linkMode.shared->linkingMod.get(), nullptr);
    EXPECT_FALSE (slot.isOpen());

    // A disabled modulator keeps its slot but is not active.
    slot.getButton ("IO").setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (slot.getModulator()->isEnabled());
    EXPECT_FALSE (slot.isActive());
}

//==============================================================================
TEST (BlankModUI, SixKindsInACentredGrid)
{
    const juce::Rectangle<int> expected[] = { { 24, 0, 48, 48 }, { 76, 0, 48, 48 }, { 128, 0, 48, 48 },
                                              { 24, 52, 48, 48 }, { 76, 52, 48, 48 }, { 128, 52, 48, 48 } };
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (BlankModUI::cellBounds (k, 200, 100), expected[k]) << k;

    uitest::ScopedDefaultStyle style;
    BlankModUI chooser (createModulatorOfType (AutoMod::emptyType));
    const char* texts[] = { "adsr", "lfo", "Audio", "env fol", "Seq", "Curve" };
    const int types[] = { AutoMod::adsrType, AutoMod::lfoType, AutoMod::audioType, AutoMod::envelopeFollowerType,
                          AutoMod::sequencerType, AutoMod::curveType };
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ (chooser.getSelector (k).getButtonText(), texts[k]);
        EXPECT_EQ (chooser.getSelector (k).type, types[k]);
    }
    EXPECT_EQ (chooser.getSelector (3).icon.getPath().toString(), chooser.getSelector (5).icon.getPath().toString());
    EXPECT_FALSE (chooser.getSelector (1).icon.getPath().isEmpty());

    auto& selector = chooser.getSelector (0);
    selector.setSize (19, 60);
    EXPECT_TRUE (uitest::isBlank (uitest::render (selector)));
    selector.setSize (60, 60);
    EXPECT_FALSE (uitest::isBlank (uitest::render (selector)));
}

TEST (MetaModPanel, KnobsTwoToARowBetween30And50Pixels)
{
    struct Case { int n, width, height; float size; };
    for (const auto& c : { Case { 2, 112, 120, 48.0f }, Case { 3, 112, 80, 32.0f }, Case { 4, 112, 400, 48.0f },
                           Case { 8, 112, 60, 30.0f }, Case { 2, 400, 400, 50.0f } })
        EXPECT_FLOAT_EQ (MetaModPanel::knobSize (c.n, c.width, c.height), c.size) << c.n << " " << c.width << "x" << c.height;

    RackProcessor processor;
    processor.addMetaMod();
    processor.addMetaMod();
    processor.addMetaMod();
    MetaModPanel panel (&processor);
    panel.rebuild();
    panel.setSize (120, 150);
    ASSERT_EQ (panel.getNumKnobs(), 3);
    EXPECT_EQ (panel.getKnob (0)->getY(), panel.getKnob (1)->getY());
    EXPECT_GT (panel.getKnob (2)->getY(), panel.getKnob (0)->getBottom() - 1);
    EXPECT_EQ (panel.getKnob (2)->getX(), panel.getKnob (0)->getX());

    // Collapsed, it hides its knobs; any click elsewhere expands it, its own button does not.
    panel.setCollapsed (true);
    EXPECT_FALSE (panel.getKnob (0)->isVisible());
    EXPECT_EQ (panel.getCollapseButton().getButtonText(), ">>");
    panel.mouseDown (pressOn (panel.getCollapseButton()));
    EXPECT_TRUE (panel.isCollapsed());
    juce::Component elsewhere;
    panel.mouseDown (pressOn (elsewhere));
    EXPECT_FALSE (panel.isCollapsed());
    EXPECT_EQ (panel.getCollapseButton().getButtonText(), "<<");
    EXPECT_TRUE (panel.getKnob (0)->isVisible());
}

//==============================================================================
TEST (ModLinkViewer, ParameterFormSizesColumnsAndAddMenu)
{
    CleanLinkMode linkMode;
    RackProcessor processor;
    processor.setModulatorType (0, AutoMod::lfoType);
    auto lfo = processor.getModulator (0);
    auto audio = processor.addModulator (AutoMod::audioType);
    auto empty = processor.addModulator (AutoMod::emptyType);
    auto macro = processor.addMetaMod();

    {
        ModLinkViewer viewer (&processor, processor.target);
        EXPECT_EQ (viewer.getNumDepthSliders(), 0);
        EXPECT_EQ (viewer.getBounds().getWidth(), 80);
        EXPECT_EQ (viewer.getHeight(), 156);
        EXPECT_EQ (viewer.getAddButton().getBounds().getCentre(), viewer.getLocalBounds().getCentre());
        EXPECT_EQ (viewer.getHeader().getText(), "MODS");

        // The add menu: kinds that may drive the parameter (no empty slot, no audio modulator),
        // each with its place in the rack or its macro knob's caption.
        auto rows = viewer.addModMenuRows();
        ASSERT_EQ (rows.size(), 2);
        EXPECT_EQ (rows[0].text, "LFO 1");
        EXPECT_EQ (rows[1].text, "Meta 1");
        EXPECT_FALSE (rows[0].ticked);

        viewer.chooseMenuRow (rows, 1);
        viewer.chooseMenuRow (rows, 2);
        EXPECT_EQ (viewer.getNumDepthSliders(), 2);
        EXPECT_EQ (viewer.getWidth(), 28 * 3 + 30);
        EXPECT_DOUBLE_EQ (viewer.getDepthSlider (0)->getValue(), 50.0);
        EXPECT_EQ (viewer.getDepthSlider (1)->getModulator(), macro.get());
        EXPECT_EQ (viewer.getIconButton (0)->getBounds(), juce::Rectangle<int> (10, viewer.getHeight() - 66 + 34, 25, 20));
        EXPECT_EQ (processor.target->getValueObject()->linkCount, 2);

        // Picking a ticked row again resets it to 50 %; with shift it removes the link.
        rows = viewer.addModMenuRows();
        EXPECT_TRUE (rows[0].ticked);
        viewer.getDepthSlider (0)->setValue (-30.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (depthOf (*lfo, *processor.target), -0.3f);
        viewer.chooseMenuRow (rows, 1);
        EXPECT_FLOAT_EQ (depthOf (*lfo, *processor.target), 0.5f);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
        viewer.chooseMenuRow (rows, 1);
        juce::ModifierKeys::currentModifiers = {};
        EXPECT_FLOAT_EQ (depthOf (*lfo, *processor.target), -1.0f);
        EXPECT_EQ (viewer.getNumDepthSliders(), 1);
        EXPECT_EQ (processor.target->getValueObject()->linkCount, 1);
    }

    // An audio-rate parameter offers the audio modulator too.
    ModLinkViewer audioViewer (&processor, processor.volume);
    const auto rows = audioViewer.addModMenuRows();
    ASSERT_EQ (rows.size(), 3);
    EXPECT_EQ (rows[1].text, "AUDIO 2");
}

TEST (ModLinkViewer, ModulatorFormParameterMenuAndVanishedLinks)
{
    CleanLinkMode linkMode;
    RackProcessor outer;
    outer.params.add (new MidiParam ("", juce::NormalisableRange<float> (0.0f, 1.0f)));
    std::optional<ScopedCurrentProcessor> creating (&outer);
    RackProcessor inner; // made by the outer processor, as an engine makes its inner processors
    creating.reset();
    auto lfo = inner.addModulator (AutoMod::lfoType);
    auto audio = inner.addModulator (AutoMod::audioType);

    ModLinkViewer viewer (&inner, lfo);
    EXPECT_EQ (viewer.getHeight(), 132);
    // An inner processor's modulator lists the parameters of the processor around it.
    auto rows = viewer.addParamMenuRows();
    ASSERT_EQ (rows.size(), outer.params.size());
    EXPECT_EQ (rows.getLast().text, "Param " + juce::String (outer.params.size() - 1));
    EXPECT_EQ (rows.getLast().parameter.get(), outer.params.getLast());

    // Audio modulators list only audio-rate parameters.
    ModLinkViewer audioViewer (&inner, audio);
    const auto audioRows = audioViewer.addParamMenuRows();
    ASSERT_EQ (audioRows.size(), 1);
    EXPECT_EQ (audioRows[0].parameter.get(), outer.volume);

    const int cutoffRow = outer.params.indexOf (outer.target) + 1;
    viewer.chooseMenuRow (rows, cutoffRow);
    viewer.chooseMenuRow (rows, outer.params.indexOf (outer.volume) + 1);
    ASSERT_EQ (viewer.getNumDepthSliders(), 2);
    EXPECT_EQ (viewer.getKnob (1)->getParam(), outer.volume);
    EXPECT_EQ (viewer.getKnob (0)->getBounds(), juce::Rectangle<int> (10, 32, 14, viewer.getHeight() - 42));
    EXPECT_EQ (viewer.getDepthSlider (1)->getX(), 10 + 42 + 14);
    EXPECT_TRUE (viewer.addParamMenuRows()[cutoffRow - 1].ticked);

    // The first column's link goes while the window is open: its slider no longer changes
    // anything, and nothing is linked elsewhere; the other column still works.
    lfo->removeLinkAt (findLinkTo (*lfo, outer.target->getValueObject()));
    viewer.getDepthSlider (0)->setValue (80.0, juce::sendNotificationSync);
    ASSERT_EQ (lfo->getLinks().size(), 1);
    EXPECT_EQ (lfo->getLinks()[0].target.get(), outer.volume);
    EXPECT_FLOAT_EQ (lfo->getLinks()[0].scalar, 0.5f);
    viewer.getDepthSlider (1)->setValue (-20.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (lfo->getLinks()[0].scalar, -0.2f);
    viewer.rebuild();
    EXPECT_EQ (viewer.getNumDepthSliders(), 1);
}

TEST (ModLinkViewer, TheGlitchEditorsMenusUseTheNamesItShowsAndTellModulatorsApart)
{
    CleanLinkMode linkMode;
    GlitchProcessor processor;
    Rack rack (processor); // the rack's first build adds the two macros
    const int lfoSlot = processor.indexOfModulator (processor.getFilterLfo());
    ASSERT_EQ (lfoSlot, 0);
    processor.setModulatorType (1, AutoMod::lfoType);
    auto userLfo = processor.getModulator (1);

    // Two LFOs and two macros: every entry names one of them alone.
    ModLinkViewer byParameter (&processor, processor.getParam (GlitchProcessor::lengthIndex));
    juce::StringArray mods;
    for (const auto& row : byParameter.addModMenuRows())
        mods.add (row.text);
    EXPECT_EQ (mods.joinIntoString (", "), "LFO 1, LFO 2, Meta 1, Meta 2");

    // A modulator's menu lists the parameters as the editor labels them, under its captions;
    // no host-only name ("intPlugEnabled", "Dry", "Filter Freq") reaches it.
    ModLinkViewer byModulator (&processor, userLfo);
    juce::StringArray shown;
    for (const auto& row : byModulator.addParamMenuRows())
        shown.add (row.section.isEmpty() ? row.text : row.section + ": " + row.text);
    // The four topology knobs are named by the chosen topology, as the knobs under the graph.
    const auto knob = [&] (int i) { return "Filter: " + processor.getFilterProcessor().params[SiltvaneProcessor::freqIndex + i]->getName(); };
    const juce::StringArray expected { "Enabled", "Thru", "Glitches", "Grain: Length", "Grain: Repeats", "Grain: Decay",
        "Grain: Pan", "Pitch Shift: Reverse", "Pitch Shift: Chance", "Pitch Shift: Amount", "Pitch Shift: Ramp",
        "Filter: Enabled", "Filter: Mix", knob (0), knob (1), knob (2), knob (3), "Filter: Mode", "Filter LFO: Freq", "Filter LFO: Amp", "Filter LFO: Skew", "Filter LFO: Phase",
        "ADSR: Attack", "ADSR: Decay", "ADSR: Sustain", "ADSR: Release" };
    EXPECT_EQ (shown.joinIntoString (" | "), expected.joinIntoString (" | "));
    EXPECT_EQ (knob (0), "Filter: Cutoff");

    // Hosts still see their own names.
    EXPECT_EQ (processor.getParam (GlitchProcessor::enabledIndex)->getName (100), "intPlugEnabled");
    EXPECT_EQ (processor.getParam (GlitchProcessor::dryIndex)->getName (100), "Dry");
    EXPECT_EQ (processor.getParam (GlitchProcessor::filterFirstIndex + 2)->getName (100), "Filter Freq");

    // Choosing a named row links that very parameter.
    const auto rows = byModulator.addParamMenuRows();
    byModulator.chooseMenuRow (rows, GlitchProcessor::wetIndex + 1);
    EXPECT_GE (findLinkTo (*userLfo, processor.getParam (GlitchProcessor::wetIndex)->getValueObject()), 0);
}

TEST (ModLinkViewer, WithTheEditorOpenTheMenuNamesTheFilterKnobsAsTheyAreLabelled)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    uitest::ScopedDefaultStyle style;
    GlitchProcessor processor;
    auto editor = editortest::openFrameInTheme (processor, 0xff2e3327, style.style);
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    auto* ui = dynamic_cast<ShardloomUI*> (frame->getLayout().getContent());
    ASSERT_NE (ui, nullptr);
    processor.setModulatorType (1, AutoMod::lfoType);
    ModLinkViewer byModulator (&processor, processor.getModulator (1));

    const auto filterRows = [&]
    {
        juce::StringArray names;
        for (const auto& row : byModulator.addParamMenuRows())
            if (row.section == "Filter")
                names.add (row.text);
        return names.joinIntoString (", ");
    };
    const auto knobNames = [&]
    {
        juce::StringArray names { "Enabled" };
        for (int i = GlitchProcessor::filterFirstIndex + 1; i < GlitchProcessor::filterFirstIndex + 6; ++i)
            names.add (ui->getKnob (i)->getName());
        return names.add ("Mode"), names.joinIntoString (", ");
    };
    // The knobs under the graph say what the topology's knobs do from the start, and the menu
    // says the same; so it does after another topology is chosen.
    EXPECT_EQ (filterRows(), knobNames());
    EXPECT_TRUE (filterRows().contains ("Cutoff, Res, Spread, Slope")) << filterRows();
    processor.getFilterProcessor().setTopology (Topology::advancedComb); // "Metallic"
    testsupport::pumpUntil ([&] { return knobNames().contains ("Tone"); }, 5000);
    EXPECT_EQ (filterRows(), knobNames());
    EXPECT_TRUE (filterRows().contains ("Cutoff, Tone, Shape, Tuning")) << filterRows();
    processor.editorBeingDeleted (editor.get());
}

TEST (ModLinkViewer, ClosesAfterThirtyTicksAwayAndCountsAgainWhenTheMouseReturns)
{
    RackProcessor processor;
    auto* viewer = new ModLinkViewer (&processor, processor.target);
    juce::WeakReference<ModLinkViewer> watch (viewer);
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE (viewer->tickAway (false));
    EXPECT_FALSE (viewer->tickAway (true)); // back in time
    for (int i = 0; i <= ModLinkViewer::awayTicksBeforeClosing; ++i)
        EXPECT_FALSE (viewer->tickAway (false));
    EXPECT_TRUE (viewer->tickAway (false));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return watch.get() == nullptr; }, 60000));
}

TEST (ModLinkViewer, ADismissedAddMenuLeavesTheViewerClosingWhenTheMouseLeaves)
{
    RackProcessor processor;
    processor.addModulator (AutoMod::lfoType);
    auto* viewer = new ModLinkViewer (&processor, processor.target);
    viewer->setVisible (true);
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    ASSERT_FALSE (viewer->addModMenuRows().isEmpty());
    viewer->showAddModMenu();
    EXPECT_FALSE (viewer->isTimerRunning()); // the menu holds the viewer open
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return viewer->isTimerRunning(); }, 60000));
    delete viewer;
}

TEST (ModLinkViewer, TheKnobMenusModsEntryOpensTheParametersLinks)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    RackProcessor processor;
    auto lfo = processor.addModulator (AutoMod::lfoType);
    linkParameterToModulator (processor.target, lfo, false);
    ZV_Slider knob (processor.target);
    knob.setSize (40, 40);
    ASSERT_TRUE (ZV_Slider::createParameterMenu (processor.target, false).containsAnyActiveItems());

    const auto openViewers = []
    {
        juce::Array<ModLinkViewer*> found;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* viewer = dynamic_cast<ModLinkViewer*> (juce::Desktop::getInstance().getComponent (i)))
                found.add (viewer);
        return found;
    };
    // As the product's entry point does (the test executable's own static installation may run
    // before the knob's statics are initialised).
    installInterfaceHooks();
    ASSERT_NE (ZV_Slider::linkViewerOpener, nullptr);
    ZV_Slider::handleParameterMenuResult (ZV_Slider::modsItem, &knob);
    const auto viewers = openViewers();
    ASSERT_EQ (viewers.size(), 1);
    EXPECT_TRUE (viewers[0]->isParamCentric());
    EXPECT_EQ (viewers[0]->getNumDepthSliders(), 1);
    EXPECT_EQ (viewers[0]->getDepthSlider (0)->getModulator(), lfo.get());
    delete viewers[0];
}

//==============================================================================
namespace
{
/** The pixels (alpha above a quarter) a drawing covers in a 60 x 60 picture of a 20 x 20 icon. */
std::vector<bool> coverage (const std::function<void (juce::Graphics&, const juce::AffineTransform&)>& draw)
{
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        draw (g, juce::AffineTransform::scale (3.0f));
    }
    std::vector<bool> covered;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            covered.push_back (image.getPixelAt (x, y).getAlpha() > 64);
    return covered;
}

/** Shared pixels over pixels covered by either. */
float overlap (const std::vector<bool>& a, const std::vector<bool>& b)
{
    int both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either == 0 ? 0.0f : (float) both / (float) either;
}
} // namespace

TEST (ModContainer, SlotIconsAreTheirLinesNotFilledOutlines)
{
    // Each button's images against the icon's own path stroked at the button's thickness: the
    // power ring, the padlock, the chain and the list's three lines (which, filled, drew
    // nothing at all).
    RackProcessor processor;
    processor.addModulator (AutoMod::lfoType);
    Rack rack (processor);
    auto& slot = rack.slot (0);
    StyleSheet look;
    struct Case { const char* button; StyleSheet::Icon icon; float off; };
    for (const auto& c : { Case { "IO", StyleSheet::Icon::powerOn, 1.2f }, Case { "pin", StyleSheet::Icon::lock, 1.5f },
                           Case { "link", StyleSheet::Icon::link, 2.3f }, Case { "showLinks", StyleSheet::Icon::menu, 1.5f } })
    {
        auto& button = slot.getButton (c.button);
        const auto path = look.getIcon (c.icon).getPath();
        for (bool on : { false, true })
        {
            button.setToggleState (on, juce::dontSendNotification);
            ASSERT_NE (button.getCurrentImage(), nullptr) << c.button;
            // Without the fit to the button's size, in the icon's own 20 x 20 units.
            auto image = button.getCurrentImage()->createCopy();
            image->setTransform ({});
            const float thickness = c.off + (on ? 0.2f : 0.0f);
            const auto drawn = coverage ([&] (juce::Graphics& g, const juce::AffineTransform& t) { image->draw (g, 1.0f, t); });
            const auto lines = coverage ([&] (juce::Graphics& g, const juce::AffineTransform& t)
            {
                g.setColour (juce::Colours::white);
                g.addTransform (t); // the line's thickness scales with the icon
                g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            });
            EXPECT_GT (overlap (drawn, lines), 0.85f) << c.button << (on ? " on" : " off");
        }
    }
}

TEST (MetaModPanel, TheCollapseArrowsStandOutFromThePlateOpenAndCollapsed)
{
    for (auto seed : { 0xff2e3327u, 0xffd9e2ccu })
    {
        uitest::ScopedDefaultStyle style;
        style.style.setSeedColour (juce::Colour (seed));
        RackProcessor processor;
        Rack rack (processor);
        auto& panel = rack.row.getMetaPanel();
        for (bool collapsed : { false, true })
        {
            panel.setCollapsed (collapsed);
            const auto picture = uitest::render (rack.row).getClippedImage (panel.getBounds());
            const auto plate = picture.getPixelAt (panel.getWidth() / 2, panel.getHeight() - 4);
            EXPECT_TRUE (uitest::reads (plate, panel.collapseArrowColour())) << juce::Colour (seed).toString() << collapsed;

            // The arrows are drawn: some pixel of the button stands out from the plate.
            float strongest = 1.0f;
            const auto area = panel.getCollapseButton().getBounds();
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    strongest = juce::jmax (strongest, StyleSheet::contrastRatio (plate, picture.getPixelAt (x, y)));
            EXPECT_GT (strongest, 3.0f) << juce::Colour (seed).toString() << collapsed;
        }
    }
}

TEST (ModLinkViewer, EachDepthSliderShowsItsNumberUnderIt)
{
    struct Case { double value; const char* text; };
    for (const auto& c : { Case { 60.0, "60%" }, Case { -100.0, "-100%" }, Case { 0.4, "0%" }, Case { -12.6, "-13%" } })
        EXPECT_EQ (ModSlider::depthText (c.value), c.text);

    CleanLinkMode linkMode;
    RackProcessor processor;
    auto lfo = processor.addModulator (AutoMod::lfoType);
    auto macro = processor.addMetaMod();
    linkParameterToModulator (processor.target, lfo);
    linkParameterToModulator (processor.target, macro);
    lfo->setLinkDepthFor (processor.target->getValueObject(), processor.target, -1.0f);

    ModLinkViewer viewer (&processor, processor.target);
    ASSERT_EQ (viewer.getNumDepthSliders(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const auto slider = viewer.getDepthSlider (i)->getBounds();
        const auto number = viewer.readoutArea (i);
        EXPECT_EQ (number.getY(), slider.getBottom());
        EXPECT_TRUE (viewer.getLocalBounds().contains (number));
        EXPECT_FALSE (number.intersects (viewer.getIconButton (i)->getBounds()));
        EXPECT_FALSE (number.intersects (viewer.getAddButton().getBounds()));
        if (i > 0)
            EXPECT_LE (viewer.readoutArea (i - 1).getRight(), number.getX());
        // Wide enough for the widest number at a size that reads.
        EXPECT_GE (NameAndValueLabel::captionFontToFit (kernedFont (10.0f, 0.0f), "-100%", (float) number.getWidth()).getHeight(), 8.0f);
    }

    // The number follows the slider, and is drawn where it says.
    viewer.getDepthSlider (1)->setValue (-35.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (depthOf (*macro, *processor.target), -0.35f);
    const auto before = uitest::render (viewer).getClippedImage (viewer.readoutArea (1)).createCopy();
    viewer.getDepthSlider (1)->setValue (80.0, juce::sendNotificationSync);
    const auto after = uitest::render (viewer).getClippedImage (viewer.readoutArea (1)).createCopy();
    EXPECT_FALSE (uitest::sameImages (before, after));
    const auto fill = viewer.findColour (StyleSheet::panelColourId);
    EXPECT_TRUE (uitest::reads (fill, viewer.readoutColour (fill)));
}
