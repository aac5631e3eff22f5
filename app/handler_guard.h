#pragma once
// Every event handler runs through Guarded: what escapes the handler ends it and goes
// to the standard error report, so that no exception ever crosses Qt's event loop.
#include <exception>

#include "app/error_report.h"
#include "platform/errors.h"

namespace marovia {

// Runs body; returns true when it completed, false when it failed (the failure has
// then been reported, or swallowed for a silent abort).
template <class F>
bool Guarded(F&& body) noexcept {
  try {
    body();
    return true;
  } catch (const ESilentAbort&) {
  } catch (const std::exception& e) {
    ShowErrorReport(e.what());
  } catch (...) {
    ShowErrorReport({});
  }
  return false;
}

}  // namespace marovia
