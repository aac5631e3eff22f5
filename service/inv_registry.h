#pragma once
// The process-wide registry of remotable interfaces: what an interface's operations
// look like on the wire (names, parameters, result, namespace, SOAP action). guarded
// by its own lock; entries are written at process start and only read afterwards.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace marovia {

// The scalar types of the contract.
enum class TypeKind { None, String, Int };

// One argument value of a call: text (UTF-8) or a signed 32-bit integer.
using Argument = std::variant<std::string, std::int32_t>;

struct ParamInfo {
  std::string Name;
  TypeKind Type = TypeKind::String;
  bool IsOut = false;
};

// An operation: its name, its parameters in order and its result type
// (TypeKind::None for an operation without result).
struct MethodInfo {
  std::string Name;
  std::vector<ParamInfo> Params;
  TypeKind Result = TypeKind::None;
};

// Invoke options registered with an interface; none for this system's contract, so
// its messages use RPC style with section 5 encoding.
enum class TIntfInvokeOption { ioDocument, ioLiteral };

struct InterfaceInfo {
  std::string Name;          // the port type, e.g. "UserLoginSoap"
  std::string Namespace;     // the service namespace URI
  std::string WSDLEncoding;  // recorded only
  std::string Doc;           // recorded only
  std::string ExtName;       // recorded only
  std::string SOAPAction;    // default SOAP action, with "%operationName%"
  bool Document = false;     // ioDocument registered
  bool Literal = false;      // ioLiteral registered
  std::vector<MethodInfo> Methods;  // in interface order
};

// The SOAP action of operation methodIndex: the interface's default SOAP action with
// its first "%operationName%" replaced by the operation's name.
std::string SOAPActionOf(const InterfaceInfo& intf, int methodIndex);

class TInvokableClassRegistry {
 public:
  // Registers an interface; returns false and changes nothing when one of that name
  // is registered already.
  bool RegisterInterface(InterfaceInfo info);
  // Sets the default SOAP action of a registered interface (ignored for an unknown one).
  void RegisterDefaultSOAPAction(std::string_view intfName, std::string action);
  // The registered description, or null. The description never changes once taken.
  std::shared_ptr<const InterfaceInfo> GetInterfaceInfo(std::string_view intfName) const;
  bool HasInterface(std::string_view intfName) const;

 private:
  mutable std::mutex m_lock;
  std::unordered_map<std::string, std::shared_ptr<const InterfaceInfo>> m_interfaces;
};

// The one registry of the process.
TInvokableClassRegistry& InvRegistry();

}  // namespace marovia
