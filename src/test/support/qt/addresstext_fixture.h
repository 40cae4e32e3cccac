// Fixture-key addresses as the GUI's widgets and models hold them (QString). No state.
#ifndef OSTRINE_TEST_SUPPORT_QT_ADDRESSTEXT_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_ADDRESSTEXT_FIXTURE_H

#include "test/support/core/keys_fixture.h"

#include <QString>

// The address text of fixture key nKey on the network fTestNet selects now.
inline QString FixtureAddressText(int nKey)
{
    return QString::fromStdString(FixtureAddress(nKey));
}

#endif // OSTRINE_TEST_SUPPORT_QT_ADDRESSTEXT_FIXTURE_H
