/*
 * The dialog edits options through a mapper that ties widgets to rows of the model and holds edits
 * back until they are submitted. The constructor fills the lists and makes the connections;
 * setModel then binds the model and loads its values. An edit in a watched widget enables Apply,
 * and loading values disables it again. Leaving the proxy address field tests its text, and the
 * outcome switches the save buttons and the status line. One flag each for proxy and language
 * keeps the restart warning from repeating.
 */
#include "qt/optionsdialog.h"
#include "ui_optionsdialog.h"

#include "net/netbase.h"
#include "qt/guiutil.h"
#include "qt/monitoreddatamapper.h"
#include "qt/optionsmodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/talvaneunits.h"

#include <QDir>
#include <QEvent>
#include <QIntValidator>
#include <QLocale>
#include <QMessageBox>

#include <algorithm>

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent), ui(new Ui::OptionsDialog)
{
    ui->setupUi(this);

    // The proxy fields are editable exactly while the proxy is switched on.
    ui->proxyIp->setEnabled(false);
    ui->proxyPort->setEnabled(false);
    ui->proxyPort->setValidator(new QIntValidator(1, 65535, this));
    ui->socksVersion->setEnabled(false);
    ui->socksVersion->addItem(QStringLiteral("5"), 5);
    ui->socksVersion->addItem(QStringLiteral("4"), 4);
    // Version 5 is listed first, so it is the choice shown until the model's value is loaded.
    ui->socksVersion->setCurrentIndex(0);
    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyIp, &QWidget::setEnabled);
    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyPort, &QWidget::setEnabled);
    connect(ui->connectSocks, &QCheckBox::toggled, ui->socksVersion, &QWidget::setEnabled);
    // clicked comes only from the user, whereas toggled also comes when the mapper sets the box.
    // Loading the options therefore updates the fields above without raising this warning.
    connect(ui->connectSocks, &QCheckBox::clicked, this, &OptionsDialog::showRestartWarning_Proxy);
    // From here on the field's events pass through eventFilter before the field gets them.
    ui->proxyIp->installEventFilter(this);
    // The designed widths (140 and 55 pixels) grow when the widest address and port need more in
    // the font.
    ui->proxyIp->setMaximumWidth(std::max(140, GUIUtil::lineEditTextWidth(ui->proxyIp, QStringLiteral("255.255.255.255"))));
    ui->proxyPort->setMaximumWidth(std::max(55, GUIUtil::lineEditTextWidth(ui->proxyPort, QStringLiteral("65535"))));

    // The lists must be filled before setModel loads the values, since a combo box can only select
    // an entry it already has.
    fillLanguages();
    ui->unit->setModel(new TalvaneUnits(this));

    ui->checkboxMiningEnabled->setEnabled(true);
    ui->comboMiningProcLimit->setEnabled(true);
    const struct {
        const char* text;
        int nThreads;
    } miningChoices[] = {{"Disabled", 0}, {"1 thread", 1}, {"2 threads", 2}, {"3 threads", 3}, {"4 threads", 4}, {"Maximum", -1}};
    for (const auto& choice : miningChoices)
        ui->comboMiningProcLimit->addItem(QString::fromLatin1(choice.text), choice.nThreads);
    // Index 1 is "1 thread", shown until the model's value replaces it.
    ui->comboMiningProcLimit->setCurrentIndex(1);

    mapper = new MonitoredDataMapper(this);
    // Nothing reaches the model until submit() is called by OK, Apply or a reset, which is what
    // lets Cancel drop the edits.
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    // In this orientation a section is a row: every option is one row of the model, and toFirst()
    // loads the first column.
    mapper->setOrientation(Qt::Vertical);

    connect(mapper, &MonitoredDataMapper::viewModified, this, &OptionsDialog::enableApplyButton);
    // Filling the widgets can look like an edit and enable Apply. The mapper sends this signal
    // after the filling, so the button ends up disabled.
    connect(mapper, &QDataWidgetMapper::currentIndexChanged, this, &OptionsDialog::disableApplyButton);
    connect(this, &OptionsDialog::proxyIpValid, this, &OptionsDialog::handleProxyIpValid);
}

OptionsDialog::~OptionsDialog()
{
    delete ui;
}

// The default entry, then every catalogue compiled in, by name as the resource lists them.
void OptionsDialog::fillLanguages()
{
    ui->lang->addItem(QStringLiteral("(") + tr("default") + QStringLiteral(")"), QString());
    const QStringList names = QDir(QStringLiteral(":translations")).entryList();
    for (const QString& name : names) {
        // A name such as "de_DE" gives the language, a dash, the country and the name in brackets;
        // a plain "de" leaves the country out. The bare name is stored as the item's data.
        const QLocale locale(name);
        QString text = locale.nativeLanguageName();
        if (name.contains(QLatin1Char('_')))
            text += QStringLiteral(" - ") + locale.nativeCountryName();
        ui->lang->addItem(text + QStringLiteral(" (") + name + QStringLiteral(")"), name);
    }
}

void OptionsDialog::setModel(OptionsModel* newModel)
{
    model = newModel;
    if (model) {
        connect(model, &OptionsModel::displayUnitChanged, this, &OptionsDialog::updateDisplayUnit);
        // Setting a model clears the mapper's mappings, so they are added after it. toFirst()
        // comes last because it fills only widgets that are already mapped.
        mapper->setModel(model);
        setMapper();
        mapper->toFirst();
    }
    // The signal connected above reports later changes only, so the fee field is given its present
    // unit here.
    updateDisplayUnit();
    // Connected only now, so filling the widgets raises no warning.
    connect(ui->lang, &QValueComboBox::valueChanged, this, &OptionsDialog::showRestartWarning_Lang);
    disableApplyButton();
}

