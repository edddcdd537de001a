/*
 * Exercises the wavetable render queue from request to stored set. Most tests use a private
 * manager whose thread never starts and drain the queue on the test's own thread, which keeps the
 * render counts exact. Others start the render thread and pump the message loop until a condition
 * holds, then stop it before the manager goes away. Until a set is stored, a lookup answers with a
 * ready one-frame sine, so a frame count above one is what tells a rendered set from the fallback.
 */
#include "modulation/WavetableManager.h"
#include "modulation/dsp/SpectrumProbe.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <cmath>
#include <thread>

namespace
{
constexpr int size = WavetableManager::frameSize;

// The ASSERT macros return from this helper only, so a mismatch fails the test but the caller
// carries on with its next line.
void expectOneFrameSine (const WavetableGrid& grid)
{
    ASSERT_TRUE (grid.ready);
    ASSERT_EQ (grid.numFrames, 1);
    ASSERT_EQ (grid.frameSize, size);
    // The lowest and a high band must hold the same samples, since a pure sine has no upper
    // harmonics to cut. A stride of 31 checks 67 points of the 2048 at varied phases.
    for (int band : { 0, 10 })
        for (int s = 0; s < size; s += 31)
            ASSERT_NEAR (grid.getRow (band, 0)[s], std::sin (2.0 * juce::MathConstants<double>::pi * s / size), 1.0e-6) << s;
}

// Renders on the calling thread until the queue is empty and returns how many requests were taken.
// The count is exact only while no render thread competes for the same queue.
int renderAll (WavetableManager& manager)
{
    int count = 0;
    while (manager.renderNextRequest())
        ++count;
    return count;
}

/** Writes a mono 32-bit float WAV file of the given samples. */
juce::File writeWave (const juce::File& folder, const juce::String& name, const std::vector<float>& samples)
{
    auto file = folder.getChildFile (name);
    juce::WavAudioFormat wav;
    // The writer owns the stream once it is created. Both go when this function returns, which
    // completes the header and flushes the data before a caller can open the file.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 32, {}, 0));
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, (int) samples.size());
    return file;
}

// Renders one file through a manager of its own. The returned pointer shares ownership, so the
// grid outlives that manager. The count of 1 holds for unreadable paths too: a failed file still
// uses up its request and leaves the sine.
std::shared_ptr<WavetableGrid> renderFile (const juce::String& path)
{
    WavetableManager manager;
    manager.addRequest ({ "file", 0, 0, path });
    EXPECT_EQ (renderAll (manager), 1);
    return manager.getTable ("file");
}
} // namespace

TEST (WavetableManager, AnswersWithTheOneFrameSineUntilASetIsRendered)
{
    WavetableManager manager;
    expectOneFrameSine (*manager.getTable ("ALG_3"));
    expectOneFrameSine (*manager.getTable (3));
    expectOneFrameSine (*manager.getTable ("never requested"));
    EXPECT_FALSE (manager.isStored (3));

    manager.requestTable (3);
    expectOneFrameSine (*manager.getTable (3));  // queued is not rendered

    EXPECT_EQ (renderAll (manager), 1);
    EXPECT_TRUE (manager.isStored (3));
    EXPECT_EQ (manager.getTable (3)->numFrames, WavetableManager::numMorphFrames);
    // Compares pointers, not contents: the name and the index must lead to one shared grid.
    EXPECT_EQ (manager.getTable ("ALG_3"), manager.getTable (3));
    EXPECT_TRUE (manager.getTable (3)->ready);
}

TEST (WavetableManager, QueuesEachSetOnceAndNeverRendersItAgain)
{
    WavetableManager manager;
    const juce::String path = "/nonexistent/table.wav";

    // Nine calls that name two distinct sets, so the drain below must count 2.
    for (int i = 0; i < 3; ++i)
    {
        manager.requestTable (3);
        manager.addRequest ({ "ALG_3", 1, 3, {} });  // the same set by name
        manager.addRequest ({ "file", 0, 0, path });
    }

    manager.addRequest ({ {}, 0, 0, path });  // nameless: nothing could find it
    EXPECT_EQ (renderAll (manager), 2);

    // Keeps the pointer, so a second rendering with identical samples would still be noticed as a
    // different object.
    const auto stored = manager.getTable (3);
    manager.requestTable (3);
    manager.addRequest ({ "file", 0, 0, path });
    EXPECT_EQ (renderAll (manager), 0);
    EXPECT_EQ (manager.getTable (3), stored);
}

