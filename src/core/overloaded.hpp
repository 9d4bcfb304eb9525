#pragma once

// A visitor made of several lambdas, one per alternative of a variant:
//   std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value);
// A missing alternative fails to compile instead of failing at run time.
namespace velmora {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace velmora
