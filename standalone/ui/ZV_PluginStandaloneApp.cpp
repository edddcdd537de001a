#include "ZV_PluginStandaloneApp.h"

#include "editors/frame/AP_Editor.h"
#include "editors/frame/InterfaceHooksInstaller.h"
#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "framework/FilePlacer.h"
#include "framework/Notifications.h"
#include "framework/PluginFactory.h"
#include "framework/ProductInfo.h"
#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "standalone/PluginScannerWorker.h"
#include "ui/StyleSheet.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <limits>

namespace
{
// Far above any real sound (states are refused beyond 16 MB anyway): a larger file is not read.
constexpr juce::int64 maxProcessorStateBytes = 32 * 1024 * 1024;
std::atomic<bool> quitSignalled { false };

extern "C" void onQuitSignal (int) { quitSignalled = true; }

/** The device state to keep: the manager's own when it has one (a device chosen by hand, or
    the saved state it opened), else the device the program ran on, so that the next start
    opens that device again even when the default has changed meanwhile. The manager keeps a
    state only for a device chosen by hand and makes it privately, so this one is made in the
    same form, which its initialise() reads. Nothing when no device is open. */
std::unique_ptr<juce::XmlElement> deviceStateToKeep (juce::AudioDeviceManager& manager)
{
    if (auto chosen = manager.createStateXml())
        return chosen;
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
        return {};

    const auto setup = manager.getAudioDeviceSetup();
    auto state = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    state->setAttribute ("deviceType", manager.getCurrentAudioDeviceType());
    state->setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
    state->setAttribute ("audioInputDeviceName", setup.inputDeviceName);
    state->setAttribute ("audioDeviceRate", device->getCurrentSampleRate());
    if (device->getDefaultBufferSize() != device->getCurrentBufferSizeSamples())
        state->setAttribute ("audioDeviceBufferSize", device->getCurrentBufferSizeSamples());
    if (! setup.useDefaultInputChannels)
        state->setAttribute ("audioDeviceInChans", setup.inputChannels.toString (2));
    if (! setup.useDefaultOutputChannels)
        state->setAttribute ("audioDeviceOutChans", setup.outputChannels.toString (2));
    for (const auto& input : juce::MidiInput::getAvailableDevices())
    {
        if (! manager.isMidiInputDeviceEnabled (input.identifier))
            continue;
        auto* child = state->createNewChildElement ("MIDIINPUT");
        child->setAttribute ("name", input.name);
        child->setAttribute ("identifier", input.identifier);
    }
    return state;
}

/** Moves whatever lies at the file's place (a plain file, a socket, a FIFO, a folder) aside as
    "<name>.unreadable", or "<name> (2).unreadable"... when that is taken: it is kept, and the
    place is free for a new file. Returns where it went, or an invalid File. */
juce::File keepAside (const juce::File& file)
{
    const auto wanted = file.withFileExtension ("unreadable");
    for (int number = 1; number <= 1000; ++number)
    {
        const auto candidate = FilePlacer::numbered (wanted, number);
        // Fails rather than replace anything there, and moves what is not a plain file too.
        if (::renameat2 (AT_FDCWD, file.getFullPathName().toRawUTF8(),
                         AT_FDCWD, candidate.getFullPathName().toRawUTF8(), RENAME_NOREPLACE) == 0)
            return candidate;
        if (errno != EEXIST)
            break;
    }
    // A file system that cannot rename without replacing: a plain file is still moved safely.
    return SafeFiles::moveWithoutReplacing (file, wanted);
}
} // namespace

//==============================================================================
ZV_Plugin_Standalone_Window::ZV_Plugin_Standalone_Window (const juce::String& title, juce::AudioProcessor& processor)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons, true),
      sharedData (MySharedData::getInstance())
{
    editor.reset (processor.createEditorIfNeeded());
    setUsingNativeTitleBar (false);
    setTitleBarHeight (naturalTitleBarHeight);
    setResizable (true, false);
    sizeRule.setMinimumOnscreenAmounts (0x10000, 16, 24, 16);
    setConstrainer (&sizeRule);
    if (editor != nullptr)
    {
        if (dynamic_cast<AP_Editor*> (editor.get()) != nullptr)
            editor->setConstrainer (&gripRule);
        editor->setSize (juce::jmax (minWidth, editor->getWidth()), editor->getHeight());
        setContentNonOwned (editor.get(), true);
    }
    const auto shape = shapeForWidth (getWidth());
    centreWithSize (juce::jmax (minWidth, shape.width), juce::jmax (minHeight + shape.titleBar, shape.height));
    updateSizeLimits();
    setWantsKeyboardFocus (true);
    lookAndFeelChanged();
    setVisible (true);
}