TEST (WavetableManager, RequestsWhileRenderingDoNotQueueTheSetAgain)
{
    WavetableManager manager;
    manager.startThread();

    // Another thread asks over and over (as an LFO does every block) while the sets render.
    std::atomic<bool> keepAsking { true };
    std::thread asker ([&]
    {
        // Goes on asking before, during and after the two renders, so a request can arrive while
        // its set is neither queued nor stored yet.
        while (keepAsking)
        {
            manager.requestTable (4);
            manager.addRequest ({ "silent", 1, 9, {} });
        }
    });

    // Type 9 is unknown but still gives a full-length silent set, so more than one frame shows
    // that it was stored. The result is kept rather than asserted here, because leaving the test
    // with the asker unjoined would terminate the process.
    const bool bothStored = testsupport::pumpUntil ([&] { return manager.isStored (4) && manager.getTable ("silent")->numFrames > 1; });
    const auto firstSquare = manager.getTable (4);
    // The asker keeps going after both sets are stored. A set queued again would raise the count
    // above 2 or replace the pointer compared below.
    testsupport::pumpMessages (200);
    keepAsking = false;
    asker.join();
    testsupport::pumpMessages (200);

    ASSERT_TRUE (bothStored);
    EXPECT_EQ (manager.getNumRendered(), 2);
    EXPECT_EQ (manager.getTable (4), firstSquare);
    manager.stop();
}

TEST (WavetableManager, RendersASetOnTheCallingThreadWhenAskedToHaveItReadyNow)
{
    WavetableManager manager; // its thread never runs
    manager.requestTable (2); // queued for the render thread
    // Set 2 is already waiting in the queue and set 3 was never requested; both must be stored
    // when the calls return.
    manager.renderNow (2);
    manager.renderNow (3);
    EXPECT_TRUE (manager.isStored (2));
    EXPECT_TRUE (manager.isStored (3));
    EXPECT_EQ (manager.getTable (3)->numFrames, WavetableManager::numMorphFrames);
    EXPECT_EQ (manager.getTable ("ALG_3"), manager.getTable (3));

    manager.renderNow (3);                    // ready already: nothing is rendered again
    EXPECT_EQ (renderAll (manager), 0);       // and the queued set is no longer waiting
    EXPECT_EQ (manager.getNumRendered(), 2);
}

TEST (WavetableManager, AskedToHaveASetReadyWhileItsThreadRendersItItWaitsForThatOne)
{
    for (int type = 0; type < WavetableManager::numAlgorithmicTypes; ++type)
    {
        WavetableManager manager;
        manager.requestTable (type);
        manager.startThread();
        // The thread may have taken the request already or not have reached it yet. Either way the
        // set must be stored on return, with a render count of 1.
        manager.renderNow (type); // whichever thread takes it, it is rendered once
        EXPECT_TRUE (manager.isStored (type)) << type;
        const auto stored = manager.getTable (type);
        // Gives the thread time to render the set a second time, if the request were still queued.
        testsupport::pumpMessages (60);
        EXPECT_EQ (manager.getNumRendered(), 1) << type;
        EXPECT_EQ (manager.getTable (type), stored) << type;
        manager.stop();
    }
}

TEST (WavetableManager, UnknownAlgorithmicTypesGiveASilentSet)
{
    WavetableManager manager;
    manager.requestTable (9);
    EXPECT_EQ (renderAll (manager), 1);

    const auto silent = manager.getTable (9);
    EXPECT_EQ (silent, manager.getTable ("ALG_9"));
    EXPECT_EQ (silent->numFrames, WavetableManager::numMorphFrames);
    EXPECT_TRUE (std::all_of (silent->data.begin(), silent->data.end(), [] (float v) { return v == 0.0f; }));
}

TEST (WavetableManager, AnnouncesEachStoredSet)
{
    // Declared before the manager, so it is destroyed after it and the listener pointer stays
    // valid throughout.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    WavetableManager manager;
    manager.addChangeListener (&counter);
    manager.requestTable (1);
    renderAll (manager);
    // Change messages are delivered asynchronously on the message thread, so the count stays 0
    // until the loop is pumped.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return counter.count == 1; }));
    manager.removeChangeListener (&counter);
}

