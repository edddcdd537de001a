#pragma once

#include "ApiAdaptorProbe.h"
#include "StandInService.h"
#include "framework/SharedConstants.h"
#include "support/TestSupport.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>
#include <mutex>

/** A stand-in service configured as the client's base address, a signed-in user tree
    and a record of the notifications the client shows. Each test starts from a new process's
    position as far as the client's once-per-process calls go, and what it downloaded is removed. */
class WebServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ApiAdaptorProbe::forgetCallsMadeOncePerProcess();
        ASSERT_TRUE (API_Adaptor::setServiceBaseUrl (service.baseUrl()));
        user = juce::ValueTree ("userData");
        user.setProperty ("email", "ann@example.com", nullptr);
        user.setProperty ("id", 42, nullptr);
        API_Adaptor::setUserData (user);
        API_Adaptor::setNotificationHandler ([this] (const juce::String& text)
        {
            const std::lock_guard<std::mutex> lock (notificationMutex);
            notes.add (text);
        });
    }

    void TearDown() override
    {
        client.reset();
        API_Adaptor::setNotificationHandler (nullptr);
        API_Adaptor::setServiceBaseUrl ({});
        API_Adaptor::setUserData (juce::ValueTree ("userData"));
        API_Adaptor::crashLogFile().deleteFile();  // else the next test's clients would send it
        for (auto& folder : { userDownloadsFolder, sharedDownloadsFolder })  // what the client fetched
            folder.deleteRecursively();
    }

    juce::StringArray notifications()
    {
        const std::lock_guard<std::mutex> lock (notificationMutex);
        return notes;
    }

    /** Waits for the first request to `path` and returns it (an empty request on time-out). */
    StandInService::Request awaitRequest (const juce::String& path)
    {
        if (! testsupport::pumpUntil ([&] { return ! service.requestsTo (path).empty(); }, 60000))
        {
            ADD_FAILURE() << "no request to " << path;
            return {};
        }
        return service.requestsTo (path).front();
    }

    /** Waits until the client has nothing queued, running or downloading. */
    bool awaitIdle (API_Adaptor& adaptor)
    {
        return testsupport::pumpUntil ([&] { return ! adaptor.hasUnfinishedWork(); }, 60000);
    }

    juce::URL at (const juce::String& path) const { return juce::URL (service.baseUrl() + path); }

    StandInService service;
    std::unique_ptr<API_Adaptor> client = std::make_unique<API_Adaptor>();
    juce::ValueTree user;

private:
    std::mutex notificationMutex;
    juce::StringArray notes;
};

using Fields = std::vector<std::pair<juce::String, juce::String>>;
