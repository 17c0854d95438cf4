// The module forms: switching the right-hand form between 1,000 modules as
// the tree does (commit the old form, make the new one, lay it out and paint
// it), the raw Ethernet form with its adapter list on its own, and one
// 100 ms refresh of the larger forms in Static and Ramp mode.
//
// Run: QT_QPA_PLATFORM=offscreen ./build/bench/forms/bench_forms
#include "bench/BenchSupport.h"
#include "app/MainFrame.h"
#include "document/ModuleKinds.h"
#include "engine/Module.h"
#include "views/BaseView.h"
#include "views/FormRegistry.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

namespace {

// Summed over the switches: commit and making the form; the events after it
// (layout, paint, deleting the old form).
double g_parts[2] = {};

struct Figures {
    double median, p95, max;
};

Figures Summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 95 / 100], v.back()};
}

void Print(const char* what, const Figures& f, double budget)
{
    std::printf("%-44s median %7.3f ms  p95 %7.3f ms  max %7.3f ms  (budget %.0f ms) %s\n", what, f.median, f.p95, f.max,
                budget, f.p95 <= budget ? "ok" : "OVER");
}

void Settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Switches the frame's form through `modules` in order; the time of each
// switch: commit, new form, layout and paint.
std::vector<double> Switch(CMainFrame& frame, const std::vector<ModulePtr>& modules)
{
    std::vector<double> times;
    for (const ModulePtr& m : modules) {
        const double t0 = NowMs();
        if (CBaseView* shown = frame.GetRightBaseView())
            shown->UpdateModule();
        frame.ShowModuleView(m.get());
        const double t1 = NowMs();
        Settle();
        times.push_back(NowMs() - t0);
        g_parts[0] += t1 - t0;
        g_parts[1] += NowMs() - t1;
    }
    return times;
}

std::vector<ModulePtr> Make(const std::vector<int>& types, int count)
{
    std::vector<ModulePtr> modules;
    for (int i = 0; i < count; ++i) {
        ModulePtr m(FindBuildableKind(unsigned(types[size_t(i) % types.size()]))->create(nullptr));
        m->m_strHost = "127.0.0.1";
        m->m_bUserValues = i % 2;
        modules.push_back(std::move(m));
    }
    return modules;
}

// One refresh of a form, `n` times, in the given mode; in Ramp mode the
// module's values change between refreshes, so every edit is rewritten.
Figures Refresh(int type, bool bStatic, int n)
{
    ModulePtr m(FindBuildableKind(unsigned(type))->create(nullptr));
    m->m_bUserValues = bStatic ? 1 : 0;
    CBaseView* form = CreateProgramForm(m.get(), nullptr);
    form->Widget()->show();
    Settle();
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        if (!bStatic)
            for (int s = 0; s < kValueSlots; ++s)
                m->SetRealValue(s, float(i + s)); // integers and reals alike change
        const double t0 = NowMs();
        form->UpdateControls();
        times.push_back(NowMs() - t0);
    }
    delete form->Widget();
    return Summarise(times);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    QApplication::setFont(font);

    CMainFrame frame(QStringLiteral("bench"), true);
    frame.SetViewFactory(&CreateProgramForm);
    frame.resize(1200, 900);
    frame.show();
    Settle();

    const std::vector<int> sending = {kTypeTechno,       kTypeVipInt,       kTypeVipReal,      kTypeModBusInt,
                                      kTypeModBusReal,   kTypeModBusDig512, kTypeKorvaselReal, kTypeSisteamInt,
                                      kTypeSisteamReal,  kTypeUdpSend,      kTypeEgd,          kTypeGCom,
                                      kTypeVipGeneric,   kTypeModbusGeneric, kTypeVipUdpGeneric, kTypeVipUdpInt,
                                      kTypeVipUdpReal};
    const int kModules = 1000;
    std::printf("Form switches over %d modules (commit, new form, layout, paint):\n", kModules);
    {
        const std::vector<ModulePtr> mixed = Make(sending, kModules);
        Switch(frame, mixed); // warm-up: fonts, style, caches
        g_parts[0] = g_parts[1] = 0;
        Print("all sending kinds but raw Ethernet", Summarise(Switch(frame, mixed)), 30);
        std::printf("%-44s commit and new form %.3f ms, layout/paint/old form gone %.3f ms (means)\n", "",
                    g_parts[0] / kModules, g_parts[1] / kModules);
        frame.DeleteRightView(); // the form goes before its module
    }
    {
        const std::vector<ModulePtr> raw = Make({kTypeEthernet}, kModules);
        Print("raw Ethernet (adapter list each time)", Summarise(Switch(frame, raw)), 30);
        frame.DeleteRightView();
    }
    Settle();

    std::printf("\nMaking one form (construction and SetModule, no layout), 200 times:\n");
    for (int type : sending) {
        ModulePtr m(FindBuildableKind(unsigned(type))->create(nullptr));
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            const double t0 = NowMs();
            CBaseView* form = CreateProgramForm(m.get(), nullptr);
            times.push_back(NowMs() - t0);
            delete form->Widget();
        }
        const Figures f = Summarise(times);
        std::printf("  type %2d: median %6.3f ms  p95 %6.3f ms\n", type, f.median, f.p95);
    }

    std::printf("\nOne 100 ms refresh (UpdateControls), 1000 times:\n");
    const struct {
        const char* name;
        int type;
    } forms[] = {
        {"integer (40 edits)", kTypeVipInt},         {"real (32 + 8 edits)", kTypeModBusReal},
        {"Dig512 (32 digit edits)", kTypeModBusDig512}, {"generic (32 typed fields)", kTypeVipGeneric},
        {"raw Ethernet (32 typed fields)", kTypeEthernet},
    };
    for (const auto& f : forms) {
        for (bool bStatic : {true, false}) {
            char what[96];
            std::snprintf(what, sizeof what, "%s, %s", f.name, bStatic ? "Static" : "Ramp");
            Print(what, Refresh(f.type, bStatic, 1000), 2);
        }
    }
    Print("Technostring (text unchanged)", Refresh(kTypeTechno, false, 1000), 2);
    std::printf("\npeak RSS %ld kB\n", StatusKb("VmHWM:"));
    return 0;
}