TEST (WavetableManager, TheSharedServiceStartsItsThreadFromTheMessageLoop)
{
    const auto service = WavetableManager::getInstance();
    EXPECT_EQ (service.get(), WavetableManager::getInstance().get());
    EXPECT_EQ (service->getThreadName(), "WavetableRenderThread");

    service->requestTable (0);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return service->isThreadRunning() && service->isStored (0); }));
}

TEST (WavetableManager, FileSetsTakeWholeFramesAndFallBackToTheSine)
{
    testsupport::ScopedTempFolder folder;

    // 5000 samples: two whole frames of a ramp, the last 904 samples dropped.
    std::vector<float> ramp (5000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i / 5000.0f;
    const auto twoFrames = renderFile (writeWave (folder.get(), "ramp.wav", ramp).getFullPathName());
    // Frame 1 of band 0 must span samples 2048 to 4095 exactly. Exact comparison works because the
    // file stores 32-bit floats and this band returns them unchanged.
    ASSERT_EQ (twoFrames->numFrames, 2);
    EXPECT_EQ (twoFrames->getRow (0, 1)[0], ramp[2048]);
    EXPECT_EQ (twoFrames->getRow (0, 1)[size - 1], ramp[4095]);

    // Holds 257 whole frames and 5 spare samples; the set is capped at 256 frames.
    std::vector<float> longFile ((size_t) size * 257 + 5, 0.25f);
    EXPECT_EQ (renderFile (writeWave (folder.get(), "long.wav", longFile).getFullPathName())->numFrames, 256);

    auto garbage = folder.get().getChildFile ("broken.wav");
    garbage.replaceWithText ("RIFF this is not audio");

    // Each path fails differently: fewer samples than one frame, unreadable contents, no such
    // file, a path that is not absolute, and an empty path.
    for (const auto& path : { writeWave (folder.get(), "short.wav", std::vector<float> (1000, 0.5f)).getFullPathName(),
                              garbage.getFullPathName(),
                              folder.get().getChildFile ("missing.wav").getFullPathName(),
                              juce::String ("relative/path.wav"),
                              juce::String() })
    {
        SCOPED_TRACE (path);
        expectOneFrameSine (*renderFile (path));
    }
}

TEST (WavetableManager, FileBandsCutAboveTheirLastHarmonic)
{
    testsupport::ScopedTempFolder folder;

    // Harmonics 3 and 300 of the frame, plus a Nyquist component and an offset.
    std::vector<float> samples ((size_t) size);
    for (int s = 0; s < size; ++s)
        samples[(size_t) s] = 0.2f + 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3 * s / size)
                              + 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 300 * s / size)
                              + (s % 2 == 0 ? 0.1f : -0.1f);
    const auto set = renderFile (writeWave (folder.get(), "mix.wav", samples).getFullPathName());

    struct Case { int band; bool keepsHarmonic300; };
    // Harmonic 300 lies between the cutoffs of bands 1 and 2, while harmonic 3 survives even in
    // band 8. The offset and the Nyquist component must be gone from all three. Band 0 is left
    // out, as it keeps the file's samples as they are.
    for (auto c : { Case { 1, true }, Case { 2, false }, Case { 8, false } })
    {
        const auto bins = spectrumprobe::spectrumOf (set->getRow (c.band, 0), size);
        SCOPED_TRACE (c.band);
        EXPECT_NEAR (spectrumprobe::amplitude (bins, 3, size), 0.5f, 1.0e-4f);
        EXPECT_NEAR (spectrumprobe::amplitude (bins, 300, size), c.keepsHarmonic300 ? 0.3f : 0.0f, 1.0e-4f);
        EXPECT_NEAR (spectrumprobe::amplitude (bins, 0, size), 0.0f, 1.0e-4f);
        EXPECT_NEAR (spectrumprobe::amplitude (bins, size / 2, size), 0.0f, 1.0e-4f);
    }
}

