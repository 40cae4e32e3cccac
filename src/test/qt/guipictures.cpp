// The picture program: renders each registered page of the GUI in the Fusion style at its size
// into <out>/<name>.png, for a person to look at. By default it renders offscreen at 96 dpi with
// the Liberation fonts; with --x11 DPI it renders on the X server named by DISPLAY with the
// system's default font, and checks that the server gives that resolution. It fails (exit 1)
// when a picture is blank (one colour), when a visible text is cut or elided (see
// elision_fixture.h; each one is named), when the fonts or the resolution are not the ones asked
// for, or when a page cannot be made.
// Usage: ostrine-guipictures [--x11 DPI] <output directory>.
//
// Adding a page is one function: PICTURE_PAGE(name, width, height) { return the widget; }.
#include "qt/aboutdialog.h"
#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/askpassphrasedialog.h"
#include "qt/clientmodel.h"
#include "qt/editaddressdialog.h"
#include "qt/optionsdialog.h"
#include "qt/optionsmodel.h"
#include "qt/overviewpage.h"
#include "qt/rpcconsole.h"
#include "qt/sendcoinsdialog.h"
#include "qt/sendcoinsentry.h"
#include "qt/signverifymessagedialog.h"
#include "qt/splashscreen.h"
#include "qt/talvanegui.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/walletmodel.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/qt/elision_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "test/support/wallet/manytx_fixture.h"
#include "util/time.h"
#include "util/util.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QFontInfo>
#include <QImage>
#include <QScreen>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the pages show: a small wallet of every kind of record, and its models (the overview
// needs the options model for its list and balances).
struct PictureEnv {
    ManyTxWallet wallet{60, 6};
    OptionsModel options; // the overview lists and shows balances only with one
    WalletModel model{&wallet.Wallet(), &options};
    ClientModel client{&options};
};

struct Page {
    const char* name;
    QSize size;
    std::function<QWidget*(PictureEnv&)> make; // the widget, owned by the caller
};

std::vector<Page>& Pages()
{
    static std::vector<Page> pages;
    return pages;
}

struct PageRegistration {
    PageRegistration(const char* name, int width, int height, std::function<QWidget*(PictureEnv&)> make)
    {
        Pages().push_back(Page{name, QSize(width, height), std::move(make)});
    }
};

#define PICTURE_PAGE(name, width, height)                                           \
    QWidget* MakePage_##name(PictureEnv& env);                                      \
    const PageRegistration registration_##name(#name, width, height, MakePage_##name); \
    QWidget* MakePage_##name(PictureEnv& env)

