// The amount field (empty and zero amounts, the comma key, unit switches converting the shown
// number, the limits per unit, its user property) and the value combo box it is built on.
#include "qt/talvaneamountfield.h"
#include "qt/qvaluecombobox.h"
#include "qt/talvaneunits.h"

#include "test/support/qt/guitest_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

namespace {

// Base units in one OSN: the fifth decimal, 0.00001, is one unit.
const qint64 COIN = 100000;
// Compared as an exact string, so a change to the field's invalid style must be repeated here.
const char* const RED = "background:#FF8080";

class AmountFieldTest : public GuiTest
{
protected:
    TalvaneAmountField field;
    // The inner widgets are found by type, so the field must keep one child of each kind for the
    // tests to reach the right one.
    QDoubleSpinBox* spin() { return field.findChild<QDoubleSpinBox*>(); }
    QValueComboBox* units() { return field.findChild<QValueComboBox*>(); }
    std::string style() { return spin()->styleSheet().toStdString(); }
};

} // namespace

TEST_F(AmountFieldTest, EmptyFieldIsNullTextZeroAndInvalid)
{
    // Only validate() paints the field red; value() reports the missing number through ok and
    // leaves the look alone.
    EXPECT_TRUE(field.text().isNull());
    bool ok = true;
    EXPECT_EQ(0, field.value(&ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ("", style());
    EXPECT_FALSE(field.validate());
    EXPECT_EQ(RED, style());
}

TEST_F(AmountFieldTest, ValidateByTypedText)
{
    // ok from value() and the result of validate() differ for zero: "0" parses, so ok is true, yet
    // validate() refuses it. In the last case 12345.6789 * 100000 gives 1234567890.
    const struct {
        const char* typed;
        bool fValid;
        qint64 value;
    } cases[] = {
        {"0", false, 0},         // parses, but a zero amount is refused
        {"0.00", false, 0},
        {"1.5", true, COIN * 3 / 2},
        {"0.00001", true, 1},
        {"12345.6789", true, 1234567890},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        field.clear();
        QTest::keyClicks(spin(), c.typed);
        // Typed text is kept as it was entered, not padded to five decimals as it is after
        // setValue().
        EXPECT_EQ(c.typed, field.text().toStdString());
        EXPECT_EQ(c.fValid, field.validate());
        EXPECT_EQ(c.fValid ? "" : RED, style());
        // Starts false, so value() has to set it for the check to pass.
        bool ok = false;
        EXPECT_EQ(c.value, field.value(&ok));
        EXPECT_TRUE(ok);
    }
}

TEST_F(AmountFieldTest, CommaKeyTypesAPoint)
{
    // 2.25 * 100000 is 225000, the same as COIN * 9 / 4.
    QTest::keyClicks(spin(), "2,25");
    EXPECT_EQ("2.25", field.text().toStdString());
    EXPECT_EQ(COIN * 9 / 4, field.value());
    // The C locale shows a point whatever the application's locale.
    field.setValue(COIN / 2);
    EXPECT_EQ("0.50000", field.text().toStdString());
}

TEST_F(AmountFieldTest, UnitSwitchConvertsTheShownAmount)
{
    // The switch rewrites the text but must keep the amount. 1.5 OSN is 150000 base units; one
    // cOSN is 1000 of them and one mOSN 100, which gives 150.000 and 1500.00.
    QSignalSpy changed(&field, &TalvaneAmountField::textChanged);
    field.setText("1.5");
    EXPECT_EQ(1, changed.size());
    field.setDisplayUnit(TalvaneUnits::cOSN);
    EXPECT_EQ("150.000", field.text().toStdString());
    EXPECT_EQ(COIN * 3 / 2, field.value());
    EXPECT_EQ("Centum-Ostrines (1 / 100)", units()->toolTip().toStdString());
    field.setDisplayUnit(TalvaneUnits::mOSN);
    EXPECT_EQ("1500.00", field.text().toStdString());
    field.setDisplayUnit(TalvaneUnits::OSN);
    EXPECT_EQ("1.50000", field.text().toStdString());
    EXPECT_EQ(COIN * 3 / 2, field.value());
}

TEST_F(AmountFieldTest, UnitSwitchOfAnEmptyFieldStaysEmptyAndValid)
{
    field.validate();
    ASSERT_EQ(RED, style());
    // An empty field has value 0, but converting it must not put a zero such as "0.00" into the
    // text.
    field.setDisplayUnit(TalvaneUnits::mOSN);
    EXPECT_TRUE(field.text().isNull());
    EXPECT_EQ("", style()); // a unit change resets the look
    field.setDisplayUnit(TalvaneUnits::OSN);
    EXPECT_TRUE(field.text().isNull());
}

TEST_F(AmountFieldTest, ClearSelectsOsnAgain)
{
    // Were the unit left at mOSN after clear(), the "3" below would be read as 300 base units
    // instead of 300000.
    field.setDisplayUnit(TalvaneUnits::mOSN);
    field.setText("42");
    field.clear();
    EXPECT_TRUE(field.text().isNull());
    EXPECT_EQ(TalvaneUnits::OSN, units()->value().toInt());
    EXPECT_EQ(0, units()->currentIndex());
    // The amount is read in OSN again.
    field.setText("3");
    EXPECT_EQ(3 * COIN, field.value());
}

TEST_F(AmountFieldTest, LimitsPerUnit)
{
    // The ceiling is the same amount in each unit: 17 + 5, 19 + 3 and 20 + 2 digits all make 22.
    // The step is finer than one hundredth only in OSN.
    const struct {
        int unit;
        int decimals;
        double maximum;
        double step;
    } cases[] = {
        {TalvaneUnits::OSN, 5, 1e17 - 0.00001, 0.001},
        {TalvaneUnits::cOSN, 3, 1e19 - 0.001, 0.01},
        {TalvaneUnits::mOSN, 2, 1e20 - 0.01, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        field.setDisplayUnit(c.unit);
        EXPECT_EQ(c.unit, units()->value().toInt());
        EXPECT_EQ(c.decimals, spin()->decimals());
        EXPECT_DOUBLE_EQ(c.maximum, spin()->maximum());
        EXPECT_DOUBLE_EQ(c.step, spin()->singleStep());
    }
}

TEST_F(AmountFieldTest, FocusResetsTheInvalidLook)
{
    field.validate();
    ASSERT_EQ(RED, style());
    // Sent straight to the spin box, so no window has to be shown or active; sendEvent() returns
    // after delivery, and the look can be checked at once.
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(spin(), &focusIn);
    EXPECT_EQ("", style());
}

TEST_F(AmountFieldTest, ValueIsTheUserPropertyInBaseUnits)
{
    // Qt's item delegates and data mappers go through the user property, so it must carry base
    // units whatever unit is shown: 250000 reads back the same after the switch to cOSN.
    const QMetaProperty property = field.metaObject()->userProperty();
    EXPECT_STREQ("value", property.name());
    EXPECT_TRUE(property.write(&field, QVariant::fromValue<qint64>(250000)));
    EXPECT_EQ("2.50000", field.text().toStdString());
    field.setDisplayUnit(TalvaneUnits::cOSN);
    EXPECT_EQ(250000, property.read(&field).toLongLong());
}

TEST_F(AmountFieldTest, TabChainSkipsTheUnitBox)
{
    // The returned widget is the one the next in the chain would follow; as it is the spin box,
    // Tab passes over the unit box. The focus proxy sends focus given to the field there too.
    QWidget before;
    EXPECT_EQ(spin(), field.setupTabChain(&before));
    EXPECT_EQ(spin(), field.focusProxy());
}

TEST_F(GuiTest, ValueComboBoxValueIsTheItemDataUnderItsRole)
{
    QValueComboBox box;
    box.addItem("one", 1);
    box.addItem("two", 2);
    box.setItemData(0, "first", Qt::UserRole + 1);
    box.setItemData(1, "second", Qt::UserRole + 1);
    // The spy is made after the items are added, since the first addItem() already selects index 0
    // and its signal must not be counted.
    QSignalSpy changed(&box, &QValueComboBox::valueChanged);

    EXPECT_EQ(1, box.value().toInt());
    box.setValue(2);
    EXPECT_EQ(1, box.currentIndex());
    EXPECT_EQ(1, changed.size());
    box.setValue(3); // no item holds it: no selection
    EXPECT_EQ(-1, box.currentIndex());
    EXPECT_FALSE(box.value().isValid());

    // addItem() stored the numbers under Qt::UserRole and the strings sit one role higher, so
    // after this call the same items are found by "first" and "second" instead of 1 and 2.
    box.setRole(Qt::UserRole + 1);
    box.setValue("first");
    EXPECT_EQ(0, box.currentIndex());
    EXPECT_EQ("first", box.value().toString().toStdString());
    EXPECT_STREQ("value", box.metaObject()->userProperty().name());
}
