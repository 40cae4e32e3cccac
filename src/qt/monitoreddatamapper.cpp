/*
 * Mapping is left to the toolkit's mapper, and the widget's change signal is then tied to
 * viewModified() through the meta-object, so no widget class has to be known here.
 */
#include "qt/monitoreddatamapper.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <QWidget>

MonitoredDataMapper::MonitoredDataMapper(QObject* parent) : QDataWidgetMapper(parent)
{
}

void MonitoredDataMapper::addMapping(QWidget* widget, int section)
{
    QDataWidgetMapper::addMapping(widget, section);
    addChangeMonitor(widget);
}

void MonitoredDataMapper::addMapping(QWidget* widget, int section, const QByteArray& propertyName)
{
    QDataWidgetMapper::addMapping(widget, section, propertyName);
    addChangeMonitor(widget);
}

void MonitoredDataMapper::addChangeMonitor(QWidget* widget)
{
    const QMetaProperty prop = widget->metaObject()->userProperty();
    // The signal is found by its text: renaming it without this string would end the watching
    // silently.
    const int nSignal = metaObject()->indexOfSignal(QMetaObject::normalizedSignature("viewModified()").constData());
    if (prop.hasNotifySignal() && nSignal != -1)
        connect(widget, prop.notifySignal(), this, metaObject()->method(nSignal));
}
