// How a call of the C interface fails: the thread's last error is filled in
// and the status returned; one guard per exported function turns anything
// thrown below it into a status, so that no exception crosses the interface.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plughost.h"
#include "plugin_loader.h"

namespace plughost::capi {

// Where a failure comes from: the plugin and its entry point and result code
// (or the library's own reason word), each empty when it does not apply.
struct Origin {
  std::string_view plugin;
  std::string_view call;
  std::string_view code;
};

// Records the failure as this thread's last error; returns status.
plughost_status fail(plughost_status status, std::string_view message, Origin origin = {});

template <class F>
plughost_status guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(PLUGHOST_OUT_OF_MEMORY, "out of memory");
  } catch (const StackImbalance& e) {
    return fail(PLUGHOST_FORMAT_ERROR, e.what(), {"", "", "StackImbalance"});
  } catch (const std::exception& e) {
    return fail(PLUGHOST_INTERNAL_ERROR, e.what());
  } catch (...) {
    return fail(PLUGHOST_INTERNAL_ERROR, "an unknown exception");
  }
}

}  // namespace plughost::capi
