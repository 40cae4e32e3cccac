// CSV export: the exact bytes written for a model, the formula guard, and the failures.
#include "qt/csvmodelwriter.h"
#include "test/support/qt/guitest_fixture.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QStandardItemModel>

#include <boost/filesystem/operations.hpp>

#include <clocale>
#include <sys/stat.h>

namespace {

// Writes small item models to CSV files in the fixture's home directory and compares what lands on
// disk byte for byte. A test gives the writer a path, usually a filled model, and a title and
// column (sometimes a role) for each exported field, then calls write() and reads the whole file
// back. The title row comes from the added columns and the data rows from the model, so a file can
// consist of titles alone. The failure tests check for a false result and that no output file
// appeared.
class CSVModelWriterTest : public GuiTest
{
protected:
    std::string path(const char* name) const { return (home() / name).string(); }

    // Opened without QIODevice::Text, so line ends come back exactly as written. A failed open is
    // an EXPECT because ASSERT needs a void function; the result is then an empty string.
    static std::string ReadAll(const std::string& strPath)
    {
        QFile file(QString::fromStdString(strPath));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    // Rows of (label, address) texts in a two-column model, the first column also under the
    // user role as a number.
    static void Fill(QStandardItemModel& model, const std::vector<std::pair<QString, QString>>& rows)
    {
        model.setColumnCount(2);
        for (const auto& row : rows)
            model.appendRow(QList<QStandardItem*>() << new QStandardItem(row.first) << new QStandardItem(row.second));
    }
};

TEST_F(CSVModelWriterTest, TitleRowAndQuotedFields)
{
    QStandardItemModel model;
    auto tester = CheckModel(&model);
    Fill(model, {{"Alice", "addr1"}, {"say \"hi\"", "a,b\nc"}, {"", "x"}});
    // Column 0 now holds a second value beside its text, so "Label" and "Data" export the same
    // cells through different roles.
    model.setData(model.index(0, 0), 42, Qt::UserRole);
    model.setData(model.index(1, 0), QDate(2013, 5, 4), Qt::UserRole);
    model.setData(model.index(2, 0), QDateTime(QDate(2014, 5, 13), QTime(12, 34, 56), Qt::LocalTime), Qt::UserRole);

    CSVModelWriter writer(QString::fromStdString(path("book.csv")));
    writer.setModel(&model);
    writer.addColumn("Label", 0, Qt::EditRole);
    writer.addColumn("Address", 1, Qt::EditRole);
    writer.addColumn("Data", 0, Qt::UserRole);
    ASSERT_TRUE(writer.write());
    // Inner quotes are doubled, while the comma and the line break stay as they are between the
    // quotes, so the second record spans two lines of the file. The local time carries no zone
    // suffix.
    EXPECT_EQ(ReadAll(path("book.csv")),
              "\"Label\",\"Address\",\"Data\"\n"
              "\"Alice\",\"addr1\",\"42\"\n"
              "\"say \"\"hi\"\"\",\"a,b\nc\",\"2013-05-04\"\n"
              "\"\",\"x\",\"2014-05-13T12:34:56\"\n");
}

TEST_F(CSVModelWriterTest, NoModelOrNoRowsWritesTheTitleAlone)
{
    // This writer gets no model at all; the second one below gets a model with columns but no
    // rows. Both count as success.
    CSVModelWriter writer(QString::fromStdString(path("empty.csv")));
    writer.addColumn("Date", 0);
    writer.addColumn("Amount", 1);
    ASSERT_TRUE(writer.write());
    EXPECT_EQ(ReadAll(path("empty.csv")), "\"Date\",\"Amount\"\n");

    QStandardItemModel model(0, 2);
    CSVModelWriter writer2(QString::fromStdString(path("rows.csv")));
    writer2.setModel(&model);
    writer2.addColumn("Date", 0);
    ASSERT_TRUE(writer2.write());
    EXPECT_EQ(ReadAll(path("rows.csv")), "\"Date\"\n");
}

TEST_F(CSVModelWriterTest, OverwritesAnOlderFile)
{
    {
        QFile old(QString::fromStdString(path("old.csv")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("a much longer content than the new file will have\n");
    }
    // The old file was closed at the end of its scope. Without truncation its tail would follow
    // the four new bytes.
    CSVModelWriter writer(QString::fromStdString(path("old.csv")));
    writer.addColumn("A", 0);
    ASSERT_TRUE(writer.write());
    EXPECT_EQ(ReadAll(path("old.csv")), "\"A\"\n");
}

TEST_F(CSVModelWriterTest, Utf8WithoutByteOrderMarkInTheCLocale)
{
    // Under a C locale the locale's codec turned every non-ASCII letter into "?".
    const std::string strOld = setlocale(LC_ALL, nullptr);
    // The locale belongs to the whole process. The old name was copied into a string first, since
    // a later setlocale call may overwrite the buffer it returned.
    setlocale(LC_ALL, "C");
    QStandardItemModel model;
    Fill(model, {{QString::fromUtf8("Zoë €"), QString::fromUtf8("日本")}});
    CSVModelWriter writer(QString::fromStdString(path("utf8.csv")));
    writer.setModel(&model);
    writer.addColumn(QString::fromUtf8("Étiquette"), 0);
    writer.addColumn("Address", 1);
    // The result is kept so that the locale is restored before a failing ASSERT can leave the
    // test.
    const bool fOk = writer.write();
    setlocale(LC_ALL, strOld.c_str());
    ASSERT_TRUE(fOk);
    EXPECT_EQ(ReadAll(path("utf8.csv")), "\"\xC3\x89tiquette\",\"Address\"\n"
                                         "\"Zo\xC3\xAB \xE2\x82\xAC\",\"\xE6\x97\xA5\xE6\x9C\xAC\"\n");
}

TEST_F(CSVModelWriterTest, FormulaLikeCellsAreKeptAsText)
{
    struct Case {
        const char* value;
        const char* written;
    };
    // A leading =, +, -, @, tab or carriage return gets an apostrophe inside the quotes, unless
    // the whole cell is a signed plain decimal: "-1.50" passes unchanged, but "-2+3" becomes
    // "'-2+3".
    const Case cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+cmd", "\"'+cmd\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {"-1.50", "\"-1.50\""},    // a plain number stays a number
        {"+1.50", "\"+1.50\""},
        {"-15", "\"-15\""},
        {"-1.5e3", "\"'-1.5e3\""}, // not a plain decimal
        {"a=b", "\"a=b\""},        // only the first character matters
        {"1.50", "\"1.50\""},
    };
    QStandardItemModel model;
    model.setColumnCount(1);
    for (const Case& c : cases)
        model.appendRow(new QStandardItem(QString::fromUtf8(c.value)));
    CSVModelWriter writer(QString::fromStdString(path("formula.csv")));
    writer.setModel(&model);
    writer.addColumn("V", 0);
    ASSERT_TRUE(writer.write());
    // All cases share one file, so the expected text is joined in the same order as the rows were
    // appended.
    std::string strExpected = "\"V\"\n";
    for (const Case& c : cases)
        strExpected += std::string(c.written) + "\n";
    EXPECT_EQ(ReadAll(path("formula.csv")), strExpected);
}

TEST_F(CSVModelWriterTest, UnwritableDirectoryReturnsFalseAndCreatesNothing)
{
    // A directory that does not exist, and one whose place is taken by a file: no user can write
    // there, root included.
    CSVModelWriter missing(QString::fromStdString((home() / "no" / "such" / "out.csv").string()));
    missing.addColumn("A", 0);
    EXPECT_FALSE(missing.write());
    EXPECT_FALSE(boost::filesystem::exists(home() / "no"));

    { QFile file(QString::fromStdString(path("plain"))); ASSERT_TRUE(file.open(QIODevice::WriteOnly)); }
    // "plain" is now an empty file used as a parent directory; its size must still be zero after
    // the attempt.
    CSVModelWriter underFile(QString::fromStdString((home() / "plain" / "out.csv").string()));
    underFile.addColumn("A", 0);
    EXPECT_FALSE(underFile.write());
    EXPECT_EQ(boost::filesystem::file_size(home() / "plain"), 0u);
}

TEST_F(CSVModelWriterTest, ReadOnlyDirectoryReturnsFalse)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which writes into a read-only directory";
    const boost::filesystem::path dir = home() / "locked";
    boost::filesystem::create_directories(dir);
    chmod(dir.string().c_str(), 0500);
    CSVModelWriter writer(QString::fromStdString((dir / "out.csv").string()));
    writer.addColumn("A", 0);
    const bool fOk = writer.write();
    // Write permission returns before the checks, so that the directory's entries can be removed
    // again whatever the outcome.
    chmod(dir.string().c_str(), 0700);
    EXPECT_FALSE(fOk);
    EXPECT_FALSE(boost::filesystem::exists(dir / "out.csv"));
}

} // namespace
