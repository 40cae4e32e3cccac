#include "qt/talvaneaddressvalidator.h"

namespace {

// Base58: digits 1-9 and the letters but capital I, capital O and small l.
bool IsBase58Char(QChar ch)
{
    const ushort c = ch.unicode();
    return (c >= '1' && c <= '9') || (c >= 'a' && c <= 'z' && c != 'l') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O');
}

// Zero width space and zero width no-break space are format characters, not spaces, to the
// toolkit, so they are named here; pasted addresses often carry them.
bool IsRemovable(QChar ch)
{
    return ch.isSpace() || ch.unicode() == 0x200B || ch.unicode() == 0xFEFF;
}

} // namespace

TalvaneAddressValidator::TalvaneAddressValidator(QObject* parent) : QValidator(parent)
{
}

QValidator::State TalvaneAddressValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    for (int idx = 0; idx < input.size();) {
        if (IsRemovable(input.at(idx)))
            input.remove(idx, 1);
        else
            ++idx;
    }
    if (input.isEmpty())
        return QValidator::Intermediate;
    for (const QChar ch : qAsConst(input)) {
        if (!IsBase58Char(ch))
            return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}
