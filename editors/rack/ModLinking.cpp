#include "ModLinking.h"

#include "framework/MySharedData.h"
#include "ui/ZV_Slider.h"

namespace
{
constexpr float newLinkDepth = 0.5f;

/** The click a link was last made for. The program's mouse-down listeners all receive the same
    event, one after another, so a click that was already used is recognised by its time, place,
    source and target. */
struct ClickKey
{
    juce::int64 time = 0;
    juce::int64 downTime = 0;
    juce::Point<float> position;
    const juce::Component* target = nullptr;
    int source = -1;

    static ClickKey of (const juce::MouseEvent& e)
    {
        return { e.eventTime.toMilliseconds(), e.mouseDownTime.toMilliseconds(), e.getScreenPosition().toFloat(),
                 e.originalComponent, e.source.getIndex() };
    }
    bool operator== (const ClickKey& o) const
    {
        return time == o.time && downTime == o.downTime && position == o.position && target == o.target && source == o.source;
    }
};

ClickKey lastLinkClick;
} // namespace

bool linkToggleKeysDown (juce::ModifierKeys keys)
{
    return keys.isShiftDown() || keys.isCtrlDown() || keys.isAltDown();
}

int findLinkTo (const AutoMod& mod, const ParameterValueObject* target)
{
    const auto& links = mod.getLinks();
    for (int i = 0; i < links.size(); ++i)
        if (auto* param = links.getReference (i).target.get(); param != nullptr && param->getValueObject() == target)
            return i;
    return -1;
}

LinkChange linkParameterToModulator (MidiParam* param, AutoMod::Ptr mod)
{
    return linkParameterToModulator (param, std::move (mod), linkToggleKeysDown (juce::ModifierKeys::currentModifiers));
}

LinkChange linkParameterToModulator (MidiParam* param, AutoMod::Ptr mod, bool toggle)
{
    if (param == nullptr || mod == nullptr)
        return LinkChange::none;

    param->updateMaster();
    auto* target = param->getMaster() != nullptr ? param->getMaster() : param;
    auto* object = target->getValueObject();
    if (object == nullptr)
        return LinkChange::none;

    const int existing = findLinkTo (*mod, object);
    if (existing < 0)
    {
        mod->addLink (target, newLinkDepth);
        return LinkChange::added;
    }

    const bool silent = mod->getLinks()[existing].scalar == 0.0f;
    if (toggle && ! silent)
    {
        mod->removeLinkAt (existing);
        return LinkChange::removed;
    }

    mod->setLinkDepthFor (object, target, newLinkDepth);
    return LinkChange::reset;
}

bool canModulate (const AutoMod& mod, const MidiParam* param)
{
    if (param == nullptr)
        return false;
    if (mod.getType() != AutoMod::audioType)
        return true;
    auto* object = param->getValueObject();
    return object != nullptr && object->audioRateEnabled;
}

ZV_Slider* knobAt (juce::Component* clicked)
{
    if (clicked == nullptr)
        return nullptr;
    if (auto* knob = dynamic_cast<ZV_Slider*> (clicked))
        return knob;
    return clicked->findParentComponentOfClass<ZV_Slider>();
}

bool linkKnobUnderClick (const juce::MouseEvent& e, AutoMod& mod)
{
    auto* knob = knobAt (e.originalComponent);
    if (knob == nullptr || ! canModulate (mod, knob->getParam()))
        return false;

    const auto key = ClickKey::of (e);
    if (key == lastLinkClick)
        return false; // another listener already linked for this click
    lastLinkClick = key;

    linkParameterToModulator (knob->getParam(), &mod, linkToggleKeysDown (e.mods));
    return true;
}

void endLinkMode()
{
    auto shared = MySharedData::getInstance();
    shared->linkModeActive = false;
    shared->setLinkingMod (nullptr);
}
