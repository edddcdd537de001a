/*
 * Gives parameters a stable index, grows the list on demand, and builds the popup menu that offers
 * them for linking. Groups are inclusive index ranges over that list, and the menu takes its
 * headers and colours from them. The last part keeps one process-wide source of parameter holders,
 * and its replacement and its visits go through the same lock.
 */
#include "ObjectWithParamArray.h"

#include "framework/MidiParam.h"
#include "framework/InterfaceHooks.h"

ObjectWithParamArray::ObjectWithParamArray() = default;

ObjectWithParamArray::~ObjectWithParamArray()
{
    // Last first: later parameters may share value objects with earlier ones.
    while (! params.isEmpty())
        params.removeLast();
}

ParameterValueObject* ObjectWithParamArray::getValueObject (int index) const
{
    // An index outside the list gives null here, and unlike getParam this lookup never adds a
    // parameter.
    auto* param = params[index];
    return param != nullptr ? param->getValueObject() : nullptr;
}

MidiParam* ObjectWithParamArray::getParam (int index)
{
    if (index < 0)
        return nullptr;

    // Fills the whole gap, not just the requested slot: with 3 parameters, index 5 appends
    // "Parameter3", "Parameter4" and "Parameter5".
    while (index >= params.size())
    {
        auto* generic = params.add (new MidiParam ("Parameter" + juce::String (params.size()),
                                                   juce::NormalisableRange<float> (0.0f, 1.0f)));
        generic->setName ({});
    }
    return params.getUnchecked (index);
}

juce::String ObjectWithParamArray::getGroupName (int index) const
{
    juce::String name;
    // No early exit, so the last matching group wins: with ranges 0-9 and 5-7, index 6 takes the
    // second name. Without a match the name stays empty.
    for (const auto& group : groups)
        if (index >= group.firstIndex && index <= group.lastIndex)
            name = group.name;
    return name;
}

MidiParam* ObjectWithParamArray::findParamByHostName (const juce::String& hostName) const
{
    for (auto* param : params)
        if (param->getName (0) == hostName)
            return param;
    return nullptr;
}

//==============================================================================
namespace
{
const ParamGroup* findLastGroupContaining (const ObjectWithParamArray& holder, int index)
{
    const ParamGroup* found = nullptr;
    for (const auto& group : holder.groups)
        if (index >= group.firstIndex && index <= group.lastIndex)
            found = &group;
    return found;
}

juce::Colour groupItemColour (int groupCount)
{
    const auto base = interfaceHooks().colourOr (InterfaceHooks::LookColour::text, juce::Colours::white);
    // Each group turns the hue by a tenth, so the eleventh group has the colour of the first.
    return base.withSaturation (0.5f).withRotatedHue ((float) groupCount / 10.0f);
}
} // namespace

juce::PopupMenu buildParamLinkMenu (ObjectWithParamArray* holder, MidiParam* current)
{
    juce::PopupMenu menu;
    if (holder == nullptr)
        return menu;

    const bool holderIsProcessor = dynamic_cast<juce::AudioProcessor*> (holder) != nullptr;
    juce::String lastGroupName;
    bool anyGroupSeen = false;
    int groupCount = 0;

    for (int i = 0; i < holder->getNumParams(); ++i)
    {
        auto* param = holder->getParam (i);
        // The id carries the list index (parameter 12 gives 30012), so skipped parameters leave
        // gaps and don't shift later ids.
        const int itemId = 30000 + i;
        const bool ticked = current != nullptr && param->getValueObject() == current->getValueObject();

        if (! holderIsProcessor)
        {
            if (param->getName (10).isNotEmpty())
                menu.addItem (itemId, param->getName (10), true, ticked);
            continue;
        }

        if (param->MidiLearner::getName().isEmpty())
            continue;

        if (const auto* group = findLastGroupContaining (*holder, i))
        {
            // The flag lets a first group with an empty name still get its header. Ungrouped
            // parameters in between don't reset the name, so a group resuming after them gets no
            // second header.
            if (! anyGroupSeen || group->name != lastGroupName)
            {
                menu.addSectionHeader (holder->getGroupName (i));
                ++groupCount;
                lastGroupName = group->name;
                anyGroupSeen = true;
            }
            menu.addColouredItem (itemId, param->MidiLearner::getName(), groupItemColour (groupCount), true, ticked);
        }
        else
        {
            menu.addItem (itemId, param->MidiLearner::getName(), true, ticked);
        }
    }
    return menu;
}

//==============================================================================
namespace
{
struct HolderSource
{
    juce::CriticalSection lock;
    MasterParamHolders::Source source;
};

HolderSource& holderSource()
{
    static HolderSource instance;
    return instance;
}
} // namespace

void MasterParamHolders::setSource (Source newSource)
{
    const juce::ScopedLock sl (holderSource().lock);
    holderSource().source = std::move (newSource);
}

void MasterParamHolders::visit (const Visitor& visitor)
{
    // Held for the whole visit, so a setSource on another thread waits until the visitor is done.
    const juce::ScopedLock sl (holderSource().lock);
    if (holderSource().source)
        holderSource().source (visitor);
}

bool MasterParamHolders::holds (const MidiParam* param)
{
    bool found = false;
    visit ([&] (ObjectWithParamArray& holder)
    {
        // Assigned afresh for each holder, so a match stands only if the source stops once the
        // visitor returns true.
        found = holder.params.contains (param);
        return found;
    });
    return found;
}