ZV_Plugin_Standalone_Window::~ZV_Plugin_Standalone_Window()
{
    clearContentComponent();
    if (editor != nullptr)
        editor->processor.editorBeingDeleted (editor.get());
    editor.reset();
}

void ZV_Plugin_Standalone_Window::lookAndFeelChanged()
{
    // The window's own paint draws the title bar (its name and buttons) over this colour.
    setBackgroundColour (getLookAndFeel().findColour (StyleSheet::backgroundColourId));
    juce::DocumentWindow::lookAndFeelChanged();
}

ZV_Plugin_Standalone_Window::Shape ZV_Plugin_Standalone_Window::shapeForWidth (int width)
{
    const auto border = getBorderThickness();
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    if (frame == nullptr)
        return { width, getHeight(), getTitleBarHeight() };
    // Every width below the smallest gives the smallest shape itself, so that the shape asked
    // for is a shape again when given back (an editor narrower than its natural width takes
    // its natural size, a few pixels lower than at exactly that width).
    const auto limits = frame->getLimits();
    const auto content = frame->sizeForWidth (juce::jlimit (limits.minWidth, limits.maxWidth, width - border.getLeftAndRight()));
    const int bar = juce::roundToInt ((float) naturalTitleBarHeight * frame->scaleForWidth (content.x));
    return { content.x + border.getLeftAndRight(), content.y + bar + border.getTopAndBottom(), bar };
}

ZV_Plugin_Standalone_Window::Shape ZV_Plugin_Standalone_Window::shapeForHeight (int height)
{
    // Each shape is taller than any narrower one: the widest that fits is found by halving.
    int low = shapeForWidth (0).width, high = shapeForWidth (std::numeric_limits<int>::max() / 2).width;
    if (shapeForWidth (low).height > height)
        return shapeForWidth (low);
    while (low < high)
    {
        const int mid = low + (high - low + 1) / 2;
        if (shapeForWidth (mid).height <= height)
            low = mid;
        else
            high = mid - 1;
    }
    return shapeForWidth (low);
}

std::optional<ZV_Plugin_Standalone_Window::Shape> ZV_Plugin_Standalone_Window::shapeWithin (int width, int height)
{
    const auto byWidth = shapeForWidth (width);
    const auto fit = byWidth.height <= height ? byWidth : shapeForHeight (height);
    if (fit.width > width || fit.height > height)
        return std::nullopt;
    return fit;
}

void ZV_Plugin_Standalone_Window::updateSizeLimits()
{
    const auto smallest = shapeForWidth (0), largest = shapeForWidth (std::numeric_limits<int>::max() / 2);
    sizeRule.setSizeLimits (smallest.width, smallest.height, largest.width, largest.height);
}

bool ZV_Plugin_Standalone_Window::isSizeHeldByWindowSystem() const
{
    return isFullScreen() || isMinimised() || isKioskMode();
}

void ZV_Plugin_Standalone_Window::SizeRule::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                                         const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft,
                                                         bool stretchingBottom, bool stretchingRight)
{
    // The width decides, unless only the top or the bottom edge is dragged; the edges opposite
    // the dragged ones stay where they are. (The limits follow the editor, taller with its rack.)
    window.updateSizeLimits();
    const auto shaped = [&] (juce::Rectangle<int> r, bool byHeight)
    {
        const auto shape = byHeight ? window.shapeForHeight (r.getHeight()) : window.shapeForWidth (r.getWidth());
        return juce::Rectangle<int> (stretchingLeft ? r.getRight() - shape.width : r.getX(),
                                     stretchingTop ? r.getBottom() - shape.height : r.getY(), shape.width, shape.height);
    };
    bounds = shaped (bounds, (stretchingTop || stretchingBottom) && ! (stretchingLeft || stretchingRight));
    // The base keeps a dragged left or top edge within the size limits measured from the
    // opposite edge of the bounds it is told the window has now. During a drag those are the
    // window system's last report, which under a window manager may lag behind or mix two
    // moments of the drag: measured from the asked-for bounds, whose opposite edges are where
    // the drag began, the window ends where the pointer ended.
    const auto asked = bounds;
    juce::ComponentBoundsConstrainer::checkBounds (bounds, asked, limits, stretchingTop, stretchingLeft, stretchingBottom,
                                                   stretchingRight);
    // Keeping the title bar on the screen may have cut the height: the widest shape that fits
    // the height left, so that the corner only ever offers shapes.
    if (bounds.getHeight() < window.shapeForWidth (bounds.getWidth()).height)
        bounds = shaped (bounds, true);
}

