// The node core as the rest of the client sees it: the chain records (transaction.h, block.h)
// and the node core's own headers in src/node/. Chain state is guarded by cs_main; each node
// header names the lock of what it owns.
#ifndef OSTRINE_MAIN_H
#define OSTRINE_MAIN_H

#include "block.h"
#include "transaction.h"

#endif
