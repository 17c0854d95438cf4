#pragma once
// CReceiveView (view kind 11, form 183): the TCP receiver (peer address and
// port) and the UDP receiver (port only), with Connect/Reconnect and the
// receive buffer with its controls (CReceiveBufferForm). Its button never
// stops the module: it commits the form and connects (or binds) when the
// module is not connected.
#include "views/ReceiveBufferForm.h"

class CReceiveView : public CReceiveBufferForm {
    Q_OBJECT
public:
    explicit CReceiveView(QWidget* parent = nullptr);

    void OnStartStop() override;

protected:
    // Connect and Reconnect take the form.
    bool StartStopCommits() const override { return true; }
    void LoadForm() override;
    // "Reconnect" while connected, else "Connect".
    QString StartStopCaption() const override;
    // A UDP receiver binds its port (0: the system picks one); a TCP
    // receiver connects to its peer's.
    int LowestPort() const override;
};