void ZV_Plugin_Standalone_Window::GripRule::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                                         const juce::Rectangle<int>&, bool stretchingTop, bool stretchingLeft, bool,
                                                         bool)
{
    // The editor's part of the shape for the width asked: its height follows, so the grip
    // ends at the pointer across, as the window's corner does (taking the larger of the sizes
    // the pointer's two directions give left a shrinking window wider than the pointer).
    const auto border = window.getBorderThickness();
    const auto shape = window.shapeForWidth (bounds.getWidth() + border.getLeftAndRight());
    const int width = shape.width - border.getLeftAndRight(), height = shape.height - shape.titleBar - border.getTopAndBottom();
    bounds = { stretchingLeft ? bounds.getRight() - width : bounds.getX(), stretchingTop ? bounds.getBottom() - height : bounds.getY(),
               width, height };
}

void ZV_Plugin_Standalone_Window::resized()
{
    // Whatever size the window was given (its corner, the window system, the editor growing
    // or shrinking with its rack), it takes the shape for its width: the title bar scaled
    // with the editor, the editor whole beneath it. A size other than that is answered with
    // one request for the shape; given back (a window manager that holds the window
    // maximised or tiled, whatever the size), or held by full screen, it is kept: the largest
    // shape that fits is laid out in the middle of it, or, in a size smaller than the smallest
    // shape, the whole editor scaled down to fit.
    const auto shape = shapeForWidth (getWidth());
    const juce::Point<int> given (getWidth(), getHeight());
    const bool isShape = given == juce::Point<int> (shape.width, shape.height);
    if (isShape && ! answering)
        answeredSizes.clearQuick();
    if (! isShape && ! answering && ! isSizeHeldByWindowSystem() && ! answeredSizes.contains (given))
    {
        // (A window manager may hold the window at one size and then another: each is asked
        // about once, the oldest forgotten first should it go on and on.)
        if (answeredSizes.size() >= answeredSizesKept)
            answeredSizes.remove (0);
        answeredSizes.add (given);
        const juce::ScopedValueSetter<bool> asking (answering, true);
        setSize (shape.width, shape.height);
        return;
    }
    layOut (isShape ? std::optional<Shape> (shape) : shapeWithin (getWidth(), getHeight()));
}

void ZV_Plugin_Standalone_Window::layOut (std::optional<Shape> fit)
{
    const int spareWidth = fit ? juce::jmax (0, getWidth() - fit->width) : 0;
    const int spareHeight = fit ? juce::jmax (0, getHeight() - fit->height) : 0;
    letterbox = { spareHeight / 2, spareWidth / 2, spareHeight - spareHeight / 2, spareWidth - spareWidth / 2 };
    // Below the smallest shape the title bar keeps its natural height: its name and buttons
    // stay readable and within reach.
    if (const int bar = fit ? fit->titleBar : naturalTitleBarHeight; bar != getTitleBarHeight())
    {
        setTitleBarHeight (bar); // which lays the window out again
        return;
    }
    const juce::ScopedValueSetter<bool> placing (placingEditor, true);
    if (auto* frame = dynamic_cast<AP_Editor*> (editor.get()))
        frame->setFitsInside (! fit.has_value());
    juce::DocumentWindow::resized();
}

juce::BorderSize<int> ZV_Plugin_Standalone_Window::getContentComponentBorder()
{
    auto border = juce::DocumentWindow::getContentComponentBorder();
    return { border.getTop() + letterbox.getTop(), border.getLeft() + letterbox.getLeft(),
             border.getBottom() + letterbox.getBottom(), border.getRight() + letterbox.getRight() };
}

