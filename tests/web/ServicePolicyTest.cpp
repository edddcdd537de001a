#include "web/API_Adaptor.h"
#include "web/ServicePolicy.h"

#include <gtest/gtest.h>

namespace
{
/** Addresses as an attacker would write them: each must be read the way the network layer
    reads it, or refused. */
TEST (ServicePolicy, HostileAddressesAreRefusedOrReadAsTheNetworkReadsThem)
{
    struct Case { const char* address; const char* host; int port; };  // host nullptr: refused
    for (auto c : { Case { "https://svc.example/api/", "svc.example", 443 },
                    Case { "HTTPS://SVC.Example:8443/x?y=1#z", "svc.example", 8443 },
                    Case { "http://127.0.0.1:9/", "127.0.0.1", 9 },
                    Case { "http://[::1]:9/", "::1", 9 },
                    Case { "http://[::1]/", "::1", 80 },
                    // user info: the network layer connects to the host after the '@'
                    Case { "https://svc.example:443@other.example/x", nullptr, 0 },
                    Case { "http://127.0.0.1:80@other.example/", nullptr, 0 },
                    Case { "https://user@svc.example/", nullptr, 0 },
                    Case { "https://@svc.example/", nullptr, 0 },
                    // empty or odd hosts and ports
                    Case { "https:///x", nullptr, 0 },
                    Case { "https://:443/x", nullptr, 0 },
                    Case { "https://svc.example:/x", nullptr, 0 },
                    Case { "https://svc.example:0/x", nullptr, 0 },
                    Case { "https://svc.example:65536/", nullptr, 0 },
                    Case { "https://svc.example:0443/", nullptr, 0 },
                    Case { "https://svc.example:44a/", nullptr, 0 },
                    Case { "https://svc.example:1:2/", nullptr, 0 },
                    Case { "https://[::1/", nullptr, 0 },
                    Case { "https://[::1]x/", nullptr, 0 },
                    Case { "https://[fe80::1%25eth0]/", nullptr, 0 },
                    // numbers read as octal, hexadecimal or abbreviated addresses
                    Case { "http://0127.0.0.1/", nullptr, 0 },
                    Case { "http://127.1/", nullptr, 0 },
                    Case { "http://2130706433/", nullptr, 0 },
                    Case { "http://0x7f.0.0.1/", nullptr, 0 },
                    Case { "http://127.0.0.256/", nullptr, 0 },
                    // characters some readers drop, fold or stop at
                    Case { "https://svc.example\\@other.example/", nullptr, 0 },
                    Case { "https://svc.example /x", nullptr, 0 },
                    Case { "https://svc.exa\tmple/", nullptr, 0 },
                    Case { "https://svc%2eexample/", nullptr, 0 },
                    Case { "https://svc_example/", nullptr, 0 },
                    Case { "https://.svc.example/", nullptr, 0 },
                    Case { "https://svc..example/", nullptr, 0 },
                    Case { "svc.example/x", nullptr, 0 },
                    Case { "//svc.example/x", nullptr, 0 },
                    Case { "1https://svc.example/", nullptr, 0 } })
    {
        const auto parsed = ServicePolicy::parseAddress (c.address);
        ASSERT_EQ (parsed.has_value(), c.host != nullptr) << c.address;
        if (parsed)
        {
            EXPECT_EQ (parsed->host, c.host) << c.address;
            EXPECT_EQ (parsed->port, c.port) << c.address;
        }
    }
}

TEST (ServicePolicy, OnlyLiteralLoopbackAddressesCount)
{
    struct Case { const char* host; bool loopback; };
    for (auto c : { Case { "127.0.0.1", true }, Case { "127.255.3.4", true }, Case { "::1", true },
                    Case { "localhost", false }, Case { "127.other.example", false },
                    Case { "127.0.0.1.other.example", false }, Case { "127.0.0", false },
                    Case { "0127.0.0.1", false }, Case { "128.0.0.1", false }, Case { "::2", false } })
        EXPECT_EQ (ServicePolicy::isLoopbackHost (c.host), c.loopback) << c.host;
}

TEST (ServicePolicy, BasesAndLinksFromHostileAnswers)
{
    struct Case { const char* base; const char* link; bool baseAccepted; bool linkAllowed; };
    for (auto c : { Case { "https://svc.example/", "https://svc.example/media/a.wav", true, true },
                    Case { "https://svc.example/", "https://SVC.example:443/media/a.wav", true, true },
                    Case { "https://svc.example/", "https://svc.example:443@other.example/x", true, false },
                    Case { "https://svc.example/", "https://svc.example.other.example/x", true, false },
                    Case { "https://svc.example/", "https://other.example/svc.example/x", true, false },
                    Case { "https://svc.example/", "https://svc.example:8443/x", true, false },
                    Case { "https://svc.example/", "http://svc.example/x", true, false },
                    Case { "https://svc.example/", "https://svc.example\\@other.example/x", true, false },
                    Case { "http://127.0.0.1:9/", "http://127.0.0.1:9/x", true, true },
                    Case { "http://127.0.0.1:9/", "http://127.0.0.1:10/x", true, false },
                    Case { "http://127.0.0.1:9/", "http://127.0.0.1:9@other.example/x", true, false },
                    Case { "http://[::1]:9/", "http://[::1]:9/x", true, true },
                    // bases that only look like loopback stand-ins
                    Case { "http://127.0.0.1:80@other.example/", "http://other.example/x", false, false },
                    Case { "http://127.other.example/", "http://127.other.example/x", false, false },
                    Case { "http://localhost:9/", "http://localhost:9/x", false, false },
                    Case { "http://0127.0.0.1/", "http://0127.0.0.1/x", false, false },
                    Case { "https://svc.example/?next=", "https://svc.example/x", false, false },
                    Case { "https://svc.example/#", "https://svc.example/x", false, false } })
    {
        EXPECT_EQ (ServicePolicy::isAcceptableBaseUrl (c.base), c.baseAccepted) << c.base;
        EXPECT_EQ (ServicePolicy::isAllowedDownloadUrl (juce::URL (c.link), c.base), c.linkAllowed) << c.base << " " << c.link;
    }
}

TEST (ServicePolicy, ARefusedBaseLeavesTheConfiguredOneInPlace)
{
    const auto before = API_Adaptor::getServiceBaseUrl();
    ASSERT_TRUE (API_Adaptor::setServiceBaseUrl ("https://svc.example/api/"));
    for (const auto* hostile : { "http://127.0.0.1:80@other.example/", "http://127.other.example/",
                                 "https://svc.example:443@other.example/" })
    {
        EXPECT_FALSE (API_Adaptor::setServiceBaseUrl (hostile)) << hostile;
        EXPECT_EQ (API_Adaptor::getServiceBaseUrl(), "https://svc.example/api/");
    }
    API_Adaptor::setServiceBaseUrl (before);
}
} // namespace
