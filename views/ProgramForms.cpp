// The forms this build has, by view kind. One row per form; a kind that is
// not listed shows the shell's plain read-only form.
#include "views/FormRegistry.h"

#include <vector>

namespace {

const std::vector<FormRow> kForms = {
};

} // namespace

std::span<const FormRow> ProgramForms() { return kForms; }
