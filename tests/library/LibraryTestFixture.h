#pragma once

#include "framework/HandedOffWork.h"
#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"
#include "support/TestSupport.h"
#include "web/WebTestFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** Counts the change messages of a broadcaster. */
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** Fresh library folders in the test data root, the stand-in service as the web service and
    a record of the notifications shown. Everything the library writes is removed again. */
class LibraryTest : public WebServiceTest
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        removeDataFolders();
        setNotificationHandler ([this] (const juce::String& text) { shown.add (text); });
    }

    void TearDown() override
    {
        library.reset();
        HandedOffWork::waitUntilDone();
        setNotificationHandler (nullptr);
        removeDataFolders();
        WebServiceTest::TearDown();
    }

    static void removeDataFolders()
    {
        for (const auto* name : { "Library", "Library.unreadable", "Samples", "Downloads", "Presets", ".staging", "crashLog" })
            userDataFolder.getChildFile (name).deleteRecursively();
        sharedPresetsFolder.deleteRecursively();
    }

    /** A hang guard, far above what reading the largest library takes on a loaded machine. */
    static constexpr int hangGuardMs = 5 * 60 * 1000;

    /** Starts the library and waits until its files are read and its first scan is over. */
    LibraryManager& startLibrary()
    {
        library = std::make_unique<LibraryManager>();
        library->addChangeListener (&changes);
        library->start();
        EXPECT_TRUE (testsupport::pumpUntil ([this] { return library->isLibraryLoaded() && ! library->isScanningAudio(); },
                                             hangGuardMs));
        testsupport::pumpMessages (20);
        return *library;
    }

    /** Closes the library; what it leaves to be written is on disk when this returns. */
    void stopLibrary()
    {
        library.reset();
        EXPECT_TRUE (HandedOffWork::waitUntilDone());
    }

    static juce::File libraryFile (const juce::String& name) { return LibraryManager::libraryFolder().getChildFile (name); }

    /** Each library file is read within the limits of its kind. */
    static TreeReader::Limits limitsFor (const juce::String& name)
    {
        return name == "Settings" ? MySharedData::settingsFileLimits() : LibraryManager::contentFileLimits();
    }

    static juce::ValueTree readLibraryFile (const juce::String& name)
    {
        juce::ValueTree tree;
        EXPECT_TRUE (SafeFiles::readValueTreeFile (libraryFile (name), tree, limitsFor (name)).wasOk()) << name;
        return tree;
    }

    /** A short mono file (1 kHz; 8-bit WAV or 16-bit FLAC by extension), silent. */
    static juce::File writeAudio (const juce::File& file, double seconds)
    {
        constexpr double rate = 1000.0;
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        const bool flac = file.hasFileExtension ("flac");
        std::unique_ptr<juce::AudioFormat> format;
        if (flac)
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 1, flac ? 16 : 8, {}, 0));
        EXPECT_NE (writer, nullptr) << file.getFullPathName();
        if (writer == nullptr)
            return file;
        stream.release();  // the writer owns it now

        const auto numSamples = juce::roundToInt (seconds * rate);
        juce::AudioBuffer<float> buffer (1, numSamples);
        buffer.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
        return file;
    }

    std::unique_ptr<LibraryManager> library;
    ChangeCounter changes;
    juce::StringArray shown;
};
