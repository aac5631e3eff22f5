#pragma once
// Every event handler runs through guarded: what escapes the handler ends it and goes
// to the standard error report, so that no exception ever crosses Qt's event loop.
#include <exception>

#include "core/errors.h"
#include "runtime/error_report.h"

namespace marovia {

// Runs body; returns true when it completed, false when it failed (the failure has
// then been reported, or swallowed for a silent abort).
template <class F>
bool guarded(F&& body) noexcept {
  try {
    body();
    return true;
  } catch (const ESilentAbort&) {
  } catch (const std::exception& e) {
    showErrorReport(e.what());
  } catch (...) {
    showErrorReport({});
  }
  return false;
}

}  // namespace marovia
