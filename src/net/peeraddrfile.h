// The peer address file "peers.dat": the whole address manager with the network's message-start
// bytes in front and a double SHA-256 behind, replaced atomically through a temporary file.
// CAddrDB has no lock of its own: the manager's lock is held while it is serialized or filled;
// the file itself is written without it. Writers (the address-dump thread, shutdown) never run
// at the same time.
#ifndef OSTRINE_NET_PEERADDRFILE_H
#define OSTRINE_NET_PEERADDRFILE_H

#include <boost/filesystem/path.hpp>

class CAddrMan;

class CAddrDB
{
public:
    // The file in the network-specific data directory.
    CAddrDB();
    // A file at another path (its temporary file goes beside it).
    explicit CAddrDB(const boost::filesystem::path& pathIn);

    // Writes the manager; false with a logged reason when the file cannot be replaced.
    bool Write(const CAddrMan& addr);
    // Replaces the manager's content from the file; false with a logged reason when the file is
    // missing, damaged or of another network. The manager is untouched unless the checksum and
    // message start match; bad content past them leaves it empty.
    bool Read(CAddrMan& addr);

    const boost::filesystem::path& Path() const { return pathPeersFile; }

private:
    boost::filesystem::path pathPeersFile;
};

#endif // OSTRINE_NET_PEERADDRFILE_H
