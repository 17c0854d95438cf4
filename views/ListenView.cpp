#include "views/ListenView.h"

#include "engine/Module.h"

#include <QLineEdit>

CListenView::CListenView(QWidget* parent)
    : CReceiveBufferForm(176, Common{.showPeriod = false, .showNumber = false, .bodyGrows = true}, parent)
{
    for (int id : {IDC_HOST, IDC_PORT})
        static_cast<QLineEdit*>(Item(id))->setReadOnly(true);
}

void CListenView::OnStartStop()
{
    CModule* m = m_pModule;
    if (!m)
        return;
    // Nothing of the connection may be reached once Stop has run, also when
    // no tree replaces this form.
    Detach();
    m->Stop();
}
