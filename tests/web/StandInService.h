#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

/*  A stand-in for the maker's web service, on 127.0.0.1 at a free port, for the tests.

    It answers every endpoint path of the client with JSON of the shape the client and
    its consumers read ("{base}" in an answer becomes the service's own address), any
    "media/..." path with file bytes, and anything else with 404. A path can be given
    another answer: another status, a body that is not JSON, a delay, or a hang (the
    connection stays open without an answer, or after the headers, until release or
    shutdown), a false length, a huge body or a trickle. Every request is logged with its method, path, fields in wire order and
    uploaded files. Each connection is served on its own thread, so downloads overlap. */
class StandInService
{
public:
    struct Upload
    {
        juce::String field, fileName, mimeType;
        juce::MemoryBlock data;
    };

    struct Request
    {
        juce::String method, path;
        std::vector<std::pair<juce::String, juce::String>> fields;  // query, then body
        std::vector<Upload> uploads;

        juce::StringArray fieldNames() const;
        bool has (const juce::String& name) const;
        juce::String field (const juce::String& name) const;
    };

    struct Answer
    {
        int status = 200;
        juce::String body;
        juce::MemoryBlock bytes;        // sent as they are instead of the body when not empty
        juce::String contentType = "application/json";
        juce::String location;          // a "Location" header ("{base}" expands)
        int delayMs = 0;
        bool hang = false;              // never answer
        bool held = false;              // answer only once the test lets held answers go
        bool hangAfterHeaders = false;  // send the headers and part of the body, then stall
        juce::int64 declaredLength = -1;  // a "Content-Length" other than the body's own
        juce::int64 fillBytes = 0;        // a body of this many 'x' bytes, made as it is sent
        int bytesPerSecond = 0;           // sends the body this slowly (0: at once)
    };

    StandInService();
    ~StandInService();

    /** "http://127.0.0.1:<port>/" */
    juce::String baseUrl() const;
    /** The same form of address on a loopback port nothing listens on: every call to it is
        refused, as with a service that is down. */
    static juce::String refusedBaseUrl();

    void setAnswer (const juce::String& path, Answer answer);
    void setJson (const juce::String& path, const juce::String& json, int status = 200);
    /** Answers the path with these bytes as a file download. */
    void setFile (const juce::String& path, const juce::MemoryBlock& bytes);
    Answer answerFor (const juce::String& path) const;

    std::vector<Request> requests() const;
    std::vector<Request> requestsTo (const juce::String& path) const;
    /** Waits until at least `count` requests to `path` were logged (any path when empty). */
    bool waitForRequests (int count, const juce::String& path = {}, int timeoutMs = 60000) const;
    /** How many answers to `path` were written whole into their connections. */
    int answersSentTo (const juce::String& path) const;
    void clearLog();

    /** Lets every hanging connection go (they are closed without an answer). */
    void releaseHangs();

    /** Sends the held answers, and answers later requests for a held path at once, until a
        held answer is set again. A held answer goes by itself after a minute, a guard
        against a test that hangs waiting for it. */
    void letHeldAnswersGo();

private:
    class Listener;
    class Connection;

    void serve (juce::StreamingSocket& socket);
    void log (Request request);
    bool hangUntilReleased (juce::StreamingSocket& socket);
    bool holdUntilLetGo (juce::StreamingSocket& socket);
    bool sendBody (juce::StreamingSocket& socket, const std::string& payload, const Answer& answer);
    bool writeAll (juce::StreamingSocket& socket, const char* data, int size);

    std::unique_ptr<Listener> listener;
    int port = 0;

    mutable std::mutex mutex;
    std::map<juce::String, Answer> answers;
    std::vector<Request> logged;
    std::map<juce::String, int> answersSent;
    juce::WaitableEvent released { true }, heldLetGo { true };
    std::atomic<bool> stopping { false };
};
