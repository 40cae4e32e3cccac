// The help text: its sections and rows in order, the explanation columns, the quoted rows as
// they must read, and translation of the explanations only.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "init/helpmessage.h"
#include "util/uiinterface.h"

namespace {

// Splits the text at each '\n'. The final newline adds no extra element, while a blank line inside
// stays as an empty string: "a\n\nb\n" gives "a", "", "b". That is why the tests below can address
// headings, separators and rows by fixed index.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> vLines;
    std::istringstream in(strText);
    std::string strLine;
    while (std::getline(in, strLine))
        vLines.push_back(strLine);
    return vLines;
}

// The option of a row: from column 3 to the first blank.
std::string OptionOf(const std::string& strRow)
{
    // find returns an index into the whole row, so 2 is taken off to make it a length: in "  -gen
    // Generate" the blank is at 6, and 6 - 2 = 4 characters give "-gen". A row with no blank after
    // the option yields all the rest, since substr cuts an oversized length.
    return strRow.substr(2, strRow.find(' ', 2) - 2);
}

// The order here is the order of the rows. Adding or removing an option also moves the literal
// counts and indices in the tests below: 54 rows, the blank line at 55, the headings at 56 and 61,
// and the total of 66.
const std::vector<std::string> MAIN_OPTIONS = {
    "-?", "-conf=<file>", "-pid=<file>", "-gen", "-datadir=<dir>", "-dbcache=<n>", "-timeout=<n>",
    "-proxy=<ip:port>", "-socks=<n>", "-tor=<ip:port>", "-dns", "-port=<port>", "-maxconnections=<n>",
    "-addnode=<ip>", "-connect=<ip>", "-seednode=<ip>", "-externalip=<ip>", "-onlynet=<net>", "-discover",
    "-checkpoints", "-listen", "-bind=<addr>", "-dnsseed", "-banscore=<n>", "-bantime=<n>",
    "-maxreceivebuffer=<n>", "-maxsendbuffer=<n>", "-upnp", "-paytxfee=<amt>", "-server", "-testnet", "-debug",
    "-debugnet", "-logtimestamps", "-shrinkdebugfile", "-printtoconsole", "-rpcuser=<user>", "-rpcpassword=<pw>",
    "-rpcport=<port>", "-rpcallowip=<ip>", "-rpcthreads=<n>", "-blocknotify=<cmd>", "-walletnotify=<cmd>",
    "-alertnotify=<cmd>", "-upgradewallet", "-keypool=<n>", "-rescan", "-salvagewallet", "-checkblocks=<n>",
    "-checklevel=<n>", "-txindex", "-loadblock=<file>", "-reindex", "-par=<n>"};
// The longest of these has 22 characters, so with the indent of 2 and one blank its explanation
// starts at index 25, the column the main section uses as well.
const std::vector<std::string> BLOCK_OPTIONS = {"-blockminsize=<n>", "-blockmaxsize=<n>", "-blockprioritysize=<n>"};
// These have a wider column of their own: the longest option has 39 characters, which with the
// indent of 2 and two blanks puts the explanation at index 43.
const std::vector<std::string> SSL_OPTIONS = {"-rpcssl", "-rpcsslcertificatechainfile=<file.cert>",
                                              "-rpcsslprivatekeyfile=<file.pem>", "-rpcsslciphers=<ciphers>"};

// The headings are kept without brackets or line ends, because one test compares them as they
// stand and the translation test wraps them in brackets.
const char* const BLOCK_HEADING = "Block creation options:";
const char* const SSL_HEADING = "SSL options: (see the Dazuzedezuv Wiki for SSL setup instructions)";

