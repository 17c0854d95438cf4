// The program's form table: every view kind a module has has one form, and
// the form made for each module type is its kind's class, showing the module.
#include "FormTestSupport.h"
#include "document/ModuleKinds.h"
#include "views/Dig512View.h"
#include "views/EgdView.h"
#include "views/EthernetIpUdpView.h"
#include "views/EthernetView.h"
#include "views/GcomView.h"
#include "views/GenericView.h"
#include "views/IntView.h"
#include "views/ListenMasterView.h"
#include "views/RealView.h"
#include "views/ReceiveView.h"
#include "views/S21MasterView.h"
#include "views/TechnoView.h"
#include "views/VipRealView.h"

#include <algorithm>
#include <map>
#include <typeindex>

using namespace wbtest;

namespace {

long RowsOf(ViewKind kind)
{
    const auto forms = ProgramForms();
    return std::count_if(forms.begin(), forms.end(), [kind](const FormRow& r) { return r.kind == kind && r.make; });
}

} // namespace

TEST(FormTable, EveryViewKindAModuleHasHasItsForm)
{
    // Every module type, the accepted connection too, names a kind with
    // exactly one form; the kind no module has has none.
    for (const ModuleKind& kind : ModuleKinds())
        EXPECT_EQ(RowsOf(kind.viewKind), 1) << "type " << kind.nType << ", view kind " << kind.viewKind;
    EXPECT_EQ(RowsOf(kViewNone), 0);

    // The form of each type a category builds. (The connection's form is
    // made for a real connection in the receiving forms' tests.)
    const std::map<ViewKind, std::type_index> classes = {
        {kViewTechno, typeid(CTechnoView)},
        {kViewListenMaster, typeid(CListenMasterView)},
        {kViewInt, typeid(CIntView)},
        {kViewReal, typeid(CRealView)},
        {kViewDig512, typeid(CDig512View)},
        {kViewVipReal, typeid(CVipRealView)},
        {kViewEthernet, typeid(CEthernetView)},
        {kViewS21Master, typeid(CS21MasterView)},
        {kViewEthernetIpUdp, typeid(CEthernetIpUdpView)},
        {kViewReceive, typeid(CReceiveView)},
        {kViewEgd, typeid(CEgdView)},
        {kViewGcom, typeid(CGcomView)},
        {kViewGeneric, typeid(CGenericView)},
    };
    for (const ModuleKind& kind : BuildableKinds()) {
        SCOPED_TRACE(kind.nType);
        ModuleAndForm mf(kind.nType);
        ASSERT_NE(mf.module, nullptr);
        ASSERT_NE(mf.form, nullptr);
        const CModuleView& form = *mf.form;
        ASSERT_EQ(classes.count(kind.viewKind), 1u) << "view kind " << kind.viewKind;
        EXPECT_EQ(std::type_index(typeid(form)), classes.at(kind.viewKind));
        EXPECT_EQ(form.GetModule(), mf.module.get());
    }
}
