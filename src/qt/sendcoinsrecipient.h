// One payment as the GUI passes it around: the address text, the label for the address book and
// the amount. A plain value; the payment URIs produce it and the send pages consume it.
#ifndef OSTRINE_QT_SENDCOINSRECIPIENT_H
#define OSTRINE_QT_SENDCOINSRECIPIENT_H

#include <QString>

struct SendCoinsRecipient {
    QString address;
    QString label;
    qint64 amount = 0; // base units
};

#endif // OSTRINE_QT_SENDCOINSRECIPIENT_H
