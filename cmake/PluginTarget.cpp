// The product's entry point, compiled only into the plug-in target (see ShardloomProduct.cmake),
// the one place that sees every layer: it gives the model the interface's hooks, then builds
// the processor.
#include "editors/frame/InterfaceHooksInstaller.h"
#include "framework/PluginFactory.h"

/** The one entry point of every deliverable: the wrappers (VST3, standalone) call it with their
    wrapper type already set, and own what it returns. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    installInterfaceHooks();
    return createMasterProcessor();
}
