// ostrine-qt: the client, node, wallet and window in one program.
#include <sys/stat.h>

#include "qt/talvane.h"

int main(int argc, char* argv[])
{
    // Everything the program creates (wallet, databases, logs) is for its user alone.
    umask(077);
    return TalvaneMain(argc, argv);
}
