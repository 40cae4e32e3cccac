// The outcome of a validation step: valid, invalid (with a misbehaviour score charged to the
// peer that sent the data) or error (a local failure such as a full disk). A plain value owned
// by one caller.
#ifndef OSTRINE_NODE_VALIDATIONSTATE_H
#define OSTRINE_NODE_VALIDATIONSTATE_H

class CValidationState
{
private:
    enum mode_state {
        MODE_VALID = 0,
        MODE_INVALID = 1,
        MODE_ERROR = 2,
    } mode;
    int nDoS;

public:
    CValidationState() : mode(MODE_VALID), nDoS(0) {}

    // Unless in error mode: add nDoSIn to the score and become invalid. Returns ret.
    bool DoS(int nDoSIn, bool ret = false)
    {
        if (mode == MODE_ERROR)
            return ret;
        nDoS += nDoSIn;
        mode = MODE_INVALID;
        return ret;
    }
    bool Invalid(bool ret = false) { return DoS(0, ret); }
    bool Error()
    {
        mode = MODE_ERROR;
        return false;
    }

    bool IsValid() const { return mode == MODE_VALID; }
    bool IsInvalid() const { return mode == MODE_INVALID; }
    bool IsError() const { return mode == MODE_ERROR; }
    bool IsInvalid(int& nDoSOut) const
    {
        if (IsInvalid()) {
            nDoSOut = nDoS;
            return true;
        }
        return false;
    }
    int GetDoS() const { return nDoS; }
};

#endif // OSTRINE_NODE_VALIDATIONSTATE_H
