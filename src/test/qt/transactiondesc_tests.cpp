// The HTML description of wallet transactions: exact documents for a receipt to a labelled own
// address, and the lines each other case adds or leaves out.
#include "qt/guiutil.h"
#include "qt/transactiondesc.h"
#include "node/main.h"
#include "script/base58.h"
#include "test/support/core/chainbuilder_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <gtest/gtest.h>

namespace {

// Each test builds a transaction, places it in the fixture's wallet at a chosen depth, renders it
// with TransactionDesc::toHTML and compares the result with text assembled from the same date and
// ID helpers. Add must come first because it fixes the received time that Date() prints; extra
// values such as "to" or "message" are set on the returned entry before rendering. Keys 10 to 13
// belong to the wallet and lower key numbers stand for other people. Amounts have 100000 units to
// 1.00 OSN, so 250000 reads as 2.50.
const uint32_t T_RECEIVED = 1400000000;
const QString HEAD = "<html><font face='verdana, arial, helvetica, sans-serif'>";
const QString TAIL = "</font></html>";

std::string AddressOf(int nKey) { return FixtureAddress(nKey); }

class TransactionDescTest : public GuiTest
{
protected:
    CWallet wallet;
    CoinChain chain;
    void SetUp() override
    {
        GuiTest::SetUp();
        AddFixtureKeys(wallet, 10, 13);
        // A label on an own address decides how an output to it is treated: key 13 gets a To line
        // or counts as a payment, while the unlabelled key 12 serves as change in the tests below.
        LockedSetAddressBookName(wallet, FixtureKeyDest(13), "savings");
        LockedSetAddressBookName(wallet, FixtureKeyDest(1), "shop");
    }
    // Returns the wallet's entry by reference so that a test can still set mapTxValues on it
    // before rendering.
    CWalletTx& Add(const CTransaction& tx, int nDepth)
    {
        CWalletTx& wtx = chain.Add(wallet, tx, nDepth);
        wtx.nReceivedTime = T_RECEIVED;
        return wtx;
    }
    QString Html(CWalletTx& wtx) { return TransactionDesc::toHTML(&wallet, wtx); }
    // Goes through the same formatter as the description, so the expected text follows the
    // machine's time zone instead of a fixed string.
    static QString Date() { return "<b>Date:</b> " + GUIUtil::dateTimeStr((qint64)T_RECEIVED) + "<br>"; }
    static QString Id(const CWalletTx& wtx) { return "<b>Transaction ID:</b> " + QString::fromStdString(wtx.GetHash().GetHex()) + "<br>"; }
};

TEST_F(TransactionDescTest, ReceiptToLabelledOwnAddress)
{
    // The 7 units to foreign key 0 must leave no trace: credit and net amount both stay at 2.50.
    CWalletTx& wtx = Add(UnsignedTx({ForeignOutPoint(1)}, {FixturePay(250000, 13), FixturePay(7, 0)}), 10);
    EXPECT_EQ((HEAD + "<b>Status:</b> 10 confirmations<br>" + Date() +
               "<b>From:</b> unknown<br><b>To:</b> " + QString::fromStdString(AddressOf(13)) +
               " (own address, label: savings)<br><b>Credit:</b> 2.50 OSN<br><b>Net amount:</b> +2.50 OSN<br>" +
               Id(wtx) + TAIL)
                  .toStdString(),
              Html(wtx).toStdString());
}

TEST_F(TransactionDescTest, ReceiptToUnlabelledOwnAddressHasNoFromOrTo)
{
    CWalletTx& wtx = Add(UnsignedTx({ForeignOutPoint(2)}, {FixturePay(100000, 12)}), 3);
    // At depth 3 the status reads "3/unconfirmed", where the depth 10 receipt above reads "10
    // confirmations".
    EXPECT_EQ((HEAD + "<b>Status:</b> 3/unconfirmed<br>" + Date() +
               "<b>Credit:</b> 1.00 OSN<br><b>Net amount:</b> +1.00 OSN<br>" + Id(wtx) + TAIL)
                  .toStdString(),
              Html(wtx).toStdString());
}

TEST_F(TransactionDescTest, PaymentsSelfPaymentsAndFees)
{
    // One output of 10.00 OSN funds all the cases, so a fee is 1000000 minus the outputs: 1000000
    // - 300000 - 100000 - 599000 = 1000, shown as -0.01.
    const COutPoint funds(chain.Receive(wallet, {1000000}, 20, 10).GetHash(), 0);
    const std::string strTo1 = AddressOf(1), strTo2 = AddressOf(2);
    struct Case {
        const char* what;
        CTransaction tx;
        std::string strToEntry;
        QString body; // between the status and date lines and the net amount line
        const char* net;
    };
    // Output 12 is change and gets no line. In the self-payment all outputs are own, so the 4.00
    // to key 13 appears as both debit and credit and the net is just the fee.
    const Case cases[] = {
        {"a recorded to entry: one To line, a Debit per foreign output",
         UnsignedTx({funds}, {FixturePay(300000, 1), FixturePay(100000, 2), FixturePay(599000, 12)}), strTo1,
         "<b>To:</b> shop " + QString::fromStdString(strTo1) +
             "<br><b>Debit:</b> -3.00 OSN<br><b>Debit:</b> -1.00 OSN<br><b>Transaction fee:</b> -0.01 OSN<br>",
         "-4.01 OSN"},
        {"no to entry: a To line before each Debit",
         UnsignedTx({funds}, {FixturePay(300000, 1), FixturePay(100000, 2), FixturePay(599000, 12)}), "",
         "<b>To:</b> shop " + QString::fromStdString(strTo1) + "<br><b>Debit:</b> -3.00 OSN<br><b>To:</b> " +
             QString::fromStdString(strTo2) + "<br><b>Debit:</b> -1.00 OSN<br><b>Transaction fee:</b> -0.01 OSN<br>",
         "-4.01 OSN"},
        {"to self with a fee", UnsignedTx({funds}, {FixturePay(400000, 13), FixturePay(599000, 12)}), "",
         "<b>Debit:</b> -4.00 OSN<br><b>Credit:</b> 4.00 OSN<br><b>Transaction fee:</b> -0.01 OSN<br>",
         "-0.01 OSN"},
        {"a fee of 0 gives no fee line", UnsignedTx({funds}, {FixturePay(400000, 1), FixturePay(600000, 12)}), "",
         "<b>To:</b> shop " + QString::fromStdString(strTo1) + "<br><b>Debit:</b> -4.00 OSN<br>", "-4.00 OSN"},
    };
    // Depths run from 1 to 4, low enough that each case has the "/unconfirmed" status the expected
    // text is built with.
    int nDepth = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWalletTx& wtx = Add(c.tx, nDepth++);
        // The key is left out altogether when the case has no recipient text, so that the
        // description falls back to the output addresses.
        if (!c.strToEntry.empty())
            wtx.mapTxValues["to"] = c.strToEntry;
        const QString expected = HEAD + "<b>Status:</b> " + QString::number(nDepth - 1) + "/unconfirmed<br>" + Date() +
                                 c.body + "<b>Net amount:</b> " + c.net + "<br>" + Id(wtx) + TAIL;
        EXPECT_EQ(expected.toStdString(), Html(wtx).toStdString());
        LOCK(wallet.cs_wallet);
        // The first two cases build the same transaction and thus the same hash; without the erase
        // the second would meet the first one's entry and its "to" value. It comes last because
        // wtx refers to that entry.
        WalletInternals::Transactions(wallet).erase(c.tx.GetHash());
    }
}

