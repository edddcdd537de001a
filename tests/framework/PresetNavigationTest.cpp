/*
 * Checks which preset a processor ends on when it is asked to step through its list or to load a
 * position in it. The first two groups save real preset files, inject the name list through a
 * probe and compare the name and index after the load. The last group gives its requests while the
 * list is still empty, then pumps messages until a scan has read three names and checks where the
 * waiting requests land. Each group works in a preset folder named after its processor, so saved
 * files and expected names have to agree.
 */
#include "StateTestProcessor.h"
#include "InternalPluginProbe.h"

#include "framework/SharedConstants.h"

#include <gtest/gtest.h>

namespace
{
/** One step through the names [A, B, C] (or the names given). */
struct StepCase
{
    const char* label;
    juce::StringArray names;
    // Independent of the names above: a name without a file has to be skipped, and files without
    // names must not be loaded.
    juce::StringArray files;       // names whose preset file exists
    // -1 means that no position is current, so the step has to find one by name or start from
    // outside the list.
    int index;                     // current preset index before the step
    juce::String currentName;      // the metadata's name before the step
    juce::String loadedName;       // the loaded preset name before the step
    int direction;                 // +1 next, -1 previous
    juce::String expectedName;     // empty: nothing is loaded
    int expectedIndex;
};

// Has to stay above the table: objects in one source file are initialised in order of definition,
// and the rows copy this list.
const juce::StringArray abc { "A", "B", "C" };

// Steps wrap round the list and go on past names without a file. Previous from index 0 with only B
// on disk goes to 2 (C, no file) and then to 1 (B). Without a current preset, previous counts from
// -1: -1 - 1 + 3 = 1, which is B and not C.
const StepCase stepCases[] = {
    { "NextWrapsToTheFirst", abc, abc, 2, "C", {}, 1, "A", 0 },
    { "PreviousWrapsToTheLast", abc, abc, 0, "A", {}, -1, "C", 2 },
    { "NextFromTheMiddle", abc, abc, 1, "B", {}, 1, "C", 2 },
    { "NoCurrentPresetNextStartsAtTheFirst", abc, abc, -1, "Elsewhere", {}, 1, "A", 0 },
    { "NoCurrentPresetPreviousStartsAtTheSecondLast", abc, abc, -1, "Elsewhere", {}, -1, "B", 1 },
    { "IndexFoundByTheCurrentNameIgnoringCase", abc, abc, -1, "b", {}, 1, "C", 2 },
    { "IndexFoundByTheLoadedName", abc, abc, -1, {}, "C", 1, "A", 0 },
    { "OnlyBOnDiskNextFromA", abc, { "B" }, 0, "A", {}, 1, "B", 1 },
    { "OnlyBOnDiskNextFromB", abc, { "B" }, 1, "B", {}, 1, "B", 1 },
    { "OnlyBOnDiskPreviousFromC", abc, { "B" }, 2, "C", {}, -1, "B", 1 },
    { "OnlyBOnDiskPreviousFromA", abc, { "B" }, 0, "A", {}, -1, "B", 1 },
    { "NoFileLoadsNothing", abc, {}, 0, "A", {}, 1, {}, 0 },
    { "OneNamePreviousWithoutCurrent", { "A" }, { "A" }, -1, {}, {}, -1, "A", 0 },
    { "EmptyListLoadsNothing", {}, abc, -1, "A", {}, 1, {}, -1 },
};

class PresetStepping : public ::testing::TestWithParam<StepCase>
{
protected:
    void SetUp() override
    {
        folder.deleteRecursively();
        processor.getPresetMeta().setProperty ("pack", "User", nullptr);
    }
    void TearDown() override { folder.deleteRecursively(); }

    void writePresets (const juce::StringArray& names)
    {
        for (const auto& name : names)
        {
            processor.getPresetMeta().setProperty ("name", name, nullptr);
            ASSERT_TRUE (processor.savePreset()) << name;
        }
    }

    /** Puts the processor into the case's starting position. */
    void startAt (const StepCase& c)
    {
        // The saves before this leave their last name in the metadata, so the reset comes first; a
        // case with an empty current name relies on it.
        processor.resetPresetInfo();
        if (c.currentName.isNotEmpty())
            processor.getPresetMeta().setProperty ("name", c.currentName, nullptr);
        InternalPluginProbe::setLoadedPresetName (processor, c.loadedName);
        InternalPluginProbe::setCurrentPresetIndex (processor, c.index);
        InternalPluginProbe::setPresetNames (processor, c.names);
    }

    StateTestProcessor processor { "NavTester", false };
    juce::File folder = userPresetsFolder.getChildFile ("NavTester");
};
} // namespace

TEST_P (PresetStepping, StepsToTheNextNameWithAFile)
{
    const auto& c = GetParam();
    writePresets (c.files);
    startAt (c);
    // Taken after the starting position is set: a case that loads nothing must still show this
    // name at the end.
    const auto before = processor.getCurrentPresetName();

    if (c.direction > 0)
        processor.loadNextPreset();
    else
        processor.loadPreviousPreset();
    ASSERT_TRUE (processor.waitUntilLoaded());

    EXPECT_EQ (processor.getCurrentPresetName(), c.expectedName.isEmpty() ? before : c.expectedName);
    EXPECT_EQ (processor.getCurrentPresetIndex(), c.expectedIndex);
}

