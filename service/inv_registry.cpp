/*
 * Keeps a table of interface descriptions keyed by name, guarded by one mutex and reached through
 * one process-wide instance, and builds an operation's SOAP action from its interface's default.
 * Descriptions are held as pointers to const, and changing a default SOAP action swaps in an
 * altered copy, so a description already returned never changes.
 */
#include "service/inv_registry.h"

namespace marovia {

std::string SOAPActionOf(const InterfaceInfo& intf, int methodIndex) {
  static constexpr std::string_view kPlaceholder = "%operationName%";
  std::string action = intf.SOAPAction;
  // An out-of-range index, such as -1, returns the default action unchanged, placeholder included.
  if (methodIndex < 0 || static_cast<std::size_t>(methodIndex) >= intf.Methods.size()) return action;
  const auto at = action.find(kPlaceholder);
  if (at != std::string::npos) {
    // Only the first placeholder is replaced: "urn:x#%operationName%" with method "GetNewsList"
    // gives "urn:x#GetNewsList".
    action.replace(at, kPlaceholder.size(), intf.Methods[static_cast<std::size_t>(methodIndex)].Name);
  }
  return action;
}

bool TInvokableClassRegistry::RegisterInterface(InterfaceInfo info) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The key is copied before info is moved, so the move cannot empty the name before it is used as
  // the key.
  std::string name = info.Name;
  if (m_interfaces.count(name) != 0) return false;
  m_interfaces.emplace(std::move(name), std::make_shared<const InterfaceInfo>(std::move(info)));
  return true;
}

void TInvokableClassRegistry::RegisterDefaultSOAPAction(std::string_view intfName, std::string action) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_interfaces.find(std::string(intfName));
  if (it == m_interfaces.end()) return;
  // Entries handed out stay as they were: replace, never modify in place.
  auto updated = std::make_shared<InterfaceInfo>(*it->second);
  updated->SOAPAction = std::move(action);
  it->second = std::move(updated);
}

std::shared_ptr<const InterfaceInfo> TInvokableClassRegistry::GetInterfaceInfo(
    std::string_view intfName) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_interfaces.find(std::string(intfName));
  return it == m_interfaces.end() ? nullptr : it->second;
}

bool TInvokableClassRegistry::HasInterface(std::string_view intfName) const {
  return GetInterfaceInfo(intfName) != nullptr;
}

TInvokableClassRegistry& InvRegistry() {
  // A function-local static is built on first call, and C++ makes that first construction
  // thread-safe.
  static TInvokableClassRegistry registry;
  return registry;
}

}  // namespace marovia
