// The validator of every address input field: strips blanks and zero-width characters from
// typed or pasted text and refuses characters that cannot occur in a Base58 address. Whether the
// text is a valid address is decided elsewhere. No state; GUI thread only.
#ifndef OSTRINE_QT_TALVANEADDRESSVALIDATOR_H
#define OSTRINE_QT_TALVANEADDRESSVALIDATOR_H

#include <QValidator>

class TalvaneAddressValidator : public QValidator
{
    Q_OBJECT

public:
    explicit TalvaneAddressValidator(QObject* parent);

    // Cleans input in place; Intermediate when nothing is left, Invalid when a character outside
    // the Base58 alphabet remains, else Acceptable. pos is not changed.
    State validate(QString& input, int& pos) const override;
};

#endif // OSTRINE_QT_TALVANEADDRESSVALIDATOR_H
