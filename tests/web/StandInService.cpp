#include "StandInService.h"

#include <cerrno>
#include <csignal>
#include <string>

namespace
{
const std::map<juce::String, juce::String>& defaultJsonAnswers()
{
    static const std::map<juce::String, juce::String> table {
        { "customer/register/", R"({"id": 42, "email": "ann@example.com", "user_name": "ann"})" },
        { "customer/login/", R"({"id": 42, "email": "ann@example.com", "user_name": "ann", "name": "Ann"})" },
        { "customer/google_login/", R"({"id": 42, "email": "ann@example.com", "sso_token": "t0k"})" },
        { "registration/get_user_info/", R"({"id": 42, "user_name": "ann", "userHeadline": "Glitch maker", "userURL": "https://example.com/ann", "profile_image": "{base}media/profiles/ann_face.jpg"})" },
        { "registration/set_user_info/", R"({"success": true})" },
        { "registration/upload_profile_image/", R"({"success": true})" },
        { "audioclip/search_audio/", R"({"clips": [{"id": 12, "name": "Loop One", "preview_link": "{base}media/clips/loop_one_p.mp3"}], "pagination": {"page": 1, "pages": 2}})" },
        { "clip/search_packs/", R"({"packs": [{"id": 3, "pack_name": "Clip Pack"}], "pagination": {"page": 1, "pages": 1}})" },
        { "presets/get_presets/", R"({"presets": [{"id": 7, "name": "Deep Cut", "pack_id": 5}], "pagination": {"page": 1, "pages": 3}})" },
        { "presets/search_packs/", R"({"packs": [{"id": 5, "name": "Starter"}], "pagination": {"page": 1, "pages": 1}})" },
        { "clip/get_pack_info/", R"({"id": 3, "pack_name": "Clip Pack"})" },
        { "presets/get_pack/", R"({"id": 5, "name": "Starter", "product": "Shardloom"})" },
        { "presets/get_preset/", R"({"id": 7, "name": "Deep Cut", "pack_id": 5, "pack": "Starter"})" },
        { "clip/get_audio_info/", R"({"id": 12, "download_link": "{base}media/clips/loop_one.wav", "preview_link": "{base}media/clips/loop_one_p.mp3"})" },
        { "clip/purchase/", R"({"clip_id": 12, "balance": 9.5})" },
        { "presets/purchase_pack/", R"({"pack_id": 5, "balance": 12.5})" },
        { "presets/purchase/", R"({"preset_id": 7, "balance": 11.25})" },
        { "presets/upload_preset/", R"({"pack_id": 5, "pack": "User", "asset_id": 9})" },
        { "presets/pack/update/", R"({"success": true})" },
        { "clips/pack/update/", R"({"success": true})" },
        { "updates/get_all_current_versions/", R"([{"product": "Shardloom", "version": "9.42", "download": "{base}media/updates/Shardloom_Setup.exe"}, {"product": "Glitch Tools", "version": "2.10", "download": "{base}media/updates/Glitch%20Tools.pkg"}])" },
        { "marketing/get_news/", R"([{"headline": "Shardloom 9.42 is out", "body": "Sharper slices and a quieter filter.", "action": "Read more", "action_url": "{base}news/shardloom-942", "news_image": "{base}media/news/hello.png"}, {"headline": "Free pack: Broken Tape", "body": "Sixteen presets of tape stops and warped repeats.", "action": "Get Pack", "action_url": "{base}media/packs/Broken_Tape.zip", "news_image": "{base}media/news/tape.png"}])" },
        { "usage/start_session/", R"({"success": true})" },
        { "crashlogs/report_crash/", R"({"success": true})" },
        { "send_error_email/", R"({"success": true})" },
        // answered for the screens that read them; the client itself never asks
        { "customer/get_purchases/", R"({"purchases": [{"clip_id": 12}, {"preset_id": 7}]})" },
        { "presets/list_packs/", R"({"packs": [{"id": 5, "name": "Starter", "product": "Shardloom"}]})" },
        { "presets/update/", R"({"presets": [{"id": 7, "name": "Deep Cut", "version": 2}]})" },
    };
    return table;
}

bool isFilePath (const juce::String& path)
{
    return path.startsWith ("media/") || path == "presets/download_preset/";
}

void addUrlEncodedFields (const juce::String& text, std::vector<std::pair<juce::String, juce::String>>& fields)
{
    juce::StringArray pairs;
    pairs.addTokens (text, "&", {});
    for (const auto& pair : pairs)
        if (pair.isNotEmpty())
            fields.emplace_back (juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false)),
                                 juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));
}

