// The node core as the rest of the client sees it: the chain records (transaction.h, block.h)
// and the node core's own headers in src/node/. Chain state is guarded by cs_main; each node
// header names the lock of what it owns. Files of the core layer include the record headers,
// never this one.
#ifndef OSTRINE_MAIN_H
#define OSTRINE_MAIN_H

#include "primitives/block.h"
#include "primitives/transaction.h"

#include "node/abort.h"
#include "node/blockindex.h"
#include "node/blockstore.h"
#include "node/chain.h"
#include "node/chainparams.h"
#include "node/checkpoints.h"
#include "node/coins.h"
#include "node/diskpos.h"
#include "node/leveldb.h"
#include "node/pow.h"
#include "node/scriptcheck.h"
#include "node/txdb.h"
#include "node/txmempool.h"
#include "node/undo.h"
#include "node/validation.h"
#include "node/validationstate.h"
#include "node/walletregistry.h"

#endif
