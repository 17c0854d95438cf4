#pragma once
// Helpers for the form tests: a module of a type with its form, and the
// user's actions on the form by control id (typing, clicking, choosing).
#include "document/ModuleKinds.h"
#include "engine/Module.h"
#include "views/FormRegistry.h"
#include "views/ModuleView.h"
#include "TestAdapters.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Failures show texts as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace wbtest {

// A module of `type` (no category) and the program's form showing it; the
// form goes first.
struct ModuleAndForm {
    ModulePtr module;
    std::unique_ptr<CModuleView> form;

    explicit ModuleAndForm(int type, const std::function<void(CModule&)>& prepare = {})
    {
        const ModuleKind* kind = FindBuildableKind(unsigned(type));
        if (!kind)
            return;
        module.reset(kind->create(nullptr));
        if (prepare)
            prepare(*module);
        form.reset(dynamic_cast<CModuleView*>(CreateProgramForm(module.get(), nullptr)));
    }
    ~ModuleAndForm()
    {
        form.reset();
        module.reset();
    }
    CModuleView& view() const { return *form; }
};

inline void Type(CModuleView& v, int id, const QString& text)
{
    auto* e = qobject_cast<QLineEdit*>(v.Item(id));
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(v.Item(id)))
        e = spin->findChild<QLineEdit*>(); // typed into the spin box's own edit
    ASSERT_NE(e, nullptr) << "no edit " << id;
    e->setText(text);
}

// Types `text` over the whole text of an edit or a spin box key by key, as
// the user does: what the field refuses at the key does not get in.
inline void KeyIn(CModuleView& v, int id, const QString& text)
{
    QWidget* w = v.Item(id);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        spin->selectAll(); // the keys go to the spin box, which hands them to its edit
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    else
        FAIL() << "no edit " << id;
    QTest::keyClick(w, Qt::Key_Delete);
    QTest::keyClicks(w, text);
}

inline void Click(CModuleView& v, int id)
{
    auto* b = qobject_cast<QAbstractButton*>(v.Item(id));
    ASSERT_NE(b, nullptr) << "no button " << id;
    b->click();
}

// Chooses an entry of a drop-down list as the user does.
inline void Choose(CModuleView& v, int id, int index)
{
    auto* c = qobject_cast<QComboBox*>(v.Item(id));
    ASSERT_NE(c, nullptr) << "no list " << id;
    c->setCurrentIndex(index);
    emit c->activated(index);
}

// Types the address of a peer on 127.0.0.1 into the form (not committed yet).
inline void AimAtLoopback(CModuleView& v, uint16_t port)
{
    Type(v, IDC_HOST, QStringLiteral("127.0.0.1"));
    Type(v, IDC_PORT, QString::number(port));
}

inline bool Enabled(CModuleView& v, int id) { return v.Item(id) && v.Item(id)->isEnabled(); }

} // namespace wbtest
