#pragma once
// The raw-frame forms of a test program list these adapters, never this
// machine's: the machine's links come and go while other programs run (the
// raw-frame tests make and remove their own), so two looks at one form
// could differ, and a form under test must never offer a real interface to
// send on. Neither name exists, so a start through a form reaches no wire.
// Included by the support headers of the form and shell tests: the source
// is set before main() runs.
#include "views/AdapterList.h"

#include <vector>

namespace wbtest {

inline const std::vector<CAdapter>& TestAdapters()
{
    static const std::vector<CAdapter> adapters = {
        {"wbtest0 (02:00:00:00:00:01)", "wbtest0"},
        {"wbtest1 (02:00:00:00:00:02)", "wbtest1"},
    };
    return adapters;
}

inline const bool kFormsListTestAdapters = [] {
    CAdapterList::SetSource([](std::vector<CAdapter>& list) {
        list.insert(list.end(), TestAdapters().begin(), TestAdapters().end());
    });
    return true;
}();

} // namespace wbtest
