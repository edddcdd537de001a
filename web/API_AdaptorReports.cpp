// Updates, news, usage session, crash report and error e-mail calls of API_Adaptor.
#include "web/API_Adaptor.h"

#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"

namespace
{
/** The platform name the update list and the news feed are asked for. */
constexpr const char* platformName = "Linux";

juce::String regionField()
{
    auto region = juce::SystemStats::getUserRegion();
    if (region.isEmpty())
        region = "US";
    return region + " " + juce::SystemStats::getDisplayLanguage();
}
} // namespace

std::atomic<bool> API_Adaptor::sessionStarted { false };
std::atomic<bool> API_Adaptor::crashReportSent { false };

juce::String API_Adaptor::operatingSystemField()
{
    return juce::SystemStats::getOperatingSystemName() + (sizeof (void*) == 8 ? " (64)" : " (32)");
}

juce::File API_Adaptor::crashLogFile()
{
    return userDataFolder.getChildFile ("crashLog");
}

void API_Adaptor::requestCurrentVersions()
{
    addRequest (endpoint ("updates/get_all_current_versions/").withParameter ("OS", platformName), post, {});
}

void API_Adaptor::requestNews()
{
    request (endpoint ("marketing/get_news/").withParameter ("OS", platformName), false);
}

void API_Adaptor::startSession (juce::String productName, float version)
{
    const auto url = endpoint ("usage/start_session/");
    if (url.isEmpty() || sessionStarted.exchange (true))
        return;

    addRequest (url.withParameter ("user_email", staticEmail())
                    .withParameter ("product_name", productName)
                    .withParameter ("version", juce::String (version, 2))
                    .withParameter ("OS", operatingSystemField())
                    .withParameter ("region", regionField()),
                post, {});
}

void API_Adaptor::sendCrashLog()
{
    const auto base = endpoint ("crashlogs/report_crash/");
    if (base.isEmpty() || crashReportSent.exchange (true))
        return;

    const auto email = hasStoredEmail() ? staticEmail() : getPlaceholderEmail();
    const auto url = base.withParameter ("product_name", "API")
                         .withParameter ("version", "1")
                         .withParameter ("OS", operatingSystemField())
                         .withParameter ("user_email", email);

    // Queued from the message thread once the adaptor is fully built; the upload itself runs
    // on the worker, so a slow service never holds up the program.
    juce::WeakReference<API_Adaptor> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, url]
    {
        if (weakThis != nullptr)  // else the report waits for the next start
            weakThis->addRequest (url, crashReport, {});
    });
}

bool API_Adaptor::deliverCrashReport (const juce::URL& url)
{
    HttpExchange exchange;
    return deliverCrashReport (url, exchange);
}

bool API_Adaptor::deliverCrashReport (const juce::URL& url, HttpExchange& exchange)
{
    const auto file = crashLogFile();
    if (url.isEmpty() || ! file.existsAsFile())
        return false;

    // Read here, as a plain file within its cap: the upload would open whatever holds the name
    // (a FIFO holds the worker for good) and read all of it.
    juce::MemoryBlock report;
    if (const auto read = SafeFiles::readPlainFile (file, crashReportMaxBytes, report); read.failed())
    {
        juce::Logger::writeToLog ("Crash report not sent: " + read.getErrorMessage());
        return false;
    }

    // The report is deleted only once the service has taken it.
    if (! exchange.perform (url.withDataToUpload ("crash_file", file.getFileName(), report, "text/plain"), true,
                            crashReportDeadlineMs).succeeded())
        return false;
    return file.deleteFile();
}

juce::URL API_Adaptor::errorEmailUrl (const juce::String& subject, const juce::String& message)
{
    return endpoint ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message);
}

void API_Adaptor::sendErrorEmail (juce::String subject, juce::String message)
{
    HttpExchange::post (errorEmailUrl (subject, message), 5000);
}
