#include "views/ReceiveBufferForm.h"

#include "controls/Dlu.h"
#include "controls/HexEdit.h"
#include "engine/Module.h"
#include "engine/ReceiveBuffer.h"
#include "views/FormText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// What the editor needs across: one whole row of 16 bytes with the widest
// address a buffer can have, the text column, its margins and frame and its
// vertical scroll bar. Anything wider is room to spare.
int HexRowWidth(CHexEditBase& hex)
{
    const QFontMetrics fm(hex.EditFont());
    hexedit::LayoutInput in;
    in.charWidth = fm.horizontalAdvance(QLatin1Char('0'));
    in.lineHeight = fm.height();
    in.showAddress = in.showAscii = in.showHeader = true;
    in.bytesPerRowSetting = 16;
    in.addressDigitsSetting = 4;
    in.length = CReceiveBuffer::kMaxBufferSize;
    const int margins = 2 * 5; // the multi-line inset
    return int(hexedit::ComputeLayout(in).totalWidth) + margins + 2 * hex.frameWidth() +
           hex.verticalScrollBar()->sizeHint().width();
}

} // namespace

CReceiveBufferForm::CReceiveBufferForm(int nFormId, const Common& common, QWidget* parent)
    : CModuleView(nFormId, common, parent)
{
    auto* row = new QHBoxLayout;
    m_hexEdit = Register(IDC_HEX_BUFFER, new CHexEditBase(this));
    // Its designed 385 dialog units across are more than a row needs: as
    // narrow as a row, the form keeps its buffer control in view beside a
    // tree widened by long captions.
    m_hexEdit->setMinimumSize(HexRowWidth(*m_hexEdit), DluToPx(385, 271, font()).height());
    m_hexEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(m_hexEdit, 1);

    auto* group = new QGroupBox(QStringLiteral("Buffer control"), this);
    auto* grid = new QGridLayout(group);
    auto* received = Register(IDC_BYTES_RECEIVED, new QLineEdit(group));
    received->setReadOnly(true);
    received->setAlignment(Qt::AlignRight);
    // Eleven digits (up to 99,999,999,999 bytes), and two more for the
    // edit's own margins and frame.
    received->setMinimumWidth(received->fontMetrics().horizontalAdvance(QString(13, u'0')));
    auto* size = Register(IDC_BUFFER_SIZE, new QLineEdit(group));
    size->setAlignment(Qt::AlignRight);
    LimitTyping(IDC_BUFFER_SIZE, CReceiveBuffer::kMinBufferSize, CReceiveBuffer::kMaxBufferSize);
    const std::pair<const char*, QWidget*> fields[] = {{"Bytes received :", received}, {"Buffer size :", size}};
    for (int r = 0; r < 2; ++r) {
        auto* label = new QLabel(QString::fromLatin1(fields[r].first), group);
        label->setBuddy(fields[r].second);
        grid->addWidget(label, r, 0);
        grid->addWidget(fields[r].second, r, 1);
    }
    grid->addWidget(new QLabel(QStringLiteral("bytes"), group), 1, 2);
    grid->addWidget(Register(IDC_OVERWRITE, new QCheckBox(QStringLiteral("Overwrite"), group)), 2, 1);
    auto* apply = Register(IDC_APPLY_BUFFER, new QPushButton(QStringLiteral("Apply"), group));
    auto* freeze = Register(IDC_FREEZE, new QPushButton(QStringLiteral("Freeze"), group));
    auto* dump = Register(IDC_DUMP, new QPushButton(QStringLiteral("Start dump"), group));
    grid->addWidget(apply, 3, 1);
    grid->addWidget(freeze, 4, 1);
    grid->addWidget(dump, 5, 1);
    grid->setRowStretch(6, 1);
    connect(apply, &QPushButton::clicked, this, [this] { OnBnClickedApply(); });
    connect(freeze, &QPushButton::clicked, this, [this] { OnBnClickedFreeze(); });
    connect(dump, &QPushButton::clicked, this, [this] { OnBnClickedStartDump(); });
    row->addWidget(group, 0);
    Body()->addLayout(row, 1);
    // The editor and the group side by side need more than the common form
    // size with most fonts: never less than that, so they never overlap.
    setMinimumSize(minimumSize().expandedTo(layout()->minimumSize()));
}

void CReceiveBufferForm::ShowBuffer(bool bRedraw)
{
    CReceiveBuffer* b = Buffer();
    if (!b)
        return;
    // Frozen: the editor's own copy, taken now; live: the buffer in place,
    // repainted on every refresh.
    m_bShowsLiveBuffer = !b->m_bFreeze;
    if (b->m_bFreeze)
        m_hexEdit->SetData(b->m_pBuffer.data(), b->m_nBufferSize, false);
    else
        m_hexEdit->SetDirectDataPtr(b->m_pBuffer.data(), b->m_nBufferSize, false);
    // The first four bytes stay marked whichever buffer is shown.
    m_hexEdit->SetHighlighted(0, 3, false, bRedraw);
}

