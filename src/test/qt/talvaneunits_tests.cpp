// Display units: formatting and parsing edge cases as tables, and the unit list model.
#include "qt/talvaneunits.h"
#include "test/support/qt/guitest_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One OSN counted in the smallest unit. Rows write amounts as integer products, multiplying first:
// COIN * 3 / 2 is exactly 150000, while COIN * (3 / 2) would give 100000.
const qint64 COIN = 100000;

// unit is a plain int rather than the enum, so that rows can also hold values that name no unit,
// such as 7 and -1.
struct FormatCase {
    int unit;
    qint64 amount;
    bool fPlus;
    const char* text;
};

// The rows keep at least two decimals and drop only the zeros after the second: 150000 in OSN
// reads 1.50, not 1.50000, while 5 needs all five places. The lowest qint64 has its own row
// because its magnitude does not fit a qint64, so plain negation would overflow.
const FormatCase formatCases[] = {
    {TalvaneUnits::OSN, 0, false, "0.00"},
    {TalvaneUnits::OSN, 5, false, "0.00005"},
    {TalvaneUnits::OSN, -5, false, "-0.00005"},
    {TalvaneUnits::OSN, 123456789, false, "1234.56789"},
    {TalvaneUnits::OSN, COIN, true, "+1.00"},
    {TalvaneUnits::OSN, 0, true, "0.00"},                   // zero never gets a sign
    {TalvaneUnits::OSN, COIN * 3 / 2, false, "1.50"},
    {TalvaneUnits::OSN, -COIN * 3 / 2, true, "-1.50"},
    {TalvaneUnits::OSN, 1234 * COIN + 50000, false, "1234.50"}, // no digit grouping
    {TalvaneUnits::cOSN, COIN * 3 / 2, false, "150.00"},
    {TalvaneUnits::cOSN, COIN * 3 / 2 + 10, false, "150.01"},
    {TalvaneUnits::cOSN, COIN * 3 / 2 + 1, false, "150.001"},
    {TalvaneUnits::mOSN, 1, false, "0.01"},
    {TalvaneUnits::mOSN, COIN, false, "1000.00"},
    {TalvaneUnits::OSN, std::numeric_limits<qint64>::min(), false, "-92233720368547.75808"},
    {7, COIN, false, ""},                                     // invalid unit: null string
    {-1, COIN, false, ""},
};

TEST(TalvaneUnitsFormat, Table)
{
    for (const FormatCase& c : formatCases) {
        const QString text = TalvaneUnits::format(c.unit, c.amount, c.fPlus);
        EXPECT_EQ(text.toStdString(), c.text) << "unit " << c.unit << " amount " << c.amount;
        // A null and an empty QString both convert to an empty std::string, so the comparison
        // above cannot tell them apart.
        if (!TalvaneUnits::valid(c.unit)) {
            EXPECT_TRUE(text.isNull());
        }
    }
}

TEST(TalvaneUnitsFormat, WithUnitAppendsTheName)
{
    EXPECT_EQ(TalvaneUnits::formatWithUnit(TalvaneUnits::OSN, COIN * 3 / 2).toStdString(), "1.50 OSN");
    EXPECT_EQ(TalvaneUnits::formatWithUnit(TalvaneUnits::OSN, COIN * 3 / 2, true).toStdString(), "+1.50 OSN");
    EXPECT_EQ(TalvaneUnits::formatWithUnit(TalvaneUnits::mOSN, 1).toStdString(), "0.01 mOSN");
    // The number part is empty for an invalid unit, but the separating space and the placeholder
    // name still follow, hence the leading space.
    EXPECT_EQ(TalvaneUnits::formatWithUnit(7, COIN).toStdString(), " ???");
}

struct ParseCase {
    int unit;
    const char* text;
    bool ok;
    // Not read when fStores is false; those rows carry UNTOUCHED only to fill the field.
    qint64 value;      // stored value when ok, or what a failed conversion stores
    bool fStores;      // whether out is written
};

// Must differ from each value a row expects to be stored. Zero would not do, because a failed
// conversion writes 0.
const qint64 UNTOUCHED = -4242;

// Failures come in two kinds: input refused with the output left alone, and text that fails as a
// number and stores 0. The size limit shows in the digits after scaling: 13 nines plus five
// decimals make 18 characters and pass, 14 nines make 19 and are refused; that number would exceed
// the qint64 range.
const ParseCase parseCases[] = {
    {TalvaneUnits::OSN, "1.5", true, COIN * 3 / 2, true},
    {TalvaneUnits::OSN, "0.00001", true, 1, true},
    {TalvaneUnits::OSN, "0.000001", false, UNTOUCHED, false},  // a sixth decimal
    {TalvaneUnits::OSN, "1.2.3", false, UNTOUCHED, false},     // a second point
    {TalvaneUnits::OSN, "", false, UNTOUCHED, false},
    {TalvaneUnits::mOSN, "1.5", true, 150, true},
    {TalvaneUnits::cOSN, "1.5", true, 1500, true},
    {3, "1", false, UNTOUCHED, false},                          // invalid unit
    {-1, "1", false, UNTOUCHED, false},
    {TalvaneUnits::OSN, "9999999999999", true, 999999999999900000LL, true},   // 13 nines
    {TalvaneUnits::OSN, "99999999999999", false, UNTOUCHED, false},           // 14 nines: 19 characters
    {TalvaneUnits::OSN, "abc", false, 0, true},                 // no number: 0 stored
    {TalvaneUnits::OSN, "1,5", false, 0, true},                 // a comma is no decimal point
    {TalvaneUnits::OSN, "-1.5", true, -COIN * 3 / 2, true},     // the sign is carried through
    {TalvaneUnits::OSN, ".5", true, COIN / 2, true},            // empty whole part
    {TalvaneUnits::OSN, "1.", true, COIN, true},                // trailing point
    {TalvaneUnits::OSN, "1e5", false, 0, true},                 // no exponent
    {TalvaneUnits::OSN, "1 000", false, 0, true},               // no grouping
};

