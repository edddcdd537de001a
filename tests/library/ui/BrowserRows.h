#pragma once

#include "library/ui/PresetBrowserLayout.h"
#include "TestSupport.h"

namespace browsertest
{
using Row = SearchCols::PresetColumn::PresetItem;

/** The preset column's row of that name, or nullptr. */
inline Row* rowNamed (SearchCols& cols, const juce::String& name)
{
    for (auto* row : cols.presetColumn.rows)
        if (row->entry["name"].toString() == name)
            return row;
    return nullptr;
}

/** Pumps until no search runs and the preset column shows what the condition asks for. A click
    on a tile asks the store again, so the rows can come some time after the click. */
inline bool awaitRows (PresetBrowserLayout& browser, const std::function<bool (SearchCols&)>& condition)
{
    auto& page = browser.searchPage;
    return testsupport::pumpUntil ([&] { return ! page.session.isSearching() && condition (page.columns); }, 60000);
}

/** Pumps until the preset column holds a row of that name; returns it (nullptr after the time-out). */
inline Row* awaitRowNamed (PresetBrowserLayout& browser, const juce::String& name)
{
    awaitRows (browser, [&] (SearchCols& cols) { return rowNamed (cols, name) != nullptr; });
    return rowNamed (browser.searchPage.columns, name);
}
} // namespace browsertest