void CReceiveBufferForm::ShowDumpState()
{
    CReceiveBuffer* b = Buffer();
    if (!b)
        return;
    const CReceiveBuffer::Recording state = b->RecordingState();
    SetDlgItemTextIfChanged(IDC_DUMP, state == CReceiveBuffer::Recording::Off ? QStringLiteral("Start dump")
                                                                              : QStringLiteral("Stop dump"));
    const QString text = state == CReceiveBuffer::Recording::Waiting ? QStringLiteral("Waiting for data to record")
                                                                     : QString::fromStdString(b->GetDumpName());
    if (text != m_recordingText) {
        m_recordingText = text;
        emit RecordingTextChanged(text);
    }
}

void CReceiveBufferForm::LoadForm()
{
    m_pBuffer = dynamic_cast<CReceiveBuffer*>(m_pModule);
    CReceiveBuffer* b = Buffer();
    if (!b)
        return;
    ShowBuffer(false);
    m_hexEdit->SetAddressSize(4, false);
    m_hexEdit->SetShowAddress(true, false);
    m_hexEdit->SetShowAscii(true, false);
    m_hexEdit->SetShowValueHeader(true, false);
    m_hexEdit->SetBytesPerRow(16, false, false);
    m_hexEdit->MakeVisible(0, 3, false);
    SetItemText(IDC_FREEZE, b->m_bFreeze ? QStringLiteral("Run") : QStringLiteral("Freeze"));
    static_cast<QCheckBox*>(Item(IDC_OVERWRITE))->setChecked(!b->m_bRing);
    SetItemInt(IDC_BUFFER_SIZE, b->m_nBufferSize);
    ShowDumpState();
}

void CReceiveBufferForm::RefreshForm()
{
    CReceiveBuffer* b = Buffer();
    if (!b)
        return;
    if (!b->m_bFreeze) {
        // Pointed at the buffer again should it have been replaced since;
        // repainted only when bytes came since the last refresh.
        if (!m_bShowsLiveBuffer || m_hexEdit->Data() != b->m_pBuffer.data() || m_hexEdit->Length() != b->m_nBufferSize)
            ShowBuffer(true);
        else if (b->m_nReceived != m_nShownReceived)
            m_hexEdit->viewport()->update();
    }
    m_nShownReceived = b->m_nReceived;
    SetDlgItemTextIfChanged(IDC_BYTES_RECEIVED, QString::number(b->m_nReceived));
    ShowDumpState();
}

bool CReceiveBufferForm::CommitForm()
{
    CReceiveBuffer* b = Buffer();
    if (!b)
        return false;
    // Refused as every other number: in the commit's one message, and the
    // size in force shown again.
    int64_t size;
    const bool sized = ReadNumber(IDC_BUFFER_SIZE, CReceiveBuffer::kMinBufferSize, CReceiveBuffer::kMaxBufferSize,
                                  b->m_nBufferSize, &size);
    const uint8_t ring = static_cast<QCheckBox*>(Item(IDC_OVERWRITE))->isChecked() ? 0 : 1;
    Write([this, b, sized, size, ring] {
        if (sized && size != b->m_nBufferSize && b->SetBufferSize(uint32_t(size)))
            ShowBuffer(true);
        b->m_bRing = ring;
    });
    return false;
}

void CReceiveBufferForm::OnBnClickedApply()
{
    // A command like the others, and the gate's commit is all it does: the
    // buffer's size and mode are taken with the rest of the form. Nothing
    // is left to do under the ticket, so it is let go at once.
    const CCommandGate::Ticket ticket = Gate().Enter();
}

void CReceiveBufferForm::OnBnClickedFreeze()
{
    CReceiveBuffer* b = Buffer();
    if (!b)
        return;
    b->m_bFreeze = b->m_bFreeze ? 0 : 1;
    SetItemText(IDC_FREEZE, b->m_bFreeze ? QStringLiteral("Run") : QStringLiteral("Freeze"));
    ShowBuffer(true);
}

void CReceiveBufferForm::OnBnClickedStartDump()
{
    CReceiveBuffer* b = Buffer();
    if (!b)
        return;
    if (b->RecordingState() != CReceiveBuffer::Recording::Off) {
        // Also a recording waiting for its next file: none opens now.
        b->m_bRecording = 0;
        b->StopDump();
    } else if (b->StartDump()) {
        b->m_bRecording = 1;
    } else {
        // The module keeps the reason as its last error too.
        const QString reason = wb::FromCp1252(m_pModule->GetError());
        emit Warning(QStringLiteral("The dump file could not be created.\n") + reason);
        // The connection may have ended while the box was open, and taken
        // this form off its module: ShowDumpState finds no buffer then.
    }
    ShowDumpState();
}

void CReceiveBufferForm::Detach()
{
    CModuleView::Detach();
    m_pBuffer = nullptr;
    if (m_bShowsLiveBuffer)
        m_hexEdit->SetData(nullptr, 0, true);
    m_bShowsLiveBuffer = false;
}
