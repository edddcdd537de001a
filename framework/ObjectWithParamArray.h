#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

class MidiParam;
class ParameterValueObject;

/** A heading over a run of parameter indices. */
struct ParamGroup
{
    int firstIndex = 0;
    int lastIndex = 0;
    juce::String name;
};

/** Holds an object's parameters in one ordered array. A parameter's index is its host index
    (processors) and the "paramIndex" that modulation links store, so it never changes. */
class ObjectWithParamArray
{
public:
    ObjectWithParamArray();
    virtual ~ObjectWithParamArray();

    virtual int getNumParams() const { return params.size(); }
    virtual ParameterValueObject* getValueObject (int index) const;

    /** The parameter at the index; missing ones up to it are created as generic parameters
        ("Parameter" + their index). Null for a negative index. */
    MidiParam* getParam (int index);

    juce::String getGroupName (int index) const;

    /** The first parameter whose host-visible name is exactly this, or null. */
    MidiParam* findParamByHostName (const juce::String& hostName) const;

    juce::OwnedArray<MidiParam> params;
    juce::Array<ParamGroup> groups;

    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};

/** The parameter-link menu: every parameter of the holder as a target, item ids 30000 + index,
    ticked where it shares the current parameter's value object. */
juce::PopupMenu buildParamLinkMenu (ObjectWithParamArray* holder, MidiParam* current);

/** How parameters find the arrays of the live master processors (in the shared data's list
    order), to find the master of a shared value object. The processor side installs the source. */
struct MasterParamHolders
{
    /** Visitor returns true to stop the walk. */
    using Visitor = std::function<bool (ObjectWithParamArray&)>;
    using Source = std::function<void (const Visitor&)>;

    static void setSource (Source);
    static void visit (const Visitor&);
    /** True when a live master holder holds the parameter in its array. */
    static bool holds (const MidiParam*);
};
