#pragma once

#include "editors/frame/AP_Editor.h"
#include "framework/MySharedData.h"
#include "standalone/ui/ZV_PluginStandaloneApp.h"
#include "FakeAudioDevice.h"

/** The standalone program started in the test process as its main() starts it, on the test
    sound card, and shut down again when this goes. */
struct StartedProgram
{
    StartedProgram()
    {
        shared->getAudioDeviceManager()->addAudioDeviceType (std::make_unique<testsupport::FakeAudioDeviceType>());
        app.scannerCheck = [] (const juce::String&) { return false; };
        app.reportError = [] (const juce::String&) {};
        app.initialise ({});
    }
    ~StartedProgram() { app.shutdown(); }

    ZV_Plugin_Standalone_Window& window() { return *app.getWindow(); }
    AP_Editor& frame() { return *dynamic_cast<AP_Editor*> (app.getWindow()->getEditor()); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ZV_PluginStandaloneApp app;
};
