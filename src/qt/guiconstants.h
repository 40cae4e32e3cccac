// Constants the GUI's widgets share. Plain values; no state.
#ifndef OSTRINE_QT_GUICONSTANTS_H
#define OSTRINE_QT_GUICONSTANTS_H

// The style sheet of an input field marked invalid.
#define STYLE_INVALID "background:#FF8080"

#endif // OSTRINE_QT_GUICONSTANTS_H
