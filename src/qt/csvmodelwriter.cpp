#include "qt/csvmodelwriter.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QVariant>

namespace {

// A cell beginning with one of these is taken as a formula by spreadsheet programs, so an
// exported label such as "=HYPERLINK(...)" would run when the file is opened.
bool StartsLikeFormula(const QString& value)
{
    if (value.isEmpty())
        return false;
    const QChar c = value.at(0);
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
           c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

bool IsPlainDecimal(const QString& value)
{
    static const QRegularExpression reNumber(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    return reNumber.match(value).hasMatch();
}

// The value in double quotes, each double quote doubled; a formula-like text that is not a
// plain number is kept as text by a leading "'" (so -1.50 stays a number).
void WriteValue(QTextStream& stream, QString value)
{
    if (StartsLikeFormula(value) && !IsPlainDecimal(value))
        value.prepend(QLatin1Char('\''));
    value.replace(QLatin1Char('"'), QLatin1String("\"\""));
    stream << '"' << value << '"';
}

void WriteSep(QTextStream& stream)
{
    stream << ',';
}

void WriteNewline(QTextStream& stream)
{
    stream << '\n';
}

} // namespace

CSVModelWriter::CSVModelWriter(const QString& filenameIn, QObject* parent) : QObject(parent), filename(filenameIn)
{
}

void CSVModelWriter::setModel(const QAbstractItemModel* modelIn)
{
    model = modelIn;
}

void CSVModelWriter::addColumn(const QString& title, int column, int role)
{
    columns.append(Column{title, column, role});
}

// A cell's text; a date-time in ISO 8601 to the second ("2014-05-13T12:34:56"), as the toolkit's
// own text of a QVariant would add milliseconds.
static QString CellText(const QVariant& value)
{
    if (value.type() == QVariant::DateTime)
        return value.toDateTime().toString(Qt::ISODate);
    return value.toString();
}

bool CSVModelWriter::write()
{
    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    // The locale's codec would turn every non-ASCII label into "?" under a C locale.
    out.setCodec("UTF-8");
    out.setGenerateByteOrderMark(false);

    for (int i = 0; i < columns.size(); ++i) {
        if (i != 0)
            WriteSep(out);
        WriteValue(out, columns[i].title);
    }
    WriteNewline(out);

    const int nRows = model ? model->rowCount(QModelIndex()) : 0;
    for (int row = 0; row < nRows; ++row) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i != 0)
                WriteSep(out);
            WriteValue(out, CellText(model->index(row, columns[i].column).data(columns[i].role)));
        }
        WriteNewline(out);
    }

    out.flush();
    file.close();
    return file.error() == QFile::NoError && out.status() == QTextStream::Ok;
}
