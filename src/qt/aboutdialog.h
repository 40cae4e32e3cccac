// The modal "About" window: the logo, the client's full version, the copyright lines and the
// notice, licence and credits text, closed by OK.
//
// GUI thread only. The client model is not owned and is read only by setModel; the form belongs
// to the dialog.
#ifndef OSTRINE_QT_ABOUTDIALOG_H
#define OSTRINE_QT_ABOUTDIALOG_H

#include <QDialog>

class ClientModel;

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Shows the model's full version; a null model keeps the form's placeholder.
    void setModel(ClientModel* model);

private slots:
    void on_buttonBox_accepted();

private:
    Ui::AboutDialog* ui;
};

#endif // OSTRINE_QT_ABOUTDIALOG_H