TEST_F(TransactionDescTest, ImmatureCoinbaseAndItsExplanation)
{
    CTransaction coinbase = FixtureCoinbase(9, 5000000);
    // Redirects the reward to wallet key 10, which makes the coinbase the wallet's own.
    coinbase.vout[0] = FixturePay(5000000, 10);
    CWalletTx& wtx = Add(coinbase, 4);
    const QString html = Html(wtx);
    // Depth 4 plus 16 more blocks makes the 20 at which it matures. Until then the 50.00 is named
    // as credit but left out of the net amount.
    EXPECT_NE(-1, html.indexOf("<b>Source:</b> Generated<br>" + QString() + "<b>Credit:</b> 50.00 OSN (matures in 16 more block(s))<br><b>Net amount:</b> 0.00 OSN<br>"))
        << html.toStdString();
    EXPECT_TRUE(html.endsWith(Id(wtx) + "<br>Generated coins must mature 240 blocks before they can be spent. When you "
                              "generated this block, it was broadcast to the network to be added to the block chain. If it "
                              "fails to get into the chain, its state will change to \"not accepted\" and it won't be "
                              "spendable. This may occasionally happen if another node generates a block within a few "
                              "seconds of yours.<br>" + TAIL))
        << html.toStdString();
}

TEST_F(TransactionDescTest, MessageAndCommentAreEscapedOnSeveralLines)
{
    CWalletTx& wtx = Add(UnsignedTx({ForeignOutPoint(3)}, {FixturePay(100000, 12)}), 6);
    // Covers both conversions at once: "<" becomes an entity, and the line break becomes a br tag
    // followed by the original newline.
    wtx.mapTxValues["message"] = "a<b\nsecond line";
    wtx.mapTxValues["comment"] = "x & y";
    wtx.mapTxValues["from"] = "<friend>";
    const QString html = Html(wtx);
    EXPECT_NE(-1, html.indexOf("<b>From:</b> &lt;friend&gt;<br>")) << html.toStdString();
    // Matching through to TAIL also pins the order: message, comment, ID, end of document.
    EXPECT_NE(-1, html.indexOf("<br><b>Message:</b><br>a&lt;b<br>\nsecond line<br><br><b>Comment:</b><br>x &amp; y<br>" + Id(wtx) + TAIL))
        << html.toStdString();
}

TEST_F(TransactionDescTest, DebugSectionOnlyWithDebug)
{
    CWalletTx& wtx = Add(UnsignedTx({ForeignOutPoint(4)}, {FixturePay(100000, 12)}), 2);
    EXPECT_TRUE(Html(wtx).endsWith(Id(wtx) + TAIL));
    // fDebug is a global, so it is switched back right after the one rendering that needs it and
    // later tests see it off.
    fDebug = true;
    const QString html = Html(wtx);
    fDebug = false;
    EXPECT_NE(-1, html.indexOf(Id(wtx) + "<hr><br>Debug information<br><br><b>Credit:</b> 1.00 OSN<br><br><b>Transaction:</b><br>"))
        << html.toStdString();
    EXPECT_TRUE(html.endsWith("<br><b>Inputs:</b><ul></ul>" + TAIL)) << "no coin cache here: no input lines";
}

} // namespace