void ZV_Plugin_Standalone_Window::childBoundsChanged (juce::Component* child)
{
    if (child == nullptr || child != editor.get())
    {
        juce::DocumentWindow::childBoundsChanged (child);
        return;
    }
    if (placingEditor)
        return; // placed by this window's own layout
    // The editor changed its size itself: its corner, or its rack opening or closing. The
    // window takes the shape for the editor's width, and the editor goes back to its place
    // beneath the title bar (its corner keeps the place the editor had when the drag began,
    // which a title bar grown or shrunk meanwhile has moved).
    const auto shape = shapeForWidth (child->getWidth() + getBorderThickness().getLeftAndRight());
    if (! isSizeHeldByWindowSystem() && (getWidth() != shape.width || getHeight() != shape.height))
    {
        // A size the window system holds stays remembered: given back, it ends the exchange.
        const auto current = shapeForWidth (getWidth());
        const bool inHeldSize = getHeight() != current.height || getWidth() != current.width;
        const juce::ScopedValueSetter<bool> asking (answering, inHeldSize);
        setSize (shape.width, shape.height);
    }
    else
    {
        resized();
    }
}

void ZV_Plugin_Standalone_Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

//==============================================================================
ZV_PluginStandaloneApp::ZV_PluginStandaloneApp()
{
    scannerCheck = [] (const juce::String& commandLine) { return startScannerWorkerIfRequested (commandLine); };
    reportError = [] (const juce::String& text) { std::cerr << text << std::endl; };
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
}

ZV_PluginStandaloneApp::~ZV_PluginStandaloneApp()
{
    if (! shutDown && ! scannerWorker)
        shutdown();
}

const juce::String ZV_PluginStandaloneApp::getApplicationName() { return ProductInfo::name; }

const juce::String ZV_PluginStandaloneApp::getApplicationVersion()
{
    if (auto* internal = dynamic_cast<InternalPlugin*> (processor.get()))
        return juce::String (internal->getVersionNumber(), 2);
    return ProductInfo::processorVersion;
}

