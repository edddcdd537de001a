#include "BenchSupport.h"
#include "account/PartnerLoginManager.h"
#include "account/UserInfoSender.h"
#include "editors/filter/FFTGraphView.h"
#include "engines/FFTProcessor.h"
#include "engines/GlitchProcessor.h"
#include "framework/HandedOffWork.h"
#include "framework/MySharedData.h"
#include "framework/PresetScanner.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"
#include "library/SearchSession.h"
#include "modulation/WavetableManager.h"
#include "tests/support/InternalPluginProbe.h"
#include "tests/support/LargeAnswer.h"
#include "tests/web/StandInService.h"
#include "web/API_Adaptor.h"
#include "web/WebLinks.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

/*  How long each of the product's threads takes to stop, in ms: from the request (its owner's
    stop, or the owner's destruction) until that returns with the thread ended. Each thread is
    first brought into the state that holds it longest, then stopped at a point spread over that
    state:
    - Stop/Wavetable renderer/rendering: the render thread amid a queue of sets;
    - Stop/Web client/waiting for a silent service: its worker in a post nobody answers;
    - Stop/Web client/reading the largest answer: its worker reading and converting an answer of
      7 MB (20,000 presets) once the service has sent it;
    - Stop/Sign-in listener/waiting for the redirect, .../reading a slow request: the loopback
      listener waiting for the browser, and reading a request line that never ends;
    - Stop/Spectrum view/rendering 1024 x 1024 frames: the view's render thread with audio in;
    - Stop/Content rescanner/exporting a pack: exporting a pack of 300 presets;
    - Stop/User-info sender/posting to a silent service: its post in flight;
    - Stop/Search page/merging the largest answer: a search page's parser merging an answer of
      20,000 presets into its results, when the page closes.
    Each idle, beside 8 and beside 16 busy loops (on 8 cores). The counters give the median, the
    95th percentile and the longest stop; SHARDLOOM_STOP_SAMPLES sets the stops per case (20).
    A stop counts only when the thread was still in its state as it was asked. */

namespace
{
int samplesPerCase()
{
    const auto* text = std::getenv ("SHARDLOOM_STOP_SAMPLES");
    return text != nullptr && std::atoi (text) > 0 ? std::atoi (text) : 20;
}

double now() { return juce::Time::getMillisecondCounterHiRes(); }

double timed (const std::function<void()>& stop)
{
    const auto start = now();
    stop();
    return now() - start;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Waits for the condition, pumping the message loop; false after a minute without it. */
bool pumpUntil (const std::function<bool()>& condition)
{
    const auto giveUp = now() + 60000.0;
    while (! condition())
    {
        if (now() > giveUp)
            return false;
        pump (1);
    }
    return true;
}

/** One stop of a case, in ms; negative when the thread had left its state before the request. */
using StopOnce = std::function<double (juce::Random&)>;
/** Sets a case up (within JUCE's lifetime for the case) and gives its stop. */
using Case = std::function<StopOnce()>;

//==============================================================================
double wavetableRendering (juce::Random& random)
{
    WavetableManager manager;
    for (int i = 0; i < 24; ++i)
        manager.addRequest ({ "Set " + juce::String (i), 1, i % 5, {} });
    manager.startThread();
    pumpUntil ([&] { return manager.getNumRendered() >= 1; });
    juce::Thread::sleep (random.nextInt (20));  // anywhere in the next sets' renders
    if (manager.getNumRendered() >= 24)
        return -1.0;
    return timed ([&] { manager.stop(); });
}

/** The stand-in web service of the tests, the client's base address while a case runs. */
struct Service
{
    Service()
    {
        API_Adaptor::setServiceBaseUrl (stand.baseUrl());
        StandInService::Answer silent;
        silent.hang = true;
        stand.setAnswer ("presets/get_pack/", silent);
        stand.setAnswer ("registration/set_user_info/", silent);
        stand.setJson ("presets/search_presets/", testsupport::largestSearchAnswer());
    }
    ~Service()
    {
        stand.releaseHangs();
        API_Adaptor::setServiceBaseUrl ({});
    }

    StandInService stand;
};

double webClientWaiting (StandInService& stand, juce::Random& random)
{
    const auto before = stand.requestsTo ("presets/get_pack/").size();
    API_Adaptor client;
    client.requestPresetPack (1);
    pumpUntil ([&] { return stand.requestsTo ("presets/get_pack/").size() > before; });
    juce::Thread::sleep (random.nextInt (20));
    return timed ([&] { client.stopWorker(); });
}

double webClientReading (StandInService& stand, juce::Random& random)
{
    const auto before = stand.answersSentTo ("presets/search_presets/");
    API_Adaptor client;
    client.addRequest (juce::URL (stand.baseUrl() + "presets/search_presets/"), API_Adaptor::post, {});
    pumpUntil ([&] { return stand.answersSentTo ("presets/search_presets/") > before; });
    juce::Thread::sleep (random.nextInt (150));  // anywhere in the read and the conversion
    if (client.getLastResponse().status != 0)
        return -1.0;  // read whole already
    const auto ms = timed ([&] { client.stopWorker(); });
    HandedOffWork::waitUntilDone();
    return ms;
}

//==============================================================================
/** An "xdg-open" first in PATH that opens nothing, as a browser that never comes back. */
struct SilentBrowser
{
    SilentBrowser()
    {
        const auto bin = folder.getFile().getChildFile ("bin");
        bin.createDirectory();
        const auto opener = bin.getChildFile ("xdg-open");
        opener.replaceWithText ("#!/bin/sh\nexit 0\n");
        opener.setExecutePermission (true);
        ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        WebLinks::setSignInUrl ("http://127.0.0.1:9/o/oauth2/v2/auth");
    }
    ~SilentBrowser() { ::setenv ("PATH", oldPath.toRawUTF8(), 1); }

    juce::TemporaryFile folder;
    juce::String oldPath { std::getenv ("PATH") };
};

/** True when the listener on the port answers a GET of the path. */
bool answers (int port, const juce::String& path)
{
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 5000))
        return false;
    const auto request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
    char buffer[256];
    return socket.read (buffer, (int) sizeof (buffer), true) > 0;
}

