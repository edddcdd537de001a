#include "modulation/WavetableManager.h"
#include "modulation/dsp/SpectrumProbe.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <cmath>
#include <thread>

namespace
{
constexpr int size = WavetableManager::frameSize;

void expectOneFrameSine (const WavetableGrid& grid)
{
    ASSERT_TRUE (grid.ready);
    ASSERT_EQ (grid.numFrames, 1);
    ASSERT_EQ (grid.frameSize, size);
    for (int band : { 0, 10 })
        for (int s = 0; s < size; s += 31)
            ASSERT_NEAR (grid.getRow (band, 0)[s], std::sin (2.0 * juce::MathConstants<double>::pi * s / size), 1.0e-6) << s;
}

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
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 32, {}, 0));
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, (int) samples.size());
    return file;
}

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
    EXPECT_EQ (manager.getTable ("ALG_3"), manager.getTable (3));
    EXPECT_TRUE (manager.getTable (3)->ready);
}

TEST (WavetableManager, QueuesEachSetOnceAndNeverRendersItAgain)
{
    WavetableManager manager;
    const juce::String path = "/nonexistent/table.wav";

    for (int i = 0; i < 3; ++i)
    {
        manager.requestTable (3);
        manager.addRequest ({ "ALG_3", 1, 3, {} });  // the same set by name
        manager.addRequest ({ "file", 0, 0, path });
    }

    manager.addRequest ({ {}, 0, 0, path });  // nameless: nothing could find it
    EXPECT_EQ (renderAll (manager), 2);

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
        while (keepAsking)
        {
            manager.requestTable (4);
            manager.addRequest ({ "silent", 1, 9, {} });
        }
    });

    const bool bothStored = testsupport::pumpUntil ([&] { return manager.isStored (4) && manager.getTable ("silent")->numFrames > 1; }, 10000);
    const auto firstSquare = manager.getTable (4);
    testsupport::pumpMessages (200);
    keepAsking = false;
    asker.join();
    testsupport::pumpMessages (200);

    ASSERT_TRUE (bothStored);
    EXPECT_EQ (manager.getNumRendered(), 2);
    EXPECT_EQ (manager.getTable (4), firstSquare);
    manager.stopThread (30000);
}

TEST (WavetableManager, RendersASetOnTheCallingThreadWhenAskedToHaveItReadyNow)
{
    WavetableManager manager; // its thread never runs
    manager.requestTable (2); // queued for the render thread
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
        manager.renderNow (type); // whichever thread takes it, it is rendered once
        EXPECT_TRUE (manager.isStored (type)) << type;
        const auto stored = manager.getTable (type);
        testsupport::pumpMessages (60);
        EXPECT_EQ (manager.getNumRendered(), 1) << type;
        EXPECT_EQ (manager.getTable (type), stored) << type;
        manager.stopThread (30000);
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
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    WavetableManager manager;
    manager.addChangeListener (&counter);
    manager.requestTable (1);
    renderAll (manager);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return counter.count == 1; }));
    manager.removeChangeListener (&counter);
}

TEST (WavetableManager, TheSharedServiceStartsItsThreadFromTheMessageLoop)
{
    const auto service = WavetableManager::getInstance();
    EXPECT_EQ (service.get(), WavetableManager::getInstance().get());
    EXPECT_EQ (service->getThreadName(), "WavetableRenderThread");

    service->requestTable (0);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return service->isThreadRunning() && service->isStored (0); }, 10000));
}

TEST (WavetableManager, FileSetsTakeWholeFramesAndFallBackToTheSine)
{
    testsupport::ScopedTempFolder folder;

    // 5000 samples: two whole frames of a ramp, the last 904 samples dropped.
    std::vector<float> ramp (5000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i / 5000.0f;
    const auto twoFrames = renderFile (writeWave (folder.get(), "ramp.wav", ramp).getFullPathName());
    ASSERT_EQ (twoFrames->numFrames, 2);
    EXPECT_EQ (twoFrames->getRow (0, 1)[0], ramp[2048]);
    EXPECT_EQ (twoFrames->getRow (0, 1)[size - 1], ramp[4095]);

    std::vector<float> longFile ((size_t) size * 257 + 5, 0.25f);
    EXPECT_EQ (renderFile (writeWave (folder.get(), "long.wav", longFile).getFullPathName())->numFrames, 256);

    auto garbage = folder.get().getChildFile ("broken.wav");
    garbage.replaceWithText ("RIFF this is not audio");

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