juce::String headerParameter (const juce::String& header, const juce::String& name)
{
    const auto start = header.indexOf (name + "=\"");
    if (start < 0)
        return {};
    return header.substring (start + name.length() + 2).upToFirstOccurrenceOf ("\"", false, false);
}

void addMultipartFields (const std::string& body, const juce::String& boundary, StandInService::Request& request)
{
    const std::string delimiter = "--" + boundary.toStdString();
    auto position = body.find (delimiter);
    while (position != std::string::npos)
    {
        position += delimiter.size();
        if (body.compare (position, 2, "--") == 0)
            break;
        position += 2;  // CRLF after the delimiter
        const auto headerEnd = body.find ("\r\n\r\n", position);
        const auto next = body.find ("\r\n" + delimiter, position);
        if (headerEnd == std::string::npos || next == std::string::npos)
            break;

        const juce::String headers (body.substr (position, headerEnd - position));
        const auto content = body.substr (headerEnd + 4, next - headerEnd - 4);
        const auto name = headerParameter (headers, "name");

        if (headers.contains ("filename=\""))
        {
            StandInService::Upload upload;
            upload.field = name;
            upload.fileName = headerParameter (headers, "filename");
            upload.mimeType = headers.fromFirstOccurrenceOf ("Content-Type: ", false, true).upToFirstOccurrenceOf ("\r\n", false, false);
            upload.data.append (content.data(), content.size());
            request.uploads.push_back (std::move (upload));
        }
        else
        {
            request.fields.emplace_back (name, juce::String::fromUTF8 (content.data(), (int) content.size()));
        }
        position = next + 2;
    }
}

juce::String reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}
} // namespace

//==============================================================================
juce::StringArray StandInService::Request::fieldNames() const
{
    juce::StringArray names;
    for (const auto& f : fields)
        names.add (f.first);
    return names;
}

bool StandInService::Request::has (const juce::String& name) const
{
    return fieldNames().contains (name);
}

juce::String StandInService::Request::field (const juce::String& name) const
{
    for (const auto& f : fields)
        if (f.first == name)
            return f.second;
    return {};
}

//==============================================================================
class StandInService::Connection : public juce::Thread
{
public:
    Connection (StandInService& s, std::unique_ptr<juce::StreamingSocket> c)
        : juce::Thread ("Stand-in connection"), service (s), socket (std::move (c))
    {
        startThread();
    }

    ~Connection() override
    {
        signalThreadShouldExit();
        socket->close();
        waitForThreadToExit (-1);
    }

    void run() override
    {
        service.serve (*socket);
        socket->close();
    }

private:
    StandInService& service;
    std::unique_ptr<juce::StreamingSocket> socket;
};

class StandInService::Listener : public juce::Thread
{
public:
    explicit Listener (StandInService& s) : juce::Thread ("Stand-in service"), service (s)
    {
        socket.createListener (0, "127.0.0.1");
        startThread();
    }

    ~Listener() override
    {
        signalThreadShouldExit();
        waitForThreadToExit (-1);
        socket.close();
        connections.clear();
    }

    int port() const { return socket.getBoundPort(); }

    void run() override
    {
        while (! threadShouldExit())
        {
            if (socket.waitUntilReady (true, 50) <= 0)
                continue;
            if (auto* client = socket.waitForNextConnection())
                connections.add (new Connection (service, std::unique_ptr<juce::StreamingSocket> (client)));
        }
    }

private:
    StandInService& service;
    juce::StreamingSocket socket;
    juce::OwnedArray<Connection> connections;
};

//==============================================================================
StandInService::StandInService()
{
    std::signal (SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test run
    setenv ("no_proxy", "127.0.0.1,localhost", 1);  // a proxy set for the machine must not catch these
    listener = std::make_unique<Listener> (*this);
    port = listener->port();
}

StandInService::~StandInService()
{
    stopping = true;
    released.signal();
    listener.reset();
}

juce::String StandInService::baseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port) + "/";
}

