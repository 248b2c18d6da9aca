// Entry points of the tree builder for callers inside the html module (the public functions
// and the conformance runner, which also needs fragments in SVG and MathML contexts).
#pragma once

#include <string_view>

#include "html/html.h"

namespace quenby::html::detail {

// The fragment parsing algorithm with a context element of any namespace; name is the
// context's tag name in the case the tree holds it ("foreignObject").
Document parseFragmentIn(std::string_view input, Namespace contextNamespace,
                         std::string_view contextName, bool scripting);

}  // namespace quenby::html::detail
