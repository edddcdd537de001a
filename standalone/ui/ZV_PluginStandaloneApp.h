#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <functional>
#include <memory>
#include <optional>

class MySharedData;

/** The standalone program's main window: the processor's editor under a title bar of its own
    (20 pixels high, scaled with the editor), at least 500 x 200. Its width decides the rest:
    however it is resized (its corner, the window system, a restart at a saved size) it takes
    the height and title bar the editor's scale at that width asks for, within the editor's
    limits; a size the window system holds it at is kept, the editor laid out whole in it. Its
    close button asks the application to quit. */
class ZV_Plugin_Standalone_Window : public juce::DocumentWindow
{
public:
    ZV_Plugin_Standalone_Window (const juce::String& title, juce::AudioProcessor& processor);
    ~ZV_Plugin_Standalone_Window() override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    void lookAndFeelChanged() override;
    void closeButtonPressed() override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    /** The frame and title bar, and the bands around the editor while the window system holds
        a size other than the window's shape. */
    juce::BorderSize<int> getContentComponentBorder() override;

    static constexpr int minWidth = 500, minHeight = 200;
    /** The title bar's height with the editor at its natural size; it grows as the editor is
        scaled up, its name and buttons with it. */
    static constexpr int naturalTitleBarHeight = 20;

    /** The window's size and title bar for a width it is offered (brought within the editor's
        limits: every width below the smallest gives the smallest shape). */
    struct Shape
    {
        int width, height, titleBar;
    };
    Shape shapeForWidth (int width);
    /** The widest shape no taller than a height (the narrowest when none is). */
    Shape shapeForHeight (int height);
    /** The largest shape that fits a size; none when even the smallest does not. */
    std::optional<Shape> shapeWithin (int width, int height);

private:
    /** Holds every size the window's corner offers to a shape. */
    class SizeRule : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit SizeRule (ZV_Plugin_Standalone_Window& w) : window (w) {}
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                          bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight) override;

    private:
        ZV_Plugin_Standalone_Window& window;
    };

    /** Holds the editor's resize grip to the editor's part of a shape, the width where the
        pointer is deciding, as it does for the window's own corner: the grip ends where the
        pointer was let go, across, whichever way and however fast it was dragged. */
    class GripRule : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit GripRule (ZV_Plugin_Standalone_Window& w) : window (w) {}
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                          bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight) override;

    private:
        ZV_Plugin_Standalone_Window& window;
    };

    /** Tells the window system (and the corner) the smallest and largest shapes. */
    void updateSizeLimits();
    /** Full screen, minimised or in kiosk mode: the window system decides the size. */
    bool isSizeHeldByWindowSystem() const;
    /** Lays the title bar and the editor out in the window's size: the shape that fits (in
        the middle of a larger size), or, with none, the editor scaled to fit beneath a title
        bar of its natural height. */
    void layOut (std::optional<Shape> fit);

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::shared_ptr<MySharedData> sharedData;
    SizeRule sizeRule { *this };
    GripRule gripRule { *this };
    /** The sizes other than its shape the window was given since it last had a shape, each
        answered with one request for its shape; given again, the window system holds it. */
    juce::Array<juce::Point<int>> answeredSizes;
    static constexpr int answeredSizesKept = 64;
    bool answering = false, placingEditor = false;
    /** The bands around the editor in a size the window system holds. */
    juce::BorderSize<int> letterbox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZV_Plugin_Standalone_Window)
};

/** The standalone program: a scanner worker when its command line says so, and nothing else;
    otherwise it opens the audio device (the saved "audioDevice" state, else the default one
    with every MIDI input enabled), plays the product's processor through it with the sound it
    had when it last quit and the tempo it was given, shows the editor, and saves the device
    state, the tempo and the sound when it quits (its close button, SIGTERM or SIGINT). */
class ZV_PluginStandaloneApp : public juce::JUCEApplication,
                               public juce::ChangeListener,
                               private juce::Timer
{
public:
    ZV_PluginStandaloneApp();
    ~ZV_PluginStandaloneApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
    void memoryWarningReceived() override {}
    bool backButtonPressed() override { return false; }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Decides whether this process is a scanner worker (and starts it); replaceable in tests. */
    std::function<bool (const juce::String&)> scannerCheck;
    /** Where start-up problems are written (stderr). */
    std::function<void (const juce::String&)> reportError;

    bool isScannerWorker() const noexcept { return scannerWorker; }
    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    ZV_Plugin_Standalone_Window* getWindow() const noexcept { return window.get(); }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }

    /** True when the process can show a window (a display that opens). */
    static bool canShowWindows();

    /** Where the program keeps its processor's state between runs (beside the settings). */
    static juce::File processorStateFile();

private:
    void timerCallback() override;
    void syncMidiInputs();
    void saveProgramSettings();
    void restoreProcessorState();
    void restoreTempo();
    void saveProcessorState();
    static void installQuitSignals();

    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ZV_Plugin_Standalone_Window> window;
    juce::AudioProcessorPlayer player;
    std::shared_ptr<MySharedData> sharedData;
    bool scannerWorker = false;
    bool shutDown = false;
};