bool ZV_PluginStandaloneApp::canShowWindows()
{
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    const auto wayland = juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", {});
    if (display.isEmpty() && wayland.isEmpty())
        return false;
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void ZV_PluginStandaloneApp::installQuitSignals()
{
    std::signal (SIGTERM, onQuitSignal);
    std::signal (SIGINT, onQuitSignal);
}

void ZV_PluginStandaloneApp::initialise (const juce::String& commandLine)
{
    // A scanner worker serves scan requests and nothing else: no shared data, no device,
    // no data files, no window.
    if (scannerCheck && scannerCheck (commandLine))
    {
        scannerWorker = true;
        return;
    }

    if (! canShowWindows())
    {
        reportError ("Shardloom: no display could be opened (is DISPLAY set and the X server running?)");
        shutDown = true;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    installQuitSignals();
    installInterfaceHooks(); // the product's views and look, before anything is built
    StyleSheet::installAsDefault();
    sharedData = MySharedData::getInstance();

    auto* deviceManager = sharedData->getAudioDeviceManager();
    if (! sharedData->initAudioDevice (2, 2))
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            deviceManager->setMidiInputDeviceEnabled (input.identifier, true);
    if (deviceManager->getCurrentAudioDevice() == nullptr)
    {
        // Said once on stderr (by the log) and, once the window is open, in its notification overlay.
        reportProblem ("No audio device: " + sharedData->getAudioDeviceError() + " (choose one under Menu > Audio & Midi)");
    }
    deviceManager->addChangeListener (this);

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor.reset (createMasterProcessor());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    sharedData->deviceSetup = deviceManager->getAudioDeviceSetup();
    if (auto* internal = dynamic_cast<InternalPlugin*> (processor.get()))
        internal->setAsMasterProcessor (true);
    processor->setPlayHead (&sharedData->playHead);
    restoreProcessorState();
    restoreTempo();
    player.setProcessor (processor.get());
    syncMidiInputs();
    deviceManager->addAudioCallback (&player);

    window = std::make_unique<ZV_Plugin_Standalone_Window> (processor->getName(), *processor);
    startTimer (100);
}

void ZV_PluginStandaloneApp::syncMidiInputs()
{
    auto* deviceManager = sharedData->getAudioDeviceManager();
    for (const auto& input : juce::MidiInput::getAvailableDevices())
    {
        deviceManager->removeMidiInputDeviceCallback (input.identifier, &player);
        if (deviceManager->isMidiInputDeviceEnabled (input.identifier))
            deviceManager->addMidiInputDeviceCallback (input.identifier, &player);
    }
}

void ZV_PluginStandaloneApp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (sharedData == nullptr || source != sharedData->getAudioDeviceManager())
        return;
    sharedData->deviceSetup = sharedData->getAudioDeviceManager()->getAudioDeviceSetup();
    syncMidiInputs();
}

void ZV_PluginStandaloneApp::timerCallback()
{
    if (quitSignalled.exchange (false))
        systemRequestedQuit();
}

void ZV_PluginStandaloneApp::systemRequestedQuit()
{
    if (window != nullptr)
        window->setVisible (false);
    quit();
}

void ZV_PluginStandaloneApp::saveProgramSettings()
{
    const auto name = getApplicationName();
    if (name.isEmpty())
        return;
    auto settings = sharedData->getSettingsTree (name);
    if (auto xml = deviceStateToKeep (*sharedData->getAudioDeviceManager()))
        settings.setProperty (ID::audioDevice, xml->toString(), nullptr);
    if (const auto bpm = sharedData->playHead.snapshot().getBpm())
        settings.setProperty (ID::tempo, *bpm, nullptr);
    sharedData->saveSettingsTree (name, settings);
}

void ZV_PluginStandaloneApp::restoreTempo()
{
    const double bpm = sharedData->getSettingsTree (getApplicationName())[ID::tempo];
    if (std::isfinite (bpm) && bpm > 0.0)
        sharedData->playHead.setBpm ((float) juce::jlimit (20.0, 300.0, bpm)); // the tempo widget's range
}

juce::File ZV_PluginStandaloneApp::processorStateFile()
{
    const auto settings = MySharedData::settingsFileFor (ProductInfo::name);
    return settings.getSiblingFile (settings.getFileNameWithoutExtension() + ".state");
}

void ZV_PluginStandaloneApp::restoreProcessorState()
{
    auto* internal = dynamic_cast<InternalPlugin*> (processor.get());
    const auto file = processorStateFile();
    // exists(), not existsAsFile(): JUCE takes a socket for a folder, and one in the state's
    // place is as unreadable as any other file that is not a plain one.
    if (internal == nullptr || ! file.exists())
        return;

    juce::MemoryBlock bytes;
    const auto read = SafeFiles::readPlainFile (file, (size_t) maxProcessorStateBytes, bytes);
    const auto restored = read.wasOk() ? internal->restoreStateBlob (bytes.getData(), (int) bytes.getSize())
                                       : read;
    if (restored.wasOk())
        return;

    // Kept aside rather than overwritten at the next quit: the user may still want it.
    const auto kept = keepAside (file);
    reportProblem ("The last session's sound was not restored (" + restored.getErrorMessage() + ")"
                   + (kept.exists() ? "; its file is kept as " + kept.getFileName() : juce::String()));
}

void ZV_PluginStandaloneApp::saveProcessorState()
{
    if (processor == nullptr)
        return;
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    if (state.isEmpty())
        return;
    const auto file = processorStateFile();
    // Something other than a plain file that came into the sound's place meanwhile (a socket,
    // a FIFO, a folder) is kept aside, as an unreadable state is at the start: the sound is
    // saved, and nothing is lost.
    if (file.exists() && ! SafeFiles::isPlainFile (file))
    {
        const auto kept = keepAside (file);
        reportError ("Shardloom: " + file.getFullPathName() + " was not a plain file; "
                     + (kept.exists() ? "it is kept as " + kept.getFileName() : juce::String ("it could not be moved aside")));
    }
    const auto written = SafeFiles::writeFileAtomically (file, state.getData(), state.getSize());
    if (written.failed())
        reportError ("Shardloom: the sound was not saved: " + written.getErrorMessage());
}

void ZV_PluginStandaloneApp::shutdown()
{
    if (shutDown)
        return;
    shutDown = true;
    stopTimer();
    if (scannerWorker)
    {
        stopScannerWorker();
        return;
    }
    if (sharedData == nullptr)
        return;

    auto* deviceManager = sharedData->getAudioDeviceManager();
    saveProgramSettings(); // while the device is still open
    saveProcessorState();
    deviceManager->removeChangeListener (this);

    // The player's callbacks go before the player or the processor can.
    deviceManager->removeAudioCallback (&player);
    for (const auto& input : juce::MidiInput::getAvailableDevices())
        deviceManager->removeMidiInputDeviceCallback (input.identifier, &player);
    if (auto* current = player.getCurrentProcessor())
        current->suspendProcessing (true);
    deviceManager->closeAudioDevice();

    window.reset();
    player.setProcessor (nullptr);
    processor.reset();
    setNotificationHandler ({});
    sharedData.reset();
}
