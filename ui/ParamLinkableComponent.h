#pragma once

/** Marks the controls that are bound to a parameter (knobs and buttons), so that link mode
    and menus can find them among other components. Carries nothing. */
class ParamLinkableComponent
{
public:
    virtual ~ParamLinkableComponent() = default;
};
