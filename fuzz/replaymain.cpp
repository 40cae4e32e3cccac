// The entry point of a fuzz target built without libFuzzer: runs every file named on the command
// line, and every regular file in each directory named, through LLVMFuzzerTestOneInput once, in
// name order, and prints how many. A crash or an escaped exception ends the process with a
// nonzero status and names the input; so does a target that returns nonzero.
// Usage: fuzz_<target> <file or directory>...
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);
// Optional in a target: set-up run once before the first input.
extern "C" int LLVMFuzzerInitialize(int* pargc, char*** pargv) __attribute__((weak));

namespace {

std::vector<std::string> InputsOf(const std::string& strArg)
{
    namespace fs = boost::filesystem;
    std::vector<std::string> v;
    if (!fs::is_directory(strArg)) {
        v.push_back(strArg);
        return v;
    }
    for (fs::directory_iterator it(strArg), end; it != end; ++it)
        if (fs::is_regular_file(it->status()))
            v.push_back(it->path().string());
    std::sort(v.begin(), v.end());
    return v;
}

bool ReadInput(const std::string& strPath, std::vector<uint8_t>& vData)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        return false;
    vData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <file or directory>...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int nRun = 0;
    for (int i = 1; i < argc; i++) {
        for (const std::string& strPath : InputsOf(argv[i])) {
            std::vector<uint8_t> vData;
            if (!ReadInput(strPath, vData)) {
                fprintf(stderr, "cannot read %s\n", strPath.c_str());
                return 2;
            }
            // Named before the run, so that the last line before a crash says which input it was.
            fprintf(stderr, "input %s\n", strPath.c_str());
            int nResult;
            try {
                nResult = LLVMFuzzerTestOneInput(vData.data(), vData.size());
            } catch (const std::exception& e) {
                fprintf(stderr, "%s: exception escaped the target: %s\n", strPath.c_str(), e.what());
                return 1;
            } catch (...) {
                fprintf(stderr, "%s: exception escaped the target\n", strPath.c_str());
                return 1;
            }
            if (nResult != 0) {
                fprintf(stderr, "%s: the target returned %d\n", strPath.c_str(), nResult);
                return 1;
            }
            nRun++;
        }
    }
    if (nRun == 0) {
        fprintf(stderr, "no inputs found\n");
        return 1;
    }
    printf("%d inputs replayed\n", nRun);
    return 0;
}
