// Compiled into each interface test executable: the views' hooks are in place before any test
// builds a processor, as the product's entry point puts them in place before it builds one.
#include "editors/frame/InterfaceHooksInstaller.h"

namespace
{
const bool interfaceInstalled = [] { installInterfaceHooks(); return true; }();
} // namespace
