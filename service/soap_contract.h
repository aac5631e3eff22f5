#pragma once
// The contract of the login service, as it goes on the wire: its four operations, each
// with its parameters in order and its result. Messages are RPC style with SOAP
// section 5 encoding; an operation's SOAP action is the service namespace followed by
// its name.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace marovia {

// The XML Schema types of the contract's values.
enum class XsdType { String, Int };

struct Parameter {
  std::string_view name;
  XsdType type;
};

struct Operation {
  std::string_view name;
  std::span<const Parameter> parameters;
  std::optional<XsdType> result;  // none for an operation without result
};

// One argument of a call, of its parameter's type: UTF-8 text (which the caller keeps for
// the length of the call) or a signed 32-bit integer.
using Argument = std::variant<std::string_view, std::int32_t>;

namespace contract_detail {
inline constexpr Parameter kUserLoginNow[] = {
    {"username", XsdType::String}, {"password", XsdType::String}, {"ip", XsdType::String}};
inline constexpr Parameter kUserExitNow[] = {{"username", XsdType::String}, {"ip", XsdType::String}};
inline constexpr Parameter kGetNewsList[] = {{"top", XsdType::Int}};
}  // namespace contract_detail

// The operations of the UserLoginSoap port type, in its order.
inline constexpr std::array<Operation, 4> kUserLoginOperations{{
    {"UserLoginNow", contract_detail::kUserLoginNow, XsdType::String},
    {"UserExitNow", contract_detail::kUserExitNow, std::nullopt},
    {"GetNewsList", contract_detail::kGetNewsList, XsdType::String},
    {"GetNewsCount", {}, XsdType::String},
}};
inline constexpr const Operation& kUserLoginNow = kUserLoginOperations[0];
inline constexpr const Operation& kUserExitNow = kUserLoginOperations[1];
inline constexpr const Operation& kGetNewsList = kUserLoginOperations[2];
inline constexpr const Operation& kGetNewsCount = kUserLoginOperations[3];

// The SOAPAction value of operation in the service namespace namespaceUri.
inline std::string soapAction(std::string_view namespaceUri, const Operation& operation) {
  std::string action(namespaceUri);
  action += operation.name;
  return action;
}

}  // namespace marovia
