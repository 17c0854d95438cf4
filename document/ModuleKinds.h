#pragma once
// The one table of module kinds: for every module type id, the category the
// tree adds it to, the form that shows it, the picture of its new tree node,
// the class built for it and the Modules menu entries that add it. The
// factory, the Modules menus and every category check read it; a new kind
// of module is one row in document/ModuleKinds.cpp.
#include "engine/Module.h"
#include "engine/ViewKind.h"

#include <array>
#include <span>
#include <vector>

class CInterface;

// The document's ten categories, in their fixed order.
enum CategoryIndex : int {
    kCategoryMisc = 0,
    kCategoryVip = 1,
    kCategoryModBus = 2,
    kCategoryKorvasel = 3,
    kCategorySisteam = 4,
    kCategoryEthernet = 5, // raw Ethernet: shown only with raw packet access
    kCategoryS21 = 6,
    kCategoryEthernetIp = 7,
    kCategoryEgd = 8,
    kCategoryGcom = 9,
};

// Tree pictures of module nodes.
inline constexpr int kPictureConnected = 0;    // yellow plug; every accepted connection
inline constexpr int kPictureNotConnected = 1; // red plug

// One Modules menu entry that adds a module: command id, caption, and the
// value count set on the new module (0 keeps the constructor's).
struct AddEntry {
    int nId = 0; // 0: no entry
    const char* caption = nullptr;
    int nValueCount = 0;
};

struct ModuleKind {
    int nType;                       // module type id, as stored in the file
    int nCategory;                   // CategoryIndex of the category that holds it
    ViewKind viewKind;               // the form that shows it (= its GetViewKind)
    int nPicture;                    // tree picture of its node when inserted
    CModule* (*create)(CInterface*); // constructs the class with its owner; null: no category builds it
    std::array<AddEntry, 3> add;     // its entries in the Modules menu, in menu order
    bool bSeparatorBefore = false;   // a separator comes before its entries in the menu
};

// All kinds in the order of the Modules menu (categories in order, each
// category's entries as the menu lists them).
std::span<const ModuleKind> ModuleKinds();
// The kinds that a category builds (all but the accepted connection).
std::span<const ModuleKind> BuildableKinds();
// The kind of a type id, or null for a number that names no module (13,
// above 23).
const ModuleKind* FindModuleKind(unsigned nType);
// The kind of a type id that a category builds (a constructor in the table),
// or null: 11 (connections are made by their listener only), 13, above 23.
const ModuleKind* FindBuildableKind(unsigned nType);
// The category index of a type id, or -1.
int CategoryForType(unsigned nType);

// One add command of the Modules menu, flattened from the table.
struct AddCommand {
    int nId;
    int nCategory;
    unsigned nType;
    int nValueCount;
    const char* caption;
};
// Every add command, in menu order.
const std::vector<AddCommand>& AddCommands();
// The add command of a menu id, or null for an id that no entry carries (the
// one unused id of the add range, and every id outside it).
const AddCommand* FindAddCommand(int nId);
