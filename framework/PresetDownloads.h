#pragma once

#include "web/API_Adaptor.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>

class SignalledWorker;

/*  Takes in a processor's finished downloads, in the order they arrive, without holding its
    message thread. A preset may be as large as the largest state (and a hostile one is read up
    to the preset limits), so on the "Preset Downloads" thread each downloaded preset is read,
    moved into its pack's folder under its own name, and the preset file its name leads to
    afterwards (the user's own one, say) is found and read. The message thread is then handed
    the outcome, one download at a time and in order, to register or load the preset and to
    tell the processor's download hook. */
class PresetDownloads
{
public:
    /** One finished download, as the message thread gets it. */
    struct Arrival
    {
        API_Adaptor::Response response;
        /** True for a preset file inside the data folders (".fx", or ".tmp" while unnamed). */
        bool isPreset = false;
        /** Where the download lies now (in its pack's folder when it named a pack). */
        juce::File file;
        /** Its preset name: the file's name without the extension. */
        juce::String name;
        /** The preset file that name leads to now, read: what an entry keeps of it (see
            PresetLibrary::entryPartOf), or the reason it did not read. */
        juce::File found;
        juce::ValueTree foundTree;
        juce::Result foundRead = juce::Result::ok();
        /** A read was stopped (the thread was asked to exit): taking it in is not done, and
            nothing is decided about the preset or its library entry. */
        bool stopped = false;
    };

    /** `apply` runs on the message thread for each download in turn; when it returns false
        (the processor's state is busy) it is asked again for the same download a little later,
        and the ones after it wait. */
    explicit PresetDownloads (std::function<bool (const Arrival&)> apply);
    ~PresetDownloads();

    /** Message thread: queues a finished download (a response whose address is a file) of the
        processor of that name. */
    void take (const API_Adaptor::Response& response, const juce::String& processorName);

    /** Stops the thread promptly: what is not read yet, or whose read it stops, is not taken in
        (the downloaded file stays where it is, and the preset's library entry as it was). */
    void stop();

    /** True while downloads are queued, being read or waiting to be applied. */
    bool isBusy() const;

    /** Worker: what taking in one download finds and does to the files (the preset read within
        the preset limits, moved into its pack's folder); the message thread decides the rest. */
    static Arrival takeIn (const API_Adaptor::Response& response, const juce::String& processorName);

private:
    void readQueued (SignalledWorker& worker);
    void applyReady();

    const std::function<bool (const Arrival&)> apply;

    juce::CriticalSection lock;  // guards both queues
    std::deque<std::pair<API_Adaptor::Response, juce::String>> toRead;  // with the processor's name
    std::deque<Arrival> ready;
    bool reading = false;
    bool retryPosted = false;   // message thread only
    std::unique_ptr<SignalledWorker> worker;
    /** What the calls posted to the message thread hold: empty once this is gone. */
    const std::shared_ptr<PresetDownloads*> alive = std::make_shared<PresetDownloads*> (this);

    JUCE_DECLARE_NON_COPYABLE (PresetDownloads)
};
