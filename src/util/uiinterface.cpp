/*
 * Defines the shared signal object and translation with a fallback.
 */
#include "util/uiinterface.h"

CClientUIInterface uiInterface;

std::string _(const char* psz)
{
    boost::optional<std::string> rv = uiInterface.Translate(psz);
    // Only an unset optional falls back; an empty translation is returned.
    return rv ? *rv : psz;
}
