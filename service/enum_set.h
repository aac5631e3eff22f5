#pragma once
// A set of the members of a small enumeration (Delphi's "set of"), as a bit mask.
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace marovia {

template <class E>
class EnumSet {
  static_assert(std::is_enum_v<E>);

 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }
  constexpr bool Contains(E m) const { return (m_bits & Bit(m)) != 0; }
  constexpr EnumSet& Include(E m) {
    m_bits |= Bit(m);
    return *this;
  }
  constexpr EnumSet& Exclude(E m) {
    m_bits &= ~Bit(m);
    return *this;
  }
  constexpr bool Empty() const { return m_bits == 0; }
  constexpr std::uint32_t Bits() const { return m_bits; }
  friend constexpr bool operator==(EnumSet, EnumSet) = default;

 private:
  static constexpr std::uint32_t Bit(E m) { return std::uint32_t{1} << static_cast<unsigned>(m); }
  std::uint32_t m_bits = 0;
};

}  // namespace marovia
