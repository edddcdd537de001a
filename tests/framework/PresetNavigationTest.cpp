#include "StateTestProcessor.h"

#include "framework/SharedConstants.h"

#include <gtest/gtest.h>

namespace
{
/** One step through the names [A, B, C] (or the names given). */
struct StepCase
{
    const char* label;
    juce::StringArray names;
    juce::StringArray files;       // names whose preset file exists
    int index;                     // current preset index before the step
    juce::String currentName;      // the metadata's name before the step
    juce::String loadedName;       // the loaded preset name before the step
    int direction;                 // +1 next, -1 previous
    juce::String expectedName;     // empty: nothing is loaded
    int expectedIndex;
};

const juce::StringArray abc { "A", "B", "C" };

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
        processor.meta.setProperty ("pack", "User", nullptr);
    }
    void TearDown() override { folder.deleteRecursively(); }

    void writePresets (const juce::StringArray& names)
    {
        for (const auto& name : names)
        {
            processor.meta.setProperty ("name", name, nullptr);
            ASSERT_TRUE (processor.savePreset()) << name;
        }
    }

    /** Puts the processor into the case's starting position. */
    void startAt (const StepCase& c)
    {
        processor.resetPresetInfo();
        if (c.currentName.isNotEmpty())
            processor.meta.setProperty ("name", c.currentName, nullptr);
        processor.loadedPresetName = c.loadedName;
        processor.currentPresetIndex = c.index;
        processor.presetNames = c.names;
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
    const auto before = processor.getCurrentPresetName();

    if (c.direction > 0)
        processor.loadNextPreset();
    else
        processor.loadPreviousPreset();
    ASSERT_TRUE (processor.waitUntilLoaded());

    EXPECT_EQ (processor.getCurrentPresetName(), c.expectedName.isEmpty() ? before : c.expectedName);
    EXPECT_EQ (processor.currentPresetIndex, c.expectedIndex);
}

INSTANTIATE_TEST_SUITE_P (Table, PresetStepping, ::testing::ValuesIn (stepCases),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (PresetNavigationByIndex, LoadsThatPositionAndIgnoresPositionsOutsideTheList)
{
    const auto folder = userPresetsFolder.getChildFile ("IndexTester");
    StateTestProcessor processor ("IndexTester", false);
    for (const auto* name : { "A", "B", "C" })
    {
        processor.meta.setProperty ("name", name, nullptr);
        ASSERT_TRUE (processor.savePreset());
    }
    processor.presetNames = { "A", "B", "C" };
    processor.resetPresetInfo();

    processor.loadPresetAtIndex (1);
    ASSERT_TRUE (processor.waitUntilLoaded());
    EXPECT_EQ (processor.getCurrentPresetName(), "B");
    EXPECT_EQ (processor.currentPresetIndex, 1);

    for (int outside : { -1, 3 })
    {
        processor.loadPresetAtIndex (outside);
        EXPECT_EQ (processor.getCurrentPresetName(), "B");
        EXPECT_EQ (processor.currentPresetIndex, 1);
    }
    folder.deleteRecursively();
}