/** The render thread asked to stop while it renders (the six algorithmic sets, named sets and
    sets read from a long file, a queue of a second or more): it ends there and is never killed,
    no set it had not finished is stored, and what was left (the set it was rendering too) is
    all rendered whole, as rendering it alone gives it, once the thread runs again. */
TEST (WavetableManager, ARenderAskedToStopStoresNothingHalfDoneAndGoesOnAfterARestart)
{
    testsupport::ScopedTempFolder folder;
    // 256 frames, the most a file set holds, filled with a rising sweep so that frames differ and
    // a misplaced or missing one shows in the comparison.
    std::vector<float> longFile ((size_t) size * 256, 0.0f);
    for (size_t i = 0; i < longFile.size(); ++i)
        longFile[i] = (float) std::sin ((double) i * 0.01 * (1.0 + (double) i / (double) longFile.size()));
    const auto path = writeWave (folder.get(), "long.wav", longFile).getFullPathName();

    WavetableManager manager;
    std::vector<WavetableRequest> named;
    // Every third request reads the file (2, 5, 8 and 11) and the other eight are algorithmic, so
    // the stop can fall in either kind of render.
    for (int i = 0; i < 12; ++i)
        named.push_back (i % 3 == 2 ? WavetableRequest { "File " + juce::String (i), 0, 0, path }
                                    : WavetableRequest { "Set " + juce::String (i), 1, i % WavetableManager::numAlgorithmicTypes, {} });
    for (const auto& request : named)
        manager.addRequest (request);
    for (int type = 0; type < WavetableManager::numAlgorithmicTypes; ++type)
        manager.requestTable (type);
    const int total = (int) named.size() + WavetableManager::numAlgorithmicTypes;

    // Must exist before the thread is stopped, to catch the message logged when a thread is killed
    // by force.
    LogCapture log;
    manager.startThread();
    // Waits for two finished sets, so that the stop lands with some sets stored and others still
    // queued.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager.getNumRendered() >= 2; }, 120000));
    manager.stop();
    EXPECT_FALSE (manager.isThreadRunning());
    EXPECT_EQ (log.count (testsupport::threadKilledByForce), 0);

    const int renderedBeforeTheStop = manager.getNumRendered();
    EXPECT_LT (renderedBeforeTheStop, total) << "the whole queue was rendered before the stop: nothing was stopped";
    // Counts stored sets by looking them up, independently of the manager's own counter. More than
    // one frame is a sound sign for the named sets: the file gives 256 frames and the algorithmic
    // ones the full morph count.
    const auto numStored = [&]
    {
        int stored = 0;
        for (int type = 0; type < WavetableManager::numAlgorithmicTypes; ++type)
            stored += manager.isStored (type) ? 1 : 0;
        for (const auto& request : named)
            stored += manager.getTable (request.name)->numFrames > 1 ? 1 : 0;
        return stored;
    };
    EXPECT_EQ (numStored(), renderedBeforeTheStop);  // a set is stored only when it was finished

    // Nothing is requested again, so the total is reached only if the queue survived the stop and
    // the interrupted set went back into it. Otherwise the wait below times out.
    manager.startThread();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager.getNumRendered() == total; }, 120000));
    manager.stop();
    EXPECT_EQ (numStored(), total);

    // Renders the same request directly, without queue or thread, and compares every sample
    // exactly. A set resumed from a half-filled grid would differ.
    const auto expectRenderedWhole = [] (const WavetableGrid& stored, const WavetableRequest& request)
    {
        WavetableGrid alone;
        ASSERT_TRUE (request.isAlgorithmic != 0 ? WavetableManager::renderAlgorithmicTable (alone, request.index)
                                                : WavetableManager::renderTableFromFile (alone, request.filePath));
        EXPECT_TRUE (stored.ready) << request.name;
        EXPECT_EQ (stored.numFrames, alone.numFrames) << request.name;
        EXPECT_TRUE (stored.data == alone.data) << request.name;
    };
    for (int type = 0; type < WavetableManager::numAlgorithmicTypes; ++type)
        if (type != 5)  // noise: its samples are random by design
            expectRenderedWhole (*manager.getTable (type), { WavetableManager::algorithmicName (type), 1, type, {} });
    for (const auto& request : named)
        if (request.isAlgorithmic == 0 || request.index != 5)
            expectRenderedWhole (*manager.getTable (request.name), request);
}
