<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="uk">
<context>
    <name>GUIUtil::HelpMessageBox</name>
    <message>
        <source>DazuzedEzuv-Qt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>command-line options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UI options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set language, for example &quot;de_DE&quot; (default: system locale)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start minimized</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show splash screen on startup (default: 1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DazuzedEzuv</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PaymentServer</name>
    <message>
        <source>Cannot start ostrine: click-to-pay handler</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ostrine-core</name>
    <message>
        <source>%s, you must set a rpcpassword in the configuration file:
%s
It is recommended you use the following random password:
rpcuser=dazuzedezuvrpc
rpcpassword=%s
(you do not need to remember this password)
The username and password MUST NOT be the same.
If the file does not exist, create it with owner-readable-only file permissions.
It is also recommended to set alertnotify so you are notified of problems;
for example: alertnotify=echo %%s | mail -s &quot;Dazuzedezuv Alert&quot; admin@example.com
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while setting up the RPC port %u for listening on IPv4: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while setting up the RPC port %u for listening on IPv6, falling back to IPv4: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot resolve -bind address: &apos;%s&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot resolve -externalip address: &apos;%s&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Corrupted block database detected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error initializing block database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error loading block database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: Disk space is low!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: system error: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to listen on any port. Use -listen=0 if you want this.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to read block</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to read block info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write block</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write block index</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write block info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write file info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write to coin database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write transaction index</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write undo data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading addresses...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not enough file descriptors available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System error: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The checkpoint master key may not be given on the command line, where other users of this computer can read it: put checkpointkey=&lt;key&gt; in the configuration file instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To use the %s option</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to bind to %s on this computer (bind returned error %d, %s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to bind to %s on this computer. Talvane is probably already running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to sign checkpoint, wrong checkpointkey?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown network specified in -onlynet: &apos;%s&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning: -rpcallowip is given without -rpcssl: JSON-RPC passwords and replies cross the network unencrypted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning: Displayed transactions may not be correct! You may need to upgrade, or other nodes may need to upgrade.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning: Please check that your computer&apos;s date and time are correct! If your clock is wrong Dazuzedezuv will not work properly.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning: This version is obsolete, upgrade required!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning: checkpoint on different blockchain fork, contact developers to resolve the issue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You must set rpcpassword=&lt;password&gt; in the configuration file:
%s
If the file does not exist, create it with owner-readable-only file permissions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot downgrade wallet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write default address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error initializing wallet database environment %s!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error loading wallet.dat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error loading wallet.dat: Wallet corrupted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error loading wallet.dat: Wallet requires newer version of Dazuzedezuv</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading wallet...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verifying wallet...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wallet needed to be rewritten: restart Dazuzedezuv to complete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning: error reading wallet.dat! All keys read correctly, but transaction data or address book entries might be missing or incorrect.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning: wallet.dat corrupt, data salvaged! Original wallet.dat saved as wallet.{timestamp}.bak in %s; if your balance or transactions are incorrect you should restore from a backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wallet.dat corrupt, salvage failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