// True when every pixel has the colour of the first.
bool IsBlank(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// Renders one page; false with the reason on stderr.
bool Render(const Page& page, PictureEnv& env, const QString& outDir)
{
    std::unique_ptr<QWidget> widget(page.make(env));
    if (!widget) {
        fprintf(stderr, "%s: no widget\n", page.name);
        return false;
    }
    widget->resize(page.size);
    widget->show();
    QApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const QString path = outDir + "/" + page.name + ".png";
    if (image.isNull() || !image.save(path, "PNG")) {
        fprintf(stderr, "%s: cannot write %s\n", page.name, qPrintable(path));
        return false;
    }
    if (IsBlank(image)) {
        fprintf(stderr, "%s: the picture is blank (one colour)\n", page.name);
        return false;
    }
    printf("%s: %s (%dx%d)\n", page.name, qPrintable(path), image.width(), image.height());
    const std::vector<CutText> cuts = FindCutTexts(widget.get());
    for (const CutText& cut : cuts)
        fprintf(stderr, "%s: cut text: %s\n", page.name, qPrintable(DescribeCutText(cut)));
    return cuts.empty();
}

// The history page, filled.
PICTURE_PAGE(history, 1000, 500)
{
    TransactionView* view = new TransactionView();
    view->setModel(&env.model);
    return view;
}

// The details of the newest record.
PICTURE_PAGE(transactiondetails, 620, 250)
{
    TransactionTableModel* model = env.model.getTransactionTableModel();
    TransactionFilterProxy* proxy = new TransactionFilterProxy();
    proxy->setSourceModel(model);
    proxy->sort(TransactionTableModel::Status, Qt::DescendingOrder);
    TransactionDescDialog* dialog = new TransactionDescDialog(proxy->index(0, 0));
    proxy->setParent(dialog);
    return dialog;
}

// Editing the first sending entry of the address book.
PICTURE_PAGE(editaddress, 457, 126)
{
    AddressTableModel* book = env.model.getAddressTableModel();
    EditAddressDialog* dialog = new EditAddressDialog(EditAddressDialog::EditSending);
    dialog->setModel(book);
    for (int row = 0; row < book->rowCount(); row++)
        if (book->index(row, 0).data(AddressTableModel::AddressTypeRole).toString() == AddressTableModel::Send) {
            dialog->loadRow(row);
            break;
        }
    return dialog;
}

// The address book pages, the first row selected: a few more sending entries (one without a
// label), added after the edit dialog's picture took the first one.
AddressBookPage* AddressBook(PictureEnv& env, AddressBookPage::Tabs tab)
{
    static bool fFilled = false;
    if (!fFilled) {
        LockedSetAddressBookName(env.wallet.Wallet(), FixtureKeyDest(3), "Alice");
        LockedSetAddressBookName(env.wallet.Wallet(), FixtureKeyDest(4), "");
        LockedSetAddressBookName(env.wallet.Wallet(), FixtureKeyDest(5), "rent");
        QCoreApplication::sendPostedEvents(); // the wallet's notices reach the model
        fFilled = true;
    }
    AddressBookPage* page = new AddressBookPage(AddressBookPage::ModeEdit, tab);
    page->setModel(env.model.getAddressTableModel());
    page->findChild<QTableView*>("tableView")->selectRow(0);
    return page;
}

PICTURE_PAGE(addressbooksending, 994, 380)
{
    return AddressBook(env, AddressBookPage::TabSending);
}

PICTURE_PAGE(addressbookreceiving, 994, 380)
{
    return AddressBook(env, AddressBookPage::TabReceiving);
}

// The overview, out of sync (as a new page starts) and up to date.
PICTURE_PAGE(overview, 850, 450)
{
    OverviewPage* page = new OverviewPage();
    page->setWalletModel(&env.model);
    return page;
}

PICTURE_PAGE(overviewsynced, 850, 450)
{
    OverviewPage* page = new OverviewPage();
    page->setWalletModel(&env.model);
    page->showOutOfSyncWarning(false);
    return page;
}

// The splash screen of each network: its own image and title, the mark on the test network.
QWidget* MakeSplash(bool fTestNet)
{
    const QString name = QApplication::applicationName();
    SetArg("-testnet", fTestNet ? "1" : "0");
    QApplication::setApplicationName(fTestNet ? "Ostrine-Qt-testnet" : "DazuzedEzuv");
    SplashScreen* splash = new SplashScreen();
    QApplication::setApplicationName(name);
    SetArg("-testnet", "0");
    return splash;
}

PICTURE_PAGE(splash, 883, 243)
{
    (void)env;
    return MakeSplash(false);
}

PICTURE_PAGE(splashtestnet, 500, 580)
{
    (void)env;
    return MakeSplash(true);
}

// The options dialog on each of its tabs; the network tab with the proxy on and a host name
// refused, so the red field and the status text show.
OptionsDialog* MakeOptions(PictureEnv& env, int nTab)
{
    OptionsDialog* dialog = new OptionsDialog();
    dialog->setModel(&env.options);
    dialog->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(nTab);
    return dialog;
}

PICTURE_PAGE(optionsmain, 540, 380) { return MakeOptions(env, 0); }

PICTURE_PAGE(optionsnetwork, 540, 380)
{
    OptionsDialog* dialog = MakeOptions(env, 1);
    dialog->findChild<QCheckBox*>("connectSocks")->setChecked(true);
    QLineEdit* proxyIp = dialog->findChild<QLineEdit*>("proxyIp");
    proxyIp->setText("proxy.example");
    QFocusEvent focusOut(QEvent::FocusOut);
    QApplication::sendEvent(proxyIp, &focusOut);
    return dialog;
}

PICTURE_PAGE(optionswindow, 540, 380) { return MakeOptions(env, 2); }
PICTURE_PAGE(optionsdisplay, 540, 380) { return MakeOptions(env, 3); }
PICTURE_PAGE(optionsmining, 540, 380) { return MakeOptions(env, 4); }

PICTURE_PAGE(about, 620, 319)
{
    (void)env;
    return new AboutDialog();
}

PICTURE_PAGE(passphrase, 598, 198)
{
    AskPassphraseDialog* dialog = new AskPassphraseDialog(AskPassphraseDialog::ModeEncrypt);
    dialog->setModel(&env.model);
    return dialog;
}

// The sign and verify dialog on one tab after a signature of the "receive" key and its check
// (of the message less its last character when fAltered). It is shown before the buttons are
// pressed: the focus that showing gives a field clears the status, as it does for a user. The
// picture wallet signs as the process's wallet for the one click.
SignVerifyMessageDialog* SignedMessageDialog(PictureEnv& env, int nTab, bool fAltered)
{
    SignVerifyMessageDialog* dialog = new SignVerifyMessageDialog();
    dialog->setModel(&env.model);
    const QString address =
        QString::fromStdString(CTalvaneAddress(FixtureKey(MANYTX_KEY_RECEIVE).GetPubKey().GetID()).ToString());
    const QString message = "I, the holder of this address, paid the shop 12.5 OSN on 3 May.";
    dialog->setAddress_SM(address);
    dialog->findChild<QPlainTextEdit*>("messageIn_SM")->setPlainText(message);
    dialog->setAddress_VM(address);
    dialog->findChild<QPlainTextEdit*>("messageIn_VM")->setPlainText(fAltered ? message.chopped(1) : message);
    if (nTab == 0)
        dialog->showTab_SM(true);
    else
        dialog->showTab_VM(true);
    dialog->resize(700, 380);
    QApplication::processEvents();

    pwalletMain = &env.wallet.Wallet();
    dialog->findChild<QPushButton*>("signMessageButton_SM")->click();
    pwalletMain = nullptr;
    QLineEdit* signature = dialog->findChild<QLineEdit*>("signatureOut_SM");
    signature->setCursorPosition(0);
    dialog->findChild<QLineEdit*>("signatureIn_VM")->setText(signature->text());
    dialog->findChild<QPushButton*>("verifyMessageButton_VM")->click();
    return dialog;
}

PICTURE_PAGE(signmessage, 700, 380)
{
    return SignedMessageDialog(env, 0, false);
}

PICTURE_PAGE(verifymessage, 700, 380)
{
    return SignedMessageDialog(env, 1, false);
}

// A failed check: the message lost its last character.
PICTURE_PAGE(verifymessagefailed, 700, 380)
{
    return SignedMessageDialog(env, 1, true);
}

// The send page with two recipients after Send was pressed: the second address has a wrong
// checksum, so its field is red and nothing was asked.
PICTURE_PAGE(sendcoins, 686, 420)
{
    SendCoinsDialog* page = new SendCoinsDialog();
    page->setModel(&env.model);
    SendCoinsRecipient shop;
    shop.address = QString::fromStdString(CTalvaneAddress(FixtureKey(5).GetPubKey().GetID()).ToString());
    shop.label = "Shop";
    shop.amount = 150000;
    page->pasteEntry(shop);
    SendCoinsRecipient typo = shop;
    typo.address[typo.address.size() - 1] = typo.address.endsWith('z') ? 'y' : 'z';
    typo.label = "Typo";
    typo.amount = 25000;
    page->pasteEntry(typo);
    // Pressing Send takes the focus, which would otherwise clear the red mark when shown.
    page->findChild<QPushButton*>("sendButton")->setFocus();
    for (int i = 0; i < page->entryCount(); ++i)
        page->entry(i)->validate();
    return page;
}

// The console after a reply, an error and a masked secret; the rows come from its executor.
PICTURE_PAGE(console, 740, 491)
{
    (void)env;
    RPCConsole* console = new RPCConsole();
    QLineEdit* line = console->findChild<QLineEdit*>("lineEdit");
    for (const char* cmd : {"help getblockcount", "getblockhash abc", "walletpassphrase \"not shown\" 60"}) {
        line->setText(cmd);
        QMetaObject::invokeMethod(line, "returnPressed");
    }
    // Three replies: the wallet command fails too, without a wallet.
    QTextEdit* view = console->findChild<QTextEdit*>("messagesWidget");
    // The bound is a hang guard; a picture without the replies shows the fault.
    if (!QTest::qWaitFor([view] { return view->toPlainText().count("Error") >= 2; }, GUI_HANG_GUARD_MS))
        fprintf(stderr, "console: hang guard reached, the replies did not come\n");
    return console;
}

// The main window on the overview page, as the program shows it with its one wallet, the block
// counts as given and the node's clock (the mock time) nAge seconds after the tip.
QWidget* MainWindow(PictureEnv& env, int nCount, int nTotal, int64_t nAge)
{
    SetMockTime(ManyTxWallet::TimeAt(env.wallet.TipHeight()) + nAge);
    TalvaneGUI* window = new TalvaneGUI();
    window->setClientModel(&env.client);
    window->addWallet(TalvaneGUI::DEFAULT_WALLET, &env.model);
    window->setCurrentWallet(TalvaneGUI::DEFAULT_WALLET);
    window->setNumBlocks(nCount, nTotal);
    return window;
}

// Up to date: the whole chain, its tip a minute old.
PICTURE_PAGE(mainwindowsynced, 850, 550)
{
    return MainWindow(env, env.wallet.TipHeight(), env.wallet.TipHeight(), 60);
}

// Catching up: a day behind and below the peers' count.
PICTURE_PAGE(mainwindowcatchingup, 850, 550)
{
    return MainWindow(env, env.wallet.TipHeight(), env.wallet.TipHeight() + 100, 86400 + 7200);
}

} // namespace