// The label becomes part of the test's name, so it must be unique in its table and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P (Table, PresetStepping, ::testing::ValuesIn (stepCases),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (PresetNavigationByIndex, LoadsThatPositionAndIgnoresPositionsOutsideTheList)
{
    const auto folder = userPresetsFolder.getChildFile ("IndexTester");
    StateTestProcessor processor ("IndexTester", false);
    for (const auto* name : { "A", "B", "C" })
    {
        processor.getPresetMeta().setProperty ("name", name, nullptr);
        ASSERT_TRUE (processor.savePreset());
    }
    // This processor is not made the master here, so the list is put in directly, in the order the
    // indices below count on.
    InternalPluginProbe::setPresetNames (processor, { "A", "B", "C" });
    processor.resetPresetInfo();

    processor.loadPresetAtIndex (1);
    ASSERT_TRUE (processor.waitUntilLoaded());
    EXPECT_EQ (processor.getCurrentPresetName(), "B");
    EXPECT_EQ (processor.getCurrentPresetIndex(), 1);

    // The nearest positions outside 0 to 2; B at index 1 must stay current after both.
    for (int outside : { -1, 3 })
    {
        processor.loadPresetAtIndex (outside);
        EXPECT_EQ (processor.getCurrentPresetName(), "B");
        EXPECT_EQ (processor.getCurrentPresetIndex(), 1);
    }
    folder.deleteRecursively();
}

namespace
{
/** What is asked of a processor before its preset list was first read, in order: "pN" a block
    carrying program change N, "iN" the preset menu's position N, "next" and "previous" the
    arrow buttons, "restore" a host restoring a state; and the preset it ends on ("" for none). */
struct EarlyCase
{
    const char* label;
    const char* requests;
    const char* expectedName;
};

// The first program change only sets the number that later ones are compared with. "p0 p1 p2" is
// therefore two steps on from no preset: -1 to 0 to 1, which is B. "p0 p1 p0" goes on to A and
// then back, wrapping to C. In "i0 p5 p6" the position gives A and only p6 steps, to B.
const EarlyCase earlyCases[] = {
    { "TwoProgramStepsFromNoPreset", "p0 p1 p2", "B" },
    { "ProgramStepsUpThenDownAsInTime", "p0 p1 p0", "C" },
    { "AnArrowStepBack", "previous", "B" },
    { "AnArrowStepOn", "next", "A" },
    { "TheLatestPositionWins", "i2 i1", "B" },
    { "StepsAfterAPositionCountFromIt", "i0 p5 p6", "B" },
    { "APositionReplacesTheStepsBeforeIt", "p0 p1 p2 i0", "A" },
    { "APositionOutsideTheListLoadsNothing", "i7", "" },
    { "AHostRestoreWinsOverWhatWaits", "p0 p1 i2 restore", "" },
};

class PresetRequestsBeforeTheFirstScan : public ::testing::TestWithParam<EarlyCase>
{
protected:
    void SetUp() override
    {
        folder.deleteRecursively();
        // A separate processor saves the files, so the one under test starts without having saved
        // or loaded anything.
        StateTestProcessor writer { "EarlyTester", false };
        writer.getPresetMeta().setProperty ("pack", "User", nullptr);
        for (const auto* name : { "A", "B", "C" })
        {
            writer.getPresetMeta().setProperty ("name", name, nullptr);
            ASSERT_TRUE (writer.savePreset()) << name;
        }
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder = userPresetsFolder.getChildFile ("EarlyTester");
};
} // namespace

TEST_P (PresetRequestsBeforeTheFirstScan, WaitForTheListAndLandAsTheyWouldHave)
{
    const auto& c = GetParam();
    juce::MemoryBlock hostState;
    StateTestProcessor { "EarlyTester", false }.getStateInformation (hostState);

    // Nothing here runs the message loop, which starts the first scan: every request below
    // comes before the list is read.
    StateTestProcessor processor ("EarlyTester", false);
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (48000.0, 64);
    for (const auto& request : juce::StringArray::fromTokens (c.requests, false))
    {
        const int number = request.substring (1).getIntValue();
        // The whole words are compared before the prefixes: "previous" also starts with "p" and
        // would otherwise be sent as program change 0.
        if (request == "next")
            processor.loadNextPreset();
        else if (request == "previous")
            processor.loadPreviousPreset();
        else if (request == "restore")
            processor.setStateInformation (hostState.getData(), (int) hostState.getSize());
        else if (request.startsWith ("p"))
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::programChange (1, number), 0);
            juce::AudioBuffer<float> block (2, 64);
            block.clear();
            processor.processBlock (block, midi);
        }
        else if (request.startsWith ("i"))
            processor.loadPresetAtIndex (number);
    }
    // Proves the premise of the test: had the list been read by now, the requests would not have
    // had to wait for it.
    ASSERT_TRUE (processor.getPresetNames().isEmpty());
    // Read after the requests, so it includes what a restore has set; only a preset loaded later
    // could change it.
    const auto before = processor.getCurrentPresetName();

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return processor.getPresetNames().size() == 3; }, 60000));
    // An expected preset can be waited for by name. Where none is expected there is nothing to
    // wait for, so messages run for 300 ms to give a wrongly kept request time to show itself.
    if (juce::String (c.expectedName).isNotEmpty())
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return processor.getCurrentPresetName() == c.expectedName; }, 60000));
    else
        testsupport::pumpMessages (300);
    ASSERT_TRUE (processor.waitUntilLoaded());
    EXPECT_EQ (processor.getCurrentPresetName(), juce::String (c.expectedName).isEmpty() ? before : c.expectedName);
    const juce::StringArray names { "A", "B", "C" };
    // An empty expected name is not in the list, so indexOf gives -1, the index for no current
    // preset.
    EXPECT_EQ (processor.getCurrentPresetIndex(), names.indexOf (c.expectedName));
}

INSTANTIATE_TEST_SUITE_P (Table, PresetRequestsBeforeTheFirstScan, ::testing::ValuesIn (earlyCases),
                          [] (const auto& info) { return std::string (info.param.label); });