juce::String StandInService::refusedBaseUrl()
{
    // A port the system just handed out and nothing listens on any more.
    juce::StreamingSocket probe;
    if (! probe.createListener (0, "127.0.0.1"))
        return {};
    const int closedPort = probe.getBoundPort();
    probe.close();
    return "http://127.0.0.1:" + juce::String (closedPort) + "/";
}

void StandInService::setAnswer (const juce::String& path, Answer answer)
{
    if (answer.held)
        heldLetGo.reset();
    const std::lock_guard<std::mutex> lock (mutex);
    answers[path] = std::move (answer);
}

void StandInService::setJson (const juce::String& path, const juce::String& json, int status)
{
    Answer answer;
    answer.status = status;
    answer.body = json;
    setAnswer (path, answer);
}

void StandInService::setFile (const juce::String& path, const juce::MemoryBlock& bytes)
{
    Answer answer;
    answer.bytes = bytes;
    answer.contentType = "application/octet-stream";
    setAnswer (path, answer);
}

StandInService::Answer StandInService::answerFor (const juce::String& path) const
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (auto it = answers.find (path); it != answers.end())
            return it->second;
    }

    Answer answer;
    if (auto it = defaultJsonAnswers().find (path); it != defaultJsonAnswers().end())
    {
        answer.body = it->second;
    }
    else if (isFilePath (path))
    {
        answer.contentType = "application/octet-stream";
        answer.body = "content of " + path;
    }
    else
    {
        answer.status = 404;
        answer.contentType = "text/html";
        answer.body = "<html>Not Found</html>";
    }
    return answer;
}

std::vector<StandInService::Request> StandInService::requests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return logged;
}

std::vector<StandInService::Request> StandInService::requestsTo (const juce::String& path) const
{
    std::vector<Request> matching;
    for (auto& r : requests())
        if (r.path == path)
            matching.push_back (r);
    return matching;
}

int StandInService::answersSentTo (const juce::String& path) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto found = answersSent.find (path);
    return found != answersSent.end() ? found->second : 0;
}