double signInWaiting (juce::Random& random, bool slowRequest)
{
    auto manager = std::make_unique<PartnerLoginManager>();
    if (! manager->startSignIn())
        return -1.0;
    // Once the listener answers (a loaded machine may not give its new thread a core for a
    // while; that wait is no part of a stop), it waits again.
    const auto pollPath = manager->getRedirectUri().fromFirstOccurrenceOf ("127.0.0.1", false, false)
                              .fromFirstOccurrenceOf ("/", true, false).replace ("callback", "sso-token");
    if (! answers (manager->getPort(), pollPath))
        return -1.0;
    juce::StreamingSocket slow;
    if (slowRequest && slow.connect ("127.0.0.1", manager->getPort(), 5000))
        slow.write ("GET /", 5);
    juce::Thread::sleep (random.nextInt (60));
    if (! manager->isThreadRunning())
        return -1.0;
    return timed ([&] { manager.reset(); });
}

//==============================================================================
/** The spectrum feed the view draws, fed by an audio thread of the case's own. */
struct SpectrumFeed
{
    SpectrumFeed()
    {
        feed.getSharedData().processingSampleRate = 48000.0f;
        feed.prepareToPlay (48000.0, 512);
    }

    FFTProcessor feed;
};

double spectrumRendering (FFTProcessor& feed, juce::Random& random)
{
    std::atomic<bool> playing { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int phase = 0; playing; phase += 512)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 0.5f * std::sin ((float) (phase + i) * 0.13f));
            feed.process (block, midi);
            juce::Thread::sleep (10);
        }
    });

    auto view = std::make_unique<FFTGraphView> (&feed);
    view->setViewSize (2048, 2048);
    pumpUntil ([&] { return view->getFrameCount() >= 4; });
    juce::Thread::sleep (random.nextInt (25));
    const auto ms = view->isRendering() ? timed ([&] { view.reset(); }) : -1.0;
    playing = false;
    audio.join();
    return ms;
}

//==============================================================================
/** The product's processor with a pack of 300 presets, each in the processor's index. */
struct PackToExport
{
    static constexpr int presets = 300;

    ~PackToExport()
    {
        product.reset();
        userPresetsFolder.deleteRecursively();
        installers().deleteRecursively();
    }

    PackToExport()
    {
        product->setAsMasterProcessor (true);
        const auto folder = userPresetsFolder.getChildFile (product->getName());
        product->getPresetMeta().setProperty ("pack", "Lofi", nullptr);
        for (int i = 0; i < presets; ++i)
        {
            const auto name = "Cut " + juce::String (i).paddedLeft ('0', 3);
            product->getPresetMeta().setProperty ("name", name, nullptr);
            product->savePreset();
            folder.getChildFile ("Lofi").createDirectory();
            folder.getChildFile ("User/" + name + ".fx").moveFileTo (folder.getChildFile ("Lofi/" + name + ".fx"));
            product->getPresetEntry (name).setProperty ("pack", "Lofi", nullptr);
        }
        InternalPluginProbe::packsTree (*product).appendChild (juce::ValueTree ("Lofi", { { "name", "Lofi" }, { "id", 5 } }), nullptr);
    }

    int exported() const
    {
        return installers().findChildFiles (juce::File::findFiles, true, "*.fx").size();
    }

    juce::File installers() const { return userDataFolder.getChildFile ("pack_installers"); }

    std::unique_ptr<GlitchProcessor> product = std::make_unique<GlitchProcessor>();
};

double rescannerExporting (PackToExport& pack, juce::Random& random)
{
    pack.installers().deleteRecursively();
    auto& scanner = InternalPluginProbe::presetScanner (*pack.product);
    scanner.start (InternalPlugin::Preset_Scanner::exportAllPacksMode);
    const int stopAfter = 5 + random.nextInt (200);
    pumpUntil ([&] { return pack.exported() >= stopAfter || ! scanner.isThreadRunning(); });
    if (! scanner.isThreadRunning())
        return -1.0;
    return timed ([&] { scanner.stop(); });
}