TEST(HelpMessage, SectionsAndRowsInOrder)
{
    const std::string strHelp = HelpMessage();
    // Must stop the test on a shorter text: back() on an empty string is undefined, and size() - 2
    // would wrap around.
    ASSERT_GE(strHelp.size(), 2u);
    EXPECT_EQ(strHelp.back(), '\n');
    EXPECT_NE(strHelp.substr(strHelp.size() - 2), "\n\n"); // no empty line at the end

    const std::vector<std::string> vLines = Lines(strHelp);
    ASSERT_EQ(vLines.size(), 1 + 54 + 2 + 3 + 2 + 4u);
    EXPECT_EQ(vLines[0], "Options:");
    // The trailing blank in the expected text shows that the option ends after "-?" and is not the
    // start of a longer one.
    EXPECT_EQ(vLines[1].substr(0, 5), "  -? ");
    EXPECT_EQ(vLines[55], "");
    EXPECT_EQ(vLines[56], BLOCK_HEADING);
    EXPECT_EQ(vLines[60], "");
    EXPECT_EQ(vLines[61], SSL_HEADING);

    // One run of consecutive rows: row i of a section is line nFirst + i and must carry option i
    // of the list.
    struct Section {
        size_t nFirst;
        const std::vector<std::string>* pvOptions;
        size_t nColumn; // index of the explanation's first character
    };
    // Each nFirst is the line after the section's heading: 0 + 1, 56 + 1 and 61 + 1. The SSL rows
    // end at 62 + 3 = 65, the last line.
    const Section sections[] = {{1, &MAIN_OPTIONS, 25}, {57, &BLOCK_OPTIONS, 25}, {62, &SSL_OPTIONS, 43}};
    for (const Section& s : sections) {
        for (size_t i = 0; i < s.pvOptions->size(); i++) {
            const std::string& strRow = vLines[s.nFirst + i];
            SCOPED_TRACE(strRow);
            EXPECT_EQ(strRow.substr(0, 2), "  ");
            EXPECT_EQ(OptionOf(strRow), (*s.pvOptions)[i]);
            ASSERT_GT(strRow.size(), s.nColumn);
            // The search starts right behind the option, so it measures the padding: for "-gen" it
            // begins at 2 + 4 = 6 and must pass over blanks up to index 25. One blank too many or
            // too few changes the result.
            EXPECT_EQ(strRow.find_first_not_of(' ', 2 + OptionOf(strRow).size()), s.nColumn);
        }
    }
}

TEST(HelpMessage, QuotedRowsReadExactly)
{
    // Whole lines, blanks included, where the padding is at its edges.
    const char* const exactLines[] = {
        "  -blockprioritysize=<n> Set maximum size of high-priority/low-fee transactions in bytes (default: 27000)",
        "  -conf=<file>           Specify configuration file (default: dazuzedezuv.conf)",
        "  -rpcsslcertificatechainfile=<file.cert>  Server certificate file (default: server.cert)",
        "  -rpcssl                                  ",
    };
    const std::string strHelp = HelpMessage();
    // The newline put in front ties the match to the start of a line; the "Options:" line ensures
    // that even the first row has one before it. The end is left open, which lets the -rpcssl
    // entry check its padding without its explanation.
    for (const char* pszLine : exactLines)
        EXPECT_NE(strHelp.find(std::string("\n") + pszLine), std::string::npos) << pszLine;

    // An option and its explanation without the padding. Rows are looked up by option, so their
    // order does not matter here, and options left out of the table, such as -datadir, are only
    // checked for having some text.
    struct Row {
        const char* pszOption;
        const char* pszText;
    };
    const Row rows[] = {
        {"-conf=<file>", "Specify configuration file (default: dazuzedezuv.conf)"},
        {"-pid=<file>", "Specify pid file (default: zezerozidove.pid)"},
        {"-gen", "Generate coins (default: 0)"},
        {"-dbcache=<n>", "Set database cache size in megabytes (default: 25)"},
        {"-timeout=<n>", "Specify connection timeout in milliseconds (default: 5000)"},
        {"-socks=<n>", "Select the version of socks proxy to use (4-5, default: 5)"},
        {"-tor=<ip:port>", "Use proxy to reach tor hidden services (default: same as -proxy)"},
        {"-dns", "Allow DNS lookups for -addnode, -seednode and -connect"},
        // The ports named differ from those in force (22554/20001, 55113); the text stays.
        {"-port=<port>", "Listen for connections on <port> (default: 8373 or testnet: 18373)"},
        {"-maxconnections=<n>", "Maintain at most <n> connections to peers (default: 125)"},
        {"-onlynet=<net>", "Only connect to nodes in network <net> (IPv4, IPv6 or Tor)"},
        {"-discover", "Discover own IP address (default: 1 when listening and no -externalip)"},
        {"-checkpoints", "Only accept block chain matching built-in checkpoints (default: 1)"},
        {"-listen", "Accept connections from outside (default: 1 if no -proxy or -connect)"},
        {"-bind=<addr>", "Bind to given address and always listen on it. Use [host]:port notation for IPv6"},
        {"-dnsseed", "Find peers using DNS lookup (default: 1 unless -connect)"},
        {"-banscore=<n>", "Threshold for disconnecting misbehaving peers (default: 100)"},
        {"-bantime=<n>", "Number of seconds to keep misbehaving peers from reconnecting (default: 86400)"},
        {"-maxreceivebuffer=<n>", "Maximum per-connection receive buffer, <n>*1000 bytes (default: 5000)"},
        {"-maxsendbuffer=<n>", "Maximum per-connection send buffer, <n>*1000 bytes (default: 1000)"},
        {"-upnp", "Use UPnP to map the listening port (default: 1 when listening)"},
        {"-debug", "Output extra debugging information. Implies all other -debug* options"},
        {"-shrinkdebugfile", "Shrink debug.log file on client startup (default: 1 when no -debug)"},
        {"-rpcport=<port>", "Listen for JSON-RPC connections on <port> (default: 8372 or testnet: 18372)"},
        {"-rpcthreads=<n>", "Set the number of threads to service RPC calls (default: 4)"},
        {"-blocknotify=<cmd>", "Execute command when the best block changes (%s in cmd is replaced by block hash)"},
        {"-walletnotify=<cmd>", "Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)"},
        {"-alertnotify=<cmd>", "Execute command when a relevant alert is received (%s in cmd is replaced by message)"},
        {"-keypool=<n>", "Set key pool size to <n> (default: 100)"},
        {"-checkblocks=<n>", "How many blocks to check at startup (default: 288, 0 = all)"},
        {"-checklevel=<n>", "How thorough the block verification is (0-4, default: 3)"},
        {"-txindex", "Maintain a full transaction index (default: 0)"},
        {"-loadblock=<file>", "Imports blocks from external blk000??.dat file"},
        {"-reindex", "Rebuild block chain index from current blk000??.dat files"},
        {"-par=<n>", "Set the number of script verification threads (up to 16, 0 = auto, <0 = leave that many cores free, default: 0)"},
        {"-blockminsize=<n>", "Set minimum block size in bytes (default: 0)"},
        {"-blockmaxsize=<n>", "Set maximum block size in bytes (default: 250000)"},
        {"-blockprioritysize=<n>", "Set maximum size of high-priority/low-fee transactions in bytes (default: 27000)"},
        {"-rpcsslcertificatechainfile=<file.cert>", "Server certificate file (default: server.cert)"},
        {"-rpcsslprivatekeyfile=<file.pem>", "Server private key (default: server.pem)"},
        {"-rpcsslciphers=<ciphers>", "Acceptable ciphers (default: TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!AH:!3DES:@STRENGTH)"},
    };
    // Explanations by option. The test on "  -" passes over headings and blank lines, and the text
    // is cut at the first character that is not a blank after the option, so both column widths
    // are handled alike.
    std::map<std::string, std::string> mapText;
    for (const std::string& strLine : Lines(strHelp))
        if (strLine.compare(0, 3, "  -") == 0)
            mapText[OptionOf(strLine)] = strLine.substr(strLine.find_first_not_of(' ', 2 + OptionOf(strLine).size()));
    // operator[] adds an empty text for an option the help lacks, so a missing row shows up as a
    // failed comparison under its name and the loop goes on.
    for (const Row& row : rows)
        EXPECT_EQ(mapText[row.pszOption], row.pszText) << row.pszOption;
    // Every row explains itself on one line.
    for (const auto& entry : mapText)
        EXPECT_FALSE(entry.second.empty()) << entry.first;
}

