// The standalone program's entry: JUCE's application main makes the application object
// (standalone/ui/ZV_PluginStandaloneApp). Compiled into the standalone target only.

#include "standalone/ui/ZV_PluginStandaloneApp.h"

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new ZV_PluginStandaloneApp(); }