int main(int argc, char* argv[])
{
    // On an X server: the resolution the server was started with (its -dpi), 0 offscreen.
    int nDisplayDpi = 0;
    if (argc == 4 && std::string(argv[1]) == "--x11")
        nDisplayDpi = atoi(argv[2]);
    if (!(argc == 2 || (argc == 4 && nDisplayDpi > 0))) {
        fprintf(stderr, "usage: %s [--x11 DPI] <output directory>\n", argv[0]);
        return 2;
    }
    const char* outArg = argv[argc - 1];
    if (nDisplayDpi > 0) {
        // The server's own resolution, as a desktop without settings gives it.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("QT_FONT_DPI");
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_FONT_DPI", "96", 1);
    }
    setenv("TZ", "UTC", 1);
    // A home of its own: the settings store and the data directory stay out of the user's.
    TempDir home(boost::filesystem::path(), "ostrine-pictures");
    setenv("HOME", home.path().string().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.path().string().c_str(), 1);
    SetArg("-datadir", home.path().string());

    int nAppArgs = 1; // the program's own options are not Qt's
    QApplication app(nAppArgs, argv);
    InitGuiResources();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    if (nDisplayDpi > 0) {
        const int nDpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
        const QFontInfo info(QApplication::font());
        printf("on %s at %d dpi, font %s %.1f pt (%d px)\n", qPrintable(QGuiApplication::platformName()), nDpi,
               qPrintable(info.family()), info.pointSizeF(), info.pixelSize());
        if (nDpi != nDisplayDpi) {
            fprintf(stderr, "the X server gives %d dpi, not %d\n", nDpi, nDisplayDpi);
            return 1;
        }
    } else {
        QFont font("Liberation Sans", 9);
        QApplication::setFont(font);
        if (QFontInfo(font).family() != "Liberation Sans") {
            fprintf(stderr, "the Liberation fonts are missing (got %s)\n", qPrintable(QFontInfo(font).family()));
            return 1;
        }
    }
    const QString outDir = QString::fromLocal8Bit(outArg);
    QDir().mkpath(outDir);
    SetMockTime(ManyTxWallet::TimeAt(80)); // fixed dates in the pages

    PictureEnv env;
    int nFailed = 0;
    for (const Page& page : Pages())
        if (!Render(page, env, outDir))
            nFailed++;
    printf("%d passed, %d failed\n", (int)Pages().size() - nFailed, nFailed);
    SetMockTime(0);
    return nFailed == 0 ? 0 : 1;
}
