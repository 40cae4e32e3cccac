// Options, the configuration file, the data directory and the file helpers.
#include "util/util.h"

#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/util_fixture.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

typedef std::map<std::string, std::string> ArgMap;
typedef std::map<std::string, std::vector<std::string> > MultiArgMap;

// The stream closes on return, so the whole content is in the file before the next step reads it.
void WriteFile(const fs::path& path, const std::string& content)
{
    fs::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

class OptionsTest : public testing::Test
{
protected:
    // Lives in the base class, so it is built before the members of derived fixtures and destroyed
    // after them.
    ArgsGuard guard;
};

// Runs a test body with a fresh temporary data directory given as -datadir.
class DataDirTest : public OptionsTest
{
protected:
    TempDir dir;

    // ParseArgs replaces all earlier options, so a test that calls it again has to repeat -datadir
    // if it still needs it.
    void SetUp() override { ParseArgs({"-datadir=" + dir.path().string()}); }
};

// Sets or unsets an environment variable for the life of the object.
class EnvGuard
{
public:
    // A null value unsets the variable, while an empty string sets it to empty text; the tests
    // need both.
    EnvGuard(const char* name, const char* value) : name_(name)
    {
        const char* old = getenv(name);
        hadValue_ = old != NULL;
        // The text is copied at once, because the setenv or unsetenv call below may invalidate the
        // pointer from getenv.
        if (hadValue_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        if (hadValue_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    // Tells an unset variable from an empty one, so that the destructor restores the right state.
    bool hadValue_;
};

} // namespace

TEST_F(OptionsTest, ParseParametersBuildsSingleValues)
{
    struct Case {
        std::vector<std::string> args;
        ArgMap expected;
    };
    // A negation keeps its own entry and also sets the positive name to the opposite value:
    // -nolisten=0 gives -listen=1. A bare -nolisten counts as true and gives 0, and text that is
    // no number counts as 0, so -nothing=abc gives -thing=1.
    const Case cases[] = {
        {{"-a=1", "foo", "-b=2"}, {{"-a", "1"}}},                        // stops at the first non-option
        {{"-a", "", "-b"}, {{"-a", ""}}},                                // an empty argument stops too
        {{"-x"}, {{"-x", ""}}},                                          // no value: empty text
        {{"-x="}, {{"-x", ""}}},                                         // empty value
        {{"-x=a=b"}, {{"-x", "a=b"}}},                                   // split at the first "="
        {{"-a=1", "-a=2"}, {{"-a", "2"}}},                               // the last value wins
        {{"--listen=0"}, {{"--listen", "0"}, {"-listen", "0"}}},         // double dash fills the single-dash name
        {{"--listen=1", "-listen=0"}, {{"--listen", "1"}, {"-listen", "0"}}}, // a single-dash value wins
        {{"-nolisten"}, {{"-nolisten", ""}, {"-listen", "0"}}},
        {{"-nolisten=1"}, {{"-nolisten", "1"}, {"-listen", "0"}}},
        {{"-nolisten=0"}, {{"-nolisten", "0"}, {"-listen", "1"}}},
        {{"-nolisten", "-listen=1"}, {{"-nolisten", ""}, {"-listen", "1"}}}, // an explicit positive wins
        {{"--nofoo"}, {{"--nofoo", ""}, {"-nofoo", ""}, {"-foo", "0"}}},
        {{"-no"}, {{"-no", ""}, {"-", "0"}}},
        {{"-nothing=abc"}, {{"-nothing", "abc"}, {"-thing", "1"}}}, // atoi("abc") is 0
        {{}, {}},
    };
    for (const Case& c : cases) {
        // The first element takes the place of the program name, which is not parsed as an option.
        std::vector<const char*> argv{"prog"};
        for (const std::string& s : c.args)
            argv.push_back(s.c_str());
        ParseParameters((int)argv.size(), argv.data());
        std::string joined;
        for (const std::string& s : c.args)
            joined += s + " ";
        EXPECT_EQ(mapArgs, c.expected) << "args: " << joined;
    }
}

TEST_F(OptionsTest, ParseParametersKeepsEveryValueInOrder)
{
    ParseArgs({"-addnode=a", "-addnode=b", "--listen=0", "-x"});
    // The lists hold each option under the name it was given, while mapArgs keeps just one value
    // per name and adds the derived ones.
    MultiArgMap expected = {{"-addnode", {"a", "b"}}, {"--listen", {"0"}}, {"-x", {""}}};
    EXPECT_EQ(mapMultiArgs, expected); // the single-dash form of --listen gets no list
}

TEST_F(OptionsTest, ParseParametersEmptiesTheMapsFirst)
{
    ParseArgs({"-a=1"});
    ParseArgs({"-b=2"});
    EXPECT_EQ(mapArgs, (ArgMap{{"-b", "2"}}));
    EXPECT_EQ(mapMultiArgs, (MultiArgMap{{"-b", {"2"}}}));
}

TEST_F(OptionsTest, GetArgReadsTextsAndNumbers)
{
    struct Case {
        const char* value;
        int64_t number;
    };
    const Case cases[] = {
        {"12", 12},
        {" 42", 42}, // leading white space skipped
        {"-7", -7},
        {"+7", 7},
        {"12abc", 12},                             // digits up to the first other character
        {"abc", 0},                                // no digits
        {"", 0},                                   // given without a value
        {"99999999999999999999", INT64_MAX},       // saturates
        {"-99999999999999999999", INT64_MIN},
    };
    for (const Case& c : cases) {
        SetArg("-n", c.value);
        // The default 5 is none of the expected numbers, so falling back to it for "abc" or empty
        // text would show.
        EXPECT_EQ(GetArg("-n", (int64_t)5), c.number) << c.value;
        EXPECT_EQ(GetArg("-n", "default"), c.value);
    }
    EXPECT_EQ(GetArg("-absent", "default"), "default");
    EXPECT_EQ(GetArg("-absent", (int64_t)5), 5);
    // 0 is also a null pointer constant that could become a std::string. The conversion to int64_t
    // is a standard one and ranks above that user-defined conversion.
    EXPECT_EQ(GetArg("-absent", 0), 0); // a plain 0 picks the number form
}

TEST_F(OptionsTest, GetBoolArgFollowsAtoi)
{
    struct Case {
        const char* value;
        bool result;
    };
    // An option given without a value is true. Other text is true when atoi finds a nonzero
    // number, so "true" itself reads as 0 and is false.
    const Case cases[] = {
        {"", true}, {"1", true}, {"-1", true}, {"2", true}, {"0", false}, {"abc", false}, {"true", false},
        {" 1", true}, {"00", false},
    };
    for (const Case& c : cases) {
        SetArg("-x", c.value);
        // Each value is tried with both defaults, since the default must play no part once the
        // option is present.
        EXPECT_EQ(GetBoolArg("-x", false), c.result) << "'" << c.value << "'";
        EXPECT_EQ(GetBoolArg("-x", true), c.result) << "'" << c.value << "'";
    }
    EXPECT_FALSE(GetBoolArg("-absent"));
    EXPECT_TRUE(GetBoolArg("-absent", true));
}

TEST_F(OptionsTest, SoftSetNeverOverridesWhatWasGiven)
{
    ParseArgs({"-x", "-y=7"});
    EXPECT_FALSE(SoftSetArg("-x", "1")); // present with an empty value
    EXPECT_EQ(mapArgs["-x"], "");
    EXPECT_FALSE(SoftSetBoolArg("-y", false));
    EXPECT_EQ(mapArgs["-y"], "7");

    EXPECT_TRUE(SoftSetArg("-z", "abc"));
    EXPECT_EQ(GetArg("-z", ""), "abc");
    // Booleans are stored as the texts "1" and "0", so the text form of GetArg can read them back.
    EXPECT_TRUE(SoftSetBoolArg("-gen", true));
    EXPECT_EQ(GetArg("-gen", ""), "1");
    EXPECT_TRUE(SoftSetBoolArg("-listen", false));
    EXPECT_EQ(GetArg("-listen", ""), "0");

    // SetArg and SetBoolArg replace a value that is present, unlike the soft forms above.
    SetArg("-y", "8");
    EXPECT_EQ(GetArg("-y", ""), "8");
    SetBoolArg("-x", false);
    EXPECT_EQ(GetArg("-x", ""), "0");
    SetBoolArg("-new", true);
    EXPECT_EQ(GetArg("-new", ""), "1");

    // Only the command line fills the lists.
    EXPECT_EQ(mapMultiArgs, (MultiArgMap{{"-x", {""}}, {"-y", {"7"}}}));
    EXPECT_TRUE(IsArgSet("-x"));
    EXPECT_FALSE(IsArgSet("-absent"));
}

TEST(ParseString, SplitsAtEverySeparator)
{
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // n separators give n + 1 pieces, so "," gives two empty ones. The empty text is the exception
    // and gives none.
    const Case cases[] = {
        {"a,,b", {"a", "", "b"}},
        {"", {}},
        {",", {"", ""}},
        {"abc", {"abc"}},
        {"a,b,", {"a", "b", ""}},
    };
    for (const Case& c : cases) {
        // The element already in the vector shows that ParseString appends and does not clear its
        // output.
        std::vector<std::string> out{"kept"};
        ParseString(c.text, ',', out);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expected) << c.text;
    }
}

TEST_F(DataDirTest, ConfigFileNeverOverridesTheCommandLine)
{
    ParseArgs({"-datadir=" + dir.path().string(), "-addnode=a", "-addnode=b", "-rpcport=1"});
    // Spaces around names and values are dropped, as is the text from # on. A section heading
    // becomes part of the name, so foo under [sec] is stored as -sec.foo.
    WriteFile(dir.path() / "dazuzedezuv.conf", "addnode=c\n"
                                               "# a comment line\n"
                                               "  rpcuser = alice   # trailing comment\n"
                                               "rpcport=2\n"
                                               "x=first\n"
                                               "x=second\n"
                                               "empty=\n"
                                               "[sec]\n"
                                               "foo=1\n");
    ReadConfigFile(mapArgs, mapMultiArgs);

    // The last value on the command line, b, stays the single value; c from the file is just added
    // to the list.
    EXPECT_EQ(mapArgs["-addnode"], "b");
    EXPECT_EQ(mapMultiArgs["-addnode"], (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(mapArgs["-rpcport"], "1");
    EXPECT_EQ(mapMultiArgs["-rpcport"], (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(mapArgs["-rpcuser"], "alice");
    // This is the reverse of the command line, where the last value wins: a name that already has
    // a value is not overwritten from the file.
    EXPECT_EQ(mapArgs["-x"], "first"); // the first occurrence in the file wins
    EXPECT_EQ(mapMultiArgs["-x"], (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(mapArgs.count("-empty"), 1u);
    EXPECT_EQ(mapArgs["-empty"], "");
    EXPECT_EQ(mapArgs["-sec.foo"], "1");
}

TEST_F(DataDirTest, NegationInTheConfigFile)
{
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::string listen;
    };
    // Whatever sets -listen first decides. The command line comes before the file, and -nolisten=0
    // there has already set -listen to 1 when the file is read. Within the file the earlier line
    // counts.
    const Case cases[] = {
        {{}, "nolisten=1\n", "0"},
        {{}, "nolisten=0\n", "1"},
        {{"-listen=1"}, "nolisten=1\n", "1"}, // the command line gave the positive option
        {{"-nolisten=0"}, "nolisten=1\n", "1"}, // the command line gave the negation
        {{}, "listen=1\nnolisten=1\n", "1"},  // the positive option came first in the file
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"prog", "-datadir=" + dir.path().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<const char*> argv;
        for (const std::string& s : args)
            argv.push_back(s.c_str());
        // Empties the maps again, so that values read from the previous case's file do not carry
        // over.
        ParseParameters((int)argv.size(), argv.data());
        WriteFile(dir.path() / "dazuzedezuv.conf", c.file);
        ReadConfigFile(mapArgs, mapMultiArgs);
        // The default text differs from "0" and "1", so a -listen that was not set at all would
        // show.
        EXPECT_EQ(GetArg("-listen", "absent"), c.listen) << c.file;
    }
}

TEST_F(DataDirTest, ConfigFileIntoPrivateMaps)
{
    WriteFile(dir.path() / "dazuzedezuv.conf", "nofoo=1\nbar=2\n");
    ArgMap settings;
    MultiArgMap multi;
    // The global options only lead to the file, through -datadir; its values go into the maps
    // passed in. The derived -foo appears in the single values and not in the lists.
    ReadConfigFile(settings, multi);
    EXPECT_EQ(settings, (ArgMap{{"-nofoo", "1"}, {"-foo", "0"}, {"-bar", "2"}}));
    EXPECT_EQ(multi, (MultiArgMap{{"-nofoo", {"1"}}, {"-bar", {"2"}}}));
    EXPECT_FALSE(IsArgSet("-bar"));
}

TEST_F(DataDirTest, MissingConfigFileChangesNothing)
{
    ArgMap before = mapArgs;
    // A missing file is not an error, as the file is optional.
    ReadConfigFile(mapArgs, mapMultiArgs);
    EXPECT_EQ(mapArgs, before);
}

TEST_F(DataDirTest, MalformedConfigFileGivesAClearError)
{
    // The second line has no "=", so reading stops there and the third line is not reached.
    WriteFile(dir.path() / "dazuzedezuv.conf", "good=1\njustaname\nlater=2\n");
    try {
        ReadConfigFile(mapArgs, mapMultiArgs);
        FAIL() << "no exception for a line without '='";
    } catch (const std::runtime_error& e) {
        std::string what = e.what();
        // Only parts of the message are checked: what failed, which file, and the expected form of
        // a line.
        EXPECT_NE(what.find("Error reading configuration file"), std::string::npos) << what;
        EXPECT_NE(what.find("dazuzedezuv.conf"), std::string::npos) << what;
        EXPECT_NE(what.find("name=value"), std::string::npos) << what;
    }
    EXPECT_EQ(GetArg("-good", ""), "1"); // values of earlier lines stay
    EXPECT_FALSE(IsArgSet("-later"));
}

TEST_F(DataDirTest, TestnetFromTheConfigFileTakesEffect)
{
    // The entry point derives the plain directory before it reads the file.
    EXPECT_EQ(GetDataDir(false), dir.path());
    // These two calls also fill the cache with the plain directory. The expectations after the
    // read therefore show that the directories are derived anew.
    EXPECT_EQ(GetDataDir(true), dir.path());
    WriteFile(dir.path() / "dazuzedezuv.conf", "testnet=1\n");
    ReadConfigFile(mapArgs, mapMultiArgs);
    EXPECT_EQ(GetDataDir(false), dir.path());
    EXPECT_EQ(GetDataDir(true), dir.path() / "testnet");
    EXPECT_TRUE(fs::is_directory(dir.path() / "testnet"));
}

TEST_F(DataDirTest, DatadirFromTheConfigFileTakesEffect)
{
    TempDir other;
    // Resolves and caches the first directory, so that the last expectation proves the cached
    // value was dropped.
    EXPECT_EQ(GetDataDir(false), dir.path());
    WriteFile(dir.path() / "dazuzedezuv.conf", "datadir=" + other.path().string() + "\n");
    // The command line's -datadir wins; without it the file's value is used.
    mapArgs.erase("-datadir");
    // With -datadir gone, the file would be looked for in the default directory, so its full path
    // is given.
    SetArg("-conf", (dir.path() / "dazuzedezuv.conf").string());
    ReadConfigFile(mapArgs, mapMultiArgs);
    EXPECT_EQ(GetDataDir(false), other.path());
}

TEST_F(DataDirTest, TestnetLayout)
{
    ParseArgs({"-datadir=" + dir.path().string(), "-testnet"});
    EXPECT_EQ(GetDataDir(true), dir.path() / "testnet");
    EXPECT_TRUE(fs::is_directory(dir.path() / "testnet"));
    EXPECT_EQ(GetDataDir(false), dir.path());
    // The configuration file can itself turn testnet on, so it is looked up in the plain
    // directory. The pid file belongs to the chosen network and goes into the testnet directory.
    EXPECT_EQ(GetConfigFile(), dir.path() / "dazuzedezuv.conf");
    EXPECT_EQ(GetPidFile(), dir.path() / "testnet" / "zezerozidove.pid");

    // Relative names are resolved against those same two directories.
    SetArg("-conf", "sub/my.conf");
    SetArg("-pid", "my.pid");
    EXPECT_EQ(GetConfigFile(), dir.path() / "sub/my.conf");
    EXPECT_EQ(GetPidFile(), dir.path() / "testnet" / "my.pid");

    // An absolute path is used as it stands, whatever the data directory is.
    SetArg("-conf", "/etc/other.conf");
    SetArg("-pid", "/run/other.pid");
    EXPECT_EQ(GetConfigFile(), fs::path("/etc/other.conf"));
    EXPECT_EQ(GetPidFile(), fs::path("/run/other.pid"));
}

TEST_F(DataDirTest, BadDatadirIsEmptyOnEveryCall)
{
    fs::path file = dir.path() / "afile";
    WriteFile(file, "x");
    fs::path missing = dir.path() / "missing";
    // A -datadir that is a file or does not exist gives an empty path and is not created, unlike
    // the default directory.
    for (const fs::path& bad : {file, missing}) {
        ClearDatadirCache();
        SetArg("-datadir", bad.string());
        EXPECT_TRUE(GetDataDir(false).empty()) << bad;
        EXPECT_TRUE(GetDataDir(true).empty()) << bad;
    }
    // Not cached: once the directory exists the next call finds it.
    fs::create_directory(missing);
    // missing is the last path of the loop, so -datadir still names it here.
    EXPECT_EQ(GetDataDir(false), missing);
}

TEST_F(DataDirTest, RelativeDatadirIsResolvedOnceAndCached)
{
    fs::path cwd = fs::current_path();
    fs::create_directory(dir.path() / "rel");
    // "rel" exists only below this directory, so the first lookup succeeds only if it is resolved
    // against the current one.
    fs::current_path(dir.path());
    SetArg("-datadir", "rel");
    fs::path first = GetDataDir(false);
    // Restored before the expectations, so that the process does not stay in a directory that is
    // removed with the fixture.
    fs::current_path(cwd);
    EXPECT_TRUE(first.is_absolute());
    // Compares the directories themselves and not their spelling, which may differ if the
    // temporary path contains a symbolic link.
    EXPECT_TRUE(fs::equivalent(first, dir.path() / "rel"));
    EXPECT_EQ(GetDataDir(false), first); // still the same after the working directory changed
}

TEST_F(OptionsTest, DefaultDataDirFollowsHome)
{
    {
        // An unset and an empty HOME both lead to the root directory. Each guard has its own
        // block, so the variable is restored before the next case.
        EnvGuard home("HOME", NULL);
        EXPECT_EQ(GetDefaultDataDir(), fs::path("/.dazuzedezuv"));
    }
    {
        EnvGuard home("HOME", "");
        EXPECT_EQ(GetDefaultDataDir(), fs::path("/.dazuzedezuv"));
    }
    {
        EnvGuard home("HOME", "/home/someone");
        EXPECT_EQ(GetDefaultDataDir(), fs::path("/home/someone/.dazuzedezuv"));
    }
}

TEST_F(OptionsTest, WithoutDatadirTheDefaultIsCreated)
{
    TempDir home;
    // Declared after home and so destroyed first: HOME is restored before the directory it names
    // is removed.
    EnvGuard env("HOME", home.path().string().c_str());
    // Only -testnet is given, so with no -datadir the directory is derived from HOME.
    ParseArgs({"-testnet"});
    EXPECT_EQ(GetDataDir(false), home.path() / ".dazuzedezuv");
    EXPECT_EQ(GetDataDir(true), home.path() / ".dazuzedezuv" / "testnet");
    EXPECT_TRUE(fs::is_directory(home.path() / ".dazuzedezuv" / "testnet"));
}

TEST_F(OptionsTest, DirectoryThatCannotBeCreatedThrowsAndIsRetried)
{
    TempDir home;
    // Neither "no" nor "such" exists yet. The temporary string lives until the constructor has
    // returned, and setenv copies the text.
    EnvGuard env("HOME", (home.path() / "no" / "such").string().c_str());
    ParseArgs({});
    EXPECT_THROW(GetDataDir(false), fs::filesystem_error); // the parent is missing: one level only
    fs::create_directories(home.path() / "no" / "such");
    // The failed call left nothing in the cache, so this one tries again and succeeds now that the
    // parent exists.
    EXPECT_EQ(GetDataDir(false), home.path() / "no" / "such" / ".dazuzedezuv");
}

TEST_F(DataDirTest, RenameOverReplacesTheTarget)
{
    fs::path src = dir.path() / "new", dest = dir.path() / "old";
    WriteFile(src, "fresh");
    WriteFile(dest, "stale");
    // The target exists already, and the rename must replace it and not fail.
    EXPECT_TRUE(RenameOver(src, dest));
    EXPECT_FALSE(fs::exists(src));
    fs::ifstream in(dest);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "fresh");
    // A missing source is reported by the return value and not by an exception.
    EXPECT_FALSE(RenameOver(dir.path() / "absent", dest));
}

TEST_F(DataDirTest, FileSizeTruncationAndPreallocation)
{
    fs::path path = dir.path() / "blk00000.dat";
    FILE* file = fopen(path.string().c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    fwrite("0123456789", 1, 10, file);
    // The ten bytes may still be in the stdio buffer; they have to be flushed before the size is
    // read through the path.
    FileCommit(file);
    EXPECT_EQ(fs::file_size(path), 10u);

    // Position 3 is neither the start nor the end, so a position that was moved and not restored
    // would show.
    fseek(file, 3, SEEK_SET);
    EXPECT_EQ(GetFilesize(file), 10);
    EXPECT_EQ(ftell(file), 3); // the position is kept

    EXPECT_TRUE(TruncateFile(file, 4));
    EXPECT_EQ(GetFilesize(file), 4);
    // A length beyond the end extends the file, here from 4 to 20 bytes.
    EXPECT_TRUE(TruncateFile(file, 20));
    EXPECT_EQ(GetFilesize(file), 20);
    // Emptied first, so that the next size comes from AllocateFileRange alone.
    EXPECT_TRUE(TruncateFile(file, 0));

    AllocateFileRange(file, 100, 50); // bytes 0 .. 149
    EXPECT_EQ(GetFilesize(file), 150);
    // Bytes 10 to 19 lie inside the 150 already there, so the size must stay.
    AllocateFileRange(file, 10, 10); // never shrinks
    EXPECT_EQ(GetFilesize(file), 150);
    fclose(file);

    FILE* readonly = fopen(path.string().c_str(), "rb");
    ASSERT_NE(readonly, nullptr);
    // Truncation needs a stream open for writing, so it fails here and returns false.
    EXPECT_FALSE(TruncateFile(readonly, 1));
    fclose(readonly);
}

TEST(RaiseFileDescriptorLimit, NeverLowersNorPassesTheHardLimit)
{
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // A request below the current soft limit leaves it as it is and returns it. The cap at INT_MAX
    // is needed because the result is an int, while rlim_t can hold larger values or
    // RLIM_INFINITY.
    EXPECT_EQ(RaiseFileDescriptorLimit(1), (int)std::min<rlim_t>(before.rlim_cur, INT_MAX));

    // Asks for as much as possible; the soft limit can then rise as far as the hard limit. The
    // change stays in force for the rest of the process.
    int nGot = RaiseFileDescriptorLimit(INT_MAX);
    struct rlimit after;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_LE((rlim_t)nGot, after.rlim_max);
    EXPECT_GE((rlim_t)nGot, before.rlim_cur);
    // The result must be the limit really in force afterwards, not the number asked for.
    EXPECT_EQ((rlim_t)nGot, std::min<rlim_t>(after.rlim_cur, INT_MAX));
}
