#pragma once

#include "StandInService.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/SharedConstants.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>
#include <string>

/** The account views against the stand-in service: the process's shared data with nobody
    signed in and its user file written, the look installed, and the notifications shown. */
class AccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (API_Adaptor::setServiceBaseUrl (service.baseUrl()));
        shared->settingsLoaded = true;
        shared->clearUserData();
        API_Adaptor::setUserData (shared->getUserData());
        setNotificationHandler ([this] (const juce::String& text) { notes.add (text); });
    }

    void TearDown() override
    {
        testsupport::pumpMessages (50); // posted refreshes land while the views still exist
        setNotificationHandler (nullptr);
        shared->clearUserData();
        API_Adaptor::setServiceBaseUrl ({});
    }

    void signIn (int id = 42)
    {
        juce::ValueTree user ("userData");
        user.setProperty ("id", id, nullptr);
        user.setProperty ("email", "ann@example.com", nullptr);
        user.setProperty ("user_name", "ann", nullptr);
        shared->mergeUserData (user);
    }

    static juce::MemoryBlock pngOf (juce::Colour colour, int w, int h)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (colour, 0, 0, colour.withRotatedHue (0.3f), (float) w, (float) h, false));
        g.fillAll();
        g.setColour (colour.contrasting (0.6f));
        g.fillEllipse (image.getBounds().toFloat().reduced ((float) juce::jmin (w, h) * 0.2f));
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    /** True when the file's bytes hold the text anywhere (binary files included). */
    static bool fileContains (const juce::File& file, const juce::String& text)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const std::string haystack (static_cast<const char*> (bytes.getData()), bytes.getSize());
        return haystack.find (text.toStdString()) != std::string::npos;
    }

    /** Waits for the first request to `path` and returns it. */
    StandInService::Request awaitRequest (const juce::String& path)
    {
        if (! testsupport::pumpUntil ([&] { return ! service.requestsTo (path).empty(); }, 60000))
        {
            ADD_FAILURE() << "no request to " << path;
            return {};
        }
        return service.requestsTo (path).front();
    }

    StandInService service;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    uitest::ScopedDefaultStyle style;
    juce::StringArray notes;
};

/** Counts a broadcaster's change messages. */
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    /** Change messages are delivered by the message loop: pumps until `n` arrived. */
    bool reached (int n) { return testsupport::pumpUntil ([&] { return count >= n; }, 60000); }
    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};
