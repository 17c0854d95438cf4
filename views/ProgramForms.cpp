// The program's forms, by view kind: one row for every kind a module has.
#include "views/FormRegistry.h"

#include "views/Dig512View.h"
#include "views/EgdView.h"
#include "views/EthernetIpUdpView.h"
#include "views/EthernetView.h"
#include "views/GcomView.h"
#include "views/GenericView.h"
#include "views/IntView.h"
#include "views/ListenMasterView.h"
#include "views/ListenView.h"
#include "views/RealView.h"
#include "views/ReceiveView.h"
#include "views/S21MasterView.h"
#include "views/TechnoView.h"
#include "views/VipRealView.h"

#include <vector>

namespace {

// Each row pairs a view kind with MakeForm instantiated for that kind's view class, so the kind's
// form is built by exactly that class; a new view needs its header included above and its own row
// here.
const std::vector<FormRow> kForms = {
    {kViewTechno, &MakeForm<CTechnoView>},
    {kViewListenMaster, &MakeForm<CListenMasterView>},
    {kViewListen, &MakeForm<CListenView>},
    {kViewInt, &MakeForm<CIntView>},
    {kViewReal, &MakeForm<CRealView>},
    {kViewDig512, &MakeForm<CDig512View>},
    {kViewVipReal, &MakeForm<CVipRealView>},
    {kViewEthernet, &MakeForm<CEthernetView>},
    {kViewS21Master, &MakeForm<CS21MasterView>},
    {kViewEthernetIpUdp, &MakeForm<CEthernetIpUdpView>},
    {kViewReceive, &MakeForm<CReceiveView>},
    {kViewEgd, &MakeForm<CEgdView>},
    {kViewGcom, &MakeForm<CGcomView>},
    {kViewGeneric, &MakeForm<CGenericView>},
};

} // namespace

// The span views a static vector that lives as long as the program, so callers can keep it without
// copying the rows.
std::span<const FormRow> ProgramForms() { return kForms; }
