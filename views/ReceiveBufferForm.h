#pragma once
// CReceiveBufferForm: what the forms of the receiving modules share (the
// accepted connection's and the TCP/UDP receiver's): the receive buffer in
// the hex editor, live or frozen, and the "Buffer control" group with the
// byte count, the buffer's size and overwrite mode, Freeze/Run and the dump
// file button. The name of the dump file being written is offered to the
// frame's status pane 1 (RecordingText, RecordingTextChanged).
//
// Recording follows the module: the dump button offers "Stop dump" while the
// user records, also while a receiver waits for the first byte of its next
// link to open the next file (the pane then says "Waiting for data to
// record"); stopping it then means no file opens.
#include "views/ModuleView.h"

#include <cstdint>

class CHexEditBase;
class CReceiveBuffer;

inline constexpr int IDC_BYTES_RECEIVED = 1015;
inline constexpr int IDC_HEX_BUFFER = 1109;
inline constexpr int IDC_FREEZE = 1111;
inline constexpr int IDC_OVERWRITE = 1112;
inline constexpr int IDC_BUFFER_SIZE = 1113;
inline constexpr int IDC_APPLY_BUFFER = 1114;
inline constexpr int IDC_DUMP = 1116;

class CReceiveBufferForm : public CModuleView {
    Q_OBJECT
public:
    CReceiveBufferForm(int nFormId, const Common& common, QWidget* parent);

    // "Apply": the buffer size and the overwrite mode.
    void OnBnClickedApply();
    // "Freeze" / "Run": a snapshot of the buffer, or the live buffer again.
    void OnBnClickedFreeze();
    // "Start dump" / "Stop dump".
    void OnBnClickedStartDump();

    // What status pane 1 shows for this form: the dump file being written,
    // "Waiting for data to record" or "Not recording".
    QString RecordingText() const { return m_recordingText; }
    CHexEditBase* HexEdit() const { return m_hexEdit; }

    // Also lets go of the module's buffer, which may go with the module.
    void Detach() override;

signals:
    void RecordingTextChanged(const QString& text);

protected:
    void LoadForm() override;
    bool CommitForm() override;
    void RefreshForm() override;

    CReceiveBuffer* Buffer() const { return m_pModule ? m_pBuffer : nullptr; }

private:
    void ShowBuffer(bool bRedraw);
    void ShowDumpState();

    CHexEditBase* m_hexEdit = nullptr;
    CReceiveBuffer* m_pBuffer = nullptr;
    bool m_bShowsLiveBuffer = false; // the editor points into the module's buffer
    uint64_t m_nShownReceived = 0;   // the byte count at the last refresh
    QString m_recordingText;
};
