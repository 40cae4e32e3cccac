// CSV export of any item model: a title row and one row per model row, every field quoted, for
// the address book's and the history's Export buttons. The writer owns its column layout and the
// file name; the model is not owned. GUI thread only.
#ifndef OSTRINE_QT_CSVMODELWRITER_H
#define OSTRINE_QT_CSVMODELWRITER_H

#include <QList>
#include <QObject>
#include <QString>

class QAbstractItemModel;
class QTextStream;

class CSVModelWriter : public QObject
{
    Q_OBJECT

public:
    explicit CSVModelWriter(const QString& filename, QObject* parent = nullptr);

    void setModel(const QAbstractItemModel* model);
    // Appends one output column: its title and the model column and role its values come from.
    void addColumn(const QString& title, int column, int role = Qt::EditRole);

    // Writes the file as UTF-8 without a byte-order mark, whatever the locale; true when it was
    // opened and closed without error. A cell that a spreadsheet would run as a formula gets a
    // leading "'" (see csvmodelwriter.cpp).
    bool write();

private:
    struct Column {
        QString title;
        int column;
        int role;
    };

    QString filename;
    const QAbstractItemModel* model = nullptr;
    QList<Column> columns;
};

#endif // OSTRINE_QT_CSVMODELWRITER_H