//==============================================================================
double userInfoPosting (StandInService& stand, juce::Random& random)
{
    API_Adaptor::userData.setProperty ("email", "ann@example.com", nullptr);
    const auto before = stand.requestsTo ("registration/set_user_info/").size();
    auto sender = std::make_unique<UserInfoSender>();
    sender->send (juce::ValueTree ("userInfo", { { "name", "Ann" } }));
    pumpUntil ([&] { return stand.requestsTo ("registration/set_user_info/").size() > before; });
    juce::Thread::sleep (random.nextInt (20));
    return timed ([&] { sender.reset(); });
}

//==============================================================================
/** A search page's world: the product's processor, a library of its own and the stand-in
    service (whose address the stored answers name). */
struct SearchPageWorld
{
    SearchPageWorld()
    {
        library.start();
        pumpUntil ([this] { return library.isLibraryLoaded() && ! library.isScanningAudio(); });
    }

    Service service;
    GlitchProcessor product;
    LibraryManager library;
    const juce::String answer = testsupport::largestSearchAnswer();
};

double searchPageMerging (SearchPageWorld& world, juce::Random& random)
{
    const auto merging = []
    {
        const juce::ScopedTryLock sl (SearchSession::searchResultsLock);
        return ! sl.isLocked();
    };
    auto page = std::make_unique<SearchSession> (&world.product, world.library);
    page->query().local = false;
    page->query().online = false;
    world.library.apiAdaptor.storeResponse (API_Adaptor::endpoint ("presets/get_presets/"), world.answer);
    page->dispatchAnswers();
    pumpUntil (merging);
    juce::Thread::sleep (random.nextInt (200));
    if (! merging())
        return -1.0;
    const auto ms = timed ([&] { page.reset(); });
    world.library.apiAdaptor.clearQueues();
    return ms;
}

//==============================================================================
void stopTime (benchmark::State& state, const std::string& name, const Case& setUp, int busyLoops)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto stopOnce = setUp();
    juce::Random random (42);
    const auto stops = bench::sampleMilliseconds (state, samplesPerCase(), busyLoops, [&] { return stopOnce (random); });
    stopOnce = nullptr;  // the case's set-up goes while JUCE is still there
    HandedOffWork::waitUntilDone();
    if (stops.empty())
    {
        state.SkipWithError ("the thread had always left its state before the stop");
        return;
    }

    bench::reportMilliseconds (state, name, stops, "stops");
}

const bool registered = []
{
    // Each case's set-up is shared by its stops through a shared pointer the stop holds.
    const auto withService = [] (double (*stop) (StandInService&, juce::Random&))
    {
        return Case ([stop]
        {
            auto service = std::make_shared<Service>();
            return StopOnce ([service, stop] (juce::Random& r) { return stop (service->stand, r); });
        });
    };
    const auto signIn = [] (bool slowRequest)
    {
        return Case ([slowRequest]
        {
            auto browser = std::make_shared<SilentBrowser>();
            return StopOnce ([browser, slowRequest] (juce::Random& r) { return signInWaiting (r, slowRequest); });
        });
    };
    const std::pair<const char*, Case> cases[] {
        { "Wavetable renderer/rendering", [] { return StopOnce (wavetableRendering); } },
        { "Web client/waiting for a silent service", withService (webClientWaiting) },
        { "Web client/reading the largest answer", withService (webClientReading) },
        { "Sign-in listener/waiting for the redirect", signIn (false) },
        { "Sign-in listener/reading a slow request", signIn (true) },
        { "Spectrum view/rendering 1024 x 1024 frames", []
          {
              auto spectrum = std::make_shared<SpectrumFeed>();
              return StopOnce ([spectrum] (juce::Random& r) { return spectrumRendering (spectrum->feed, r); });
          } },
        { "Content rescanner/exporting a pack", []
          {
              auto pack = std::make_shared<PackToExport>();
              return StopOnce ([pack] (juce::Random& r) { return rescannerExporting (*pack, r); });
          } },
        { "User-info sender/posting to a silent service", withService (userInfoPosting) },
        { "Search page/merging the largest answer", []
          {
              auto world = std::make_shared<SearchPageWorld>();
              return StopOnce ([world] (juce::Random& r) { return searchPageMerging (*world, r); });
          } },
    };
    for (const auto& [name, setUp] : cases)
        for (const int busy : { 0, 8, 16 })
        {
            const auto fullName = std::string ("Stop/") + name + (busy > 0 ? "/" + std::to_string (busy) + " busy loops" : "/idle");
            benchmark::RegisterBenchmark (fullName.c_str(),
                                          [fullName, setUp = setUp, busy] (benchmark::State& s) { stopTime (s, fullName, setUp, busy); })
                ->Iterations (1)
                ->Unit (benchmark::kMillisecond);
        }
    return true;
}();
} // namespace
