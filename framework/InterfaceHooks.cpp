/*
 * Owns the one hook set that callers share and fill.
 */
#include "InterfaceHooks.h"

InterfaceHooks& interfaceHooks()
{
    // Built on first call, every hook empty.
    static InterfaceHooks hooks;
    return hooks;
}
