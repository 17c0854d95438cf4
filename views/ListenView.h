#pragma once
// CListenView (view kind 2, form 176): one connection accepted by a TCP
// listener: the peer's address and port, Disconnect, and the connection's
// receive buffer with its controls (CReceiveBufferForm).
#include "views/ReceiveBufferForm.h"

class CListenView : public CReceiveBufferForm {
    Q_OBJECT
public:
    explicit CListenView(QWidget* parent = nullptr);

    // "Disconnect": the connection ends and is deleted; its node leaves the
    // tree, which replaces this form. The form lets go of it first.
    void OnStartStop() override;

protected:
    // Disconnect takes nothing from the form.
    bool StartStopCommits() const override { return false; }
    QString StartStopCaption() const override { return QStringLiteral("Disconnect"); }
};