// Stands in for a translation. The brackets mark exactly which piece of text went through the
// Translate signal, so an option or padding caught inside them would show.
std::string Bracketed(const char* psz)
{
    return std::string("[") + psz + "]";
}

TEST(HelpMessage, ExplanationsAndHeadingsAreTranslatedOptionsAreNot)
{
    const std::string strPlain = HelpMessage();
    // A plain connection does not end with its scope. It is cut by hand before the first fatal
    // check, as an early return would otherwise leave the handler in place for later tests in the
    // process.
    const boost::signals2::connection conn = uiInterface.Translate.connect(Bracketed);
    const std::string strTranslated = HelpMessage();
    conn.disconnect();

    const std::vector<std::string> vLines = Lines(strTranslated);
    ASSERT_EQ(vLines.size(), 66u);
    EXPECT_EQ(vLines[0], "[Options:]");
    EXPECT_EQ(vLines[56], std::string("[") + BLOCK_HEADING + "]");
    EXPECT_EQ(vLines[61], std::string("[") + SSL_HEADING + "]");
    // The opening bracket stands at index 25 and the closing one right before the newline: option
    // and padding stay outside, and the whole explanation is translated as one string.
    EXPECT_NE(strTranslated.find("\n  -conf=<file>           [Specify configuration file (default: dazuzedezuv.conf)]\n"),
              std::string::npos);
    // The same for the wide SSL column: the bracket takes index 43, where the untranslated text
    // would begin.
    EXPECT_NE(strTranslated.find("\n  -rpcsslciphers=<ciphers>                 [Acceptable ciphers"), std::string::npos);
    // Built anew on each call: without the handler the text is as written again.
    EXPECT_EQ(HelpMessage(), strPlain);
}

} // namespace
