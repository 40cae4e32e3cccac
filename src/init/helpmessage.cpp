/*
 * Builds the command-line help as one string from three constant tables of option rows.
 * HelpMessage writes each section's heading and passes that section's table and column width to
 * AppendRows, which pads the option to the column and adds the explanation through _(). The order
 * of rows in a table is the order in the output. The tables hold plain text, so a default named in
 * a row does not follow the code that applies it and has to be changed here by hand.
 */
#include "init/helpmessage.h"

#include "util/uiinterface.h"

namespace {
// One row: the option with its placeholder (never translated) and its explanation.
struct HelpRow {
    // Printed exactly as written after two spaces of indent. Those two characters count towards
    // the column width.
    const char* pszOption;
    // Holds the untranslated text. AppendRows passes it to _() while the help is being built, so a
    // static table need not call the translation at program start.
    const char* pszText;
};

// The main section. The -port and -rpcport rows name ports other than those in force; the text
// is kept as it has always read.
const HelpRow MAIN_ROWS[] = {
    {"-?", "Show this list of options"},
    {"-conf=<file>", "Specify configuration file (default: dazuzedezuv.conf)"},
    {"-pid=<file>", "Specify pid file (default: zezerozidove.pid)"},
    {"-gen", "Generate coins (default: 0)"},
    {"-datadir=<dir>", "Keep the node's data in this directory"},
    {"-dbcache=<n>", "Set database cache size in megabytes (default: 25)"},
    {"-timeout=<n>", "Specify connection timeout in milliseconds (default: 5000)"},
    {"-proxy=<ip:port>", "Reach peers through this SOCKS proxy"},
    {"-socks=<n>", "Select the version of socks proxy to use (4-5, default: 5)"},
    {"-tor=<ip:port>", "Use proxy to reach tor hidden services (default: same as -proxy)"},
    {"-dns", "Allow DNS lookups for -addnode, -seednode and -connect"},
    {"-port=<port>", "Listen for connections on <port> (default: 8373 or testnet: 18373)"},
    {"-maxconnections=<n>", "Maintain at most <n> connections to peers (default: 125)"},
    {"-addnode=<ip>", "Add a peer to connect to and keep connected"},
    {"-connect=<ip>", "Connect to the given peer(s) only"},
    {"-seednode=<ip>", "Ask this peer for addresses once, then disconnect"},
    {"-externalip=<ip>", "Announce this address as your own"},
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
    {"-paytxfee=<amt>", "Fee per kilobyte added to the transactions you send"},
    {"-server", "Answer JSON-RPC commands"},
    {"-testnet", "Run on the test network"},
    {"-debug", "Output extra debugging information. Implies all other -debug* options"},
    {"-debugnet", "Log extra information about the peer network"},
    {"-logtimestamps", "Start each debug log line with the time"},
    {"-shrinkdebugfile", "Shrink debug.log file on client startup (default: 1 when no -debug)"},
    {"-printtoconsole", "Write the debug log to the console instead of debug.log"},
    {"-rpcuser=<user>", "User name for JSON-RPC connections"},
    {"-rpcpassword=<pw>", "Password for JSON-RPC connections"},
    {"-rpcport=<port>", "Listen for JSON-RPC connections on <port> (default: 8372 or testnet: 18372)"},
    {"-rpcallowip=<ip>", "Accept JSON-RPC connections from this IP address"},
    {"-rpcthreads=<n>", "Set the number of threads to service RPC calls (default: 4)"},
    {"-blocknotify=<cmd>", "Execute command when the best block changes (%s in cmd is replaced by block hash)"},
    {"-walletnotify=<cmd>", "Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)"},
    {"-alertnotify=<cmd>", "Execute command when a relevant alert is received (%s in cmd is replaced by message)"},
    {"-upgradewallet", "Upgrade the wallet file to the latest format"},
    {"-keypool=<n>", "Set key pool size to <n> (default: 100)"},
    {"-rescan", "Scan the block chain again for the wallet's transactions"},
    {"-salvagewallet", "Try to recover the private keys of a damaged wallet.dat"},
    {"-checkblocks=<n>", "How many blocks to check at startup (default: 288, 0 = all)"},
    {"-checklevel=<n>", "How thorough the block verification is (0-4, default: 3)"},
    {"-txindex", "Maintain a full transaction index (default: 0)"},
    {"-loadblock=<file>", "Imports blocks from external blk000??.dat file"},
    {"-reindex", "Rebuild block chain index from current blk000??.dat files"},
    {"-par=<n>", "Set the number of script verification threads (up to 16, 0 = auto, <0 = leave that many cores free, default: 0)"},
};

// Shares MAIN_COLUMN with the main section. Its -blockprioritysize=<n> row is the longest there:
// 22 characters and the indent make 24, which leaves one space before the explanation.
const HelpRow BLOCK_CREATION_ROWS[] = {
    {"-blockminsize=<n>", "Set minimum block size in bytes (default: 0)"},
    {"-blockmaxsize=<n>", "Set maximum block size in bytes (default: 250000)"},
    {"-blockprioritysize=<n>", "Set maximum size of high-priority/low-fee transactions in bytes (default: 27000)"},
};

const HelpRow SSL_ROWS[] = {
    {"-rpcssl", "Use TLS (https) for JSON-RPC connections"},
    {"-rpcsslcertificatechainfile=<file.cert>", "Server certificate file (default: server.cert)"},
    {"-rpcsslprivatekeyfile=<file.pem>", "Server private key (default: server.pem)"},
    {"-rpcsslciphers=<ciphers>", "Acceptable ciphers (default: TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!AH:!3DES:@STRENGTH)"},
};

// Explanations start after a column this wide: 25 in the main and block-creation sections
// (column 26), 43 in the SSL section (column 44).
const size_t MAIN_COLUMN = 25;
// A longer option added to a section needs that section's width raised, or its row will no longer
// line up with the others.
const size_t SSL_COLUMN = 43;

// Takes the table by reference to an array, so N is deduced from the table itself and a new row
// needs no count or end marker.
template <size_t N>
void AppendRows(std::string& strHelp, const HelpRow (&rows)[N], size_t nColumn)
{
    for (const HelpRow& row : rows) {
        std::string strOption = std::string("  ") + row.pszOption;
        // The test keeps the unsigned subtraction from wrapping round to a huge count. An option
        // that fills the column gets no padding, and its explanation follows without a space. For
        // "-?" the indented text has 4 characters, so 21 spaces are added in a column of 25.
        if (strOption.size() < nColumn)
            strOption.append(nColumn - strOption.size(), ' ');
        // Joined by concatenation and not through a format function, so the %s in the
        // -blocknotify, -walletnotify and -alertnotify rows reaches the user literally.
        strHelp += strOption + _(row.pszText) + "\n";
    }
}
} // namespace

// The headings pass through _() too, while the line ends stay outside the translated strings, so a
// translation cannot change the layout.
std::string HelpMessage()
{
    std::string strHelp = _("Options:") + "\n";
    AppendRows(strHelp, MAIN_ROWS, MAIN_COLUMN);
    // The preceding row already ended its line, so this leading line end gives the one empty line
    // between sections.
    strHelp += "\n" + _("Block creation options:") + "\n";
    AppendRows(strHelp, BLOCK_CREATION_ROWS, MAIN_COLUMN);
    strHelp += "\n" + _("SSL options: (see the Dazuzedezuv Wiki for SSL setup instructions)") + "\n";
    AppendRows(strHelp, SSL_ROWS, SSL_COLUMN);
    return strHelp;
}
