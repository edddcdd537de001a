#include "BenchSupport.h"
#include "editors/frame/AP_Editor.h"
#include "editors/frame/InterfaceHooksInstaller.h"
#include "editors/glitch/ShardloomUI.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "modulation/WavetableManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <pthread.h>
#include <unistd.h>
#include <sys/resource.h>
#include <thread>
#include <typeinfo>
#include <time.h>

/*  The open editor's cost: the glitch editor at 900 x 380 in a window on the display while a
    real-time audio thread plays glitches on every step. For three seconds the message loop runs
    as in a host: the views ask for repaints at their own pace and the toolkit paints what they
    asked for with its software renderer; the spectrum view renders on its own thread. Reported:
    the share of one core used by every thread but the audio thread ("editor_core_%"), the audio
    thread's own share for comparison, and each view's milliseconds per full paint. */

namespace
{
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/** Each thread's CPU seconds so far, by name (the message thread as "message"). */
std::map<std::string, double> cpuSecondsByThread()
{
    std::map<std::string, double> seconds;
    const auto self = juce::String (getpid());
    const double tick = 1.0 / (double) sysconf (_SC_CLK_TCK);
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const int open = stat.indexOfChar ('('), close = stat.lastIndexOfChar (')');
        if (open < 0 || close < open)
            continue;
        const auto name = task.getFileName() == self ? juce::String ("message") : stat.substring (open + 1, close);
        const auto fields = juce::StringArray::fromTokens (stat.substring (close + 2), " ", "");
        if (fields.size() > 12) // utime and stime are the 14th and 15th fields of the line
            seconds[name.toStdString()] += (fields[11].getDoubleValue() + fields[12].getDoubleValue()) * tick;
    }
    return seconds;
}

/** Sits on top of the editor and counts what the window repaints: each paint it takes part in
    is one repaint, and the area is measured on a grid of 20-pixel cells within the clip (the
    toolkit paints a list of rectangles at once). Paints nothing itself. With
    SHARDLOOM_REPAINT_LOG set it lists the views painted most often (the views of the layout
    and of the glitch editor, by their class). */
struct RepaintCounter : juce::Component
{
    RepaintCounter()
    {
        setInterceptsMouseClicks (false, false);
        setPaintingIsUnclipped (true);
    }
    void paint (juce::Graphics& g) override
    {
        ++repaints;
        const auto clip = g.getClipBounds();
        for (int y = clip.getY(); y < clip.getBottom(); y += cell)
            for (int x = clip.getX(); x < clip.getRight(); x += cell)
                if (g.clipRegionIntersects ({ x, y, 1, 1 }))
                    pixels += cell * cell;
        if (logging && watched != nullptr)
            for (auto* view : watched->getChildren())
                if (view->isVisible() && g.clipRegionIntersects (getLocalArea (watched, view->getBounds())))
                    ++byView[typeid (*view).name()];
    }
    void reset()
    {
        repaints = 0;
        pixels = 0.0;
        byView.clear();
    }
    void printMostPainted() const
    {
        std::vector<std::pair<int, std::string>> sorted;
        for (const auto& [view, count] : byView)
            sorted.emplace_back (count, view);
        std::sort (sorted.rbegin(), sorted.rend());
        for (size_t i = 0; i < sorted.size() && i < 12; ++i)
            std::printf ("  %5d x  %s\n", sorted[i].first, sorted[i].second.c_str());
    }

    static constexpr int cell = 20;
    int repaints = 0;
    double pixels = 0.0;
    juce::Component* watched = nullptr;
    bool logging = std::getenv ("SHARDLOOM_REPAINT_LOG") != nullptr;
    std::map<std::string, int> byView;
};

