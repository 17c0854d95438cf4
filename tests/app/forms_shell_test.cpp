// The module forms in the shell: the program's form table shows them, the
// tree's 100 ms timer refreshes them (in Static mode every fourth tick takes
// what was typed), a commit that changes a module marks the document, and
// what a commit refuses is told in a message box.
#include "ShellTestSupport.h"
#include "views/FormRegistry.h"
#include "views/IntView.h"
#include "views/ModuleView.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>

using namespace shelltest;

namespace {

struct FormShell : Shell {
    FormShell() : Shell(true, kRealModules) { frame()->SetViewFactory(&CreateProgramForm); }
    CModuleView* form() const { return dynamic_cast<CModuleView*>(frame()->GetRightBaseView()); }
    void type(int id, const QString& text) const { qobject_cast<QLineEdit*>(form()->Item(id))->setText(text); }
    void click(int id) const { qobject_cast<QAbstractButton*>(form()->Item(id))->click(); }
};

constexpr int kAddVipInteger = 2149;

} // namespace

TEST(FormsInTheShell, StaticValuesAreTakenEveryFourthTick)
{
    FormShell s;
    CModule* m = s.add(kAddVipInteger);
    ASSERT_NE(dynamic_cast<CIntView*>(s.form()), nullptr);
    s.click(IDC_STATIC);
    s.type(IDC_VALUE0 + 5, QStringLiteral("1234"));
    s.tree()->RefreshForm();
    EXPECT_EQ(m->GetIntValue(5), 1234);
    s.type(IDC_VALUE0 + 5, QStringLiteral("99"));
    for (int tick = 0; tick < 3; ++tick) {
        s.tree()->RefreshForm();
        EXPECT_EQ(m->GetIntValue(5), 1234) << tick;
    }
    s.tree()->RefreshForm();
    EXPECT_EQ(m->GetIntValue(5), 99);

    // Ramp: every tick shows what the module holds.
    s.click(IDC_RAMP);
    m->SetIntValue(5, 7);
    s.tree()->RefreshForm();
    EXPECT_EQ(s.form()->ItemText(IDC_VALUE0 + 5), QStringLiteral("7"));
    m->SetError("seen");
    s.tree()->RefreshForm();
    EXPECT_EQ(s.form()->ItemText(IDC_ERROR), QStringLiteral("seen"));
}

TEST(FormsInTheShell, ACommitThatChangesTheModuleMarksTheDocument)
{
    FormShell s;
    s.add(kAddVipInteger);
    s.doc->SetModifiedFlag(false);
    s.form()->Commit(); // nothing typed
    EXPECT_FALSE(s.doc->IsModified());
    s.type(IDC_PERIOD, QStringLiteral("250"));
    s.click(IDC_STARTSTOP); // the start commits
    EXPECT_TRUE(s.doc->IsModified());
    s.click(IDC_STARTSTOP);
}

TEST(FormsInTheShell, ARefusedNumberIsToldInAMessageBoxAlsoWhenItsFormGoes)
{
    FormShell s;
    CModule* m = s.add(kAddVipInteger);
    const uint32_t port = m->m_nPort;
    BoxRecorder boxes;
    s.type(IDC_PERIOD, QStringLiteral("0"));
    s.click(IDC_STARTSTOP);
    EXPECT_FALSE(m->m_bRunning);
    EXPECT_TRUE(boxes.texts.isEmpty()); // once the button's handler is done
    ASSERT_TRUE(wbtest::WaitFor([&] { return boxes.texts.size() == 1; }));
    EXPECT_EQ(boxes.texts.front(), QStringLiteral("Cycle [ms] must be a number between 1 and 2147483647."));

    // Another module selected: the form is committed and goes.
    s.type(IDC_PORT, QStringLiteral("0"));
    s.add(kAddVipInteger);
    ASSERT_TRUE(wbtest::WaitFor([&] { return boxes.texts.size() == 2; }));
    EXPECT_EQ(boxes.texts.back(), QStringLiteral("Port Nr must be a number between 1 and 65535."));
    EXPECT_EQ(m->m_nPort, port);
}
