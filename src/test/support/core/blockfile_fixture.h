// Reading the committed fixture files of blocks: one serialized block a line as hex, optionally
// after a label and a blank. Plain functions, no locks.
#ifndef OSTRINE_TEST_SUPPORT_BLOCKFILE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_BLOCKFILE_FIXTURE_H

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "primitives/block.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

// The labelled blocks of the file at strPath in order (the label is empty where a line has none).
inline std::vector<std::pair<std::string, CBlock> > ReadLabelledBlockFile(const std::string& strPath)
{
    std::vector<std::pair<std::string, CBlock> > v;
    std::ifstream in(strPath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::string label;
        const size_t nSpace = line.find(' ');
        if (nSpace != std::string::npos) {
            label = line.substr(0, nSpace);
            line = line.substr(nSpace + 1);
        }
        CDataStream ss(ParseHex(line), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        CBlock block;
        ss >> block;
        v.push_back(std::make_pair(label, block));
    }
    return v;
}

// The blocks alone.
inline std::vector<CBlock> ReadBlockFile(const std::string& strPath)
{
    std::vector<CBlock> v;
    for (auto& item : ReadLabelledBlockFile(strPath))
        v.push_back(item.second);
    return v;
}

#endif // OSTRINE_TEST_SUPPORT_BLOCKFILE_FIXTURE_H
