// The about window: the version from the client model and the copyright lines.
#include "qt/aboutdialog.h"
#include "ui_aboutdialog.h"

#include "qt/clientmodel.h"

namespace {

// The last year of both copyright ranges.
const int COPYRIGHT_YEAR = 2014;
// The credits paragraph's narrowest line, in average characters of its font.
const int CREDITS_LINE_CHARS = 60;

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ui->copyrightLabel->setText(
        tr("Copyright") + QString(" &copy; 2009-%1 ").arg(COPYRIGHT_YEAR) + tr("The Ostrine Core developers") + ",<br>" +
        tr("Copyright") + QString(" &copy; 2013-%1 ").arg(COPYRIGHT_YEAR) + tr("The DazuzedEzuv developers"));
    // A layout gives a word-wrapped label less height than its text takes at the width it gets,
    // so the credits would end mid-line with a larger font. The paragraph asks for a width of
    // CREDITS_LINE_CHARS average characters of its font and the height its text takes there;
    // wider, it needs less.
    const int nWidth = ui->label_2->fontMetrics().averageCharWidth() * CREDITS_LINE_CHARS;
    ui->label_2->setMinimumSize(nWidth, ui->label_2->heightForWidth(nWidth));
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
