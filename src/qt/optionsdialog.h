// The modal dialog in which the user edits the client's options. It keeps no option values of
// its own: every editing widget is bound through a monitored mapper to one row of the options
// model, and nothing reaches the model before OK, Apply or a confirmed reset. It tests a typed
// proxy address numerically (no name is ever resolved), warns once per opening that proxy and
// language changes need a restart, and offers a reset of all options to their defaults.
//
// GUI thread only; no lock. The form and the mapper belong to the dialog; the options model is
// not owned and must outlive it. The three flags below are the dialog's own state.
#ifndef OSTRINE_QT_OPTIONSDIALOG_H
#define OSTRINE_QT_OPTIONSDIALOG_H

#include <QDialog>

class MonitoredDataMapper;
class OptionsModel;
class QValidatedLineEdit;

namespace Ui {
class OptionsDialog;
}

class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* parent = nullptr);
    ~OptionsDialog() override;

    // Binds the widgets to the model's rows and fills them from it; Apply starts disabled.
    void setModel(OptionsModel* model);

protected:
    // A focus-out of the proxy address tests it; no event is consumed.
    bool eventFilter(QObject* object, QEvent* event) override;

signals:
    void proxyIpValid(QValidatedLineEdit* object, bool fValid);

private slots:
    void enableApplyButton();
    void disableApplyButton();
    // Enables OK and Apply only while the last proxy test succeeded.
    void enableSaveButtons();
    void disableSaveButtons();
    void setSaveButtonState(bool fState);
    void on_resetButton_clicked();
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_applyButton_clicked();
    void showRestartWarning_Proxy();
    void showRestartWarning_Lang();
    void updateDisplayUnit();
    void handleProxyIpValid(QValidatedLineEdit* object, bool fState);

private:
    void setMapper();
    void fillLanguages();
    static void showRestartWarning(QWidget* parent, bool& fShown);

    Ui::OptionsDialog* ui;
    OptionsModel* model = nullptr;
    MonitoredDataMapper* mapper = nullptr;
    bool fRestartWarningDisplayed_Proxy = false; // shown in this opening
    bool fRestartWarningDisplayed_Lang = false;
    bool fProxyIpValid = true; // the last proxy test succeeded
};

#endif // OSTRINE_QT_OPTIONSDIALOG_H