/** Plays the processor in real time on its own thread: one 512-sample block per 10.7 ms. */
struct RealTimeAudio
{
    explicit RealTimeAudio (GlitchProcessor& p, bool transportRolls = false) : processor (p), advanceClock (transportRolls)
    {
        thread = std::thread ([this]
        {
            pthread_setname_np (pthread_self(), "audio");
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            const auto shared = MySharedData::getInstance();
            const double start = threadCpuSeconds();
            auto next = std::chrono::steady_clock::now();
            int n = 0;
            while (! stop)
            {
                for (int i = 0; i < 512; ++i, ++n)
                {
                    const float beat = (float) (n % 24000) / 24000.0f;
                    const float v = std::exp (-beat * 12.0f) * std::sin ((float) n * 0.03f) * 0.8f;
                    block.setSample (0, i, v);
                    block.setSample (1, i, v);
                }
                if (advanceClock)
                    shared->playHead.advance (512, 48000.0f); // as the plug-in's frame does
                processor.processBlock (block, midi);
                next += std::chrono::microseconds (10667);
                std::this_thread::sleep_until (next);
            }
            audioCpu = threadCpuSeconds() - start;
        });
    }
    ~RealTimeAudio() { finish(); }
    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    GlitchProcessor& processor;
    const bool advanceClock;
    std::atomic<bool> stop { false };
    double audioCpu = 0.0;
    std::thread thread;
};

void paintInto (juce::Component& c, juce::Image& image)
{
    if (image.getWidth() != c.getWidth() || image.getHeight() != c.getHeight())
        image = juce::Image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
}

/** Runs the message loop as a host does for a few seconds and returns the seconds it ran.
    A host's message loop sleeps until an event comes (runDispatchLoopUntil would poll every
    millisecond); the loop is stopped after three seconds. The end of the loop is this
    benchmark's own: the next one starts with a new message manager.
    SHARDLOOM_EDITOR_SECONDS lengthens the run (to profile it). */