TEST(TalvaneUnitsParse, Table)
{
    for (const ParseCase& c : parseCases) {
        // Set afresh for each row, so a value stored by an earlier row cannot pass for a write by
        // this one.
        qint64 out = UNTOUCHED;
        EXPECT_EQ(TalvaneUnits::parse(c.unit, QString::fromUtf8(c.text), &out), c.ok) << "\"" << c.text << "\"";
        EXPECT_EQ(out, c.fStores ? c.value : UNTOUCHED) << "\"" << c.text << "\"";
        // Without an output pointer the verdict must be the same, so callers can use parse purely
        // as a check.
        EXPECT_EQ(TalvaneUnits::parse(c.unit, QString::fromUtf8(c.text), nullptr), c.ok) << "\"" << c.text << "\"";
    }
}

TEST(TalvaneUnitsColumns, Table)
{
    struct Row {
        int unit;
        const char* name;
        const char* description;
        qint64 factor;
        int decimals;
        int amountDigits;
    };
    // For valid units factor is ten to the power of decimals, as in 1000 and 3 for cOSN. Invalid
    // units break that pairing: they report OSN's factor with 0 decimals, so the factor is never
    // zero.
    const Row rows[] = {
        {0, "OSN", "Ostrines", 100000, 5, 17},
        {1, "cOSN", "Centum-Ostrines (1 / 100)", 1000, 3, 19},
        {2, "mOSN", "Milli-Ostrines (1 / 1,000)", 100, 2, 20},
        {3, "???", "???", 100000, 0, 0},
        {-1, "???", "???", 100000, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(TalvaneUnits::valid(r.unit), r.unit >= 0 && r.unit <= 2);
        EXPECT_EQ(TalvaneUnits::name(r.unit).toStdString(), r.name);
        EXPECT_EQ(TalvaneUnits::description(r.unit).toStdString(), r.description);
        EXPECT_EQ(TalvaneUnits::factor(r.unit), r.factor);
        EXPECT_EQ(TalvaneUnits::decimals(r.unit), r.decimals);
        EXPECT_EQ(TalvaneUnits::amountDigits(r.unit), r.amountDigits);
    }
    // List equality includes the order, which the model test below relies on when it takes row
    // numbers as unit values.
    EXPECT_EQ(TalvaneUnits::availableUnits(),
              (QList<TalvaneUnits::Unit>() << TalvaneUnits::OSN << TalvaneUnits::cOSN << TalvaneUnits::mOSN));
}

// Only the model tests need this fixture; the tables above call static functions and use plain
// TEST.
class TalvaneUnitsModel : public GuiTest
{
};

// Reaches rows outside the list, which index() would not hand out.
struct ReachableUnits : public TalvaneUnits {
    ReachableUnits() : TalvaneUnits(nullptr) {}
    // createIndex is protected, hence the subclass. An index from index() for such a row would be
    // invalid, and data() would then not be tested with a valid index whose row is too large.
    QModelIndex at(int row) const { return createIndex(row, 0); }
};

TEST_F(TalvaneUnitsModel, RowsAndRoles)
{
    ReachableUnits model;
    // Declared after the model, so it goes out of scope first.
    auto tester = CheckModel(&model);
    ASSERT_EQ(model.rowCount(QModelIndex()), 3);
    const char* names[] = {"OSN", "cOSN", "mOSN"};
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = model.index(row, 0);
        EXPECT_EQ(model.data(index, Qt::DisplayRole).toString().toStdString(), names[row]);
        EXPECT_EQ(model.data(index, Qt::EditRole).toString().toStdString(), names[row]);
        EXPECT_EQ(model.data(index, TalvaneUnits::UnitRole).toInt(), row);
    }
    const QModelIndex row1 = model.index(1, 0);
    EXPECT_EQ(model.data(row1, Qt::ToolTipRole).toString().toStdString(), "Centum-Ostrines (1 / 100)");
    EXPECT_FALSE(model.data(row1, Qt::DecorationRole).isValid());
    // Row 3 lies outside the list: nothing under any role.
    const QModelIndex row3 = model.at(3);
    // The int casts give the braced list a single element type; the roles come from two different
    // enums.
    for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::ToolTipRole), int(TalvaneUnits::UnitRole)})
        EXPECT_FALSE(model.data(row3, role).isValid()) << "role " << role;
    // A unit has no rows under it.
    EXPECT_EQ(model.rowCount(row1), 0);
}

} // namespace
