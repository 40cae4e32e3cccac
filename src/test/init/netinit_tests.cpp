// Network start-up from the options: the rules by which options imply others, the connection and
// time-out values, and the refusals of bad -onlynet, -bind and -externalip values and of a bind
// that fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "init/netinit.h"
#include "net/net.h"
#include "test/support/core/messagebox_fixture.h"
#include "test/support/core/util_fixture.h"
#include "util/util.h"

namespace {

// Restores the network switches that SetUpNetwork writes.
class NetSettingsGuard
{
public:
    // Takes the values as they stand, so the guard has to be built before the test changes a
    // switch or an option.
    NetSettingsGuard()
        : nMaxConnectionsSaved(nMaxConnections), nConnectTimeoutSaved(nConnectTimeout), fNoListenSaved(fNoListen),
          fDiscoverSaved(fDiscover), fNameLookupSaved(fNameLookup)
    {
    }
    // The body runs before the members are destroyed, so the switches are back in place before the
    // ArgsGuard ends.
    ~NetSettingsGuard()
    {
        nMaxConnections = nMaxConnectionsSaved;
        nConnectTimeout = nConnectTimeoutSaved;
        fNoListen = fNoListenSaved;
        fDiscover = fDiscoverSaved;
        fNameLookup = fNameLookupSaved;
        // The limits are not saved but cleared for each network below NET_MAX. Without this, an
        // -onlynet limit from one test would carry over into the next; a limit set before the
        // guard was built is lost too.
        for (int n = 0; n < NET_MAX; n++)
            SetLimited((enum Network)n, false);
    }

private:
    ArgsGuard args;
    int nMaxConnectionsSaved, nConnectTimeoutSaved;
    bool fNoListenSaved, fDiscoverSaved, fNameLookupSaved;
};

} // namespace

TEST(NetworkOptionRules, ImpliedOptions)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string> > vArgs;
        bool fListen, fDnsSeed, fUpnp, fDiscover;
    };
    // The implied values build on each other: -connect alone ends with all four off, while adding
    // -bind brings listening, UPnP and discovery back and leaves only seeding off.
    const Case cases[] = {
        {"defaults", {}, true, true, true, true},
        {"connect stops listening and seeding", {{"-connect", "127.0.0.1:1"}}, false, false, false, false},
        {"bind wins over connect", {{"-connect", "127.0.0.1:1"}, {"-bind", "127.0.0.1"}}, true, false, true, true},
        {"proxy stops listening", {{"-proxy", "127.0.0.1:9070"}}, false, true, false, false},
        {"given options stay", {{"-connect", "127.0.0.1:1"}, {"-listen", "1"}, {"-dnsseed", "1"}}, true, true, true, true},
        {"externalip stops discovery", {{"-externalip", "127.0.0.1"}}, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetSettingsGuard guard;
        SetOptions(c.vArgs);
        ApplyNetworkOptionRules();
        // The default passed here is true, so an option that no rule touched reads as true, and a
        // false result shows that a rule wrote it.
        EXPECT_EQ(GetBoolArg("-listen", true), c.fListen);
        EXPECT_EQ(GetBoolArg("-dnsseed", true), c.fDnsSeed);
        EXPECT_EQ(GetBoolArg("-upnp", true), c.fUpnp);
        EXPECT_EQ(GetBoolArg("-discover", true), c.fDiscover);
    }
}

