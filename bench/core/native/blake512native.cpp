// The kit's portable source, renamed (rename.h) and built for this machine.
#include "rename.h"

#include "crypto/blake512.cpp"
