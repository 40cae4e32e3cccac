// A widget-to-model mapper that also tells when the user changed any mapped widget (the options
// dialog enables its Apply button on it). No state of its own; GUI thread only.
#ifndef OSTRINE_QT_MONITOREDDATAMAPPER_H
#define OSTRINE_QT_MONITOREDDATAMAPPER_H

#include <QDataWidgetMapper>

class QWidget;

class MonitoredDataMapper : public QDataWidgetMapper
{
    Q_OBJECT

public:
    explicit MonitoredDataMapper(QObject* parent);

    // Maps as the toolkit's mapper does, then watches the widget's user property: its notify
    // signal raises viewModified(). A widget without one is mapped but not watched.
    void addMapping(QWidget* widget, int section);
    void addMapping(QWidget* widget, int section, const QByteArray& propertyName);

signals:
    void viewModified();

private:
    void addChangeMonitor(QWidget* widget);
};

#endif // OSTRINE_QT_MONITOREDDATAMAPPER_H
