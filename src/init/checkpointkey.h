// The start-up step that makes this node the checkpoint master: the master private key may come
// only from the configuration file, is moved out of the option maps into secure memory and is
// tried once by signing. Runs in the start-up thread before any other thread exists, after
// ReadConfigFile and after the network (fTestNet, the chain parameters) has been chosen.
#ifndef OSTRINE_INIT_CHECKPOINTKEY_H
#define OSTRINE_INIT_CHECKPOINTKEY_H

#include <string>

// Refuses -checkpointkey among argv; when the configuration file gave it, wipes it from mapArgs
// and mapMultiArgs and hands it to Checkpoints::SetCheckpointPrivKey. True when no key was given
// or the key signs; false with the start-up error text, which never contains the key.
bool SetUpCheckpointKey(int argc, const char* const argv[], std::string& strError);

#endif // OSTRINE_INIT_CHECKPOINTKEY_H
