/*
 * Checks how a parameter array grows on demand, how a group name is found for an index, and how
 * the link menu draws on both. The menu tests pass the result of buildParamLinkMenu through
 * itemsOf, which flattens the popup into plain records, so ids, ticks and headers can be compared
 * by position.
 */
#include "ParamTestProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct MenuItem { int id; juce::String text; bool ticked; bool header; };

// The fields are copied out because the tests pass a temporary menu, which is gone by the time the
// records are checked. Submenus are not entered.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isTicked, item.isSectionHeader });
    }
    return items;
}
} // namespace

TEST (ObjectWithParamArray, MissingParametersAreCreatedUpToTheIndex)
{
    ObjectWithParamArray holder;
    auto* third = holder.getParam (2);
    ASSERT_EQ (holder.getNumParams(), 3);
    EXPECT_EQ (third, holder.params[2]);
    EXPECT_EQ (holder.params[0]->getName (0), "Parameter0");
    EXPECT_EQ (holder.params[2]->getName (0), "Parameter2");
    EXPECT_TRUE (third->getName().isEmpty());
    EXPECT_FLOAT_EQ (third->getMaxRange().end, 1.0f);
    EXPECT_EQ (holder.getParam (-1), nullptr);
    EXPECT_EQ (holder.getValueObject (1), holder.params[1]->getValueObject());
}

TEST (ObjectWithParamArray, GroupNameIsTheLastGroupContainingTheIndex)
{
    ObjectWithParamArray holder;
    holder.groups.add ({ 0, 5, "Outer" });
    holder.groups.add ({ 2, 3, "Inner" });
    EXPECT_EQ (holder.getGroupName (1), "Outer");
    EXPECT_EQ (holder.getGroupName (3), "Inner");
    EXPECT_EQ (holder.getGroupName (9), "");
}

TEST (ParamLinkMenu, ProcessorMenuListsNamedParametersWithGroupsAndTicks)
{
    ParamTestProcessor processor;
    auto* dry = processor.addHostParam ("Dry");
    processor.addHostParam ("Wet");
    processor.addHostParam ("Freq");
    // An empty name keeps the parameter at index 3 but drops it from the menu: "Filter" spans 2 to
    // 3, yet only id 30002 follows its header.
    processor.addHostParam ("Hidden")->setName ({});
    processor.groups.add ({ 1, 1, "Mix" });
    processor.groups.add ({ 2, 3, "Filter" });

    MidiParam linked ("Linked", dry);
    const auto items = itemsOf (buildParamLinkMenu (&processor, &linked));

    ASSERT_EQ (items.size(), 5u);
    // Ids are 30000 plus the parameter index, and headers use none up: "Wet" sits at position 2
    // but has id 30001. "Dry" belongs to no group, so no header precedes it.
    EXPECT_EQ (items[0].id, 30000);
    EXPECT_TRUE (items[0].ticked);
    EXPECT_TRUE (items[1].header);
    EXPECT_EQ (items[1].text, "Mix");
    EXPECT_EQ (items[2].id, 30001);
    EXPECT_FALSE (items[2].ticked);
    EXPECT_TRUE (items[3].header);
    EXPECT_EQ (items[3].text, "Filter");
    EXPECT_EQ (items[4].id, 30002);
}

TEST (ParamLinkMenu, ModulatorMenuUsesHostNames)
{
    ObjectWithParamArray modulator;
    modulator.params.add (new MidiParam ("Rate", { 0.0f, 1.0f }));
    modulator.getParam (1); // a generic parameter: its host name stays, so it is listed

    const auto items = itemsOf (buildParamLinkMenu (&modulator, nullptr));
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].text, "Rate");
    EXPECT_EQ (items[1].id, 30001);
    EXPECT_TRUE (itemsOf (buildParamLinkMenu (nullptr, nullptr)).empty());
}
