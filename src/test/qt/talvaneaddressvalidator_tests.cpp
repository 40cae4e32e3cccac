// The address validator's cleaning and rating.
#include "qt/talvaneaddressvalidator.h"
#include "test/support/qt/guitest_fixture.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

namespace {

class AddressValidatorTest : public GuiTest
{
};

// validate() takes the text by reference and rewrites it, so the test checks both the cleaned text
// and the rating of what is left.
TEST_F(AddressValidatorTest, CleansAndRates)
{
    struct Case {
        QString input;
        const char* cleaned;
        QValidator::State state;
    };
    const QString addr = QStringLiteral("TabcdefghijkmnopqrstuvwxyzABCDEFGH");
    // Spaces and zero-width characters go even from the middle of the text, while a refused
    // character stays in and makes the result Invalid. Text that is empty after cleaning is
    // Intermediate, so a field can still be typed into.
    const Case cases[] = {
        {"  " + addr + "  ", "TabcdefghijkmnopqrstuvwxyzABCDEFGH", QValidator::Acceptable},
        {"\t" + addr + "\n", "TabcdefghijkmnopqrstuvwxyzABCDEFGH", QValidator::Acceptable},
        {QStringLiteral("Ta") + QChar(0x200B) + "bc" + QChar(0xFEFF) + "d\r\n", "Tabcd", QValidator::Acceptable},
        {QString(QChar(0x00A0)) + "Ta", "Ta", QValidator::Acceptable}, // a no-break space is a space
        {"1", "1", QValidator::Acceptable},                            // the length is not rated
        {"123456789", "123456789", QValidator::Acceptable},
        {"o", "o", QValidator::Acceptable},
        {"i", "i", QValidator::Acceptable},
        {"L", "L", QValidator::Acceptable},
        {"0", "0", QValidator::Invalid},
        {"O", "O", QValidator::Invalid},
        {"I", "I", QValidator::Invalid},
        {"l", "l", QValidator::Invalid},
        {"Ta-b", "Ta-b", QValidator::Invalid},
        {"Ta.b", "Ta.b", QValidator::Invalid},
        {QString::fromUtf8("Taé"), "Ta\xC3\xA9", QValidator::Invalid},
        {"", "", QValidator::Intermediate},
        {" \t\n ", "", QValidator::Intermediate},
        {QString(QChar(0x200B)), "", QValidator::Intermediate},
    };
    TalvaneAddressValidator validator(nullptr);
    for (const Case& c : cases) {
        QString input = c.input;
        // The cursor must come back unchanged, even when cleaning leaves the text shorter than 7.
        int pos = 7;
        EXPECT_EQ(validator.validate(input, pos), c.state) << c.input.toStdString();
        EXPECT_EQ(input.toStdString(), c.cleaned);
        EXPECT_EQ(pos, 7);
    }
}

TEST_F(AddressValidatorTest, AFieldRefusesTypedCharactersOutsideTheAlphabet)
{
    QLineEdit edit;
    edit.setValidator(new TalvaneAddressValidator(&edit));
    QTest::keyClicks(&edit, "T1o0OIlL");
    EXPECT_EQ(edit.text().toStdString(), "T1oL");
}

} // namespace