double runMessageLoopAsAHost()
{
    const double wallStart = juce::Time::getMillisecondCounterHiRes();
    const int seconds = juce::jlimit (1, 120, juce::SystemStats::getEnvironmentVariable ("SHARDLOOM_EDITOR_SECONDS", "3").getIntValue());
    juce::Timer::callAfterDelay (seconds * 1000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    return (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
}

/** Where the share of a core goes: the message thread (painting), JUCE's timer thread (which
    also runs the window's vertical-blank tick) and the other threads (the spectrum's render
    thread among them; its 17-character name is longer than the system keeps, so it is not
    told apart by name). "message_and_render" is the message thread and the other threads
    together: the editor's own work. The audio thread is left out. */
void reportThreadShares (benchmark::State& state, const std::map<std::string, double>& before,
                         const std::map<std::string, double>& after, double wall)
{
    std::map<std::string, double> share { { "message", 0.0 }, { "timer_thread", 0.0 }, { "other_threads", 0.0 } };
    for (const auto& [name, seconds] : after)
        if (name != "audio")
        {
            const auto group = name == "message" ? "message" : name == "JUCE Timer" ? "timer_thread" : "other_threads";
            share[group] += (seconds - (before.count (name) ? before.at (name) : 0.0)) / wall * 100.0;
        }
    for (const auto& [group, percent] : share)
        state.counters[group + "_core_%"] = percent;
    state.counters["message_and_render_core_%"] = share["message"] + share["other_threads"];
}

/** Milliseconds per full paint of each view (no caching by the window): where the time goes. */
void timeFullPaints (benchmark::State& state, ShardloomUI& view, GlitchProcessor& processor)
{
    juce::Component* views[] = { &view.getMeter (0), &view.getMeter (1), &view.getFilterGraph(), &view.getEnvelopePanel(),
                                  &view.getStutterViewer(), &view.getChanceEditor() };
    const char* names[] = { "dry_meter_ms", "wet_meter_ms", "filter_graph_ms", "envelope_ms", "stutter_ms", "chances_ms" };
    RealTimeAudio audio (processor);
    std::vector<juce::Image> images (6);
    double paintMs[6] {};
    const int rounds = 40;
    for (int round = 0; round < rounds; ++round)
    {
        for (size_t i = 0; i < 6; ++i)
        {
            const double t0 = juce::Time::getMillisecondCounterHiRes();
            paintInto (*views[i], images[i]);
            paintMs[i] += juce::Time::getMillisecondCounterHiRes() - t0;
        }
        juce::Thread::sleep (25); // the audio runs on between paints
    }
    for (size_t i = 0; i < 6; ++i)
        state.counters[names[i]] = paintMs[i] / rounds;
}

void openEditorCost (benchmark::State& state, bool playing)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs a display (run under Xvfb: source scripts/xvfb.sh && start_private_display)");
        return;
    }
    installInterfaceHooks(); // the product's editor, as the plug-in and the program build it
    auto shared = MySharedData::getInstance();
    auto& position = shared->playHead.position;
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setIsPlaying (playing);
    shared->playHead.publish();

    GlitchProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    for (int i = 0; i < 16; ++i)
        processor.getChanceSequence().probabilities.set (i, 1.0f);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& view = dynamic_cast<ShardloomUI&> (*dynamic_cast<AP_Editor&> (*editor).getLayout().getContent());
    // Unscaled: the frame's layout at its own width holds the view at 900 x 380.
    auto& layout = dynamic_cast<AP_Editor&> (*editor).getLayout();
    editor->setSize (layout.getWidth(), editor->getHeight() * layout.getWidth() / juce::jmax (1, editor->getWidth()));
    // A real window on the display: the toolkit repaints what the views ask for, with its software renderer.
    RepaintCounter counter;
    counter.watched = &view;
    editor->addAndMakeVisible (counter);
    counter.setBounds (editor->getLocalBounds());
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    shared->editorShowing = true;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (800); // past the start-up pause
    // The editor's one-off start-up work (the wave icons' tables render on their own thread)
    // is done before the steady state is measured: every table stored, or none for a second.
    const auto tables = WavetableManager::getInstance();
    for (int waited = 0, quiet = 0, rendered = -1; waited < 15000 && quiet < 1000; waited += 100)
    {
        bool all = true;
        for (int type = 0; type < WavetableManager::numAlgorithmicTypes; ++type)
            all = all && tables->isStored (type);
        if (all)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        quiet = tables->getNumRendered() == rendered ? quiet + 100 : 0;
        rendered = tables->getNumRendered();
    }

    for (auto _ : state)
    {
        const auto threadsBefore = cpuSecondsByThread();
        std::optional<RealTimeAudio> audio;
        if (playing)
            audio.emplace (processor, true);
        counter.reset();
        const double cpuStart = processCpuSeconds();
        const double wall = runMessageLoopAsAHost();
        const auto threadsAfter = cpuSecondsByThread();
        const double audioCpu = audio ? (audio->finish(), audio->audioCpu) : 0.0;
        const double cpu = processCpuSeconds() - cpuStart;
        state.counters["editor_core_%"] = (cpu - audioCpu) / wall * 100.0;
        state.counters["audio_core_%"] = audioCpu / wall * 100.0;
        // How often the window repaints, and how much of it (in window areas a second).
        state.counters["repaints_per_s"] = counter.repaints / wall;
        state.counters["windows_per_s"] = counter.pixels / ((double) editor->getWidth() * editor->getHeight()) / wall;
        if (counter.logging)
            counter.printMostPainted();
        reportThreadShares (state, threadsBefore, threadsAfter, wall);
    }
    timeFullPaints (state, view, processor);
    editor->removeChildComponent (&counter);
    editor->removeFromDesktop();
    processor.editorBeingDeleted (editor.get());
    shared->editorShowing = false;
}

/** The toolkit's own floor on this display: a plain window of the editor's size, painted in one
    colour, with nothing asking for repaints. What a window costs before any view does anything
    (on a display without a refresh rate, such as Xvfb, JUCE ticks each window at 100 Hz). */
void emptyWindowCost (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs a display (run under Xvfb: source scripts/xvfb.sh && start_private_display)");
        return;
    }
    struct Plain : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    } window;
    window.setBounds (0, 0, 900, 440);
    window.addToDesktop (0);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
    for (auto _ : state)
    {
        const auto threadsBefore = cpuSecondsByThread();
        const double cpuStart = processCpuSeconds();
        const double wall = runMessageLoopAsAHost();
        state.counters["editor_core_%"] = (processCpuSeconds() - cpuStart) / wall * 100.0;
        reportThreadShares (state, threadsBefore, cpuSecondsByThread(), wall);
    }
    window.removeFromDesktop();
}
} // namespace

[[maybe_unused]] const bool registeredEditor = []
{
    benchmark::RegisterBenchmark ("Editor/Empty window 900x440 (the toolkit's floor)", emptyWindowCost)
        ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark ("Editor/Glitch editor 900x380/open while stopped", openEditorCost, false)
        ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark ("Editor/Glitch editor 900x380/open while playing", openEditorCost, true)
        ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
    return true;
}();
