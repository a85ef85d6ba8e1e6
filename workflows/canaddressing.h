#pragma once

class ZelkInterface;

// Addresses one device at a time by switching the command set's CAN target while the session ignores
// the change (so that it does not hand shake with the new target), and puts the previous target back
// on restore() or, on any early return, when the object goes out of scope.
class CanAddressing
{
public:
    explicit CanAddressing(ZelkInterface *zelk);
    ~CanAddressing();
    CanAddressing(const CanAddressing &) = delete;
    CanAddressing &operator=(const CanAddressing &) = delete;

    // Sends to CAN id `canId` from now on; -1 is the directly connected device.
    void target(int canId);
    // The temporary override of the session (used by the CAN scan and the per-id version requests)
    // clears the ignore flag when it ends; this sets it again while this object holds the target.
    void reassert();
    // The saved target again, and the session follows target changes again. Idempotent.
    void restore();

private:
    ZelkInterface *m_zelk;
    bool m_savedSendCan;
    int m_savedCanId;
    bool m_active = true;
};