TEST(NetworkSetUp, ConnectionLimitAndTimeout)
{
    struct Case {
        const char* maxconnections;
        const char* timeout;
        int nMaxExpected; // -1: at most 873
        int nTimeoutExpected;
    };
    // A negative limit becomes 0. Time-outs of 0 and 600000 both fall outside the accepted range
    // and leave the default, while 599999 is still taken.
    const Case cases[] = {
        {"-5", "0", 0, DEFAULT_CONNECT_TIMEOUT},
        {"8", "600000", 8, DEFAULT_CONNECT_TIMEOUT},
        {"5000", "599999", -1, 599999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxconnections);
        NetSettingsGuard guard;
        // A refused time-out leaves the variable alone, so it needs a known value first; otherwise
        // the first two rows would compare with whatever an earlier test left.
        nConnectTimeout = DEFAULT_CONNECT_TIMEOUT;
        SetOptions({{"-listen", "0"}, {"-maxconnections", c.maxconnections}, {"-timeout", c.timeout}});
        std::string strError;
        int nFDAvailable = 0;
        ASSERT_TRUE(SetConnectionLimit(nFDAvailable, strError)) << strError;
        SetConnectTimeoutFromOption();
        ASSERT_TRUE(SetUpNetwork(strError)) << strError;
        // For -1 the expected value is worked out from the descriptors granted, with 150 kept
        // back: if the call returns 500, the limit is 350; from 1023 upwards it is 873.
        if (c.nMaxExpected >= 0)
            EXPECT_EQ(nMaxConnections, c.nMaxExpected);
        else // the descriptor limit may hold it below the cap
            EXPECT_EQ(nMaxConnections, std::min(873, RaiseFileDescriptorLimit(873 + 150) - 150));
        EXPECT_EQ(nConnectTimeout, c.nTimeoutExpected);
        EXPECT_TRUE(fNoListen);
    }
}

TEST(NetworkSetUp, RefusesBadAddressesAndFailedBinds)
{
    struct Case {
        std::vector<std::pair<std::string, std::string> > vArgs;
        std::string strExpected;
        std::vector<std::string> vBoxes; // errors shown at once, start-up going on
    };
    // 300 is above 255, the largest value of an IPv4 octet, so those addresses cannot be read as
    // numbers. Rows about something other than binding turn listening off.
    const Case cases[] = {
        {{{"-listen", "0"}, {"-onlynet", "carrier-pigeon"}}, "Unknown network specified in -onlynet: 'carrier-pigeon'", {}},
        {{{"-bind", "300.1.2.3"}}, "Cannot resolve -bind address: '300.1.2.3'", {}},
        {{{"-listen", "0"}, {"-externalip", "300.1.2.3"}, {"-dns", "0"}}, "Cannot resolve -externalip address: '300.1.2.3'", {}},
        // A documentation address is on no interface of this machine, so the bind fails.
        {{{"-bind", "192.0.2.1"}, {"-port", "23456"}},
         "Failed to listen on any port. Use -listen=0 if you want this.",
         {"Unable to bind to 192.0.2.1:23456"}},
    };
    for (const Case& c : cases) {
        // The label is the value of the last option in the row, so the row with a port shows up as
        // 23456.
        SCOPED_TRACE(c.vArgs.back().second);
        NetSettingsGuard guard;
        SetOptions(c.vArgs);
        // Has to exist before SetUpNetwork runs, so that its error boxes are recorded.
        MessageBoxRecorder boxes;
        std::string strError;
        EXPECT_FALSE(SetUpNetwork(strError));
        EXPECT_EQ(strError, c.strExpected);
        const std::vector<RecordedBox> vShown = boxes.Boxes();
        // Stops the test on a different count, because the loop below uses one index for both
        // vectors.
        ASSERT_EQ(vShown.size(), c.vBoxes.size());
        for (size_t i = 0; i < vShown.size(); i++) {
            EXPECT_NE(vShown[i].strMessage.find(c.vBoxes[i]), std::string::npos) << vShown[i].strMessage;
            EXPECT_EQ(vShown[i].nStyle, (unsigned int)STYLE_ERROR);
        }
        // A refused start must leave no listening socket behind for the next case.
        EXPECT_TRUE(vhListenSocket.empty());
    }
}

TEST(NetworkSetUp, OnlynetLimitsTheOtherNetworks)
{
    NetSettingsGuard guard;
    SetOptions({{"-listen", "0"}, {"-onlynet", "IPv4"}});
    std::string strError;
    ASSERT_TRUE(SetUpNetwork(strError)) << strError;
    // IsLimited means shut out: the network named by -onlynet stays open and the others are
    // closed.
    EXPECT_FALSE(IsLimited(NETWORK_IPV4));
    EXPECT_TRUE(IsLimited(NETWORK_IPV6));
    EXPECT_TRUE(IsLimited(NETWORK_TOR));
}
