#include "ModulatorFactory.h"

AutoMod::Ptr createModulatorOfType (int type)
{
    switch (type)
    {
        case AutoMod::emptyType:
            return new AutoMod (AutoMod::emptyType);
        default:
            return nullptr;
    }
}
