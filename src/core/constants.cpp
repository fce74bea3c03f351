/*
 * Holds the process-wide endpoints, built on first use with the built-in values and replaced
 * whole.
 */
#include "core/constants.h"

namespace vesperly {
namespace {
Endpoints& mutable_endpoints() {
  static Endpoints e;
  return e;
}
}  // namespace

const Endpoints& endpoints() { return mutable_endpoints(); }
void replace_endpoints_for_tests(Endpoints e) { mutable_endpoints() = std::move(e); }

}  // namespace vesperly