bool StandInService::waitForRequests (int count, const juce::String& path, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while ((int) (path.isEmpty() ? requests().size() : requestsTo (path).size()) < count)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

void StandInService::clearLog()
{
    const std::lock_guard<std::mutex> lock (mutex);
    logged.clear();
}

void StandInService::releaseHangs()
{
    released.signal();
}

void StandInService::letHeldAnswersGo()
{
    heldLetGo.signal();
}

void StandInService::log (Request request)
{
    const std::lock_guard<std::mutex> lock (mutex);
    logged.push_back (std::move (request));
}

bool StandInService::hangUntilReleased (juce::StreamingSocket& socket)
{
    while (! stopping && ! released.wait (20))
        if (! socket.isConnected())
            return false;
    return false;
}

bool StandInService::holdUntilLetGo (juce::StreamingSocket& socket)
{
    const auto guard = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (! stopping && ! heldLetGo.wait (20) && juce::Time::getMillisecondCounterHiRes() < guard)
        if (! socket.isConnected())
            return false;
    return ! stopping;
}

//==============================================================================
void StandInService::serve (juce::StreamingSocket& socket)
{
    std::string received;
    char buffer[8192];
    const auto readMore = [&]
    {
        while (! stopping)
        {
            const auto ready = socket.waitUntilReady (true, 50);
            if (ready < 0)
                return false;
            if (ready == 0)
                continue;
            const auto n = socket.read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                return false;
            received.append (buffer, (size_t) n);
            return true;
        }
        return false;
    };

    while (received.find ("\r\n\r\n") == std::string::npos)
        if (! readMore())
            return;

    const auto headEnd = received.find ("\r\n\r\n");
    juce::StringArray lines;
    lines.addLines (juce::String (received.substr (0, headEnd)));

    Request request;
    juce::StringArray requestLine;
    requestLine.addTokens (lines[0], " ", {});
    request.method = requestLine[0];
    const auto target = requestLine[1].fromFirstOccurrenceOf ("/", false, false);
    request.path = target.upToFirstOccurrenceOf ("?", false, false);
    addUrlEncodedFields (target.fromFirstOccurrenceOf ("?", false, false), request.fields);

    juce::StringPairArray headers (true);
    for (int i = 1; i < lines.size(); ++i)
        headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                     lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    if (headers["Expect"].equalsIgnoreCase ("100-continue"))
        socket.write ("HTTP/1.1 100 Continue\r\n\r\n", 25);

    const auto contentLength = (size_t) headers["Content-Length"].getLargeIntValue();
    while (received.size() - headEnd - 4 < contentLength)
        if (! readMore())
            return;

    const auto body = received.substr (headEnd + 4, contentLength);
    const auto contentType = headers["Content-Type"];
    if (contentType.startsWithIgnoreCase ("multipart/form-data"))
        addMultipartFields (body, contentType.fromFirstOccurrenceOf ("boundary=", false, true).trim(), request);
    else
        addUrlEncodedFields (juce::String::fromUTF8 (body.data(), (int) body.size()), request.fields);

    const auto answer = answerFor (request.path);
    const auto path = request.path;
    log (std::move (request));

    // Waits by the clock: counting short sleeps instead made a 1.5 s delay last up to 4.7 s on
    // a loaded machine (each sleep overran), past the client's own deadline for the answer.
    const auto due = juce::Time::getMillisecondCounterHiRes() + answer.delayMs;
    for (auto now = juce::Time::getMillisecondCounterHiRes(); now < due && ! stopping; now = juce::Time::getMillisecondCounterHiRes())
        juce::Thread::sleep (juce::jlimit (1, 10, (int) (due - now)));

    if (answer.hang)
    {
        hangUntilReleased (socket);
        return;
    }
    if (answer.held && ! holdUntilLetGo (socket))
        return;

    const auto payload = answer.bytes.isEmpty() ? answer.body.replace ("{base}", baseUrl()).toStdString()
                                                : std::string (static_cast<const char*> (answer.bytes.getData()), answer.bytes.getSize());
    juce::String head;
    head << "HTTP/1.1 " << answer.status << " " << reasonFor (answer.status) << "\r\n"
         << "Content-Type: " << answer.contentType << "\r\n"
         << "Content-Length: " << (answer.declaredLength >= 0 ? answer.declaredLength
                                   : answer.fillBytes > 0 ? answer.fillBytes : (juce::int64) payload.size()) << "\r\n";
    if (answer.location.isNotEmpty())
        head << "Location: " << answer.location.replace ("{base}", baseUrl()) << "\r\n";
    head << "Connection: close\r\n\r\n";

    const auto headText = head.toStdString();
    socket.write (headText.data(), (int) headText.size());

    if (answer.hangAfterHeaders)
    {
        socket.write (payload.data(), (int) payload.size() / 2);
        hangUntilReleased (socket);
        return;
    }
    if (sendBody (socket, payload, answer))
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++answersSent[path];
    }
}

bool StandInService::writeAll (juce::StreamingSocket& socket, const char* data, int size)
{
    // The socket's reads leave it non-blocking: a full send buffer means waiting for the
    // client to read, not that it hung up.
    while (size > 0 && ! stopping)
    {
        const auto n = socket.write (data, size);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        {
            if (socket.waitUntilReady (false, 50) < 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return size == 0;
}

bool StandInService::sendBody (juce::StreamingSocket& socket, const std::string& payload, const Answer& answer)
{
    const std::string filler (0x10000, 'x');
    juce::int64 left = answer.fillBytes > 0 ? answer.fillBytes : (juce::int64) payload.size();
    juce::int64 sent = 0;
    const int piece = answer.bytesPerSecond > 0 ? juce::jmax (1, answer.bytesPerSecond / 10) : 0x10000;
    while (left > 0 && ! stopping)
    {
        const auto n = (int) juce::jmin ((juce::int64) piece, left);
        const char* data = answer.fillBytes > 0 ? filler.data() : payload.data() + sent;
        if (! writeAll (socket, data, n))
            return false;  // the client hung up
        sent += n;
        left -= n;
        if (answer.bytesPerSecond > 0)
            juce::Thread::sleep (100);
    }
    return left == 0;
}
