// The about window: the version from the client model and the copyright lines.
#include "qt/aboutdialog.h"
#include "ui_aboutdialog.h"

#include "qt/clientmodel.h"

namespace {

// The last year of both copyright ranges.
const int COPYRIGHT_YEAR = 2014;

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ui->copyrightLabel->setText(
        tr("Copyright") + QString(" &copy; 2009-%1 ").arg(COPYRIGHT_YEAR) + tr("The Ostrine Core developers") + ",<br>" +
        tr("Copyright") + QString(" &copy; 2013-%1 ").arg(COPYRIGHT_YEAR) + tr("The DazuzedEzuv developers"));
}

void AboutDialog::setModel(ClientModel* model)
{
    if (model)
        ui->versionLabel->setText(model->formatFullVersion());
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::on_buttonBox_accepted()
{
    close();
}
