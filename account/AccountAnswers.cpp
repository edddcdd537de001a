/*
 * Judges a service answer by its status and properties, and filters a copy by property name,
 * leaving the caller's tree as it was.
 */
#include "account/AccountAnswers.h"
#include "framework/PropertyIds.h"

bool AccountAnswers::signsIn (int status, const juce::ValueTree& answer)
{
    return status >= 200 && status < 300 && answer.hasProperty (ID::id);
}

juce::ValueTree AccountAnswers::profileFields (const juce::ValueTree& answer)
{
    auto copy = answer.createCopy();
    // Counts down so that a removal never shifts a property still to be checked.
    for (int i = copy.getNumProperties(); --i >= 0;)
    {
        const auto name = copy.getPropertyName (i).toString().toLowerCase();
        if (name.contains ("password") || name.contains ("token") || name.contains ("secret"))
            copy.removeProperty (copy.getPropertyName (i), nullptr);
    }
    return copy;
}
