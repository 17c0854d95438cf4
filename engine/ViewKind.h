#pragma once
// View kinds: the number by which a module names the form that shows it
// (GetViewKind). The shell maps each kind to its form class; 9 names no form,
// since no module has that kind.
enum ViewKind : int {
    kViewTechno = 0,        // CTechnoView
    kViewListenMaster = 1,  // CListenMasterView
    kViewListen = 2,        // CListenView (one accepted connection)
    kViewInt = 3,           // CIntView
    kViewReal = 4,          // CRealView
    kViewDig512 = 5,        // CDig512View
    kViewVipReal = 6,       // CVipRealView
    kViewEthernet = 7,      // CEthernetView
    kViewS21Master = 8,     // CS21MasterView
    kViewNone = 9,          // no form: no module has this kind
    kViewEthernetIpUdp = 10, // CEthernetIpUdpView
    kViewReceive = 11,      // CReceiveView
    kViewEgd = 12,          // CEgdView
    kViewGcom = 13,         // CGcomView
    kViewGeneric = 14,      // CGenericView
};

inline constexpr int kViewKindCount = 15;

// True for 0..14.
constexpr bool IsViewKind(int n) { return n >= 0 && n < kViewKindCount; }