void OptionsDialog::setMapper()
{
    // No property name is passed, so the mapper's delegate picks each widget's user property, the
    // same one whose notify signal enables Apply.
    mapper->addMapping(ui->transactionFee, OptionsModel::TransactionFee);
    mapper->addMapping(ui->talvaneAtStartup, OptionsModel::StartOnSystemStartup);
    mapper->addMapping(ui->mapPortUpnp, OptionsModel::UseUPnP);
    mapper->addMapping(ui->connectSocks, OptionsModel::UseProxy);
    mapper->addMapping(ui->proxyIp, OptionsModel::ProxyHost);
    mapper->addMapping(ui->proxyPort, OptionsModel::ProxyPortNumber);
    mapper->addMapping(ui->socksVersion, OptionsModel::SocksVersion);
    mapper->addMapping(ui->minimizeToTray, OptionsModel::MinimizeToTray);
    mapper->addMapping(ui->minimizeOnClose, OptionsModel::MinimizeOnClose);
    mapper->addMapping(ui->lang, OptionsModel::Language);
    mapper->addMapping(ui->unit, OptionsModel::DisplayUnit);
    mapper->addMapping(ui->displayAddresses, OptionsModel::DisplayAddresses);
    mapper->addMapping(ui->checkboxMiningEnabled, OptionsModel::MiningEnabled);
    mapper->addMapping(ui->comboMiningProcLimit, OptionsModel::MiningIntensity);
}

void OptionsDialog::enableApplyButton()
{
    ui->applyButton->setEnabled(true);
}

void OptionsDialog::disableApplyButton()
{
    ui->applyButton->setEnabled(false);
}

void OptionsDialog::enableSaveButtons()
{
    // A failed proxy test keeps the settings from being saved until a good address is left.
    if (fProxyIpValid)
        setSaveButtonState(true);
}

void OptionsDialog::disableSaveButtons()
{
    setSaveButtonState(false);
}

void OptionsDialog::setSaveButtonState(bool fState)
{
    ui->applyButton->setEnabled(fState);
    ui->okButton->setEnabled(fState);
}

void OptionsDialog::on_resetButton_clicked()
{
    if (!model)
        return;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Confirm options reset"),
        tr("Some settings may require a client restart to take effect.") + QStringLiteral("<br><br>") + tr("Do you want to proceed?"),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    // Only a plain yes resets: Cancel, Escape and closing the box all keep everything.
    if (answer != QMessageBox::Yes)
        return;

    disableApplyButton();
    // Refilling the widgets below is no change of the user's: no restart warning for it.
    fRestartWarningDisplayed_Proxy = true;
    fRestartWarningDisplayed_Lang = true;
    model->Reset();
    // Loading must come before submitting: the other way round, the old contents of the widgets
    // would be written over the reset values.
    mapper->toFirst();
    mapper->submit();
    // Cleared even if a warning was shown before the reset, so the next change by the user warns
    // again.
    fRestartWarningDisplayed_Proxy = false;
    fRestartWarningDisplayed_Lang = false;
}

void OptionsDialog::on_okButton_clicked()
{
    mapper->submit();
    accept();
}

void OptionsDialog::on_cancelButton_clicked()
{
    reject();
}

void OptionsDialog::on_applyButton_clicked()
{
    mapper->submit();
    disableApplyButton();
}

// The flag is the caller's, passed by reference, so proxy and language each warn once
// independently. It is set after the modal box has been closed.
void OptionsDialog::showRestartWarning(QWidget* parent, bool& fShown)
{
    if (fShown)
        return;
    QMessageBox::warning(parent, tr("Warning"), tr("This setting will take effect after restarting Ostrine."), QMessageBox::Ok);
    fShown = true;
}

void OptionsDialog::showRestartWarning_Proxy()
{
    showRestartWarning(this, fRestartWarningDisplayed_Proxy);
}

void OptionsDialog::showRestartWarning_Lang()
{
    showRestartWarning(this, fRestartWarningDisplayed_Lang);
}

void OptionsDialog::updateDisplayUnit()
{
    if (model)
        ui->transactionFee->setDisplayUnit(model->getDisplayUnit());
}

void OptionsDialog::handleProxyIpValid(QValidatedLineEdit* object, bool fState)
{
    // The flag is stored first because enableSaveButtons reads it and would otherwise act on the
    // previous result.
    fProxyIpValid = fState;
    if (fProxyIpValid) {
        enableSaveButtons();
        ui->statusLabel->clear();
    } else {
        disableSaveButtons();
        object->setValid(fProxyIpValid);
        ui->statusLabel->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        ui->statusLabel->setText(tr("The supplied proxy address is invalid."));
    }
}

bool OptionsDialog::eventFilter(QObject* object, QEvent* event)
{
    // Testing when the focus leaves, not at each key, keeps a half-typed address from being marked
    // as wrong.
    if (event->type() == QEvent::FocusOut && object == ui->proxyIp) {
        // Numeric only: the address is never resolved as a name.
        CService addrProxy;
        const bool fValid = LookupNumeric(ui->proxyIp->text().toStdString().c_str(), addrProxy);
        // The connected slot runs within this call, so the buttons already match the result when
        // the field handles the event.
        emit proxyIpValid(ui->proxyIp, fValid);
    }
    // The event is passed on after the test, so the field still does its own work on losing the
    // focus.
    return QDialog::eventFilter(object, event);
}
